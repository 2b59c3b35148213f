#pragma once
// The output-folder control of the main window and the preferences: a pop-up
// of three items told by tag (1 the chosen folder, 2 beside the source, 3
// choose another folder), which also takes a folder dropped on it. Every
// change of the output folder is announced as
// "QBOutputDirectoryDidChangeNotification", and every such control refreshes
// itself on it.

#include <QComboBox>

class QFileDialog;

class QBOutputFolderPopupButton : public QComboBox {
    Q_OBJECT
public:
    static inline const QString kOutputDirectoryDidChangeNotification =
        QStringLiteral("QBOutputDirectoryDidChangeNotification");
    enum Tag { FolderItem = 1, SameAsSourceItem = 2, ChooseFolderItem = 3 };

    explicit QBOutputFolderPopupButton(QWidget* parent = nullptr);

    int selectedTag() const;
    int tagOfItem(int index) const;
    void selectItemWithTag(int tag);
    bool isItemEnabled(int tag) const;

    // Shows the stored output folder, or "Not Specified" while outputs go
    // beside their sources.
    void refresh();

    // The user picked an item (tag 3 opens the folder chooser on the window).
    void destinationDirectoryChanged(int tag);
    // The end of the folder chooser: accepted with a folder, or cancelled.
    void folderChooserDidEnd(bool accepted, const QString& folder);

    // Stores folder as the output folder and announces it.
    static void makeOutputFolder(const QString& folder);
    // Expands a leading "~" to the home folder.
    static QString expandTilde(const QString& path);

    // The folder of a drag, when the first dropped path is an existing folder.
    static QString droppedFolder(const QMimeData* data);
    // Makes a dropped folder the output folder; false (refused) for anything else.
    bool performDrop(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showFolder(const QString& folder);
    void showNotSpecified();
    void validateItems();
    void openFolderChooser();
};
