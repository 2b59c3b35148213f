#pragma once
// The record of a library sync: which output below the output folder was made
// from which source, with what output format, and how the source and the
// output looked (size and modification time, digests of the source's audio
// and tags) when it was made. It is one SQLite file at the output folder's
// root (".brisola-sync.db"), so that it travels with the copy: moved,
// restored from a backup or synced to another machine, the copy keeps
// knowing which files are Brisola's. Output paths are kept relative to that
// folder for the same reason.
//
// Every change is one transaction. An output about to take its place is
// written first as a pending entry (with the size and time the placed file
// will have, and the hidden staging copy it comes from); the entry becomes
// the output's once it is there. A run that dies in between (kill -9, a full
// disk) leaves the pending entry; the next open finishes it: an output that
// is in place with the pending size and time is the new one, anything else
// keeps the old entry, and a staging copy left behind is removed. The
// database runs in write-ahead-log mode, so a killed process never leaves it
// half-written.
//
// One run at a time writes a record: open() takes a lock file beside the
// database (".brisola-sync.lock", released by the kernel's view of the
// process: a killed run's lock is stale and taken over) and refuses while
// another live process holds it.
//
// The database lives on the main thread: every call is made there.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// A file's size and modification time (nanoseconds), read with one stat.
struct FileStamp {
    std::int64_t size = -1; // -1: no regular file there
    std::int64_t time = 0;

    static FileStamp of(const QString& path);
    bool exists() const { return size >= 0; }
    bool operator==(const FileStamp&) const = default;
};

struct SyncRecordEntry {
    // The source: its path, and for a track of an album image the sheet and
    // the track's number (track -1 and no sheet for a whole file).
    QString source;
    QString sheet;
    int track = -1;

    QString output; // relative to the output folder
    FileStamp sourceStamp;
    FileStamp sheetStamp; // the .cue file's, when it is not the image itself
    QByteArray audioDigest;
    QByteArray tagDigest;
    QString format; // the output format's fingerprint
    FileStamp outputStamp;

    // Set on a pending entry: the staging copy that is to become the output.
    QString staged;

    QString key() const { return keyOf(source, sheet, track); }
    static QString keyOf(const QString& source, const QString& sheet, int track);
};

class SyncRecord {
public:
    static inline const QString kFileName = QStringLiteral(".brisola-sync.db");
    static inline const QString kLockName = QStringLiteral(".brisola-sync.lock");

    ~SyncRecord();
    SyncRecord(const SyncRecord&) = delete;
    SyncRecord& operator=(const SyncRecord&) = delete;

    // Opens (or creates) the record of folder, takes its lock and finishes
    // what an interrupted run left pending. None with the reason in error:
    // another run holds the lock, the database cannot be opened or written.
    static std::unique_ptr<SyncRecord> open(const QString& folder, QString* error);
    // The record as it is, for a dry run: nothing is written, no lock is
    // taken, a pending entry is judged in memory only. A folder without a
    // record gives an empty one.
    static std::unique_ptr<SyncRecord> read(const QString& folder, QString* error);

    // The reader: every entry of a database file, each field checked (an
    // entry with a field of the wrong kind, an output path that leaves the
    // folder, a negative size is skipped, with a count in skipped). The
    // database is opened read-only and never changed. None with the reason
    // in error when the file is no database of ours.
    struct Contents {
        QList<SyncRecordEntry> entries;
        QList<SyncRecordEntry> pending;
        int skipped = 0;
    };
    static std::optional<Contents> load(const QString& databaseFile, QString* error);

    QString folder() const { return m_folder; }
    QString absoluteOutput(const SyncRecordEntry& entry) const;
    QString relativeOutput(const QString& absolutePath) const;

    const SyncRecordEntry* find(const QString& key) const;
    QList<SyncRecordEntry> entries() const { return m_entries.values(); }
    // The outputs whose entries open() found pending with an older output at
    // another path: the older ones still to go to the trash.
    QStringList supersededOutputs() const { return m_superseded; }

    // Each a transaction of its own; false with the reason in error (the
    // record is unchanged then).
    bool writePending(const SyncRecordEntry& entry, QString* error);
    bool writeEntry(const SyncRecordEntry& entry, QString* error);
    bool removeEntry(const QString& key, QString* error);

private:
    SyncRecord() = default;
    static std::unique_ptr<SyncRecord> make(const QString& folder, bool writable, QString* error);
    bool exec(const QString& sql, QString* error);
    bool store(const QString& table, const SyncRecordEntry& entry, QString* error);
    // Removes the entry's row from the table (one statement, no transaction of its own).
    bool erase(const QString& table, const SyncRecordEntry& entry, QString* error);
    // Removes the staging copies a killed run left below the folder.
    void removeStagingCopies();
    // Settles the pending entries as described above.
    bool settlePending(const QList<SyncRecordEntry>& pending, bool write, QString* error);

    QString m_folder;
    QString m_connection;
    bool m_writable = false;
    std::unique_ptr<QLockFile> m_lock;
    QHash<QString, SyncRecordEntry> m_entries;
    QStringList m_superseded;
};
