#include "PaletteIcon.h"

#include <QApplication>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>

QIcon PaletteIcon::icon(const QString& name, QStyle::StandardPixmap fallback)
{
    const QIcon symbolic = QIcon::fromTheme(name + QLatin1String("-symbolic"));
    if (!symbolic.isNull())
        return QIcon(new PaletteIcon(symbolic, name, Shape::Symbolic));
    return QIcon(new PaletteIcon(QApplication::style()->standardIcon(fallback), name, Shape::Picture));
}

QColor PaletteIcon::colour(const QPalette& palette, QIcon::Mode mode)
{
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::ButtonText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(QPalette::Active, QPalette::ButtonText);
}

PaletteIcon::PaletteIcon(QIcon shape, QString name, Shape kind)
    : m_shape(std::move(shape))
    , m_name(std::move(name))
    , m_kind(kind)
{
}

QImage PaletteIcon::tint(QImage image, Shape kind, QColor colour)
{
    image = std::move(image).convertToFormat(QImage::Format_ARGB32);
    // A picture's ink is its dark lines: the darkest half of its shades is
    // drawn whole, lighter ones fainter, the lightest (fills) not at all.
    int darkest = 255;
    if (kind == Shape::Picture)
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(line[x]) >= 128)
                    darkest = std::min(darkest, qGray(line[x]));
        }
    const int range = std::max(1, 255 - darkest);
    const QRgb ink = colour.rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            int coverage = qAlpha(line[x]);
            if (kind == Shape::Picture)
                coverage = coverage * std::clamp(2 * (255 - qGray(line[x])), 0, range) / range;
            line[x] = qRgba(qRed(ink), qGreen(ink), qBlue(ink), coverage * colour.alpha() / 255);
        }
    }
    return image;
}

void PaletteIcon::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
}

QPixmap PaletteIcon::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap PaletteIcon::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    // The palette is read at every drawing: a scheme that changes reaches
    // the icon with the repaint it causes. The tinted pictures are kept by
    // colour, so that a repaint does not tint again.
    const QColor colour = PaletteIcon::colour(QApplication::palette(), mode);
    const QString key = QStringLiteral("brisola-palette-icon:%1:%2x%3@%4:%5:%6")
                            .arg(m_shape.cacheKey())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(scale)
                            .arg(colour.rgba(), 0, 16)
                            .arg(int(state));
    QPixmap tinted;
    if (QPixmapCache::find(key, &tinted))
        return tinted;
    const QPixmap shape = shapeOfSize(size, state, scale);
    if (shape.isNull())
        return shape;
    tinted = QPixmap::fromImage(tint(shape.toImage(), m_kind, colour));
    tinted.setDevicePixelRatio(shape.devicePixelRatio());
    QPixmapCache::insert(key, tinted);
    return tinted;
}

QSize PaletteIcon::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    return size;
}

QPixmap PaletteIcon::shapeOfSize(const QSize& size, QIcon::State state, qreal scale) const
{
    // The shape's own mode is normal: its disabled picture would be a grey
    // of the style's choosing.
    QPixmap shape = m_shape.pixmap(size, scale, QIcon::Normal, state);
    if (shape.isNull() || shape.deviceIndependentSize().toSize() == size)
        return shape;
    // A theme or style that has the picture only smaller gives its largest,
    // scaled, so that icons side by side are as large; a picture that is not
    // square stands in the middle of a square.
    QSize largest;
    for (const QSize& available : m_shape.availableSizes(QIcon::Normal, state))
        if (available.width() * available.height() > largest.width() * largest.height())
            largest = available;
    if (largest.width() * largest.height() > shape.width() * shape.height())
        shape = m_shape.pixmap(largest, 1.0, QIcon::Normal, state);
    const QSize pixels = (QSizeF(size) * scale).toSize();
    const QPixmap scaled = shape.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap square(pixels);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawPixmap((pixels.width() - scaled.width()) / 2, (pixels.height() - scaled.height()) / 2, scaled);
    painter.end();
    square.setDevicePixelRatio(scale);
    return square;
}

QList<QSize> PaletteIcon::availableSizes(QIcon::Mode, QIcon::State state)
{
    return m_shape.availableSizes(QIcon::Normal, state);
}
