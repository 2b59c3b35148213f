/*
 * Builds the main window and acts as the controller's user interface: actions in the menus,
 * toolbar and context menus become calls on m_controller, and the port methods redraw the window
 * to match the controller's state. One model shows the queue and another the output formats. Queue
 * selection changes go to the controller unless m_settingSelection marks them as the window's own.
 * A run passes through runWillStart, jobDidFinish and runDidEnd, which share m_runSummary and
 * m_runFolder. The metadata, preferences, error log and help windows are made when first needed,
 * kept, and deleted by the destructor.
 */
#include "MainWindow.h"

#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "gui/AccessibleWindow.h"
#include "gui/DesktopNotification.h"
#include "gui/ErrorLogWindow.h"
#include "gui/HelpWindow.h"
#include "gui/MetadataWindow.h"
#include "gui/MP3ListViewCell.h"
#include "gui/MyListViewCell.h"
#include "gui/OpenPanel.h"
#include "gui/OutputFormatTableModel.h"
#include "gui/PaletteIcon.h"
#include "gui/PreferencesWindow.h"
#include "gui/QBDropView.h"
#include "gui/QBMenuButton.h"
#include "gui/QBOutputFolderPopupButton.h"
#include "gui/QueueListModel.h"
#include "gui/UIText.h"
#include "gui/WindowActions.h"
#include "platform/NotificationCenter.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Shared by the painted hint and the list's accessible description, so that sighted users and
// screen readers get the same words.
QString emptyQueueText()
{
    return uiText("Drop audio files or folders here");
}

// The queue list: the selection is frozen while a run, an intake or a removal
// is under way.
class QueueListView : public QListView {
public:
    QueueListView(ApplicationController& controller, QWidget* parent)
        : QListView(parent)
        , m_controller(controller)
    {
    }

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override
    {
        // NoUpdate makes clicks and keys leave the selection as it is. Only user input passes
        // through here: showSelection writes to the selection model directly, so the controller
        // can still change the selection while it is frozen.
        if (!m_controller.selectionShouldChange())
            return QItemSelectionModel::NoUpdate;
        return QListView::selectionCommand(index, event);
    }

    // The empty queue says what to do.
    void paintEvent(QPaintEvent* event) override
    {
        QListView::paintEvent(event);
        if (model() && model()->rowCount() > 0)
            return;
        // The painter must open on the viewport, since that is the widget a scroll area's paint
        // event is for. The hint comes after the base class has painted, so the list's background
        // does not cover it.
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                         emptyQueueText());
    }

private:
    ApplicationController& m_controller;
};

QString acceptedFilesFilter()
{
    // Each extension goes in as given and in upper case, because name filters can be
    // case-sensitive. An extension "mp3" gives "Audio Files (*.mp3 *.MP3)".
    QStringList patterns;
    for (const QString& extension : ApplicationController::acceptedFileExtensions())
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    return uiText("Audio Files") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

// An alert's icon, in the palette's text colour as the window's are.
QIcon iconOf(UserInterfacePort::AlertStyle style)
{
    // Only two styles have a case of their own; the default gives each remaining style the warning
    // icon.
    switch (style) {
    case UserInterfacePort::AlertStyle::Informational:
        return PaletteIcon::icon(QStringLiteral("dialog-information"), QStyle::SP_MessageBoxInformation);
    case UserInterfacePort::AlertStyle::Critical:
        return PaletteIcon::icon(QStringLiteral("dialog-error"), QStyle::SP_MessageBoxCritical);
    default:
        return PaletteIcon::icon(QStringLiteral("dialog-warning"), QStyle::SP_MessageBoxWarning);
    }
}

} // namespace

// The order of the steps matters. The panes and the toolbar must exist before the tab chain, which
// links widgets from both, and all widgets must exist before the controller starts up, because the
// port methods use them without null checks.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Brisola"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("brisola"), QIcon(QStringLiteral(":/brisola.svg"))));
    resize(760, 620);

    m_dropView = new QBDropView(this);
    auto* layout = new QVBoxLayout(m_dropView);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitView = new QSplitter(Qt::Vertical, m_dropView);
    m_splitView->setChildrenCollapsible(false);
    m_splitView->addWidget(makeQueuePane());
    m_splitView->addWidget(makeFormatPane());
    // QSplitter treats these as proportions when the height differs from their sum, so the queue
    // starts with about twice the height of the format pane.
    m_splitView->setSizes({400, 220});
    // splitterMoved comes only from the user's dragging, so the limits are applied after each drag
    // and not when the window is resized.
    connect(m_splitView, &QSplitter::splitterMoved, this, [this] { constrainSplitView(); });
    layout->addWidget(m_splitView);
    setCentralWidget(m_dropView);

    makeToolbar();
    makeMenus();
    makeProgressSheet();
    // Tab reads the window as it is laid out: the toolbar, the queue, the
    // format's pop-ups, the list of formats (whose rows the arrows step
    // through, so that Tab leaves it).
    m_outputFormatTableView->setTabKeyNavigation(false);
    WindowActions::setTabChain(
        {m_encodeButton, m_outputDirectoryPopUp, m_listView, m_encoderCell, m_outputFormatTableView});

    // The drop view and the folder button report through the notification center rather than by
    // signal. Both observers are in place before the controller starts up.
    NotificationCenter::defaultCenter().addObserver(
        QBDropView::kFilesDroppedNotification, this, [this](const Notification& notice) {
            m_controller.parseDroppedFiles(notice.userInfo.value(QBDropView::kPathsKey).toStringList());
        });
    NotificationCenter::defaultCenter().addObserver(QBOutputFolderPopupButton::kOutputDirectoryDidChangeNotification,
                                                    this,
                                                    [this](const Notification&) { m_outputDirectoryPopUp->refresh(); });

    // The window has loaded: the controller's start-up. A launch starts with
    // the output format the previous one ended with.
    m_controller.setRemembersFirstOutputFormat(true);
    m_controller.windowDidLoad();
    // Called only for its side effect: the metadata window exists from here on at the latest, and
    // later calls return the same one.
    metadataWindow();
    m_outputDirectoryPopUp->refresh();
    // Sets the first title and the empty-queue description. Later updates come through
    // queueRowsDidChange, which would not run if start-up left the rows alone.
    updateQueueCount();
}

// Background work is waited for first, while the widgets it may report to still exist. The
// controller is then detached, so that its own teardown does not call into a window that is half
// destroyed. The four other windows are not children of this one, so Qt would not delete them;
// deleting one that was never opened is a null delete and does nothing.
MainWindow::~MainWindow()
{
    m_controller.waitForBackgroundWork();
    m_controller.setUserInterface(nullptr);
    delete m_metadataWindow;
    delete m_preferencesWindow;
    delete m_errorLogWindow;
    delete m_helpWindow;
}

// ---- building the window -----------------------------------------------------------

QWidget* MainWindow::makeQueuePane()
{
    // The model gets a function rather than a list, so that it can read the controller's current
    // jobs whenever it reloads.
    m_queueModel = new QueueListModel([this] { return m_controller.operations(); }, this);
    m_listView = new QueueListView(m_controller, this);
    m_listView->setModel(m_queueModel);
    m_listView->setItemDelegate(new MyListViewCell(m_listView));
    // Progress is redrawn only where it shows.
    m_queueModel->setShownRows([this] {
        // A list that is not visible reports the range 0 to -1, whose last row lies before its
        // first: no row is shown.
        QueueListModel::Shown shown;
        if (!m_listView->isVisible())
            return QueueListModel::Shown{0, -1, 0};
        const QRect area = m_listView->viewport()->rect();
        const QModelIndex top = m_listView->indexAt(area.topLeft());
        const QModelIndex bottom = m_listView->indexAt(area.bottomLeft());
        // indexAt finds nothing below the last row, so a short list falls back to its last row.
        // Three rows in a tall view give 0 to 2, and an empty queue gives 0 to -1, the same empty
        // range as for a hidden list.
        shown.first = top.isValid() ? top.row() : 0;
        shown.last = bottom.isValid() ? bottom.row() : m_queueModel->rowCount() - 1;
        shown.barWidth = MyListViewCell::progressBarRect(area, m_listView->fontMetrics().height()).width();
        return shown;
    });
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setSpacing(0);
    // The view measures one row and uses its height for the others, which keeps long queues fast.
    // The delegate must therefore give rows of equal height.
    m_listView->setUniformItemSizes(true);
    m_listView->setDragEnabled(false);
    m_listView->setAlternatingRowColors(true);
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listView->setMinimumHeight(kSplitMinimum);
    connect(m_listView, &QWidget::customContextMenuRequested, this, &MainWindow::queueContextMenu);
    m_listView->setAccessibleName(uiText("Queue"));
    // Rows whose progress is unknown animate while they are shown; the timer
    // runs only then, so that an idle application sleeps.
    m_progressAnimation = new QTimer(this);
    // One tick every 40 ms gives 25 frames a second.
    m_progressAnimation->setInterval(40);
    connect(m_progressAnimation, &QTimer::timeout, this, [this] {
        // The whole viewport is repainted, then the need for the timer is checked again, so the
        // animation ends by itself once no row has unknown progress.
        m_listView->viewport()->update();
        updateProgressAnimation();
    });
    connect(m_queueModel, &QAbstractItemModel::dataChanged, this, [this] { updateProgressAnimation(); });
    // A reset or a change in the number of rows needs the selection, the timer and the title
    // brought up to date. A mere dataChanged, above, keeps the rows and their selection, so only
    // the timer is looked at.
    connect(m_queueModel, &QAbstractItemModel::modelReset, this, &MainWindow::queueRowsDidChange);
    connect(m_queueModel, &QAbstractItemModel::rowsInserted, this, &MainWindow::queueRowsDidChange);
    connect(m_queueModel, &QAbstractItemModel::rowsRemoved, this, &MainWindow::queueRowsDidChange);
    // This must follow setModel, which gives the view a new selection model. The flag keeps a
    // selection set by showSelection from being reported back to the controller it came from.
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_settingSelection)
            m_controller.selectionDidChange(selectedQueueRows());
    });

    // Under the queue, the status line: how the last run went. Screen
    // readers know it as a status bar and hear its changes.
    auto* pane = new QWidget(this);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch of 1 gives spare height to the list; the status line takes only what its wrapped
    // text needs.
    layout->addWidget(m_listView, 1);
    m_runStatus = new QLabel(pane);
    m_runStatus->setWordWrap(true);
    m_runStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_runStatus->setContentsMargins(6, 3, 6, 3);
    AccessibleWindow::markAsStatus(m_runStatus, uiText("Status"));
    layout->addWidget(m_runStatus);
    return pane;
}

QWidget* MainWindow::makeFormatPane()
{
    auto* pane = new QWidget(this);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_encoderCell = new MP3ListViewCell(pane);
    // The cell asks for this after a change that affects its own pop-ups, and
    // reloadEncoderSettingsList then fills them again.
    connect(m_encoderCell, &EncoderListViewCell::reloadRequested, this, [this] { reloadEncoderSettingsList(); });
    layout->addWidget(m_encoderCell);

    m_formatModel = new OutputFormatTableModel(m_controller, this);
    m_outputFormatTableView = new QTableView(pane);
    m_outputFormatTableView->setAccessibleName(uiText("Output Formats"));
    m_outputFormatTableView->setModel(m_formatModel);
    m_outputFormatTableView->horizontalHeader()->hide();
    m_outputFormatTableView->horizontalHeader()->setStretchLastSection(true);
    m_outputFormatTableView->verticalHeader()->hide();
    m_outputFormatTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_outputFormatTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With these three settings, dragging reorders the formats: rows move only within this view,
    // and a drop falls between rows instead of overwriting the one beneath it.
    m_outputFormatTableView->setDragDropMode(QAbstractItemView::InternalMove);
    m_outputFormatTableView->setDefaultDropAction(Qt::MoveAction);
    m_outputFormatTableView->setDragDropOverwriteMode(false);
    m_outputFormatTableView->setShowGrid(false);
    m_outputFormatTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_outputFormatTableView, &QWidget::customContextMenuRequested, this, &MainWindow::formatContextMenu);
    // As with the queue, the connection comes after setModel, because that call replaces the
    // selection model.
    connect(m_outputFormatTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { reloadEncoderSettingsList(); });
    layout->addWidget(m_outputFormatTableView);
    return pane;
}

void MainWindow::makeToolbar()
{
    auto* toolbar = addToolBar(uiText("Toolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    m_encodeMenu = new QMenu(this);
    m_encodeMenu->addAction(uiText("Encode"), this, [this] { m_controller.encodeFilesMenuItemSelected(); });
    m_encodeMenu->addAction(uiText("Update Metadata"), this, [this] { m_controller.updateMetadataMenuItemSelected(); });

    m_encodeButton = new QBMenuButton(toolbar);
    m_encodeButton->setHoldMenu(m_encodeMenu);
    m_encodeButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_encodeButton->setMinimumWidth(72);
    // One button serves for starting and for cancelling. The click goes by the "face" property
    // that setEncodeButton stores, not by the text, which is translated.
    connect(m_encodeButton, &QBMenuButton::actionTriggered, this, [this] {
        if (m_encodeButton->property("face").toInt() == int(EncodeButtonFace::Cancel))
            m_controller.cancel();
        else
            m_controller.encodeFilesMenuItemSelected();
    });
    toolbar->addWidget(m_encodeButton);
    // Gives the button its first text, icon and face, so that the property is set before any click
    // can read it.
    setEncodeButton(EncodeButtonFace::Encode, true);

    // An empty widget that expands takes up the free width and pushes the folder label and pop-up
    // to the far end of the toolbar.
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    auto* folderLabel = new QLabel(uiText("Output Folder:"), toolbar);
    toolbar->addWidget(folderLabel);
    m_outputDirectoryPopUp = new QBOutputFolderPopupButton(toolbar);
    labelControl(folderLabel, m_outputDirectoryPopUp);
    // The button that shows the items that do not fit.
    if (auto* more = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        // The lookup goes by the object name that Qt itself gives this button, which is not part
        // of its public interface, so the toolbar must also work when nothing is found.
        more->setAccessibleName(uiText("More Tools"));
        more->setIcon(PaletteIcon::icon(QStringLiteral("pan-end"), QStyle::SP_ToolBarHorizontalExtensionButton));
    }
    m_outputDirectoryPopUp->setMinimumWidth(220);
    toolbar->addWidget(m_outputDirectoryPopUp);
}

void MainWindow::makeMenus()
{
    auto* file = menuBar()->addMenu(uiText("&File"));
    auto* open = file->addAction(uiText("Open…"), QKeySequence::Open, this, [this] { openFiles(); });
    auto* openFolderAction = file->addAction(uiText("Open Folder…"), QKeySequence(QStringLiteral("Ctrl+Shift+O")), this,
                                             [this] { openFolder(); });
    file->addSeparator();
    file->addAction(uiText("Remove Selected Files"), QKeySequence::Delete, this,
                    [this] { m_controller.removeSelectedItems(); });
    file->addAction(uiText("Clear Queue"), QKeySequence(QStringLiteral("Ctrl+Shift+Backspace")), this,
                    [this] { m_controller.clear(); });
    file->addSeparator();
    auto* quit = file->addAction(uiText("Quit Brisola"), QKeySequence(QStringLiteral("Ctrl+Q")), this,
                                 [this] { requestQuit(); });
    // On macOS the role moves the action into the application menu, where users look for it.
    quit->setMenuRole(QAction::QuitRole);

    auto* edit = menuBar()->addMenu(uiText("&Metadata"));
    edit->addAction(uiText("Copy Metadata"), QKeySequence(QStringLiteral("Ctrl+Alt+C")), this,
                    [this] { m_controller.copyAllMetadata(); });
    edit->addAction(uiText("Paste Metadata"), QKeySequence(QStringLiteral("Ctrl+Alt+V")), this,
                    [this] { m_controller.pasteAllMetadata(); });
    edit->addSeparator();
    edit->addAction(uiText("Clear Metadata…"), this, [this] { m_controller.clearAllMetadata(); });
    edit->addAction(uiText("Clear Album Artwork"), this, [this] { m_controller.clearAlbumArtwork(); });
    edit->addAction(uiText("Clear Lyrics"), this, [this] { m_controller.clearLyrics(); });
    edit->addAction(uiText("Revert Metadata…"), this, [this] { m_controller.revertMetadata(); });
    edit->addSeparator();
    // The metadata window has its own, with the same keys, that give the
    // keyboard back to the field being edited.
    edit->addAction(uiText("Select Previous File"), WindowActions::previousItemShortcut, this,
                    [this] { selectPreviousItem(); });
    edit->addAction(uiText("Select Next File"), WindowActions::nextItemShortcut, this, [this] { selectNextItem(); });

    auto* queue = menuBar()->addMenu(uiText("&Queue"));
    queue->addAction(uiText("Encode"), QKeySequence(QStringLiteral("Ctrl+E")), this,
                     [this] { m_controller.encodeFilesMenuItemSelected(); });
    queue->addAction(uiText("Update Metadata"), QKeySequence(QStringLiteral("Ctrl+U")), this,
                     [this] { m_controller.updateMetadataMenuItemSelected(); });
    queue->addAction(uiText("Cancel"), QKeySequence(QStringLiteral("Ctrl+.")), this, [this] { m_controller.cancel(); });

    auto* formats = menuBar()->addMenu(uiText("&Output Formats"));
    formats->addAction(uiText("Add Output Format"), QKeySequence(QStringLiteral("Ctrl+Shift+N")), this,
                       [this] { m_controller.addOutputFormat(); });
    // The menu bar's commands act on the selected rows, so no clicked row is passed. The context
    // menu does the reverse: no rows, the clicked one, and true.
    formats->addAction(uiText("Remove Output Format"), this,
                       [this] { m_controller.removeOutputFormat(selectedFormatRows(), std::nullopt, false); });
    // Takes a single row: the topmost of the selected formats, or nullopt when none is selected.
    formats->addAction(uiText("Duplicate Output Format"), QKeySequence(QStringLiteral("Ctrl+D")), this,
                       [this] { m_controller.duplicateOutputFormat(selectedFormatRow()); });
    formats->addAction(uiText("Use Selected Format As Default"), this,
                       [this] { m_controller.useSelectedFormatAsDefault(selectedFormatRow()); });
    formats->addSeparator();
    // Reordering without dragging. Alt+Up and Alt+Down are the next and the
    // previous queue row; these keep Ctrl+Shift.
    formats->addAction(uiText("Move Up"), QKeySequence(QStringLiteral("Ctrl+Shift+Up")), this,
                       [this] { moveSelectedFormats(-1); });
    formats->addAction(uiText("Move Down"), QKeySequence(QStringLiteral("Ctrl+Shift+Down")), this,
                       [this] { moveSelectedFormats(1); });

    auto* window = menuBar()->addMenu(uiText("&Window"));
    auto* preferences = WindowActions::preferencesAction(this);
    connect(preferences, &QAction::triggered, this, [this] { showPreferences(); });
    auto* metadata = WindowActions::metadataAction(this);
    // No row was clicked, so nullopt leaves the queue's selection as it is and the window shows
    // that.
    connect(metadata, &QAction::triggered, this, [this] { showMetadataWindowForRow(std::nullopt); });
    auto* information = WindowActions::fileInformationAction(this);
    connect(information, &QAction::triggered, this, [this] { showFileInfoWindowForRow(std::nullopt); });
    auto* errorLog = WindowActions::errorLogAction(this);
    connect(errorLog, &QAction::triggered, this, [this] { showErrorLog(); });
    window->addActions({preferences, metadata, information, errorLog});

    auto* help = menuBar()->addMenu(uiText("&Help"));
    auto* helpAction =
        help->addAction(uiText("Brisola Help"), QKeySequence::HelpContents, this, [this] { showHelp(); });
    help->addAction(uiText("Visit Website"), this, [this] { m_controller.visitWebsite(); });
    help->addAction(uiText("Email Developer"), this, [this] { m_controller.emailDeveloper(); });
    help->addAction(uiText("Get Vantora"), this, [this] { m_controller.getVantora(); });

    // The auxiliary windows have no menus of their own: opening files, the
    // windows, help and quitting answer their keys in every window of the
    // application.
    for (QAction* action : {open, openFolderAction, quit, preferences, metadata, information, errorLog, helpAction})
        action->setShortcutContext(Qt::ApplicationShortcut);
}

void MainWindow::makeProgressSheet()
{
    m_progressPanel = new QDialog(this);
    // Blocks this window only; the application's other windows stay usable while the sheet is up.
    m_progressPanel->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(m_progressPanel);
    m_progressPanelTextField = new QLabel(m_progressPanel);
    m_progressPanelIndicator = new QProgressBar(m_progressPanel);
    m_progressPanelIndicator->setRange(0, 100);
    m_progressPanelIndicator->setTextVisible(false);
    auto* cancel = new QPushButton(uiText("Cancel"), m_progressPanel);
    // The button only tells the controller. Closing the sheet is left to endProgressSheet, so it
    // stays up until the work has really stopped.
    connect(cancel, &QPushButton::clicked, this, [this] { m_controller.progressPanelCancelButtonPressed(); });
    // Escape cancels the work, not just the sheet.
    connect(m_progressPanel, &QDialog::rejected, this, [this] {
        // done() also emits rejected when endProgressSheet passes the rejecting code. That method
        // clears the flag first, so only the user's own dismissal counts as a cancel.
        if (m_progressPanel->property("open").toBool())
            m_controller.progressPanelCancelButtonPressed();
    });
    layout->addWidget(m_progressPanelTextField);
    layout->addWidget(m_progressPanelIndicator);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    m_progressPanel->setMinimumWidth(360);
}

// Keeps the queue pane's height between kSplitMinimum and kSplitMaximum and gives the rest to the
// format pane, so that their sum does not change.
void MainWindow::constrainSplitView()
{
    QList<int> sizes = m_splitView->sizes();
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    // The upper bound is also held to the total height, and the outer max keeps it from falling
    // below the lower one, which std::clamp does not allow. With a minimum of 100, a maximum of
    // 500 and a total of 300, say, the bounds are 100 and 300; with a total of 80 both are 100.
    const int divider = std::clamp(sizes[0], kSplitMinimum, std::max(kSplitMinimum, std::min(kSplitMaximum, total)));
    // Setting the sizes does not emit splitterMoved, so this does not call itself again. An
    // allowed position is left untouched.
    if (divider != sizes[0])
        m_splitView->setSizes({divider, total - divider});
}

MetadataWindow* MainWindow::metadataWindow()
{
    if (!m_metadataWindow) {
        // Made without a parent, so that it is a window of its own and does not stay above this
        // one. The two callbacks let it step through the queue, whose selection lives here.
        m_metadataWindow = new MetadataWindow(nullptr);
        m_metadataWindow->setSelectNextItem([this] { selectNextItem(); });
        m_metadataWindow->setSelectPreviousItem([this] { selectPreviousItem(); });
    }
    return m_metadataWindow;
}

// Called after each data change, each change of rows and each tick, so it must cost little when
// nothing has to change.
void MainWindow::updateProgressAnimation()
{
    const bool animate = m_queueModel->anyProgressUnknown();
    // start() on a running timer begins its interval anew. If data changed more often than every
    // 40 ms, restarting each time would put off the tick for good, so a running timer is left
    // alone.
    if (animate && !m_progressAnimation->isActive())
        m_progressAnimation->start();
    else if (!animate)
        m_progressAnimation->stop();
}

// A model reset empties the view's selection, so it is restored from the controller's record.
// showSelection does this without reporting back, or the controller could take the passing empty
// selection for the user's choice.
void MainWindow::queueRowsDidChange()
{
    // A reload shows the rows the controller has as selected.
    showSelection(m_controller.operationsController().selectionIndexes());
    updateProgressAnimation();
    updateQueueCount();
}

void MainWindow::updateQueueCount()
{
    // Gives "Brisola" for an empty queue, "Brisola — 1 file queued" for one row and "Brisola — 12
    // files queued" for twelve.
    const int count = m_queueModel->rowCount();
    setWindowTitle(count == 0 ? QStringLiteral("Brisola")
                              : QStringLiteral("Brisola — %1")
                                    .arg(count == 1 ? uiText("1 file queued") : uiText("%1 files queued").arg(count)));
    // The hint in the empty list is only painted, so screen readers cannot find it there. The
    // description says it to them and is cleared once there are rows.
    m_listView->setAccessibleDescription(count == 0 ? emptyQueueText() : QString());
}

// ---- the user-interface port ---------------------------------------------------------

void MainWindow::showAlert(const Alert& alert, AlertAnswer answer)
{
    // Returns at once: the box stays open on its own and deletes itself when closed, and the
    // choice arrives later through answer. It starts without a standard icon because the palette's
    // own is set just below.
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Brisola"), alert.messageText, QMessageBox::NoButton, this);
    // The size comes from the style and the pixel ratio from the box, so the icon matches the
    // platform's message boxes and stays sharp on high-density screens.
    const int iconSize = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    box->setIconPixmap(iconOf(alert.style).pixmap(QSize(iconSize, iconSize), box->devicePixelRatioF()));
    box->setInformativeText(alert.informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A sheet blocks only this window; any other alert blocks the whole application until it is
    // answered.
    box->setWindowModality(alert.sheet ? Qt::WindowModal : Qt::ApplicationModal);
    QList<QAbstractButton*> buttons;
    // The first button is the default, pressed by Enter, and the one at cancelButton is pressed by
    // Escape. The list keeps the alert's own order, because QMessageBox arranges its buttons by
    // role and platform.
    for (int i = 0; i < alert.buttons.size(); ++i) {
        auto* button = box->addButton(alert.buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        buttons << button;
        if (i == 0)
            box->setDefaultButton(button);
        if (i == alert.cancelButton)
            box->setEscapeButton(button);
    }
    if (!alert.suppressionTitle.isEmpty())
        box->setCheckBox(new QCheckBox(alert.suppressionTitle, box));
    connect(box, &QMessageBox::finished, this, [box, buttons, answer, alert](int) {
        // The answer is the button's index in alert.buttons. With "Save" and "Cancel" and a
        // cancelButton of 1, "Save" gives 0; a box closed without one of its buttons gives -1
        // here, which becomes 1. Without a check box, suppression is false. The box can still be
        // read, as its deletion waits for the event loop.
        const int button = int(buttons.indexOf(box->clickedButton()));
        answer(button < 0 ? alert.cancelButton : button, box->checkBox() && box->checkBox()->isChecked());
    });
    box->open();
    // The newest alert is in front with the keyboard.
    box->raise();
    box->activateWindow();
    if (box->defaultButton())
        box->defaultButton()->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::beep()
{
    QApplication::beep();
}

void MainWindow::openFolder(const QString& path)
{
    // fromLocalFile escapes the characters a URL treats specially, so a folder named "Mix #1"
    // opens as itself and is not cut at the "#".
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void MainWindow::showErrorLog()
{
    if (!m_errorLogWindow)
        m_errorLogWindow = new ErrorLogWindow();
    bringToFront(m_errorLogWindow);
}

void MainWindow::showPreferences()
{
    if (!m_preferencesWindow)
        m_preferencesWindow = new PreferencesWindow();
    // Must be read before bringToFront, which makes the window visible. A window that was already
    // open keeps the focus where the user left it.
    const bool opening = !m_preferencesWindow->isVisible();
    bringToFront(m_preferencesWindow);
    // Past the pane bar, on the pane's first control.
    if (opening)
        WindowActions::focusFirstControl(m_preferencesWindow->currentPane());
}

void MainWindow::bringToFront(QWidget* window)
{
    // A window that opens takes the keyboard, on its first control, and a
    // screen reader announces it.
    const bool opening = !window->isVisible();
    window->show();
    window->raise();
    window->activateWindow();
    // A window that was already showing keeps its focused control, so that bringing it forward
    // does not move the user away from a field. Only one without such a control gets the first.
    if (opening || !window->focusWidget())
        WindowActions::focusFirstControl(window);
}

// Clears away what the last run left and closes the windows that should not be open during this
// one. The folder is emptied here so that jobDidFinish can take the first one this run writes to.
void MainWindow::runWillStart()
{
    m_runSummary.start(m_controller.operations().size(), m_controller.updatesTagsOnly());
    m_runFolder.clear();
    m_runStatus->clear();
    if (m_preferencesWindow)
        m_preferencesWindow->close();
    if (m_metadataWindow) {
        // The edit in progress is committed before the window closes, so that what was typed last
        // is not lost to the run.
        m_metadataWindow->commitEditing();
        m_metadataWindow->close();
    }
    if (m_errorLogWindow)
        m_errorLogWindow->close();
    // The freeze in QueueListView stops only user input, so the selection can still be emptied
    // from here, and selectQueueRows tells the controller so.
    selectQueueRows({});
}

void MainWindow::setEncodeButton(EncodeButtonFace face, bool enabled)
{
    const bool cancel = face == EncodeButtonFace::Cancel;
    // The click handler reads this property to decide between cancelling and encoding, so it must
    // change together with the text and icon. Enabling is separate: a button showing Cancel can be
    // disabled too.
    m_encodeButton->setProperty("face", int(face));
    m_encodeButton->setText(cancel ? uiText("Cancel") : uiText("Encode"));
    m_encodeButton->setIcon(cancel ? PaletteIcon::icon(QStringLiteral("process-stop"), QStyle::SP_BrowserStop)
                                   : PaletteIcon::icon(QStringLiteral("media-playback-start"), QStyle::SP_MediaPlay));
    m_encodeButton->setEnabled(enabled);
}

// After a delayed reload the model may lag behind the controller for a moment. Methods that turn
// the controller's row numbers into model rows therefore call applyPendingReload first, as
// scrollQueueToRow and showSelection do.
void MainWindow::queueDidChange()
{
    // While jobs run, rows finish many times a second: the list follows at
    // its next redraw. Commands that take rows are refused then, and the
    // last job's end reloads at once.
    if (m_controller.runningOperations() > 0)
        m_queueModel->reloadSoon();
    else
        m_queueModel->reload();
}

void MainWindow::scrollQueueToRow(qsizetype row)
{
    // Without this, the row number could refer to a list the model has not yet caught up with, and
    // the view would scroll to the wrong row or to none.
    m_queueModel->applyPendingReload();
    m_listView->scrollTo(m_queueModel->index(int(row)), QAbstractItemView::PositionAtTop);
}

void MainWindow::showProgressSheet()
{
    // Set before the sheet opens, so that an Escape pressed right away already counts as a cancel.
    m_progressPanel->setProperty("open", true);
    m_progressPanel->open();
}

void MainWindow::setProgressPanelTextValue(const QString& text)
{
    m_progressPanelTextField->setText(text);
}

void MainWindow::setProgressPanelIndicatorValue(double value)
{
    // The value is on the bar's scale of 0 to 100, and the fraction is cut off: 99.9 shows as 99,
    // so the bar is not full before the work is done.
    m_progressPanelIndicator->setValue(int(value));
}

void MainWindow::setProgressPanelIndicatorIndeterminate(bool indeterminate)
{
    // A range from 0 to 0 makes QProgressBar show a busy animation instead of a share; 0 to 100
    // brings the normal bar back.
    m_progressPanelIndicator->setRange(0, indeterminate ? 0 : 100);
}

// Does nothing when no sheet is open, so it may be called more than once for the same work.
void MainWindow::endProgressSheet(int code)
{
    if (!m_progressPanel->property("open").toBool())
        return;
    // Must come before done(), whose rejected signal would otherwise be taken for the user's
    // cancel.
    m_progressPanel->setProperty("open", false);
    m_progressPanel->done(code);
}

// Shows the given rows as selected without telling the controller. Rows outside the model are left
// out: 2, 5 and 9 in a queue of seven rows select 2 and 5, and 2 becomes the current row.
void MainWindow::showSelection(const QList<qsizetype>& rows)
{
    m_queueModel->applyPendingReload();
    QItemSelection selection;
    for (const qsizetype row : rows)
        if (row >= 0 && row < m_queueModel->rowCount())
            selection.select(m_queueModel->index(int(row)), m_queueModel->index(int(row)));
    m_settingSelection = true;
    // The signal is sent during this call, so the flag needs to be up only around it.
    // ClearAndSelect replaces the old selection in one step, so an empty list of rows deselects
    // all.
    m_listView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_settingSelection = false;
    // The current row is where the arrow keys and Shift-selection start from. NoUpdate moves it
    // there without touching the selection just made.
    if (!rows.isEmpty() && rows.first() < m_queueModel->rowCount())
        m_listView->selectionModel()->setCurrentIndex(m_queueModel->index(int(rows.first())),
                                                      QItemSelectionModel::NoUpdate);
}

// For changes the window makes on the user's behalf. showSelection is silent, so the controller is
// told here, and it gets the rows that were really selected, not those asked for.
void MainWindow::selectQueueRows(const QList<qsizetype>& rows)
{
    showSelection(rows);
    m_controller.selectionDidChange(selectedQueueRows());
}

void MainWindow::refreshMetadataWindow()
{
    std::vector<AudioMetadataPtr> records;
    for (const auto& job : m_controller.operationsController().selectedObjects())
        records.push_back(job->metadata());
    // With nothing selected the empty list is still handed over, so that the window does not go on
    // with the previous files' records.
    metadataWindow()->setSelectedRecords(std::move(records));
}

void MainWindow::showMetadataWindow(int tab)
{
    // The tab is switched first, because bringToFront gives the focus to the first control when
    // the window opens.
    metadataWindow()->switchToMetadataWindowTab(tab);
    bringToFront(metadataWindow());
}

// With an unchanged number of formats only their contents are announced, which keeps the selection
// and the scroll position. Three formats of which one was edited give dataChanged for rows 0 to 2.
// A different count reloads the model, and so does an empty list, for which the last index would
// be -1.
void MainWindow::outputFormatsDidChange()
{
    const qsizetype rows = m_controller.encoderSettings().size();
    if (rows == m_formatRows && rows > 0) {
        emit m_formatModel->dataChanged(m_formatModel->index(0, 0), m_formatModel->index(int(rows) - 1, 0));
        return;
    }
    m_formatRows = rows;
    m_formatModel->reload();
}

void MainWindow::reloadEncoderSettingsList()
{
    const auto formats = m_controller.encoderSettings();
    // With no format there is nothing to edit: the cell is hidden and given null, so that it does
    // not hold on to settings that were removed.
    m_encoderCell->setVisible(!formats.isEmpty());
    m_encoderCell->setEncoderSettings(formats.isEmpty() ? nullptr : formats.first());
    // Comes after setEncoderSettings, so that the pop-ups are set from the new settings and not
    // from the previous ones.
    m_encoderCell->configureMenuItems();
}

void MainWindow::selectOutputFormatRows(const QList<qsizetype>& rows)
{
    auto* model = m_outputFormatTableView->selectionModel();
    QItemSelection selection;
    for (const qsizetype row : rows)
        selection.select(m_formatModel->index(int(row), 0), m_formatModel->index(int(row), 0));
    // Unlike for the queue there is no guard here: the selectionChanged this causes is wanted, as
    // it reloads the encoder cell.
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Brings the last of the given rows into view, since the list may be longer than its pane.
    if (!rows.isEmpty())
        m_outputFormatTableView->scrollTo(m_formatModel->index(int(rows.last()), 0));
}

void MainWindow::openURL(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void MainWindow::jobDidFinish(const FileEncodeOperation& job)
{
    m_runSummary.count(job);
    const QStringList written = job.writtenOutputs();
    // Only the first job that wrote something sets the folder; jobs that write elsewhere later do
    // not change it. A run that wrote nothing leaves it empty, and the notice then has no button
    // for it.
    if (m_runFolder.isEmpty() && !written.isEmpty())
        m_runFolder = QFileInfo(written.first()).absolutePath();
}

void MainWindow::runDidEnd(std::int64_t failedEncodes, std::int64_t successfulEncodes, bool cancelled)
{
    // The status line tells how it went where the user looks, as the
    // command line does.
    m_runStatus->setText(m_runSummary.line(QString(), cancelled));
    // Sent by hand, so that assistive technology hears of the new text although the label does not
    // have the focus.
    QAccessibleEvent told(m_runStatus, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&told);

    // The desktop hears of it only when no window of the application is
    // active (the report of failures comes as an alert anyway).
    if (cancelled || QApplication::activeWindow())
        return;
    // A notice can outlive the window, so its action holds a QPointer, which becomes null when the
    // window is destroyed, instead of a bare this. showNormal also brings back a minimised window.
    QList<DesktopNotification::Action> actions = {
        {DesktopNotification::kDefaultAction, uiText("Show Brisola"), [window = QPointer<MainWindow>(this)] {
             if (!window)
                 return;
             window->showNormal();
             window->raise();
             window->activateWindow();
         }}};
    // The folder is copied into the action, because the next run clears m_runFolder while this
    // notice may still be on the desktop.
    if (!m_runFolder.isEmpty())
        actions.append({QStringLiteral("show-folder"), uiText("Show Folder"),
                        [folder = m_runFolder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }});
    // The total counts failures and successes: 2 failed and 5 successful encodes read "Failed To
    // Encode 2 of 7 Files."
    const std::int64_t total = failedEncodes + successfulEncodes;
    // A tag update encodes nothing: its notice says what it did.
    const bool tags = m_controller.updatesTagsOnly();
    // A single failure is enough for the error notice; the other two are for runs without any.
    if (failedEncodes > 0)
        DesktopNotification::post(uiText("Brisola Finished With Errors"),
                                  (tags ? uiText("Failed To Update The Metadata Of %1 of %2 Files.")
                                        : uiText("Failed To Encode %1 of %2 Files."))
                                      .arg(failedEncodes)
                                      .arg(total),
                                  actions);
    else if (tags)
        DesktopNotification::post(uiText("Brisola Finished"),
                                  total == 1 ? uiText("The tags of 1 file were updated.")
                                             : uiText("The tags of %1 files were updated.").arg(total),
                                  actions);
    else
        DesktopNotification::post(uiText("Brisola Finished"),
                                  total == 1 ? uiText("1 file encoded.") : uiText("%1 files encoded.").arg(total),
                                  actions);
}

void MainWindow::showHelp()
{
    // At the section of the window F1 was pressed in, where it has one.
    const QWidget* from = QApplication::activeWindow();
    // The active window was read before the help window comes forward and takes its place. When
    // help is asked for inside the help window, the section stays empty and showSection is skipped
    // below, so the reader keeps the place in the text.
    const QString section = from == m_helpWindow ? QString() : HelpWindow::sectionOf(from);
    if (!m_helpWindow)
        m_helpWindow = new HelpWindow();
    bringToFront(m_helpWindow);
    // Overrides the focus bringToFront may have set, so that the arrow and page keys scroll the
    // text at once.
    m_helpWindow->browser()->setFocus(Qt::OtherFocusReason);
    if (from != m_helpWindow)
        m_helpWindow->showSection(section);
}

// ---- window commands -----------------------------------------------------------------

void MainWindow::openFiles()
{
    // Chosen files take the same way into the queue as dropped ones, through parseDroppedFiles.
    // The panel is opened without waiting and deletes itself when closed.
    auto* dialog = new OpenPanel(this, uiText("Open"), acceptedFilesFilter(),
                                 [this](const QStringList& paths) { m_controller.parseDroppedFiles(paths); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void MainWindow::openFolder()
{
    auto* dialog = new QFileDialog(this, uiText("Open Folder"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    // filesSelected is used even though only one folder can be chosen, because it passes the list
    // that parseDroppedFiles takes. Cancelling the dialog emits nothing, so the queue is left
    // alone.
    connect(dialog, &QFileDialog::filesSelected, this,
            [this](const QStringList& folders) { m_controller.parseDroppedFiles(folders); });
    dialog->open();
}

QList<qsizetype> MainWindow::selectedQueueRows() const
{
    QList<qsizetype> rows;
    for (const QModelIndex& index : m_listView->selectionModel()->selectedIndexes())
        rows << index.row();
    // The selection model lists indexes in no promised row order. Callers take the first and the
    // last as the lowest and the highest: choosing row 5 and then row 2 must give 2, 5.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The rows are not sorted, so a caller that needs the topmost or the lowest must look for it, as
// selectedFormatRow and moveSelectedFormats do.
QList<qsizetype> MainWindow::selectedFormatRows() const
{
    QList<qsizetype> rows;
    for (const QModelIndex& index : m_outputFormatTableView->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

std::optional<qsizetype> MainWindow::selectedFormatRow() const
{
    const auto rows = selectedFormatRows();
    if (rows.isEmpty())
        return std::nullopt;
    // The empty list was dealt with above; min_element would return the end iterator for it, which
    // must not be dereferenced.
    return *std::min_element(rows.begin(), rows.end());
}

// A step of -1 moves the selected formats up and 1 moves them down. The selection is read before
// and after, because comparing the two tells whether anything moved.
void MainWindow::moveSelectedFormats(int step)
{
    const auto rows = selectedFormatRows();
    m_controller.moveOutputFormats(rows, step);
    // The moved row stays the current one, so that the keys go on moving it.
    const auto moved = selectedFormatRows();
    // The current row becomes the leading one in the direction of the move: rows 2 and 3 moved up
    // become 1 and 2 with 1 current, moved down they become 3 and 4 with 4 current. If the
    // selection did not change, for instance at the end of the list, the current row stays.
    if (!moved.isEmpty() && moved != rows)
        m_outputFormatTableView->selectionModel()->setCurrentIndex(
            m_formatModel->index(int(step < 0 ? *std::min_element(moved.begin(), moved.end())
                                              : *std::max_element(moved.begin(), moved.end())),
                                 0),
            QItemSelectionModel::NoUpdate);
}

void MainWindow::showMetadataWindowForRow(std::optional<int> clickedRow)
{
    const auto selected = selectedQueueRows();
    // The clicked row replaces the selection only when a single other row is selected. With row 4
    // selected, a click on 6 selects 6; with 1 and 4 selected, the click leaves both, so that
    // several files can be shown together.
    if (clickedRow && *clickedRow >= 0 && selected.size() == 1 && selected.first() != *clickedRow)
        selectQueueRows({*clickedRow});
    showMetadataWindow(MetadataWindow::kTagsTab);
}

void MainWindow::showFileInfoWindowForRow(std::optional<int> clickedRow)
{
    // Here the clicked row becomes the whole selection, even if several were selected, so that the
    // window shows the information of that file.
    if (clickedRow && *clickedRow >= 0)
        selectQueueRows({*clickedRow});
    showMetadataWindow(MetadataWindow::kFileInformationTab);
}

void MainWindow::selectPreviousItem()
{
    const auto rows = selectedQueueRows();
    // Goes one above the topmost selected row and stops at the first: 3 and 5 lead to 2, and 0
    // stays 0. Without a selection the first row is taken.
    const qsizetype row = rows.isEmpty() ? 0 : std::max<qsizetype>(0, rows.first() - 1);
    if (m_queueModel->rowCount() > 0)
        selectQueueRows({row});
}

void MainWindow::selectNextItem()
{
    const auto rows = selectedQueueRows();
    const qsizetype count = m_queueModel->rowCount();
    if (count == 0)
        return;
    // Goes one below the lowest selected row and stops at the last: in a queue of seven, 3 and 5
    // lead to 6, and 6 stays 6. The empty queue has returned already, as its upper limit would be
    // -1.
    const qsizetype row = rows.isEmpty() ? 0 : std::min<qsizetype>(count - 1, rows.last() + 1);
    selectQueueRows({row});
    m_listView->scrollTo(m_queueModel->index(int(row)));
}

void MainWindow::queueContextMenu(const QPoint& at)
{
    const QModelIndex index = m_listView->indexAt(at);
    // A click on the empty area below the rows opens no menu, since each of its commands needs a
    // row.
    if (!index.isValid())
        return;
    const int row = index.row();
    QMenu menu(this);
    // While a run holds the rows, they cannot be removed.
    menu.addAction(uiText("Remove"), this, [this, row] { m_controller.removeSelectedItems(row); })
        ->setEnabled(m_controller.runningOperations() == 0 && !m_controller.encoderRunning());
    menu.addAction(uiText("Show Metadata"), this, [this, row] { showMetadataWindowForRow(row); });
    menu.addAction(uiText("Show File Information"), this, [this, row] { showFileInfoWindowForRow(row); });
    // exec returns only once the menu is closed, so the menu can live on the stack. The position
    // comes in the viewport's coordinates, hence the viewport does the conversion.
    menu.exec(m_listView->viewport()->mapToGlobal(at));
}

void MainWindow::formatContextMenu(const QPoint& at)
{
    const QModelIndex index = m_outputFormatTableView->indexAt(at);
    // A click on the empty area gives nullopt and still opens the menu, because adding a format
    // needs no row.
    const std::optional<qsizetype> row = index.isValid() ? std::optional<qsizetype>(index.row()) : std::nullopt;
    QMenu menu(this);
    menu.addAction(uiText("Add Output Format"), this, [this] { m_controller.addOutputFormat(); });
    menu.addAction(uiText("Remove"), this, [this, row] { m_controller.removeOutputFormat({}, row, true); });
    menu.addAction(uiText("Duplicate"), this, [this, row] { m_controller.duplicateOutputFormat(row); });
    menu.addAction(uiText("Use As Default"), this, [this, row] { m_controller.useSelectedFormatAsDefault(row); });
    menu.exec(m_outputFormatTableView->viewport()->mapToGlobal(at));
}

// ---- closing and quitting ----------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event)
{
    // While jobs run the window stays; closing it asks as quitting does.
    if (!m_quitting && !m_controller.windowShouldClose()) {
        // The close is refused first and the question asked afterwards. If the answer is to quit,
        // requestQuit sets m_quitting, and the next close event gets past this test.
        event->ignore();
        requestQuit();
        return;
    }
    // These windows have no parent, so closing this one would leave them on the screen.
    if (m_metadataWindow)
        m_metadataWindow->close();
    if (m_preferencesWindow)
        m_preferencesWindow->close();
    if (m_errorLogWindow)
        m_errorLogWindow->close();
    if (m_helpWindow)
        m_helpWindow->close();
    event->accept();
    QApplication::quit();
}

void MainWindow::requestQuit()
{
    // The question does not block, so a second Ctrl+Q or another attempt to close could come while
    // it is open. Those are ignored instead of asking twice.
    if (m_quitQuestionShown)
        return;
    // Set before the call, because the controller may answer within it, and the answer clears the
    // flag. Set afterwards, it would stay up and block later attempts to quit.
    m_quitQuestionShown = true;
    m_controller.applicationShouldTerminate([this](bool quit) {
        m_quitQuestionShown = false;
        if (!quit)
            return;
        // Quitting closes every window first: the queue window must not
        // refuse then, although jobs still run.
        m_quitting = true;
        QApplication::quit();
    });
}
