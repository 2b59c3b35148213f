/*
 * Builds the menu actions with their titles and keys, binds a window's close keys, and reads and
 * relinks Qt's focus chain. setTabChain gathers the controls of all its areas before the first
 * relinking, so changing the chain cannot disturb the walk that reads it. focusFirstControl
 * follows the same chain but stops at the first control usable now.
 */
#include "WindowActions.h"

#include "UIText.h"

#include <QAction>
#include <QShortcut>
#include <QWidget>

namespace WindowActions {

namespace {

QAction* makeAction(const char* title, const QKeySequence& shortcut, QAction::MenuRole role, QObject* parent)
{
    auto* action = new QAction(uiText(title), parent);
    action->setShortcut(shortcut);
    action->setMenuRole(role);
    return action;
}

bool takesTab(const QWidget* widget)
{
    // Qt::StrongFocus includes the Tab bit, Qt::ClickFocus does not. A widget with a focus proxy
    // passes the focus on, so only the proxy counts.
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// The controls of the area in their Tab chain's order (the area itself
// first when it takes the keyboard).
QList<QWidget*> controlsOf(QWidget* area)
{
    QList<QWidget*> controls;
    if (takesTab(area))
        controls << area;
    // The focus chain is a ring through the whole window: the walk also meets widgets outside the
    // area and ends on returning to it.
    for (QWidget* widget = area->nextInFocusChain(); widget && widget != area; widget = widget->nextInFocusChain())
        if (area->isAncestorOf(widget) && takesTab(widget))
            controls << widget;
    return controls;
}

} // namespace

void setTabChain(const QList<QWidget*>& areas)
{
    QList<QWidget*> controls;
    for (QWidget* area : areas)
        controls << controlsOf(area);
    // Controls A, B, C are linked as (A, B), then (B, C); fewer than two need no link.
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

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

void addCloseShortcuts(QWidget* window)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
        auto* shortcut = new QShortcut(keys, window);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

bool focusFirstControl(QWidget* area)
{
    if (!area)
        return false;
    QWidget* window = area->window();
    for (QWidget* widget = area->nextInFocusChain(); widget && widget != area; widget = widget->nextInFocusChain()) {
        // isVisibleTo(window) also accepts controls of a window not yet shown, so the focus can be
        // set before show().
        if (!area->isAncestorOf(widget) || !widget->isVisibleTo(window) || !widget->isEnabled()
            || !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
            continue;
        widget->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

} // namespace WindowActions
