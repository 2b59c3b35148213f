#pragma once
// The window of the process-wide error log: a table of date and message, a
// button that saves the log as a ".log" file and one that prepares an e-mail
// report. The table follows the log whichever thread appends to it.

#include "app/ErrorLogWindowController.h"

#include <QWidget>

class QTableWidget;

class ErrorLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit ErrorLogWindow(ErrorLogWindowController& log = ErrorLogWindowController::sharedController(),
                            QWidget* parent = nullptr);
    ~ErrorLogWindow() override;

    QTableWidget* table() const { return m_table; }

    // The height of a row: its message measured for the message column's
    // width and 1000 points of height, or 16 when that measures nothing.
    int heightOfRow(int row) const;

    // Brings the table up to date with the log (on the GUI thread).
    void reloadData();

public slots:
    void save();
    void emailReportToDeveloper();

private:
    void updateRowHeights(int fromRow);

    ErrorLogWindowController& m_log;
    Observable::Token m_observer = 0;
    QTableWidget* m_table = nullptr;
};
