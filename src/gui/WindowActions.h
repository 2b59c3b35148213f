#pragma once
// The menu commands that open the auxiliary windows, with their shortcuts, so
// that every menu that offers them uses the same titles and keys.

#include <QKeySequence>
#include <QList>

class QAction;
class QObject;
class QWidget;

namespace WindowActions {

inline const QKeySequence preferencesShortcut{QStringLiteral("Ctrl+,")};
inline const QKeySequence metadataShortcut{QStringLiteral("Ctrl+I")};
inline const QKeySequence fileInformationShortcut{QStringLiteral("Ctrl+Shift+I")};
inline const QKeySequence errorLogShortcut{QStringLiteral("Ctrl+L")};
// The next and the previous queue row, in the main window's menu and in the
// metadata window alike.
inline const QKeySequence nextItemShortcut{QStringLiteral("Alt+Down")};
inline const QKeySequence previousItemShortcut{QStringLiteral("Alt+Up")};

// Each returns a new action owned by parent; connect its triggered() signal.
QAction* preferencesAction(QObject* parent);
QAction* metadataAction(QObject* parent);
QAction* fileInformationAction(QObject* parent);
QAction* errorLogAction(QObject* parent);

// An auxiliary window closes with Escape and with the platform's close keys
// (Ctrl+W).
void addCloseShortcuts(QWidget* window);

// Puts the areas in the Tab chain in this order, each area's own controls
// together in their order, as the window reads left to right and top to
// bottom. An area is a control or a group of them (whose own chain is set
// first).
void setTabChain(const QList<QWidget*>& areas);

// Gives the keyboard to the first control within the area (in the Tab
// chain's order) that takes it from Tab; false when there is none.
bool focusFirstControl(QWidget* area);

} // namespace WindowActions
