#pragma once
// The output-format table: one row per format with its complete description,
// dark red (light red on a dark palette) when another format of the list has
// the same values, and rows
// reordered by dragging them (the type "OutputFormatTableViewDataType").

#include <QAbstractTableModel>
#include <QColor>
#include <QPalette>

class ApplicationController;

class OutputFormatTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static inline const QString kDragType = QStringLiteral("OutputFormatTableViewDataType");
    static inline const QColor kDuplicateColor = QColor::fromRgbF(0.8f, 0.0f, 0.0f, 1.0f);
    static inline const QColor kDuplicateColorOnDark = QColor(255, 120, 110);

    // The colour of a duplicate's text on the palette's list background.
    static QColor duplicateColor(const QPalette& palette);

    explicit OutputFormatTableModel(ApplicationController& controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    void reload();

private:
    ApplicationController& m_controller;
};
