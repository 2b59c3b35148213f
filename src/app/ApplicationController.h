#pragma once
// The application's single controller, without any widget: it owns the queue
// of conversion jobs and the list of output formats, implements the job
// delegate (formats, tagging thread, created outputs, overwrite dialogue) and
// schedules runs itself, a few jobs at a time. It speaks to the user only
// through a UserInterfacePort, so the desktop window, the command line and
// the tests drive the same core.
//
// Threads: everything here is the main thread's (the commands, the end of a
// run, the overwrite dialogue; each such method begins with
// MainThread::assertCurrent()), except the reads of the format list, the
// queue, the copied tags and the tagging thread, which are guarded by
// m_lock; the scheduling of a run, which the thread a job finishes on does
// itself (m_runLock); the paths of the run the encode operations ask about
// (m_runPathsLock); the job delegate's hooks that JobDelegate.h marks "Any
// thread"; and an intake's walk on its own thread
// (parseDroppedFilesOnThisThread, makeQueueJob).

#include "app/OperationsArrayController.h"
#include "app/UserInterfacePort.h"
#include "conversion/JobDelegate.h"
#include "metadata/CueSheet.h"
#include "platform/MainThread.h"
#include "platform/Observable.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

class QTimer;
class EncodeOperation;
class LibrarySync;
class EncoderSettings;
class FileEncodeOperation;
class TaggingThread;

class ApplicationController : public Observable, public JobDelegate {
public:
    static inline const QString kEncoderRunning = QStringLiteral("encoderRunning");
    static inline const QString kOperations = QStringLiteral("operations");

    // The decision for existing output files that applies to the rest of a run.
    enum OverwriteHandling : int { AskUser = 0, SkipExisting = 1, OverwriteExisting = 2, NewName = 3 };

    explicit ApplicationController(UserInterfacePort* userInterface = nullptr);
    ~ApplicationController() override;
    ApplicationController(const ApplicationController&) = delete;
    ApplicationController& operator=(const ApplicationController&) = delete;

    UserInterfacePort* userInterface() const { return m_ui.get(); }
    void setUserInterface(UserInterfacePort* userInterface) { m_ui = userInterface; }

    // ---- the job delegate ----
    QList<std::shared_ptr<EncoderSettings>> encoderSettings() const override;
    // Whether a run only updates tags (the first output format's action):
    // nothing is encoded, and the run's reports say so.
    bool updatesTagsOnly() const;
    void setEncoderSettings(const QList<std::shared_ptr<EncoderSettings>>& settings);
    TaggingThread* taggingThread() const override;
    // Creates and starts the tagging thread once; later calls do nothing.
    void startTaggingThread();
    bool createdOutputPathsContains(const QString& path) const override;
    void appendCreatedOutputPath(const QString& path) override;
    bool sourceQueuedInThisRun(const QString& path) const override;
    QStringList createdOutputPaths() const;
    void waitingUserInputDidChange(const std::shared_ptr<EncodeOperation>& operation) override;
    void albumTrackDidFinish(const QString& albumKey, const QString& outputPath,
                             const std::shared_ptr<const LoudnessMeter>& loudness) override;

    // A library sync's hooks, forwarded to the sync of the run (if any).
    std::optional<SyncInstruction> syncInstruction(const EncodeOperation& operation) const override;
    bool outputWillTakePlace(EncodeOperation& operation, const QString& staged, const QString& target,
                             QString* error) override;
    void outputDidTakePlace(EncodeOperation& operation, const QString& target) override;
    void outputNameTaken(const EncodeOperation& operation, const QString& taken, const QString& freeName) override;
    // The sync the next runs belong to (not held; none: no sync). The
    // command line sets its own; the desktop's choice "Update when the
    // source changed" makes one for each run.
    void setLibrarySync(LibrarySync* sync) { m_librarySync = sync; }
    LibrarySync* librarySync() const { return m_librarySync; }

    // The output format a launch starts with, built from the separate
    // settings keys "bitrate", "quality", "vbrQuality", "sampleRate",
    // "method", "mode" and "encoderAction": an enabled MP3 format.
    static std::shared_ptr<EncoderSettings> firstOutputFormatFromSettings();
    // Stores the format's values under those keys (the action is not stored:
    // every launch starts encoding).
    static void storeLaunchOutputFormat(const EncoderSettings& format);
    // The desktop application keeps the first format of the list stored
    // that way, so that a launch starts with the format the user left; the
    // command line's formats are its own and stay unstored.
    void setRemembersFirstOutputFormat(bool remember) { m_remembersFirstOutputFormat = remember; }

    // ---- the queue ----
    QList<std::shared_ptr<FileEncodeOperation>> operations() const;
    std::shared_ptr<FileEncodeOperation> addFileEncodeOperationToQueueWithFilePath(const QString& path,
                                                                                   const QString& topLevelPath);
    // A job for the queue, made ready on any thread (it is nobody else's
    // yet): the controller is its delegate and hears of its end.
    std::shared_ptr<FileEncodeOperation> makeQueueJob(const QString& path, const QString& topLevelPath);
    // Appends jobs made so to the queue, with one notice (main thread).
    void appendQueueJobs(const std::vector<std::shared_ptr<FileEncodeOperation>>& jobs);
    // Takes the jobs out of the queue at once, with one notice (main thread,
    // no run going on).
    void removeJobs(const QSet<const FileEncodeOperation*>& jobs);
    // The extensions accepted into the queue (lower case), in order: those of
    // the format table.
    static const QStringList& acceptedFileExtensions();
    bool containsMP3Files() const { return m_containsMP3Files; }

    // ---- runs ----
    void encodeFilesMenuItemSelected();
    void updateMetadataMenuItemSelected();
    void encode();
    void cancel();
    void alertDidEnd(const std::shared_ptr<EncodeOperation>& operation, UserInterfacePort::OverwriteAnswer answer,
                     bool applyToAll);

    bool encoderRunning() const { return m_encoderRunning; }
    void setEncoderRunning(bool running);
    bool isCancelled() const { return m_cancelled; }
    // The jobs started in the run that have not finished yet (they free
    // their slot on their own thread, before the main thread hears of it).
    std::int64_t runningOperations() const { return m_runningOperations; }
    // The files of the run with any failed output, and those without one
    // (skipped ones among them).
    std::int64_t failedEncodes() const { return m_failedEncodes; }
    std::int64_t successfulEncodes() const { return m_successfulEncodes; }
    int overwriteExistingFilesHandling() const { return m_overwriteExistingFilesHandling; }
    void setOverwriteExistingFilesHandling(int handling) { m_overwriteExistingFilesHandling = handling; }
    // The decision each run starts with: AskUser for the desktop; a face
    // without dialogue may start every run with a fixed decision.
    void setInitialOverwriteHandling(int handling) { m_initialOverwriteHandling = handling; }

    // ==== start-up and shutdown (ApplicationControllerStartup.cpp) ====
    // "Brisola" under the user's data folder ($XDG_DATA_HOME).
    static QString applicationSupportFolder();
    // The first-run output folder, "~/Music/Brisola" expanded.
    static QString defaultOutputFolder();
    // The main window has loaded: folders, tagging thread, empty lists, the
    // first output format.
    void windowDidLoad();
    // The welcome on the first launch, the output folder, the recommendation
    // on the fourth launch.
    void applicationDidFinishLaunching();
    // Answers at once or after the alert: true lets the application quit.
    void applicationShouldTerminate(std::function<void(bool quit)> reply);
    bool windowShouldClose() const { return m_runningOperations < 1; }
    void visitWebsite();
    void getVantora();
    void emailDeveloper();

    // ==== intake and the queue (ApplicationControllerIntake.cpp) ====
    OperationsArrayController& operationsController() { return m_operationsController; }
    const OperationsArrayController& operationsController() const { return m_operationsController; }
    // Takes the paths into the queue on a background thread.
    void parseDroppedFiles(const QStringList& paths);
    // The intake itself, on the calling thread (not the main thread, which
    // it calls for the hand-over of its rows): the jobs it queued. It reads
    // no record; the command line's run reads them in its jobs.
    std::vector<std::shared_ptr<FileEncodeOperation>> parseDroppedFilesOnThisThread(const QStringList& paths);
    // The paths of a music-library track list ("Tracks" → "Location"), file URLs only.
    static QStringList pathsFromiTunesTracks(const QVariantMap& propertyList);
    void processiTunesDrop(const QVariantMap& propertyList);
    bool processingFiles() const { return m_processingFiles; }
    // Removes the given rows on a background thread.
    void deleteRows(const QList<qsizetype>& rows);
    // The clicked row when sent from a row's context menu, else the selection.
    void removeSelectedItems(std::optional<qsizetype> clickedRow = std::nullopt);
    void clear();
    bool selectionShouldChange() const { return !m_encoderRunning; }
    // The queue's selection changed to rows: loads their tags.
    void selectionDidChange(const QList<qsizetype>& rows);
    void progressPanelCancelButtonPressed() { m_cancelled = true; }
    // Waits (serving main-thread calls) until no background command runs.
    void waitForBackgroundWork();
    bool backgroundWorkRunning() const { return m_backgroundRunning; }

    // ==== metadata commands (ApplicationControllerMetadataCommands.cpp) ====
    void clearAllMetadata();
    void clearAlbumArtwork();
    void clearLyrics();
    void copyAllMetadata();
    void pasteAllMetadata();
    void revertMetadata();
    std::optional<QVariantMap> copiedMetadata() const;

    // ==== the output-format list (ApplicationControllerFormats.cpp) ====
    void addOutputFormat();
    // fromContextMenu: only clickedRow counts; otherwise the selected rows.
    void removeOutputFormat(const QList<qsizetype>& selectedRows, std::optional<qsizetype> clickedRow,
                            bool fromContextMenu);
    void duplicateOutputFormat(std::optional<qsizetype> row);
    void useSelectedFormatAsDefault(std::optional<qsizetype> row);
    // Whether the row's format has the values of some other format of the list.
    bool outputFormatIsDuplicate(qsizetype row) const;
    // A drop of dragged rows above dropRow: moves them and selects them.
    void acceptOutputFormatDrop(const QList<qsizetype>& rows, qsizetype dropRow);
    static qsizetype rowsAboveRow(qsizetype row, const QList<qsizetype>& indexes);
    // Output Formats ▸ Move Up (step -1) and Move Down (step 1): the rows move
    // one place together, as a drop there would move them, and stay selected.
    // At the top or the bottom of the list nothing moves.
    void moveOutputFormats(const QList<qsizetype>& rows, int step);

    // Moves the objects at indexes in front of the object at insertion,
    // keeping their order.
    template <typename T>
    static void moveObjectsFromIndexes(QList<T>& list, QList<qsizetype> indexes, qsizetype insertion)
    {
        std::sort(indexes.begin(), indexes.end());
        qsizetype below = 0, past = 0;
        for (const qsizetype index : indexes) {
            if (index < insertion) {
                T object = list.at(index - below);
                list.insert(insertion, object);
                list.removeAt(index - below);
                ++below;
            } else {
                T object = list.at(index);
                list.insert(insertion + past, object);
                list.removeAt(index + 1);
                ++past;
            }
        }
    }

private:
    bool checkRunPreconditions();
    // Neither started in this run, nor executing, finished or cancelled.
    bool jobMayStart(const FileEncodeOperation& job) const;
    // Under m_runLock: the jobs that start now, in queue order, until
    // numProcesses run (none once cancelled), counted as running; lastRow
    // becomes the row of the last of them.
    std::vector<std::shared_ptr<FileEncodeOperation>> takeJobsToStart(std::int64_t processes,
                                                                      std::optional<qsizetype>& lastRow);
    // Starts the jobs that may start, on the calling thread; the number started.
    std::size_t startWaitingJobs();
    // A job announced that it finished, on the thread it finished on: its
    // slot goes to the next job at once, started from here, and the main
    // thread hears of both through one posted notice (operationDidFinish).
    void jobDidFinish(const std::shared_ptr<FileEncodeOperation>& job);
    // Main thread, as the jobs finish: counts the job, tells the face, takes
    // the row out or resets it; startedRow is the row of the last job its
    // slot went to (none), started the number of jobs that slot went to.
    void operationDidFinish(const std::shared_ptr<FileEncodeOperation>& job, std::optional<qsizetype> startedRow,
                            std::size_t started);
    void endRun(bool lastJobStays);
    bool rowStaysAfterRun(const FileEncodeOperation& job) const;
    void removeJob(const std::shared_ptr<FileEncodeOperation>& job);
    void skipOperation(const std::shared_ptr<EncodeOperation>& operation);
    void restartOperation(const std::shared_ptr<EncodeOperation>& operation);
    static std::int64_t numProcesses();

    // Start-up, intake, metadata commands and the output-format list.
    void appendOutputFormat(const std::shared_ptr<EncoderSettings>& format);
    void rememberFirstOutputFormat();
    void watchOutputFormat(const std::shared_ptr<EncoderSettings>& format);
    void unwatchOutputFormat(const std::shared_ptr<EncoderSettings>& format);
    void stopWatchingOutputFormats();
    void replaceOutputFormats(const QList<std::shared_ptr<EncoderSettings>>& formats);
    void startRefreshTimer();
    void updateUI();
    void finishedParsingFiles();
    // Queues a file, or each track of a cue sheet (or of the sheet inside an
    // image). An image whose tracks are queued goes into claimedImages and is
    // not queued a second time as a whole. The rows reach the queue on the
    // main thread a batch at a time, not one by one (queueIntakeRows).
    struct IntakeRows;
    // regularFile: what the folder's read told of the path, if anything.
    void addPathToQueue(const QString& path, const QString& topLevelPath, IntakeRows& rows,
                        std::optional<bool> regularFile = std::nullopt);
    bool addCueSheetTracks(const QList<CueSheetTrackPtr>& tracks, const QString& topLevelPath, IntakeRows& rows);
    void queueIntakeRows(IntakeRows& rows);
    // After an intake, on its thread: reads the records of the rows it
    // queued, so that they show their artist and album unselected; stops
    // when anything waits for the background thread.
    void readRecords(const std::vector<std::shared_ptr<FileEncodeOperation>>& jobs);
    QList<std::shared_ptr<FileEncodeOperation>> jobsAtRows(const QList<qsizetype>& rows) const;
    // Runs work on a new background thread (one at a time).
    void runInBackground(std::function<void()> work);
    // Steps through jobs reporting "text i of n" to the progress sheet at most
    // every 0.2 s; stops when cancelled at a report. False when cancelled.
    bool forEachJobWithProgress(const QList<std::shared_ptr<FileEncodeOperation>>& jobs, const char* reportText,
                                const std::function<void(FileEncodeOperation&)>& step);
    // The confirmation and the two variants of clear and revert.
    void confirmSelectionCommand(const QString& message, const QString& text, const QString& sheetText,
                                 const char* reportText, std::function<void(FileEncodeOperation&)> step);

    OperationsArrayController m_operationsController{[this] { return operations(); }};
    std::map<const EncoderSettings*, Observable::Token> m_formatObservations;
    std::optional<QVariantMap> m_copiedMetadata;
    std::shared_ptr<QTimer> m_refreshTimer;
    std::thread m_backgroundThread;
    std::atomic<bool> m_backgroundRunning{false};
    std::atomic<bool> m_stopReadingRecords{false};
    std::atomic<bool> m_processingFiles{false};

    // Every call of the port is made on the main thread, and checked.
    MainThread::Pointer<UserInterfacePort> m_ui;

    mutable std::mutex m_lock; // guards the four members below
    QList<std::shared_ptr<EncoderSettings>> m_encoderSettings;
    QList<std::shared_ptr<FileEncodeOperation>> m_operations;
    std::map<const FileEncodeOperation*, Observable::Token> m_jobObservations;
    std::unique_ptr<TaggingThread> m_taggingThread;

    // The paths of the current run that its encode operations ask about from
    // their threads (createdOutputPathsContains, sourceQueuedInThisRun).
    mutable std::mutex m_runPathsLock; // guards the four members below
    QStringList m_createdOutputPaths;
    QSet<QString> m_createdOutputPathSet;
    // The sources of the run's jobs that have not finished, by job (cleaned
    // paths; a job's entry goes when it finishes).
    std::map<const FileEncodeOperation*, QString> m_runSources;
    std::multiset<QString> m_runSourcePaths;
    void addRunSource(const FileEncodeOperation& job);
    void removeRunSource(const FileEncodeOperation& job);
    void clearRunPaths(bool createdOutputsToo);

    // The scheduling of the run: taken by the main thread (a run's start, a
    // cancel, a decision for all waiting operations) and by the threads on
    // which jobs finish, which start the next jobs themselves.
    mutable std::mutex m_runLock; // guards the three members below and the cancel of a run (m_cancelled)
    // The jobs started since the current run began (emptied when the next
    // run starts; only compared, never followed).
    std::set<const FileEncodeOperation*> m_startedThisRun;
    // The started jobs that have not finished.
    std::map<const FileEncodeOperation*, std::shared_ptr<FileEncodeOperation>> m_runningJobs;
    std::atomic<std::int64_t> m_runningOperations{0}; // m_runningJobs' size, read without the lock
    // The jobs started in the run that the main thread has not yet heard
    // finish (main thread only): the run ends when it is back to none.
    std::int64_t m_unheardJobs = 0;
    // Expires with the controller: a notice posted to the main thread that
    // arrives after it is gone does nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    // The outputs that files with a failure wrote all the same, for the report.
    QStringList m_writtenByFailedFiles;
    // Says once, at the start of a run, that ReplayGain figures are measured
    // for no tag that takes them.
    void noteReplayGainWithoutTag();
    // The measured outputs of the run by album, until the run ends and their
    // album figures are written. Main thread.
    struct AlbumTrack {
        QString outputPath;
        std::shared_ptr<const LoudnessMeter> loudness;
    };
    std::map<QString, std::vector<AlbumTrack>> m_albumTracks;
    void writeAlbumReplayGain();
    std::int64_t m_failedEncodes = 0;
    std::int64_t m_successfulEncodes = 0;
    int m_overwriteExistingFilesHandling = AskUser;
    int m_initialOverwriteHandling = AskUser;
    bool m_encoderRunning = false;
    bool m_showingAlert = false;
    std::atomic<bool> m_cancelled{false};
    bool m_containsMP3Files = false;
    bool m_remembersFirstOutputFormat = false;
    LibrarySync* m_librarySync = nullptr;
    // The sync the desktop's choice made for the current run.
    std::unique_ptr<LibrarySync> m_ownLibrarySync;
    // The desktop's choice "Update when the source changed": a sync without
    // pruning over the output folder; false when it refused the run (alerted).
    bool prepareLibrarySync();
};
