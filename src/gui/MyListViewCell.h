#pragma once
// How a queue row looks: 42 points high, the job's status text above a
// progress bar that follows its progress (indeterminate while the progress
// is unknown), on the selection colour or the alternating row colours.

#include <QStyledItemDelegate>

class MyListViewCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 42;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The progress bar of a row as drawn: maximum 1.0 as 1000 steps, or 0..0
    // (indeterminate) while the progress is unknown.
    static void progressBarOption(const QModelIndex& index, int& minimum, int& maximum, int& value);
    // The progress bar's rectangle in a row's rectangle.
    static QRect progressBarRect(const QRect& row, int textHeight);
};
