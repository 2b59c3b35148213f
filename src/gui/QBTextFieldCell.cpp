#include "QBTextFieldCell.h"

#include <QApplication>
#include <QPainter>

QRect QBTextFieldCell::titleRectForBounds(const QRect& bounds, int textHeight)
{
    QRect title = bounds;
    title.moveTop(bounds.top() + int((bounds.height() - textHeight) * 0.5));
    title.setHeight(textHeight);
    return title;
}

void QBTextFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    const QFontMetrics metrics(opt.font);
    const QRect title = titleRectForBounds(textArea, metrics.height());
    painter->save();
    painter->setFont(opt.font);
    const QPalette::ColorRole role = (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    painter->setPen(foreground.isValid() && !(opt.state & QStyle::State_Selected) ? foreground.value<QBrush>().color()
                                                                                  : opt.palette.color(role));
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(text, opt.textElideMode, title.width()));
    painter->restore();
}
