#include "WindowActions.h"

#include "UIText.h"

#include <QAction>

namespace WindowActions {

namespace {

QAction* makeAction(const char* title, const QKeySequence& shortcut, QAction::MenuRole role, QObject* parent)
{
    auto* action = new QAction(uiText(title), parent);
    action->setShortcut(shortcut);
    action->setMenuRole(role);
    return action;
}

} // namespace

QAction* preferencesAction(QObject* parent)
{
    return makeAction("Preferences…", preferencesShortcut, QAction::PreferencesRole, parent);
}

QAction* metadataAction(QObject* parent)
{
    return makeAction("Show Metadata", metadataShortcut, QAction::NoRole, parent);
}

QAction* fileInformationAction(QObject* parent)
{
    return makeAction("Show File Information", fileInformationShortcut, QAction::NoRole, parent);
}

QAction* errorLogAction(QObject* parent)
{
    return makeAction("Show Error Log", errorLogShortcut, QAction::NoRole, parent);
}

} // namespace WindowActions
