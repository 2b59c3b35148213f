#pragma once
// The picture of the metadata window's artwork area, scaled to fit. The user
// deletes the picture with the Delete or Backspace key; the view then
// becomes empty and says so.

#include <QImage>
#include <QWidget>

class AlbumArtworkImageView : public QWidget {
    Q_OBJECT
public:
    explicit AlbumArtworkImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }

signals:
    // The user changed the picture (so far only by deleting it).
    void imageDidChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage m_image;
};
