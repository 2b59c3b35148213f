#include "MyListViewCell.h"

#include "gui/QueueListModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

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
    value = int(qBound(0.0, index.data(QueueListModel::PercentCompleteRole).toDouble(), 1.0) * 1000.0);
}

void MyListViewCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor background = selected ? palette.color(QPalette::Highlight)
                              : (index.row() % 2 == 0) ? palette.color(QPalette::Base)
                                                       : palette.color(QPalette::AlternateBase);
    painter->fillRect(option.rect, background);

    const QRect inner = option.rect.adjusted(8, 3, -8, -4);
    const int textHeight = option.fontMetrics.height();
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QString title = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, inner.width());
    painter->drawText(QRect(inner.left(), inner.top(), inner.width(), textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      title);

    QStyleOptionProgressBar bar;
    bar.rect = QRect(inner.left(), inner.top() + textHeight + 4, inner.width(), inner.height() - textHeight - 4);
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.palette = palette;
    bar.textVisible = false;
    progressBarOption(index, bar.minimum, bar.maximum, bar.progress);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    painter->restore();
}
