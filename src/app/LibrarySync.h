#pragma once
// Keeping a converted copy of a library in step with it: before a run, each
// queued source is compared with the record of what was made from it (a size
// and time check first; the audio and the tags only of a source that
// changed), unchanged ones leave the queue, and the others are told to be
// converted (new, or again when the audio or the output format changed) or
// to have their output's tags rewritten in place. During the run the record
// learns of every output before it takes its name and once it has; after the
// run the outputs of sources that are gone go to the trash.
//
// Main thread, except the operation hooks, which any thread may call: the
// plan is fixed before the run starts, and the record is written on the main
// thread.

#include "conversion/JobDelegate.h"
#include "conversion/SyncRecord.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class ApplicationController;
class AudioMetadata;
class EncodeOperation;
class MP3EncodeOperation;
class EncoderSettings;
class FileEncodeOperation;
struct CueSheetTrack;

class LibrarySync {
public:
    enum class Action { Keep, New, UpdateTags, FormatChanged, AudioChanged, Prune };

    struct Options {
        QString folder; // the output folder the copy is kept in
        QStringList sources; // the folders and files given: what pruning may look below
        bool prune = true;
        bool dryRun = false; // decide only: nothing is written
    };

    // Opens the folder's record (read only for a dry run). None with the
    // reason in error: another sync holds it, it cannot be read or written.
    static std::unique_ptr<LibrarySync> open(const Options& options, QString* error);
    ~LibrarySync();

    // The words of the dry run's lines: "new", "update tags",
    // "convert again (format changed)", "convert again (audio changed)",
    // "prune", "keep".
    static QString actionText(Action action);

    // Decides for every queued job with the run's output format; the
    // unchanged ones leave the queue. Also settles what the record of an
    // interrupted run left to do. A decided line for each source and each
    // output to prune goes to lines (in queue order, prunes last).
    struct Line {
        Action action;
        QString path; // the source (for a prune: the output)
    };
    QList<Line> plan(ApplicationController& controller, const std::shared_ptr<EncoderSettings>& format);

    // After the run: the outputs to prune go to the trash (none with
    // prune off). Returns the lines of what could not be done.
    QStringList prune();

    // The line of the outputs moved aside or kept, as the sync goes (any thread).
    void setLinePrinter(std::function<void(const QString&)> printer) { m_print = std::move(printer); }

    // The counts of the sync so far.
    struct Counts {
        qsizetype converted = 0, tagsUpdated = 0, pruned = 0, upToDate = 0, failed = 0;
        qsizetype total() const { return converted + tagsUpdated + pruned + upToDate + failed; }
    };
    Counts counts() const;
    // "Synced 50 files: 6 converted, 1 tags updated, 1 pruned, 42 up to date,
    // 0 failed in 0.4 s → DEST"; a dry run's "Would sync 50 files: 6 to
    // convert, 1 tags to update, 1 to prune, 42 up to date → DEST".
    static QString summaryLine(const Counts& counts, double seconds, const QString& folder, bool dryRun = false);
    // The failed count comes from the run.
    void setFailed(qsizetype failed) { m_failed = failed; }

    // ---- the operations' hooks (the application's job delegate forwards them) ----
    std::optional<SyncInstruction> instruction(const EncodeOperation& operation) const;
    bool outputWillTakePlace(EncodeOperation& operation, const QString& staged, const QString& target, QString* error);
    void outputDidTakePlace(EncodeOperation& operation, const QString& target);
    void outputNameTaken(const EncodeOperation& operation, const QString& taken, const QString& freeName);

    // The fingerprint of an output format as the record keeps it: every
    // choice of the format and the settings that changes the file written.
    static QString formatFingerprint(const EncoderSettings& format);
    // The digest of a source's decoded audio (a track's range for a track
    // of an image), as the encoder makes it; empty when it cannot be decoded.
    static QByteArray audioDigest(const QString& source, const CueSheetTrack* track);

private:
    LibrarySync() = default;
    // A source's decoded audio: its digest (empty when it cannot be
    // decoded), its length in frames and its sample rate.
    struct DecodedAudio {
        QByteArray digest;
        std::int64_t frames = 0;
        double sampleRate = 0;
        int channels = 0;
    };
    static DecodedAudio decodedAudio(const QString& source, const CueSheetTrack* track);
    struct Planned {
        Action action = Action::New;
        QString ownOutput; // absolute
        FileStamp sourceStamp, sheetStamp;
        QByteArray audioDigest;
        std::optional<SyncRecordEntry> previous;
    };
    // An operation that never runs, for what a job's output would be: its
    // name, its tags.
    static std::shared_ptr<MP3EncodeOperation> probeOf(ApplicationController& controller, FileEncodeOperation& job,
                                                       const std::shared_ptr<EncoderSettings>& format);
    // The existing file at the path the naming rules give the job's output
    // (empty when nothing is there).
    static QString namedOutput(ApplicationController& controller, FileEncodeOperation& job,
                               const std::shared_ptr<EncoderSettings>& format);
    // For a source the record does not know: the file at its output's name
    // when it is an output Brisola made from it (the test is in the manual's
    // sync section), with the source's audio digest in planned; else empty.
    QString adoptableOutput(ApplicationController& controller, FileEncodeOperation& job,
                            const std::shared_ptr<EncoderSettings>& format, const QSet<QString>& recorded,
                            Planned* planned);
    // Whether an MP3 was made with the output format, for a source of so
    // many channels at that rate: its first frame's header and LAME's
    // record of its settings are those LAME writes for them.
    static bool madeWithFormat(const QString& output, const EncoderSettings& format, int channels, double rate);
    // Whether an output's tags hold what the source's record gives them.
    static bool sameTags(const QString& output, const AudioMetadata& source);
    static QString keyOf(const EncodeOperation& operation);
    static QString keyOf(const FileEncodeOperation& job);
    bool isBelowSources(const SyncRecordEntry& entry) const;
    void print(const QString& line) const;
    SyncRecordEntry entryFor(EncodeOperation& operation, const Planned& planned, const QString& target) const;

    Options m_options;
    std::unique_ptr<SyncRecord> m_record;
    QString m_format;
    const EncoderSettings* m_formatObject = nullptr; // only compared
    // Fixed before the run; read by the operations' threads.
    QHash<QString, Planned> m_plan;
    QList<SyncRecordEntry> m_toPrune;
    std::function<void(const QString&)> m_print;

    mutable std::mutex m_lock; // guards the entries being placed
    QHash<QString, SyncRecordEntry> m_placing;

    std::atomic<qsizetype> m_converted{0}, m_tagsUpdated{0};
    qsizetype m_pruned = 0, m_upToDate = 0, m_failed = 0;
};
