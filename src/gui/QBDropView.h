#pragma once
// The main window's drop target for files: file names (text/uri-list from a
// file manager) or music-library tracks, always taken as a copy; a drop posts
// "FilesDropped" with the list of paths under the key "paths".

#include <QStringList>
#include <QWidget>

class QMimeData;

class QBDropView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFilesDroppedNotification = QStringLiteral("FilesDropped");
    static inline const QString kPathsKey = QStringLiteral("paths");
    // The music library's pasteboard type: an XML property list of tracks.
    static inline const QString kITunesTracksType = QStringLiteral("CorePasteboardFlavorType 0x6974756E");

    explicit QBDropView(QWidget* parent = nullptr);

    static bool canAccept(const QMimeData* data);
    // The dropped paths; empty when the drop has neither file names nor tracks.
    static QStringList droppedPaths(const QMimeData* data);
    // A drop: true when it was taken.
    bool performDrop(const QMimeData* data);

    // Reads an XML property list (dict, array, string, integer, real, true,
    // false, data, date) into Qt values.
    static QVariant parsePropertyList(const QByteArray& xml);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
