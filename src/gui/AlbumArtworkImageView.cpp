/*
 * Draws a framed picture centred in the widget and lets the keyboard remove it. Setting or
 * deleting the image schedules a repaint, but only deletion by key emits imageDidChange().
 */
#include "AlbumArtworkImageView.h"

#include <QKeyEvent>
#include <QPainter>

AlbumArtworkImageView::AlbumArtworkImageView(QWidget* parent)
    : QWidget(parent)
{
    // Without a focus policy the widget would get no key presses; this one accepts focus by Tab
    // and by click.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(160, 160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void AlbumArtworkImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void AlbumArtworkImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A one-pixel outline extends one pixel past its rectangle, hence the -1.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid));
    painter.drawRect(frame);
    if (m_image.isNull())
        return;
    // Leaves three clear pixels inside the frame on each side: in a 200-pixel width the outline is
    // at 0 and 199 and the area covers 4 to 195.
    const QRect area = frame.adjusted(4, 4, -3, -3);
    // Pictures are only ever shrunk: in a 192 by 192 area, 384 by 192 becomes 192 by 96, while 100
    // by 50 keeps its size.
    QSize size = m_image.size();
    if (size.width() > area.width() || size.height() > area.height())
        size.scale(area.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(), size);
    target.moveCenter(area.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

void AlbumArtworkImageView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && !m_image.isNull()) {
        setImage(QImage());
        emit imageDidChange();
        return;
    }
    // Other keys, and Delete with no picture, go to the base class so that a parent can handle
    // them.
    QWidget::keyPressEvent(event);
}
