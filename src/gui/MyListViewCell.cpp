/*
 * Paints a queue row in layers: background, the detail text on the right, the title in the width
 * left over, then the progress bar underneath. Everything shown is read from the index's roles at
 * paint time, so the delegate keeps no state of its own. The bar's range decides how it is drawn:
 * 0..0 gives a moving block, 0..1000 a filled part copied from two cached pixmaps. Those pixmaps
 * sit in the application-wide QPixmapCache, so rows of equal size, palette, style and scale share
 * them.
 */
#include "MyListViewCell.h"

#include "gui/QueueListModel.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOptionProgressBar>

#include <algorithm>

namespace {

// The style's drawing of an empty or of a full bar of this size, made once
// and kept (per size, palette and style): a row's bar is the empty one with
// the full one's left part over it, two copies where the style would draw
// its rounded, shaded shapes again each time a row is drawn.
QPixmap barPixmap(const QStyleOptionProgressBar& bar, bool full, QStyle* style, const QWidget* widget, qreal scale)
{
    // Progress is left out of the key on purpose: one empty and one full picture serve rows at any
    // percentage. Anything else that alters the drawing has to be part of the key, or a stale
    // picture would be reused.
    const QString key = QStringLiteral("brisola-queue-bar:%1x%2@%3:%4:%5:%6")
                            .arg(bar.rect.width())
                            .arg(bar.rect.height())
                            .arg(scale)
                            .arg(bar.palette.cacheKey())
                            .arg(quintptr(style))
                            .arg(full);
    QPixmap pixmap;
    // The cache may drop entries at any time, so a miss is normal and just draws the bar again.
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(bar.rect.size() * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The pixmap has its own origin, so the copy's rectangle moves to 0,0; with the row's position
    // kept, the bar would land outside it.
    QStyleOptionProgressBar drawn = bar;
    drawn.rect = QRect(QPoint(0, 0), bar.rect.size());
    drawn.progress = full ? drawn.maximum : drawn.minimum;
    style->drawControl(QStyle::CE_ProgressBar, &drawn, &painter, widget);
    // Painting has to end before the pixmap is shared with the cache.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

QSize MyListViewCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
}

void MyListViewCell::progressBarOption(const QModelIndex& index, int& minimum, int& maximum, int& value)
{
    minimum = 0;
    if (index.data(QueueListModel::ProgressUnknownRole).toBool()) {
        maximum = 0;
        value = 0;
        return;
    }
    maximum = 1000;
    // Values outside 0..1 are clamped and fractions of a step cut off: 0.4567 becomes 456, 1.2
    // becomes 1000.
    value = int(qBound(0.0, index.data(QueueListModel::PercentCompleteRole).toDouble(), 1.0) * 1000.0);
}

QRect MyListViewCell::progressBarRect(const QRect& row, int textHeight)
{
    // These margins must match those of the text in paint(). With a 42 high row and text 16 high,
    // the bar starts 23 below the row's top and is 15 high, leaving 4 free beneath it.
    const QRect inner = row.adjusted(8, 3, -8, -4);
    return {inner.left(), inner.top() + textHeight + 4, inner.width(), inner.height() - textHeight - 4};
}

void MyListViewCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor background = selected ? palette.color(QPalette::Highlight)
        : (index.row() % 2 == 0)       ? palette.color(QPalette::Base)
                                       : palette.color(QPalette::AlternateBase);
    painter->fillRect(option.rect, background);

    const QRect inner = option.rect.adjusted(8, 3, -8, -4);
    const int textHeight = option.fontMetrics.height();
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The status on the left; the artist and album, when known, on the right
    // in at most half of the row.
    const QString detailText = index.data(QueueListModel::DetailRole).toString();
    // Stays 0 without a detail, which gives the title the full width. Otherwise it includes a gap
    // of 12: in an inner width of 400 the detail takes at most 200, so the title keeps at least
    // 188.
    int detailWidth = 0;
    if (!detailText.isEmpty()) {
        const QString detail = option.fontMetrics.elidedText(detailText, Qt::ElideRight, inner.width() / 2);
        detailWidth = option.fontMetrics.horizontalAdvance(detail) + 12;
        painter->save();
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(QRect(inner.left(), inner.top(), inner.width(), textHeight),
                          Qt::AlignRight | Qt::AlignVCenter, detail);
        painter->restore();
    }
    const QString title =
        option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, inner.width() - detailWidth);
    painter->drawText(QRect(inner.left(), inner.top(), inner.width() - detailWidth, textHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, title);

    QStyleOptionProgressBar bar;
    bar.rect = progressBarRect(option.rect, textHeight);
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.palette = palette;
    bar.textVisible = false;
    progressBarOption(index, bar.minimum, bar.maximum, bar.progress);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (bar.maximum == 0) {
        // Indeterminate: a block sweeps along the groove as the list redraws.
        style->drawControl(QStyle::CE_ProgressBarGroove, &bar, painter, widget);
        const QRect groove = bar.rect.adjusted(1, 1, -1, -1);
        // A groove 200 wide gets a block of 40 and a span of 240. The offset then runs from -40 to
        // 199, one pixel every 4 ms, so a sweep takes 960 ms; clipping to the groove lets the
        // block slide in and out at the ends.
        const int block = std::max(8, groove.width() / 5);
        const int span = groove.width() + block;
        const int offset = int(QDateTime::currentMSecsSinceEpoch() / 4 % span) - block;
        painter->fillRect(QRect(groove.left() + offset, groove.top(), block, groove.height()).intersected(groove),
                          palette.color(QPalette::Highlight));
    } else {
        const qreal scale = painter->device()->devicePixelRatioF();
        painter->drawPixmap(bar.rect.topLeft(), barPixmap(bar, false, style, widget, scale));
        // Multiplied in 64 bits before dividing, so large widths can't overflow: width 200 at
        // progress 505 fills 101. The target is in logical units while the source rectangle is in
        // pixmap pixels, hence the scale there.
        const int filled =
            int(qint64(bar.rect.width()) * (bar.progress - bar.minimum) / std::max(1, bar.maximum - bar.minimum));
        if (filled > 0)
            painter->drawPixmap(QRectF(bar.rect.left(), bar.rect.top(), filled, bar.rect.height()),
                                barPixmap(bar, true, style, widget, scale),
                                QRectF(0, 0, filled * scale, bar.rect.height() * scale));
    }
    painter->restore();
}
