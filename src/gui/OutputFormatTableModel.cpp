/*
 * Shows the controller's encoder settings as a one-column list that can be reordered by dragging.
 * The model stores no rows: each read asks the controller, and a drop passes the dragged row
 * numbers back to it. Of the methods here only reload() announces a change to the views, so it has
 * to follow a change of the list.
 */
#include "OutputFormatTableModel.h"

#include "app/ApplicationController.h"
#include "conversion/EncoderSettings.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QIODevice>
#include <QMimeData>

OutputFormatTableModel::OutputFormatTableModel(ApplicationController& controller, QObject* parent)
    : QAbstractTableModel(parent)
    , m_controller(controller)
{
}

int OutputFormatTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_controller.encoderSettings().size());
}

int OutputFormatTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant OutputFormatTableModel::data(const QModelIndex& index, int role) const
{
    const auto formats = m_controller.encoderSettings();
    // An invalid index has row -1 and ends here too.
    if (index.row() < 0 || index.row() >= formats.size())
        return {};
    if (role == Qt::DisplayRole)
        return formats.at(index.row())->completeDescription();
    // Other rows return no colour, which leaves the view its default.
    if (role == Qt::ForegroundRole && m_controller.outputFormatIsDuplicate(index.row()))
        return duplicateColor(QGuiApplication::palette());
    return {};
}

QColor OutputFormatTableModel::duplicateColor(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightnessF() < 0.5 ? kDuplicateColorOnDark : kDuplicateColor;
}

Qt::ItemFlags OutputFormatTableModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the area outside the rows; it takes drops as well, but can't be
    // dragged.
    const Qt::ItemFlags base = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
    return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}

QStringList OutputFormatTableModel::mimeTypes() const
{
    return {kDragType};
}

QMimeData* OutputFormatTableModel::mimeData(const QModelIndexList& indexes) const
{
    // Each row is listed once, in the order of the indexes. The element type must match the one
    // dropMimeData() reads.
    QList<qint64> rows;
    for (const QModelIndex& index : indexes)
        if (!rows.contains(index.row()))
            rows.append(index.row());
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << rows;
    // The caller takes ownership.
    auto* data = new QMimeData;
    data->setData(kDragType, bytes);
    return data;
}

Qt::DropActions OutputFormatTableModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool OutputFormatTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const
{
    return data && data->hasFormat(kDragType);
}

bool OutputFormatTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                          const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // A drop onto a row is a drop above it.
    if (row < 0)
        row = parent.isValid() ? parent.row() : rowCount();
    // The target row counts positions before the move, dragged rows included. With four rows, a
    // drop on the empty area gives 4, the end; a drop onto row 1 gives 1.
    QList<qint64> rows;
    QDataStream stream(data->data(kDragType));
    stream >> rows;
    m_controller.acceptOutputFormatDrop(QList<qsizetype>(rows.begin(), rows.end()), row);
    // The controller has moved the rows; the view's own removal of the dragged
    // rows after a move finds nothing to remove (removeRows is not offered).
    return true;
}

void OutputFormatTableModel::reload()
{
    // Nothing happens between the two calls because the data lives in the controller. A reset also
    // makes views lose their selection.
    beginResetModel();
    endResetModel();
}
