#pragma once
// One input file turned into one output file for one output format. The base
// of the MP3 encode operation: the life of an operation that runs on a thread
// of its own and completes explicitly on it, the output-path
// rules (folder structure, naming scheme, existing files and the overwrite
// question), moving the finished temporary file into place, the tag-only path
// for MP3 sources, the artwork file and the music-library steps.

#include "conversion/JobDelegate.h"
#include "metadata/CueSheet.h"
#include "platform/AsyncOperation.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AudioMetadata;
class EncoderSettings;

class EncodeOperation : public AsyncOperation {
public:
    static inline const QString kCurrentFrame = QStringLiteral("currentFrame");
    static inline const QString kTotalFrames = QStringLiteral("totalFrames");
    static inline const QString kCurrentStatus = QStringLiteral("currentStatus");
    static inline const QString kWaitingUserInput = QStringLiteral("waitingUserInput");
    static inline const QString kMetadata = QStringLiteral("metadata");
    static inline const QString kSuccess = QStringLiteral("success");
    static inline const QString kSkipped = QStringLiteral("skipped");
    static inline const QString kOutFilePath = QStringLiteral("outFilePath");
    static inline const QString kTopLevelPath = QStringLiteral("topLevelPath");
    static inline const QString kSettings = QStringLiteral("settings");
    static inline const QString kDecodeFilePath = QStringLiteral("decodeFilePath");
    static inline const QString kInFilePath = QStringLiteral("inFilePath");
    static inline const QString kOutputFileExistedBeforeEncode = QStringLiteral("outputFileExistedBeforeEncode");
    static inline const QString kTempFilePath = QStringLiteral("tempFilePath");

    EncodeOperation(const QString& filePath, const QString& topLevelPath);
    ~EncodeOperation() override;

    void start() override;
    void main() override { }
    // True when outFilePath is set and encoding may go on; false when the
    // operation has been completed as failed or now waits for the user.
    virtual bool determineOutputPath();
    virtual void updateMetadataOnly();
    virtual void deletePartiallyEncodedFileIfCancelled();
    virtual void moveEncodedFileToOutputLocation();
    virtual bool addToiTunes();
    virtual bool addToMusic();
    virtual void saveAlbumArtworkToFile();
    // Appends the output to the M3U8 playlist named by "iTunesPlaylistName"
    // (on the main thread, so that outputs of parallel operations never
    // interleave their lines).
    virtual void addToPlaylist();
    virtual void writeMetadata() { }
    virtual bool isItunesCompatible() const { return false; }

    // Sets cancelled and nothing else: a running operation notices it at its
    // next check.
    void cancel() override { m_cancelled = true; }
    void setCancelled(bool cancelled) { m_cancelled = cancelled; }

    JobDelegate* delegate() const { return m_delegate; }
    void setDelegate(JobDelegate* delegate) { m_delegate = delegate; }

    QString inFilePath() const;
    void setInFilePath(const QString& path);
    QString topLevelPath() const;
    void setTopLevelPath(const QString& path);
    QString outFilePath() const;
    void setOutFilePath(const QString& path);
    QString tempFilePath() const;
    void setTempFilePath(const QString& path);
    QString decodeFilePath() const;
    void setDecodeFilePath(const QString& path);
    QString currentStatus() const;
    void setCurrentStatus(const QString& status);

    // The source's record; read from inFilePath on first use.
    std::shared_ptr<AudioMetadata> metadata();
    void setMetadata(const std::shared_ptr<AudioMetadata>& metadata);
    std::shared_ptr<EncoderSettings> settings() const;
    void setSettings(const std::shared_ptr<EncoderSettings>& settings);

    std::int64_t currentFrame() const { return m_currentFrame; }
    void setCurrentFrame(std::int64_t frame);
    std::int64_t totalFrames() const { return m_totalFrames; }
    void setTotalFrames(std::int64_t frames);
    // currentFrame / totalFrames in single precision, at most 1: a decoder's
    // total may be an estimate below the frames it delivers. 0 when the total
    // is unknown (0 or negative).
    float fractionComplete() const;

    bool success() const { return m_success; }
    void setSuccess(bool success);
    bool skipped() const { return m_skipped; }
    void setSkipped(bool skipped);
    bool waitingUserInput() const { return m_waitingUserInput; }
    void setWaitingUserInput(bool waiting);
    bool outputFileExistedBeforeEncode() const { return m_outputFileExistedBeforeEncode; }
    // Set by the job on every operation but its last: a later one still
    // decodes the source, so this one's output may not take its place.
    // The track of an album image the operation encodes; none for a whole file.
    CueSheetTrackPtr cueTrack() const { return m_cueTrack; }
    void setCueTrack(const CueSheetTrackPtr& track) { m_cueTrack = track; }
    // The subject of the error-log lines this operation writes (its job's);
    // set before the operation starts.
    QString logSubject() const { return m_logSubject; }
    void setLogSubject(const QString& subject) { m_logSubject = subject; }
    // The source's name without its extension as output names use it, not
    // yet made safe: a track of an image goes by its own name ("03 - Title").
    QString sourceBaseName() const;

    bool sourceNeededLater() const { return m_sourceNeededLater; }
    void setSourceNeededLater(bool needed) { m_sourceNeededLater = needed; }
    // Set when decoding found the source damaged: its output is kept, but
    // never takes the source's place.
    bool sourceDamaged() const { return m_sourceDamaged; }
    void setSourceDamaged(bool damaged) { m_sourceDamaged = damaged; }
    void setOutputFileExistedBeforeEncode(bool existed);

    // The first failure of the operation as its error-log line gives it;
    // empty while there is none.
    QString failureReason() const;
    // Moves the output path to the next free name beside it, claimed at once
    // so that no operation running beside this one takes the same name.
    void takeFreeOutputName();

    // ---- a library sync ----
    // The sync's instruction, asked of the delegate once when the operation
    // starts; none outside a sync.
    const std::optional<SyncInstruction>& syncInstruction() const { return m_sync; }
    // A digest of the PCM the source decoded to, made while encoding in a
    // sync (empty otherwise): a later sync tells a change of the audio from
    // one of the tags by it.
    QByteArray audioDigest() const;
    void setAudioDigest(const QByteArray& digest);
    // A digest of the tags the output gets from the record; empty when the
    // operation writes none of its own.
    virtual QByteArray tagDigest() { return {}; }
    // The sync's tag update: the tags of the output Brisola made earlier are
    // rewritten in place from the source's record, its audio byte for byte.
    void updateOutputTags();

protected:
    // Writes the line to the error log, clears success and completes: the
    // common end of every early failure.
    void failAndComplete(const QString& message);
    // Writes the line to the error log as the operation's failure and clears success.
    void logFailure(const QString& message);
    // Frees the output name the operation claimed and not wrote, and
    // completes it on the calling thread (the operation's own).
    void finishOperation();
    // The home folder's Music/iTunes, which outputs may never touch.
    static QString iTunesLibraryFolder();
    std::shared_ptr<EncodeOperation> sharedEncodeOperation();

    JobDelegate* m_delegate = nullptr;

private:
    QString text(QString EncodeOperation::*field) const;
    void setText(QString EncodeOperation::*field, const QString& value, const QString& key);
    // Made in this run: an output of the run, or the source of another job
    // of the run that has not finished.
    bool createdInThisRun(const QString& path) const;
    // The first free name beside path, claimed for this operation.
    QString claimFreeName(const QString& path);
    // Renames file to out, or (when freeNameWhenTaken) to the next free name
    // beside it; replaces a file at out (moving it to the trash) only when
    // replaceAllowed and it was not made in this run. The path written, none
    // when it failed (logged) or out stays as it was.
    // beforeRename is asked right before any file at the name chosen is
    // replaced or the file gets it; false from it leaves everything as it was.
    std::optional<QString> placeFile(const QString& file, const QString& out, bool replaceAllowed,
                                     bool freeNameWhenTaken = true,
                                     const std::function<bool(const QString& target)>& beforeRename = {});
    // The file's tags rewritten from the record through a copy that replaces
    // it in one rename (beforeCommit is asked first, with the copy); false
    // when that failed (logged, success cleared, the file unchanged).
    bool rewriteTagsInPlace(const QString& file, const std::function<bool(const QString& copy)>& beforeCommit = {});
    static std::mutex& outputNamesMutex();

    mutable std::mutex m_textMutex;
    QString m_inFilePath;
    QString m_topLevelPath;
    QString m_outFilePath;
    QString m_tempFilePath;
    QString m_decodeFilePath;
    QString m_currentStatus;
    QString m_failureReason;
    // The path a free name was taken beside (its numbers count from it).
    QString m_outputNameBase;
    std::shared_ptr<AudioMetadata> m_metadata;
    std::shared_ptr<EncoderSettings> m_settings;

    std::atomic<std::int64_t> m_currentFrame{0};
    std::atomic<std::int64_t> m_totalFrames{100};
    std::atomic<bool> m_success{false};
    std::atomic<bool> m_skipped{false};
    std::atomic<bool> m_waitingUserInput{false};
    std::atomic<bool> m_outputFileExistedBeforeEncode{false};
    std::atomic<bool> m_sourceNeededLater{false};
    std::atomic<bool> m_sourceDamaged{false};
    CueSheetTrackPtr m_cueTrack;
    QString m_logSubject;
    std::optional<SyncInstruction> m_sync;
    // The output path is the sync's own earlier output of this source.
    bool m_replacesOwnOutput = false;
    QByteArray m_audioDigest; // guarded by m_textMutex
};

using EncodeOperationPtr = std::shared_ptr<EncodeOperation>;
