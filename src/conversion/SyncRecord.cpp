/*
 * Keeps a folder's sync entries in two SQLite tables, "outputs" for settled ones and "pending" for
 * those about to be placed, and mirrors the settled ones in a hash that answers the lookups.
 * Opening runs through make(): for writing it takes the lock and prepares the tables, then load()
 * reads all rows over a second, read-only connection, and settlePending() decides what became of
 * the pending ones by comparing file stamps. Afterwards a caller writes the pending entry before
 * the file is placed and the final entry once it is there. Changes go to the database first and to
 * the hash only when that succeeded.
 */
#include "SyncRecord.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <sys/stat.h>

#include <limits>

namespace {

// The layout of the database; a file of another version is refused rather
// than misread.
constexpr int kVersion = 1;

// The order matters in three places: load() selects these columns, entryOf() reads them by index 0
// to 13, and store() binds its values in the same sequence. A column added or moved here must
// change there and in createTable() too.
const QString kColumns =
    QStringLiteral("source, sheet, track, output, source_size, source_time, sheet_size, sheet_time, "
                   "audio_digest, tag_digest, format, output_size, output_time, staged");

QString createTable(const QString& name)
{
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1 (source TEXT NOT NULL, sheet TEXT NOT NULL, track INTEGER NOT NULL, "
               "output TEXT NOT NULL, source_size INTEGER NOT NULL, source_time INTEGER NOT NULL, "
               "sheet_size INTEGER NOT NULL, sheet_time INTEGER NOT NULL, audio_digest BLOB NOT NULL, "
               "tag_digest BLOB NOT NULL, format TEXT NOT NULL, output_size INTEGER NOT NULL, "
               "output_time INTEGER NOT NULL, staged TEXT NOT NULL, PRIMARY KEY (source, sheet, track))")
        .arg(name);
}

QString sqlError(const QSqlError& error)
{
    // The database's own message is preferred, as it names the cause most closely; the fallbacks
    // keep the reason from being empty.
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// An output path as the record may hold it: relative, below the folder.
bool isRelativeInside(const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return false;
    // Only a path already in its clean form passes: "a/../b" cleans to "b" and is refused for the
    // difference, while "../b" stays the same and is refused by its prefix.
    const QString clean = QDir::cleanPath(path);
    return clean == path && clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"))
        && clean != QLatin1String(".");
}

// SQLite takes a null QString as NULL: the record's texts are never NULL.
QString text(const QString& value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// Accepts only a value stored as an integer. SQLite columns can hold values of another type than
// declared, so a text or a fraction in the column is refused here rather than converted.
std::optional<std::int64_t> integerOf(const QVariant& value, std::int64_t lowest)
{
    if (value.typeId() != QMetaType::LongLong && value.typeId() != QMetaType::Int)
        return std::nullopt;
    const std::int64_t number = value.toLongLong();
    if (number < lowest)
        return std::nullopt;
    return number;
}

std::optional<QString> textOf(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> bytesOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    // An empty digest may come back as empty text instead of a blob; both mean no bytes. Text with
    // content is still refused.
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return QByteArray();
    return std::nullopt;
}

// One row read and checked: none when any field is not of its kind.
std::optional<SyncRecordEntry> entryOf(const QSqlQuery& query)
{
    SyncRecordEntry entry;
    const auto source = textOf(query.value(0));
    const auto sheet = textOf(query.value(1));
    const auto track = integerOf(query.value(2), -1);
    const auto output = textOf(query.value(3));
    const auto sourceSize = integerOf(query.value(4), -1);
    // A time may be any 64-bit number, also a negative one (before 1970), whereas a size or a
    // track goes no lower than -1, the mark for none.
    const auto sourceTime = integerOf(query.value(5), std::numeric_limits<std::int64_t>::min());
    const auto sheetSize = integerOf(query.value(6), -1);
    const auto sheetTime = integerOf(query.value(7), std::numeric_limits<std::int64_t>::min());
    const auto audio = bytesOf(query.value(8));
    const auto tags = bytesOf(query.value(9));
    const auto format = textOf(query.value(10));
    const auto outputSize = integerOf(query.value(11), -1);
    const auto outputTime = integerOf(query.value(12), std::numeric_limits<std::int64_t>::min());
    const auto staged = textOf(query.value(13));
    if (!source || !sheet || !track || !output || !sourceSize || !sourceTime || !sheetSize || !sheetTime || !audio
        || !tags || !format || !outputSize || !outputTime || !staged)
        return std::nullopt;
    // The fields are of the right kind; now their values are checked. The upper limit on the track
    // also makes the narrowing to int below lossless. An empty staged is normal, since settled
    // entries have none.
    if (!QDir::isAbsolutePath(*source) || *track > 99 || !isRelativeInside(*output)
        || (!staged->isEmpty() && !isRelativeInside(*staged)))
        return std::nullopt;
    entry.source = *source;
    entry.sheet = *sheet;
    entry.track = int(*track);
    entry.output = *output;
    entry.sourceStamp = {*sourceSize, *sourceTime};
    entry.sheetStamp = {*sheetSize, *sheetTime};
    entry.audioDigest = *audio;
    entry.tagDigest = *tags;
    entry.format = *format;
    entry.outputStamp = {*outputSize, *outputTime};
    entry.staged = *staged;
    return entry;
}

// A database connection of our own name, removed with the object.
struct Connection {
    // A random name keeps this connection apart from others in the process: addDatabase() with a
    // name already in use would replace that connection.
    QString name = QStringLiteral("brisola-sync-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ~Connection()
    {
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
    }
};

} // namespace

FileStamp FileStamp::of(const QString& path)
{
    struct stat info { };
    // stat follows symbolic links, so a link to a regular file gives the stamp of its target. A
    // folder, a missing file or a failed call gives the default stamp, whose size of -1 makes
    // exists() false.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    return {std::int64_t(info.st_size), std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// A whole file is keyed by its path alone, and the sheet is then ignored. A track joins all three
// parts with line breaks, so track 3 of "/a.flac" with "/a.cue" has the key "/a.flac", "/a.cue"
// and "3" on three lines.
QString SyncRecordEntry::keyOf(const QString& source, const QString& sheet, int track)
{
    return track < 0 ? source : QStringLiteral("%1\n%2\n%3").arg(source, sheet).arg(track);
}

SyncRecord::~SyncRecord()
{
    // The inner block ends the life of db before removeDatabase(), because Qt requires that no
    // handle to a connection is left when it is removed. m_lock is released after this body, so
    // the database is closed before another run can take the lock.
    if (!m_connection.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

std::optional<SyncRecord::Contents> SyncRecord::load(const QString& databaseFile, QString* error)
{
    // Declared outside the block so that it is destroyed last: on every return, early ones
    // included, the query and the database handle are gone before the connection is removed.
    Connection connection;
    Contents contents;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection.name);
        db.setDatabaseName(databaseFile);
        // Read-only also means that SQLite does not create a missing file. A database locked by
        // another connection is waited for up to 5000 ms.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            *error = sqlError(db.lastError());
            return std::nullopt;
        }
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
            *error = sqlError(query.lastError());
            return std::nullopt;
        }
        // SQLite reports 0 for a database that never set user_version, so a file with no version
        // of its own is refused here as well.
        if (query.value(0).toInt() != kVersion) {
            *error = QStringLiteral("not a sync record of this version of Brisola");
            return std::nullopt;
        }
        // Both tables have the same columns and go through the same check; skipped counts the
        // refused rows of the two together.
        for (const auto& [table, list] : {std::pair{QStringLiteral("outputs"), &contents.entries},
                                          std::pair{QStringLiteral("pending"), &contents.pending}}) {
            // Must be set before exec(); the rows are read once, in order, so Qt need not cache
            // them.
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("SELECT %1 FROM %2").arg(kColumns, table))) {
                *error = sqlError(query.lastError());
                return std::nullopt;
            }
            while (query.next()) {
                if (const auto entry = entryOf(query))
                    list->append(*entry);
                else
                    ++contents.skipped;
            }
        }
        // Ends the last SELECT, so that no statement is active when the connection closes.
        query.finish();
        db.close();
    }
    return contents;
}

std::unique_ptr<SyncRecord> SyncRecord::open(const QString& folder, QString* error)
{
    return make(folder, true, error);
}

std::unique_ptr<SyncRecord> SyncRecord::read(const QString& folder, QString* error)
{
    return make(folder, false, error);
}

// Common path of open() and read(). Any failure returns null with the reason in error, and the
// half-built record's destructor then removes its connection and gives back the lock.
std::unique_ptr<SyncRecord> SyncRecord::make(const QString& folder, bool writable, QString* error)
{
    // The constructor is private, which std::make_unique could not call.
    std::unique_ptr<SyncRecord> record(new SyncRecord);
    record->m_folder = QDir::cleanPath(folder);
    record->m_writable = writable;
    const QString file = record->m_folder + '/' + kFileName;

    // The lock comes before the database is touched, so a run that is refused changes nothing in
    // the record.
    if (writable) {
        record->m_lock = std::make_unique<QLockFile>(record->m_folder + '/' + kLockName);
        // A lock is never stale by its age (a sync may run for hours), only
        // when the process that took it is gone.
        record->m_lock->setStaleLockTime(0);
        // A timeout of 0 gives the answer at once instead of waiting for the other run to end.
        if (!record->m_lock->tryLock(0)) {
            // Only LockFailedError means that someone else holds the lock and can be named by
            // process; other errors, such as a folder without write permission, get the general
            // message.
            qint64 pid = 0;
            QString host, application;
            if (record->m_lock->error() == QLockFile::LockFailedError
                && record->m_lock->getLockInfo(&pid, &host, &application))
                *error = QStringLiteral("another sync of %1 is running (process %2); "
                                        "try again when it has finished")
                             .arg(record->m_folder)
                             .arg(pid);
            else
                *error = QStringLiteral("cannot take the lock %1/%2").arg(record->m_folder, kLockName);
            return nullptr;
        }
        record->m_connection = QStringLiteral("brisola-sync-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Only a handle: the connection itself stays registered under m_connection, where exec(),
        // store() and erase() fetch it again.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), record->m_connection);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            *error = QStringLiteral("cannot open the sync record %1: %2").arg(file, sqlError(db.lastError()));
            return nullptr;
        }
        // The chain stops at the first statement that fails, and why holds its reason. The tables
        // are created only if missing, so the rows of earlier runs stay.
        QString why;
        // Write-ahead logging: a commit is a single append, and a process
        // killed at any moment leaves the last committed state.
        if (!record->exec(QStringLiteral("PRAGMA journal_mode=WAL"), &why)
            || !record->exec(QStringLiteral("PRAGMA synchronous=NORMAL"), &why)
            || !record->exec(createTable(QStringLiteral("outputs")), &why)
            || !record->exec(createTable(QStringLiteral("pending")), &why)
            || !record->exec(QStringLiteral("PRAGMA user_version=%1").arg(kVersion), &why)) {
            *error = QStringLiteral("cannot write the sync record %1: %2").arg(file, why);
            return nullptr;
        }
    }

    Contents contents;
    // When writing, the statements above have already created the file. It can be missing only for
    // a read, which then goes on with no entries.
    if (QFileInfo::exists(file)) {
        QString why;
        const auto loaded = load(file, &why);
        if (!loaded) {
            *error = QStringLiteral("cannot read the sync record %1: %2").arg(file, why);
            return nullptr;
        }
        contents = *loaded;
    }
    for (const auto& entry : contents.entries)
        record->m_entries.insert(entry.key(), entry);
    // The settled entries must be in m_entries by now, because settlePending() looks there for an
    // older output. Staging copies are removed only when writing, since only then is the lock
    // held.
    QString why;
    if (writable)
        record->removeStagingCopies();
    if (!record->settlePending(contents.pending, writable, &why)) {
        *error = QStringLiteral("cannot write the sync record %1: %2").arg(file, why);
        return nullptr;
    }
    return record;
}

void SyncRecord::removeStagingCopies()
{
    // The hidden copies an output is staged under (".brisola-" and six
    // letters or digits, then the output's extension) that a killed run left
    // in the folder: while this run holds the lock no other sync makes any.
    static const QRegularExpression staging(QStringLiteral("^\\.brisola-[A-Za-z0-9]{6}(\\.[A-Za-z0-9]+)?$"));
    // The wildcard also finds the record's own files, so the pattern above decides:
    // ".brisola-a1B2c3.flac" goes, while ".brisola-sync.db" stays, as "sync" has four letters and
    // not six. A looser pattern would delete the open database. Hidden is needed because the names
    // start with a dot.
    QDirIterator it(m_folder, {QStringLiteral(".brisola-*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (staging.match(it.fileName()).hasMatch())
            QFile::remove(path);
    }
}

bool SyncRecord::exec(const QString& sql, QString* error)
{
    // The false keeps Qt from reopening a closed connection on its own.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(sql)) {
        *error = sqlError(query.lastError());
        return false;
    }
    return true;
}

QString SyncRecord::absoluteOutput(const SyncRecordEntry& entry) const
{
    return m_folder + '/' + entry.output;
}

QString SyncRecord::relativeOutput(const QString& absolutePath) const
{
    // A path outside the folder comes back starting with "../"; entryOf() would skip such a row at
    // the next load.
    return QDir(m_folder).relativeFilePath(absolutePath);
}

// The pointer leads into m_entries and holds only until the next change there; copy the entry to
// keep it longer.
const SyncRecordEntry* SyncRecord::find(const QString& key) const
{
    const auto it = m_entries.constFind(key);
    return it == m_entries.cend() ? nullptr : &*it;
}

bool SyncRecord::settlePending(const QList<SyncRecordEntry>& pending, bool write, QString* error)
{
    for (const auto& entry : pending) {
        // Moving a file within a file system keeps its size and modification time, so an equal
        // stamp identifies the staged file under its final name. With 5000 bytes expected and an
        // old file of 4000 bytes still there, the entry was not placed.
        const bool inPlace = FileStamp::of(absoluteOutput(entry)) == entry.outputStamp;
        // The older entry has to be looked up before writeEntry(), which replaces it under the
        // same key. An older output changed since it was made no longer matches its stamp and is
        // not listed.
        if (inPlace) {
            // The new output took its place; an older one elsewhere that is
            // still as it was made is the run's unfinished business.
            if (const SyncRecordEntry* old = find(entry.key());
                old && old->output != entry.output && FileStamp::of(absoluteOutput(*old)) == old->outputStamp)
                m_superseded << absoluteOutput(*old);
            SyncRecordEntry settled = entry;
            settled.staged.clear();
            // Moves the row from "pending" to "outputs" in one transaction.
            if (write && !writeEntry(settled, error))
                return false;
            // Needed for a dry run, where writeEntry() is not called and only the memory learns of
            // the new output.
            m_entries.insert(settled.key(), settled);
        } else if (write) {
            // The staging copy that never got its name is ours: it goes.
            if (!entry.staged.isEmpty() && QFileInfo(entry.staged).fileName().startsWith(QLatin1String(".brisola-")))
                QFile::remove(m_folder + '/' + entry.staged);
            // Only the pending row goes; a row in "outputs" under the same key stays and keeps
            // describing the older output.
            if (!erase(QStringLiteral("pending"), entry, error))
                return false;
        }
    }
    return true;
}

// Outside a transaction the statement commits by itself; within writeEntry() it belongs to the one
// begun there. Finding no row to delete is a success.
bool SyncRecord::erase(const QString& table, const SyncRecordEntry& entry, QString* error)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // A table name cannot be bound as a value, so it is put into the text; the callers pass fixed
    // names.
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE source = ? AND sheet = ? AND track = ?").arg(table));
    query.addBindValue(text(entry.source));
    query.addBindValue(text(entry.sheet));
    query.addBindValue(entry.track);
    if (!query.exec()) {
        *error = sqlError(query.lastError());
        return false;
    }
    return true;
}

// Inserts the entry, or replaces the row with the same source, sheet and track.
bool SyncRecord::store(const QString& table, const SyncRecordEntry& entry, QString* error)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)").arg(table, kColumns));
    query.addBindValue(text(entry.source));
    query.addBindValue(text(entry.sheet));
    query.addBindValue(entry.track);
    query.addBindValue(text(entry.output));
    query.addBindValue(qint64(entry.sourceStamp.size));
    query.addBindValue(qint64(entry.sourceStamp.time));
    query.addBindValue(qint64(entry.sheetStamp.size));
    query.addBindValue(qint64(entry.sheetStamp.time));
    // A null QByteArray would be bound as NULL, which the NOT NULL columns refuse; the literal
    // gives an empty array that is not null.
    query.addBindValue(entry.audioDigest.isNull() ? QByteArray("") : entry.audioDigest);
    query.addBindValue(entry.tagDigest.isNull() ? QByteArray("") : entry.tagDigest);
    query.addBindValue(text(entry.format));
    query.addBindValue(qint64(entry.outputStamp.size));
    query.addBindValue(qint64(entry.outputStamp.time));
    query.addBindValue(text(entry.staged));
    if (!query.exec()) {
        *error = sqlError(query.lastError());
        return false;
    }
    return true;
}

bool SyncRecord::writePending(const SyncRecordEntry& entry, QString* error)
{
    // A dry run reports success without writing, so callers need no case of their own.
    if (!m_writable)
        return true;
    // IMMEDIATE takes the write lock at the start, so a busy database shows here and not halfway
    // through.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    if (!store(QStringLiteral("pending"), entry, error) || !exec(QStringLiteral("COMMIT"), error)) {
        // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail.
        // The rollback's own error is dropped to keep the first reason in error.
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), &ignored);
        return false;
    }
    return true;
}

bool SyncRecord::writeEntry(const SyncRecordEntry& entry, QString* error)
{
    if (m_writable) {
        if (!exec(QStringLiteral("BEGIN IMMEDIATE"), error))
            return false;
        SyncRecordEntry stored = entry;
        stored.staged.clear();
        // Deleting the pending row and storing the output's row succeed or fail together, so a
        // killed run leaves the entry in exactly one of the two states.
        const bool ok = erase(QStringLiteral("pending"), entry, error)
            && store(QStringLiteral("outputs"), stored, error) && exec(QStringLiteral("COMMIT"), error);
        if (!ok) {
            QString ignored;
            exec(QStringLiteral("ROLLBACK"), &ignored);
            return false;
        }
    }
    // Reached only after the commit, or in a dry run; after a failure the hash still matches the
    // database.
    SyncRecordEntry kept = entry;
    kept.staged.clear();
    m_entries.insert(kept.key(), kept);
    return true;
}

bool SyncRecord::removeEntry(const QString& key, QString* error)
{
    const SyncRecordEntry* entry = find(key);
    // An unknown key counts as already removed.
    if (!entry)
        return true;
    if (m_writable && !erase(QStringLiteral("outputs"), *entry, error))
        return false;
    // Comes last: entry points into the hash and is no longer valid after this.
    m_entries.remove(key);
    return true;
}
