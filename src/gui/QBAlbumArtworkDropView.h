#pragma once
// The drop target over the metadata window's artwork area. It takes image
// files, addresses and image data and hands them to its delegate; it draws
// nothing of its own (the picture and the prompt are its children).

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWidget>

class QMimeData;
class QBAlbumArtworkDropView;

// The delegate's operations; each does nothing unless the delegate overrides it.
class QBAlbumArtworkDropViewDelegate {
public:
    virtual ~QBAlbumArtworkDropViewDelegate() = default;
    virtual void recievedFile(QBAlbumArtworkDropView* view, const QString& path);
    virtual void recievedURL(QBAlbumArtworkDropView* view, const QUrl& url);
    virtual void recievedImageData(QBAlbumArtworkDropView* view, const QByteArray& data);
};

class QBAlbumArtworkDropView : public QWidget {
    Q_OBJECT
public:
    explicit QBAlbumArtworkDropView(QWidget* parent = nullptr);

    // Not held.
    void setDelegate(QBAlbumArtworkDropViewDelegate* delegate) { m_delegate = delegate; }
    QBAlbumArtworkDropViewDelegate* delegate() const { return m_delegate; }

    // Hands the first kind of content that applies to the delegate: file
    // names, then an address, then image data. False when none applies.
    bool performDrop(const QMimeData* data);
    static bool canAccept(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QBAlbumArtworkDropViewDelegate* m_delegate = nullptr;
};
