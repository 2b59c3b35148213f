#include "OpenPanel.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>

OpenPanel::OpenPanel(QWidget* parent, const QString& title, const QString& nameFilter, Chosen chosen)
    : QFileDialog(parent, title)
    , m_chosen(std::move(chosen))
{
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setNameFilter(nameFilter);
    // The list and the detail view select several items of either kind, and
    // Return there confirms the selection instead of entering the current
    // folder.
    for (auto* view : findChildren<QAbstractItemView*>()) {
        if (!qobject_cast<QAbstractItemView*>(view) || view->objectName() == QLatin1String("sidebar"))
            continue;
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->installEventFilter(this);
    }
}

QStringList OpenPanel::chosenPaths() const
{
    QStringList paths;
    const auto add = [&paths](const QString& path) {
        const QString clean = QDir::cleanPath(path);
        if (!clean.isEmpty() && QFileInfo::exists(clean) && !paths.contains(clean))
            paths << clean;
    };
    // The selection of the views (files and folders alike) ...
    if (const auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")))
        for (const QModelIndex& index : list->selectionModel()->selectedRows())
            add(index.data(QFileSystemModel::FilePathRole).toString());
    if (!paths.isEmpty())
        return paths;
    // ... or what is typed, which the dialog reads as it does (several quoted
    // names, relative to the folder shown). In this mode it never adds the
    // folder itself.
    const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (field && field->text().trimmed().isEmpty())
        return paths;
    for (const QString& path : selectedFiles())
        add(path);
    return paths;
}

void OpenPanel::accept()
{
    const QStringList paths = chosenPaths();
    if (paths.isEmpty())
        return;
    QDialog::accept();
    if (m_chosen)
        m_chosen(paths);
}

bool OpenPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            auto* view = qobject_cast<QAbstractItemView*>(watched);
            if (view && view->selectionModel() && view->selectionModel()->hasSelection()) {
                accept();
                return true;
            }
        }
    }
    return QFileDialog::eventFilter(watched, event);
}
