/*
 * Sorts a drop into one of three kinds and passes at most one of them to the delegate. The drag
 * handlers ask only canAccept, which looks at what the drag advertises, while performDrop reads
 * the contents, so a drag welcomed on entry can still be refused at the drop. The helpers answer
 * with an empty path, an invalid URL or empty bytes when their kind does not apply, and
 * performDrop takes that as the cue to try the next.
 */
#include "QBAlbumArtworkDropView.h"

#include "metadata/AlbumArtwork.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>

void QBAlbumArtworkDropViewDelegate::recievedFile(QBAlbumArtworkDropView*, const QString&) { }
void QBAlbumArtworkDropViewDelegate::recievedURL(QBAlbumArtworkDropView*, const QUrl&) { }
void QBAlbumArtworkDropViewDelegate::recievedImageData(QBAlbumArtworkDropView*, const QByteArray&) { }

namespace {

QString firstLocalFile(const QMimeData* data)
{
    // Only the first entry counts: a list that starts with a web address yields no file, even when
    // a local file follows.
    const QList<QUrl> urls = data->hasUrls() ? data->urls() : QList<QUrl>{};
    return !urls.isEmpty() && urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
}

// A dragged address: a non-file entry of a URI list (as browsers drag
// pictures) or plain text that reads as an absolute URL.
QUrl draggedURL(const QMimeData* data)
{
    if (data->hasUrls() && !data->urls().isEmpty() && !data->urls().first().isLocalFile())
        return data->urls().first();
    if (data->hasText()) {
        const QUrl url(data->text().trimmed(), QUrl::StrictMode);
        // The scheme test is what rejects ordinary words: "cover.jpg" parses as a valid relative
        // URL but has no scheme, so the drop goes on to the image data.
        if (url.isValid() && !url.scheme().isEmpty())
            return url;
    }
    return {};
}

// Image bytes: TIFF first, then any other image type the drag offers.
QByteArray draggedImageData(const QMimeData* data)
{
    if (data->hasFormat(AlbumArtwork::kTIFFPasteboardType))
        return data->data(AlbumArtwork::kTIFFPasteboardType);
    for (const QString& format : data->formats())
        if (format.startsWith(QLatin1String("image/")))
            return data->data(format);
    if (data->hasImage()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Pixels without an encoded form are packed as PNG, since the delegate takes bytes. A null
        // image saves nothing, and the empty result makes performDrop refuse the drop.
        qvariant_cast<QImage>(data->imageData()).save(&buffer, "PNG");
        return png;
    }
    return {};
}

} // namespace

QBAlbumArtworkDropView::QBAlbumArtworkDropView(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
}

// Looser than performDrop: here the presence of text is enough, whatever it says.
bool QBAlbumArtworkDropView::canAccept(const QMimeData* data)
{
    return data
        && (data->hasUrls() || data->hasText() || data->hasImage() || data->hasFormat(AlbumArtwork::kTIFFPasteboardType)
            || std::any_of(data->formats().cbegin(), data->formats().cend(),
                           [](const QString& f) { return f.startsWith(QLatin1String("image/")); }));
}

bool QBAlbumArtworkDropView::performDrop(const QMimeData* data)
{
    if (!data)
        return false;
    if (const QString path = firstLocalFile(data); !path.isEmpty()) {
        if (m_delegate)
            m_delegate->recievedFile(this, path);
        // The drop counts as taken even when no delegate is set.
        return true;
    }
    if (const QUrl url = draggedURL(data); url.isValid()) {
        if (m_delegate)
            m_delegate->recievedURL(this, url);
        return true;
    }
    if (const QByteArray image = draggedImageData(data); !image.isEmpty()) {
        if (m_delegate)
            m_delegate->recievedImageData(this, image);
        return true;
    }
    return false;
}

void QBAlbumArtworkDropView::dragEnterEvent(QDragEnterEvent* event)
{
    if (canAccept(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void QBAlbumArtworkDropView::dragMoveEvent(QDragMoveEvent* event)
{
    if (canAccept(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void QBAlbumArtworkDropView::dropEvent(QDropEvent* event)
{
    if (performDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
