#pragma once
// A monochrome icon drawn in the palette's text colour, so that it reads on
// a light palette and on a dark one alike and follows the palette when the
// desktop's scheme changes. Its shape is the desktop icon theme's symbolic
// icon of the freedesktop name where the theme has one (as GTK programs
// draw them), else the style's standard icon, drawn in the text colour of
// the icon's mode (disabled text for a disabled control, highlighted text
// for a selected item). It is drawn at every size asked for, scaled up from
// a shape that has only smaller ones.

#include <QIcon>
#include <QIconEngine>
#include <QPalette>
#include <QStyle>

class PaletteIcon : public QIconEngine {
public:
    // The icon of the freedesktop name ("media-playback-start"), or of the
    // style's picture where the icon theme has no "…-symbolic" of it.
    static QIcon icon(const QString& name, QStyle::StandardPixmap fallback);

    // The colour an icon of the mode is drawn in on the palette.
    static QColor colour(const QPalette& palette, QIcon::Mode mode);

    // A theme's symbolic icon is a shape of one colour: its coverage is
    // drawn. A style's picture has colours: its dark lines are.
    enum class Shape { Symbolic, Picture };

    PaletteIcon(QIcon shape, QString name, Shape kind);

    // The picture drawn in the colour, as the shape's kind says.
    static QImage tint(QImage image, Shape kind, QColor colour);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString iconName() override { return m_name; }
    QString key() const override { return QStringLiteral("PaletteIcon"); }
    QIconEngine* clone() const override { return new PaletteIcon(m_shape, m_name, m_kind); }

private:
    // The shape's picture at the size, whatever sizes the shape has.
    QPixmap shapeOfSize(const QSize& size, QIcon::State state, qreal scale) const;

    QIcon m_shape;
    QString m_name;
    Shape m_kind;
};
