#pragma once
// One row of the queue: a source file on its way to one output per applicable
// output format. Started by the application (on the main thread, or on the
// thread of the job whose slot it takes), it reads the source's record on a
// thread of its own, creates one MP3 encode operation per format and runs them
// one at a time on a queue of its own, follows their progress and status for
// its row (handed to the main thread), counts their outcomes, optionally moves
// the source to the trash, and completes on the thread of the last of them
// when it has finished.

#include "conversion/EncodeOperation.h"
#include "metadata/CueSheet.h"
#include "platform/AsyncOperation.h"
#include "platform/OperationQueue.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AudioMetadata;
class EncoderSettings;
class JobDelegate;

class FileEncodeOperation : public AsyncOperation {
public:
    static inline const QString kPercentComplete = QStringLiteral("percentComplete");
    static inline const QString kProgressUnknown = QStringLiteral("progressUnknown");
    static inline const QString kCurrentStatus = QStringLiteral("currentStatus");
    static inline const QString kMetadata = QStringLiteral("metadata");
    static inline const QString kInFilePath = QStringLiteral("inFilePath");
    static inline const QString kTopLevelPath = QStringLiteral("topLevelPath");
    static inline const QString kFailedEncodes = QStringLiteral("failedEncodes");
    static inline const QString kSkipped = QStringLiteral("skipped");
    static inline const QString kSuccess = QStringLiteral("success");
    static inline const QString kSuccessfulEncodes = QStringLiteral("successfulEncodes");

    FileEncodeOperation(const QString& fullPath, const QString& topLevelPath);
    ~FileEncodeOperation() override;

    // Runs main on a thread of the job's own and returns at once (any thread).
    void start() override;
    void main() override;
    // Back to the not-started state for another run; the record, the queue and
    // the operation list stay.
    void resetOperation();

    void cancel() override;
    void setCancelled(bool cancelled);

    // The source's record, read on first use under the job's lock.
    std::shared_ptr<AudioMetadata> metadata();
    // The record when it has been read, without reading it or waiting for a
    // read under way (none then): what a view shows of a row.
    std::shared_ptr<AudioMetadata> metadataIfRead() const;
    void setMetadata(const std::shared_ptr<AudioMetadata>& metadata);
    OperationQueue& queue();
    // The encode operations that have not finished yet.
    QList<EncodeOperationPtr> operations() const;

    JobDelegate* delegate() const { return m_delegate; }
    void setDelegate(JobDelegate* delegate) { m_delegate = delegate; }

    QString inFilePath() const;
    void setInFilePath(const QString& path);
    // The track of an album image this job converts; none for a whole file.
    // Set before the job is queued.
    CueSheetTrackPtr cueTrack() const { return m_cueTrack; }
    void setCueTrack(const CueSheetTrackPtr& track);
    // What the queue tells jobs apart by: the path, and for a track of an
    // image also its sheet and number.
    QString queueKey() const;
    static QString queueKey(const QString& path, const CueSheetTrack* track);
    // The subject of the error-log lines of the job's last run: its queue
    // key as it was when the run started (a tag update may rename the file).
    QString logSubject() const;
    // What the job is called in a report: the source's path, for a track of
    // an image its sheet and the track's name ("/a/Album.cue (03 - Title)").
    QString displayPath() const;
    QString topLevelPath() const;
    void setTopLevelPath(const QString& path);
    QString currentStatus() const;
    void setCurrentStatus(const QString& status);

    float percentComplete() const { return m_percentComplete; }
    void setPercentComplete(float value);
    void setPercentCompleteNumber(double value);
    bool progressUnknown() const { return m_progressUnknown; }
    void setProgressUnknown(bool unknown);
    bool success() const { return m_success; }
    void setSuccess(bool success);
    bool skipped() const { return m_skipped; }
    void setSkipped(bool skipped);
    std::int64_t successfulEncodes() const { return m_successfulEncodes; }
    void setSuccessfulEncodes(std::int64_t count);
    std::int64_t failedEncodes() const { return m_failedEncodes; }
    void setFailedEncodes(std::int64_t count);
    // The outputs the job's operations wrote, in the order they finished.
    QStringList writtenOutputs() const;
    // Why the job failed, empty when it did not: its outputs' failures, and
    // for a job that also wrote outputs, how many failed and what was written
    // ("1 of 2 outputs failed: ...; written: ...").
    QString failureReason() const;

private:
    // Whether an output format is used for this source (the skip rule).
    bool formatApplies(const EncoderSettings& format) const;
    void observe(const EncodeOperationPtr& operation);
    void encodeOperationDidFinish(const EncodeOperationPtr& operation);
    void encodeOperationDidChangeFrame(const EncodeOperationPtr& operation);
    // Hands an operation's progress or status to the main thread without
    // holding up the encoding thread (see m_pendingStatus).
    void showOnMainThread(std::optional<QString> status, std::optional<float> fraction);
    QString fileName() const;

    JobDelegate* m_delegate = nullptr;
    CueSheetTrackPtr m_cueTrack;

    mutable std::mutex m_textMutex;
    QString m_inFilePath;
    QString m_topLevelPath;
    QString m_currentStatus;
    QString m_logSubject;

    // Guards the record, the queue and the operation list.
    mutable std::recursive_mutex m_lock;
    std::shared_ptr<AudioMetadata> m_metadata;
    std::unique_ptr<OperationQueue> m_queue;
    std::vector<EncodeOperationPtr> m_operations;
    std::map<const EncodeOperation*, std::vector<Observable::Token>> m_observations;
    // What the finished operations left: their outputs and their failures,
    // and whether any or all of them were skipped.
    QStringList m_writtenOutputs;
    QStringList m_failureReasons;
    bool m_anySkipped = false;
    bool m_allSkipped = true;

    // Progress and status of the encoding threads wait here for the main
    // thread: the newest value replaces an older one not yet shown, and one
    // hand-over at a time is queued, so a fast encode neither waits for the
    // main thread nor floods it.
    std::mutex m_pendingLock;
    std::optional<QString> m_pendingStatus;
    std::optional<float> m_pendingFraction;
    bool m_pendingQueued = false;

    std::atomic<float> m_percentComplete{0.0f};
    std::atomic<bool> m_progressUnknown{false};
    std::atomic<std::int64_t> m_failedEncodes{0};
    std::atomic<std::int64_t> m_successfulEncodes{0};
    std::atomic<bool> m_success{true};
    std::atomic<bool> m_skipped{false};
    std::atomic<bool> m_reEncodeToSamefile{false};
};

using FileEncodeOperationPtr = std::shared_ptr<FileEncodeOperation>;
