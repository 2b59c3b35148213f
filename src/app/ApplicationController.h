#pragma once
// The application's single controller, without any widget: it owns the queue
// of conversion jobs and the list of output formats, implements the job
// delegate (formats, tagging thread, created outputs, overwrite dialogue) and
// schedules runs itself, a few jobs at a time. It speaks to the user only
// through a UserInterfacePort, so the desktop window, the command line and
// the tests drive the same core.
//
// Everything here runs on the main thread, except the reads of the format
// list, the queue and the tagging thread, which are guarded by a lock.

#include "app/JobDelegate.h"
#include "app/UserInterfacePort.h"
#include "platform/Observable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class EncodeOperation;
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

    UserInterfacePort* userInterface() const { return m_ui; }
    void setUserInterface(UserInterfacePort* userInterface) { m_ui = userInterface; }

    // ---- the job delegate ----
    QList<std::shared_ptr<EncoderSettings>> encoderSettings() const override;
    void setEncoderSettings(const QList<std::shared_ptr<EncoderSettings>>& settings);
    TaggingThread* taggingThread() const override;
    // Creates and starts the tagging thread once; later calls do nothing.
    void startTaggingThread();
    bool createdOutputPathsContains(const QString& path) const override;
    void appendCreatedOutputPath(const QString& path) override;
    QStringList createdOutputPaths() const { return m_createdOutputPaths; }
    void waitingUserInputDidChange(const std::shared_ptr<EncodeOperation>& operation) override;

    // The output format a launch starts with, built from the separate
    // settings keys "bitrate", "quality", "vbrQuality", "sampleRate",
    // "method", "mode" and "encoderAction": an enabled MP3 format.
    static std::shared_ptr<EncoderSettings> firstOutputFormatFromSettings();

    // ---- the queue ----
    QList<std::shared_ptr<FileEncodeOperation>> operations() const;
    std::shared_ptr<FileEncodeOperation> addFileEncodeOperationToQueueWithFilePath(const QString& path,
                                                                                  const QString& topLevelPath);
    // The extensions accepted into the queue (lower case), in order.
    static const QStringList& acceptedFileExtensions();
    bool containsMP3Files() const { return m_containsMP3Files; }

    // ---- runs ----
    void encodeFilesMenuItemSelected();
    void updateMetadataMenuItemSelected();
    void encode();
    void cancel();
    void operationDidFinish(const std::shared_ptr<FileEncodeOperation>& job);
    void alertDidEnd(const std::shared_ptr<EncodeOperation>& operation, UserInterfacePort::OverwriteAnswer answer,
                     bool applyToAll);

    bool encoderRunning() const { return m_encoderRunning; }
    void setEncoderRunning(bool running);
    bool isCancelled() const { return m_cancelled; }
    std::int64_t runningOperations() const { return m_runningOperations; }
    std::int64_t failedEncodes() const { return m_failedEncodes; }
    std::int64_t successfulEncodes() const { return m_successfulEncodes; }
    int overwriteExistingFilesHandling() const { return m_overwriteExistingFilesHandling; }
    void setOverwriteExistingFilesHandling(int handling) { m_overwriteExistingFilesHandling = handling; }
    // The decision each run starts with: AskUser for the desktop; a face
    // without dialogue may start every run with a fixed decision.
    void setInitialOverwriteHandling(int handling) { m_initialOverwriteHandling = handling; }

private:
    bool checkRunPreconditions();
    void startJob(const std::shared_ptr<FileEncodeOperation>& job);
    void endRunIfDone(bool lastJobStays);
    bool rowStaysAfterRun(const FileEncodeOperation& job) const;
    void removeJob(const std::shared_ptr<FileEncodeOperation>& job);
    void skipOperation(const std::shared_ptr<EncodeOperation>& operation);
    void restartOperation(const std::shared_ptr<EncodeOperation>& operation);
    static std::int64_t numProcesses();

    UserInterfacePort* m_ui = nullptr;

    mutable std::mutex m_lock;   // guards the four members below
    QList<std::shared_ptr<EncoderSettings>> m_encoderSettings;
    QList<std::shared_ptr<FileEncodeOperation>> m_operations;
    std::map<const FileEncodeOperation*, Observable::Token> m_jobObservations;
    std::unique_ptr<TaggingThread> m_taggingThread;

    QStringList m_createdOutputPaths;
    std::int64_t m_runningOperations = 0;
    std::int64_t m_currentFileInQueue = 0;
    std::int64_t m_failedEncodes = 0;
    std::int64_t m_successfulEncodes = 0;
    int m_overwriteExistingFilesHandling = AskUser;
    int m_initialOverwriteHandling = AskUser;
    bool m_encoderRunning = false;
    bool m_showingAlert = false;
    bool m_cancelled = false;
    bool m_containsMP3Files = false;
};
