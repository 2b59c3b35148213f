#pragma once
// The queue window and the desktop face of the application controller: the
// toolbar with the encode button and the output-folder control, the queue
// list, the output-format table with the editing cell of the first format,
// the menus, the progress sheet, and the auxiliary windows opened from them.
// Alerts are window-modal sheets (QMessageBox::open()).

#include "app/ApplicationController.h"
#include "app/RunSummary.h"
#include "app/UserInterfacePort.h"

#include <QMainWindow>
#include <QPointer>

#include <optional>

class ErrorLogWindow;
class HelpWindow;
class MetadataWindow;
class MP3ListViewCell;
class OutputFormatTableModel;
class PreferencesWindow;
class QBDropView;
class QBMenuButton;
class QBOutputFolderPopupButton;
class QDialog;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QSplitter;
class QTableView;
class QTimer;
class QueueListModel;

class MainWindow : public QMainWindow, public UserInterfacePort {
    Q_OBJECT
public:
    // The divider of the split view stays between these (points).
    static constexpr int kSplitMinimum = 200;
    static constexpr int kSplitMaximum = 700;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    ApplicationController& controller() { return m_controller; }

    // ---- the user-interface port ----
    void showAlert(const Alert& alert, AlertAnswer answer) override;
    void beep() override;
    void openFolder(const QString& path) override;
    void showErrorLog() override;
    void showPreferences() override;
    void runWillStart() override;
    void setEncodeButton(EncodeButtonFace face, bool enabled) override;
    void queueDidChange() override;
    void scrollQueueToRow(qsizetype row) override;
    void showProgressSheet() override;
    void setProgressPanelTextValue(const QString& text) override;
    void setProgressPanelIndicatorValue(double value) override;
    void setProgressPanelIndicatorIndeterminate(bool indeterminate) override;
    void endProgressSheet(int code) override;
    void selectQueueRows(const QList<qsizetype>& rows) override;
    void refreshMetadataWindow() override;
    void showMetadataWindow(int tab) override;
    void outputFormatsDidChange() override;
    void reloadEncoderSettingsList() override;
    void selectOutputFormatRows(const QList<qsizetype>& rows) override;
    void openURL(const QString& url) override;
    void showHelp() override;
    // The status line tells how the run went; the desktop hears of it when
    // no window of the application is active.
    void runDidEnd(std::int64_t failedEncodes, std::int64_t successfulEncodes, bool cancelled) override;
    void jobDidFinish(const FileEncodeOperation& job) override;

    // ---- window commands ----
    void openFiles();
    void openFolder();
    void showMetadataWindowForRow(std::optional<int> clickedRow);
    void showFileInfoWindowForRow(std::optional<int> clickedRow);
    void selectPreviousItem();
    void selectNextItem();
    // Output Formats ▸ Move Up (-1) and Move Down (1) for the selected rows.
    void moveSelectedFormats(int step);
    // Quits, or asks first while jobs run ("Quit Anyway" quits with them running).
    void requestQuit();

    // Widgets, for the tests.
    QBMenuButton* encodeButton() const { return m_encodeButton; }
    QLabel* runStatusLine() const { return m_runStatus; }
    QListView* listView() const { return m_listView; }
    QueueListModel* queueModel() const { return m_queueModel; }
    QTableView* outputFormatTableView() const { return m_outputFormatTableView; }
    MP3ListViewCell* encoderCell() const { return m_encoderCell; }
    QSplitter* splitView() const { return m_splitView; }
    QBDropView* dropView() const { return m_dropView; }
    QMenu* encodeMenu() const { return m_encodeMenu; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void makeMenus();
    QWidget* makeQueuePane();
    QWidget* makeFormatPane();
    void makeToolbar();
    void makeProgressSheet();
    QList<qsizetype> selectedQueueRows() const;
    // Selects rows in the list without telling the controller.
    void showSelection(const QList<qsizetype>& rows);
    std::optional<qsizetype> selectedFormatRow() const;
    QList<qsizetype> selectedFormatRows() const;
    void queueContextMenu(const QPoint& at);
    void formatContextMenu(const QPoint& at);
    void constrainSplitView();
    // Shows an auxiliary window in front with the keyboard.
    void bringToFront(QWidget* window);
    MetadataWindow* metadataWindow();
    void updateProgressAnimation();
    // Rows came or went: the selection, the animation and the count follow.
    void queueRowsDidChange();
    // The window title tells how many files are queued.
    void updateQueueCount();

    ApplicationController m_controller{this};
    QBDropView* m_dropView = nullptr;
    QSplitter* m_splitView = nullptr;
    QListView* m_listView = nullptr;
    QueueListModel* m_queueModel = nullptr;
    QTableView* m_outputFormatTableView = nullptr;
    OutputFormatTableModel* m_formatModel = nullptr;
    qsizetype m_formatRows = 0;
    MP3ListViewCell* m_encoderCell = nullptr;
    QBMenuButton* m_encodeButton = nullptr;
    QMenu* m_encodeMenu = nullptr;
    QBOutputFolderPopupButton* m_outputDirectoryPopUp = nullptr;
    QDialog* m_progressPanel = nullptr;
    QLabel* m_runStatus = nullptr;
    RunSummary m_runSummary;
    QString m_runFolder; // where the run wrote its first output
    QLabel* m_progressPanelTextField = nullptr;
    QProgressBar* m_progressPanelIndicator = nullptr;
    QPointer<PreferencesWindow> m_preferencesWindow;
    QPointer<MetadataWindow> m_metadataWindow;
    QPointer<ErrorLogWindow> m_errorLogWindow;
    QPointer<HelpWindow> m_helpWindow;
    QTimer* m_progressAnimation = nullptr;
    bool m_settingSelection = false;
    bool m_quitQuestionShown = false;
    bool m_quitting = false;
};
