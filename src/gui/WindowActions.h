#pragma once
// The menu commands that open the auxiliary windows, with their shortcuts, so
// that every menu that offers them uses the same titles and keys.

#include <QKeySequence>

class QAction;
class QObject;

namespace WindowActions {

inline const QKeySequence preferencesShortcut{QStringLiteral("Ctrl+,")};
inline const QKeySequence metadataShortcut{QStringLiteral("Ctrl+I")};
inline const QKeySequence fileInformationShortcut{QStringLiteral("Ctrl+Shift+I")};
inline const QKeySequence errorLogShortcut{QStringLiteral("Ctrl+L")};
// In the metadata window: the next and the previous queue row.
inline const QKeySequence nextItemShortcut{QStringLiteral("Ctrl+Down")};
inline const QKeySequence previousItemShortcut{QStringLiteral("Ctrl+Up")};

// Each returns a new action owned by parent; connect its triggered() signal.
QAction* preferencesAction(QObject* parent);
QAction* metadataAction(QObject* parent);
QAction* fileInformationAction(QObject* parent);
QAction* errorLogAction(QObject* parent);

} // namespace WindowActions
