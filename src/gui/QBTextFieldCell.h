#pragma once
// A table cell that draws its text centred vertically in the cell's bounds.

#include <QStyledItemDelegate>

class QBTextFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base rectangle moved so that a text of textHeight is centred in bounds.
    static QRect titleRectForBounds(const QRect& bounds, int textHeight);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
