/*
 * Shows and edits two stored settings, the output folder and the same-as-source flag. The settings
 * are the truth and the items only mirror them: a choice, the folder chooser or a dropped folder
 * writes them and posts a notification, and every instance observes that notification and
 * refreshes, which keeps several such controls in step. Items are looked up by tag, not by
 * position.
 */
#include "QBOutputFolderPopupButton.h"

#include "PaletteIcon.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "UIText.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardItemModel>

namespace {

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

} // namespace

QBOutputFolderPopupButton::QBOutputFolderPopupButton(QWidget* parent)
    : QComboBox(parent)
{
    setAcceptDrops(true);
    setIconSize(QSize(16, 16));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addItem(uiText("Not Specified"), int(FolderItem));
    addItem(uiText("Same As Source"), int(SameAsSourceItem));
    addItem(uiText("Choose…"), int(ChooseFolderItem));
    // Goes in before "Choose…", which moves from index 2 to 3.
    insertSeparator(2);

    // Qt emits activated only for a user's choice, so refresh can select items without writing the
    // settings again.
    connect(this, &QComboBox::activated, this, [this](int index) { destinationDirectoryChanged(tagOfItem(index)); });
    NotificationCenter::defaultCenter().addObserver(kOutputDirectoryDidChangeNotification, this,
                                                    [this](const Notification&) { refresh(); });
    refresh();
}

int QBOutputFolderPopupButton::tagOfItem(int index) const
{
    return itemData(index).toInt();
}

int QBOutputFolderPopupButton::selectedTag() const
{
    return tagOfItem(currentIndex());
}

void QBOutputFolderPopupButton::selectItemWithTag(int tag)
{
    // An unknown tag leaves the selection alone.
    const int index = findData(tag);
    if (index >= 0)
        setCurrentIndex(index);
}

bool QBOutputFolderPopupButton::isItemEnabled(int tag) const
{
    const auto* items = qobject_cast<const QStandardItemModel*>(model());
    // For a tag that is not in the list findData gives -1, the model returns no item, and the
    // answer is false.
    const QStandardItem* item = items ? items->item(findData(tag)) : nullptr;
    return item && item->isEnabled();
}

QString QBOutputFolderPopupButton::expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // Keeps the slash: with the home folder /home/me, "~/Music" becomes "/home/me/Music". A form
    // such as "~other/Music" is returned unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

void QBOutputFolderPopupButton::showFolder(const QString& folder)
{
    const QString path = expandTilde(folder);
    const int index = findData(int(FolderItem));
    // Shows the last part of the path, "out" for "/music/out". The root and paths ending in a
    // slash have no last part, so the whole path is shown; the tooltip carries the full path in
    // either case.
    setItemText(index, QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName());
    setItemIcon(index, PaletteIcon::icon(QStringLiteral("folder"), QStyle::SP_DirIcon));
    setItemData(index, path, Qt::ToolTipRole);
}

void QBOutputFolderPopupButton::showNotSpecified()
{
    const int index = findData(int(FolderItem));
    setItemText(index, uiText("Not Specified"));
    setItemIcon(index, QIcon());
    setItemData(index, QVariant(), Qt::ToolTipRole);
}

// Item 1 can be chosen only while outputs go to the chosen folder.
void QBOutputFolderPopupButton::validateItems()
{
    if (auto* items = qobject_cast<QStandardItemModel*>(model()))
        if (QStandardItem* folder = items->item(findData(int(FolderItem))))
            folder->setEnabled(!defaults().boolForKey(SettingsKeys::outputSameAsSource));
}

void QBOutputFolderPopupButton::refresh()
{
    const QString folder = defaults().stringForKey(SettingsKeys::destinationDirectory);
    // The flag wins over a stored folder, which stays in the settings. With neither set, texts and
    // selection are left alone, so a new control keeps the "Not Specified" of its constructor.
    if (defaults().boolForKey(SettingsKeys::outputSameAsSource)) {
        showNotSpecified();
        selectItemWithTag(SameAsSourceItem);
    } else if (!folder.isEmpty()) {
        showFolder(folder);
        selectItemWithTag(FolderItem);
    }
    validateItems();
}

void QBOutputFolderPopupButton::destinationDirectoryChanged(int tag)
{
    switch (tag) {
    case ChooseFolderItem:
        // By now the combo box already has "Choose…" selected; the end of the chooser has to bring
        // the selection back to a real destination.
        openFolderChooser();
        break;
    case SameAsSourceItem:
        defaults().setBool(true, SettingsKeys::outputSameAsSource);
        showNotSpecified();
        validateItems();
        NotificationCenter::defaultCenter().postNotification(kOutputDirectoryDidChangeNotification, this);
        break;
    default:
        // Picking the folder item needs no work: it is enabled only while the flag is off, when
        // the stored folder already applies.
        break;
    }
}

void QBOutputFolderPopupButton::openFolderChooser()
{
    auto* chooser = new QFileDialog(window(), uiText("Choose the Output Folder"));
    // The dialog belongs to the window and deletes itself once closed. Deletion is deferred, so
    // the finished handler can still read its selection.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setWindowModality(Qt::WindowModal);
    const QString current = expandTilde(defaults().stringForKey(SettingsKeys::destinationDirectory));
    if (!current.isEmpty())
        chooser->setDirectory(current);
    connect(chooser, &QFileDialog::finished, this, [this, chooser](int result) {
        const QStringList chosen = chooser->selectedFiles();
        // On an empty list value(0) gives an empty string instead of reading out of range.
        folderChooserDidEnd(result == QDialog::Accepted && !chosen.isEmpty(), chosen.value(0));
    });
    // Returns at once; the result arrives through the finished signal.
    chooser->open();
}

void QBOutputFolderPopupButton::folderChooserDidEnd(bool accepted, const QString& folder)
{
    if (accepted) {
        makeOutputFolder(folder);
        showFolder(folder);
    } else {
        // A cancelled chooser changes no setting, so rereading them restores the earlier
        // selection.
        refresh();
    }
    NotificationCenter::defaultCenter().postNotification(kOutputDirectoryDidChangeNotification, this);
}

void QBOutputFolderPopupButton::makeOutputFolder(const QString& folder)
{
    // Linux has no persistent access grants, so no bookmark is stored.
    defaults().setObject(folder, SettingsKeys::destinationDirectory);
    // Both settings must be written before the notification, because refresh reads both: with the
    // flag still on, it would show "Same As Source" despite the new folder.
    defaults().setBool(false, SettingsKeys::outputSameAsSource);
    NotificationCenter::defaultCenter().postNotification(kOutputDirectoryDidChangeNotification);
}

QString QBOutputFolderPopupButton::droppedFolder(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty() || !data->urls().first().isLocalFile())
        return {};
    const QString path = data->urls().first().toLocalFile();
    // Accepts only a directory, and only as the first entry. Cleaning turns "/music/out/" into
    // "/music/out", which gives showFolder a last part to display.
    return QFileInfo(path).isDir() ? QDir::cleanPath(path) : QString();
}

void QBOutputFolderPopupButton::dragEnterEvent(QDragEnterEvent* event)
{
    // Looks no further than the presence of URLs and the source's consent to a copy; whether the
    // first one is a folder is settled at the drop.
    if (event->mimeData()->hasUrls() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void QBOutputFolderPopupButton::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

bool QBOutputFolderPopupButton::performDrop(const QMimeData* data)
{
    const QString folder = droppedFolder(data);
    // A refused drop leaves the settings untouched and sends no notification.
    if (folder.isEmpty())
        return false;
    makeOutputFolder(folder);
    refresh();
    return true;
}

void QBOutputFolderPopupButton::dropEvent(QDropEvent* event)
{
    if (!performDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
