#include "ErrorLogWindow.h"

#include "AccessibleWindow.h"
#include "HelpWindow.h"
#include "platform/MainThread.h"
#include "UIText.h"
#include "WindowActions.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace {

constexpr int kMessageColumn = 1;
constexpr int kEmptyRowHeight = 16;
constexpr int kMeasureHeight = 1000;

} // namespace

ErrorLogWindow::ErrorLogWindow(ErrorLogWindowController& log, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_log(log)
{
    // A frame for screen readers, announced when it opens.
    AccessibleWindow::markAsWindow(this);
    HelpWindow::setSection(this, uiText("The error log"));
    setWindowTitle(uiText("Error Log"));
    WindowActions::addCloseShortcuts(this);
    resize(640, 360);

    m_table = new QTableWidget(0, 2, this);
    m_table->setAccessibleName(uiText("Error Log Entries"));
    m_table->setHorizontalHeaderLabels({uiText("Date"), uiText("Message")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(true);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setMinimumSectionSize(1);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(0, 150);
    // A new column width changes how the messages wrap: measure every row again.
    // The header tells of a resize before the column reports its new width,
    // so the rows are measured once the resizing is over.
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column == kMessageColumn)
            QMetaObject::invokeMethod(
                this, [this] { updateRowHeights(0); }, Qt::QueuedConnection);
    });

    auto* saveButton = new QPushButton(uiText("Save…"), this);
    auto* mailButton = new QPushButton(uiText("Email Report…"), this);
    connect(saveButton, &QPushButton::clicked, this, &ErrorLogWindow::save);
    connect(mailButton, &QPushButton::clicked, this, &ErrorLogWindow::emailReportToDeveloper);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mailButton);
    buttons->addWidget(saveButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
    WindowActions::setTabChain({m_table, mailButton, saveButton});

    // The log tells its observers on the appending thread; the table is
    // brought up to date on the GUI thread, once per burst of appends. The
    // observer holds no plain pointer to the window, which may close while a
    // worker appends.
    QPointer<ErrorLogWindow> window(this);
    auto pending = std::make_shared<std::atomic<bool>>(false);
    m_observer = m_log.log().addObserver(ErrorLog::kErrorLog, [window, pending](const QString&) {
        if (MainThread::isMainThread()) {
            if (window)
                window->reloadData();
            return;
        }
        if (pending->exchange(true))
            return;
        MainThread::perform([window, pending] {
            pending->store(false);
            if (window)
                window->reloadData();
        });
    });
    reloadData();
}

ErrorLogWindow::~ErrorLogWindow()
{
    m_log.log().removeObserver(m_observer);
}

void ErrorLogWindow::reloadData()
{
    const QList<ErrorLog::Entry> entries = m_log.entries();
    // Entries are only appended or all removed at once: a shorter log was cleared.
    if (entries.size() < m_table->rowCount())
        m_table->setRowCount(0);
    const int first = m_table->rowCount();
    m_table->setRowCount(int(entries.size()));
    const QLocale locale;
    for (int row = first; row < entries.size(); ++row) {
        const ErrorLog::Entry& entry = entries[row];
        auto* date = new QTableWidgetItem(locale.toString(entry.date.toLocalTime(), QLocale::ShortFormat));
        date->setData(Qt::ToolTipRole, ErrorLog::dateText(entry.date));
        date->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* message = new QTableWidgetItem(entry.log);
        message->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_table->setItem(row, 0, date);
        m_table->setItem(row, kMessageColumn, message);
    }
    updateRowHeights(first);
}

int ErrorLogWindow::heightOfRow(int row) const
{
    const QTableWidgetItem* item = m_table->item(row, kMessageColumn);
    const QString message = item ? item->text() : QString();
    if (message.isEmpty())
        return kEmptyRowHeight;
    // The cell draws its text inside the style's margins on every side.
    const int margin = m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1;
    const QRect bounds(0, 0, m_table->columnWidth(kMessageColumn) - 2 * margin, kMeasureHeight);
    const int height = m_table->fontMetrics().boundingRect(bounds, Qt::TextWordWrap, message).height();
    return height > 0 ? height + 2 * margin : kEmptyRowHeight;
}

void ErrorLogWindow::updateRowHeights(int fromRow)
{
    for (int row = fromRow; row < m_table->rowCount(); ++row)
        m_table->setRowHeight(row, heightOfRow(row));
}

void ErrorLogWindow::save()
{
    auto* dialog = new QFileDialog(this, uiText("Save Error Log"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(uiText("Log files (*.log)"));
    dialog->setDefaultSuffix(QStringLiteral("log"));
    dialog->selectFile(QStringLiteral("Brisola.log"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // A failed write is not reported.
        m_log.saveToFile(path);
    });
    dialog->open();
}

void ErrorLogWindow::emailReportToDeveloper()
{
    QDesktopServices::openUrl(m_log.emailReportURL());
}
