// Files into the queue and out of it: intake of files and folders on a
// background thread, removal of rows, the refresh timer that redraws the queue
// while they work, and the loading of the selected rows' tags.
#include "ApplicationController.h"

#include "conversion/FileEncodeOperation.h"
#include "decoding/FormatTable.h"
#include "metadata/AudioMetadata.h"
#include "metadata/CueSheet.h"
#include "platform/ErrorLog.h"
#include "platform/FilePlacement.h"
#include "platform/MainThread.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("UI", text);
}

// A name's extension as the format table lists them: lower case, after
// the last dot of the last path component.
QString extensionOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? path.mid(dot + 1).toLower() : QString();
}

bool isAcceptedExtension(const QString& extension)
{
    static const QSet<QString> accepted = [] {
        const QStringList& list = ApplicationController::acceptedFileExtensions();
        return QSet<QString>(list.begin(), list.end());
    }();
    return accepted.contains(extension);
}

// A file name's bytes as text, every byte that is not printable ASCII as \xNN.
QString escapedName(const QByteArray& name)
{
    QString text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            text += QChar(byte);
        else
            text += QString::asprintf("\\x%02x", byte);
    }
    return text;
}

// What the walk hands on of a folder's entry. Other: a FIFO, a device or a
// socket (also behind a link), which would block a reader or never end.
enum class EntryKind { Folder, RegularFile, Other };

struct FolderEntry {
    QString name;
    EntryKind kind;
};

// The kind of the entry whose type a directory read gave (DT_*), with a
// look at the entry itself only where that type does not decide: a link (to
// a file it is that file; a linked folder is not entered, a link that leads
// nowhere names no file) or a file system that gives no types. None for what
// the walk skips.
std::optional<EntryKind> kindOfEntry(int folder, const char* name, unsigned char type)
{
    struct stat info { };
    if (type == DT_UNKNOWN) {
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        type = IFTODT(info.st_mode);
    }
    if (type == DT_DIR)
        return EntryKind::Folder;
    if (type == DT_REG)
        return EntryKind::RegularFile;
    if (type != DT_LNK)
        return EntryKind::Other;
    if (::fstatat(folder, name, &info, 0) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;
    return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

// Reads a folder once: its entries that the intake may take (folders, and
// files of an accepted extension), hidden items left out. Names that are
// not valid UTF-8 cannot be handed on by name (a path is text from here on,
// and such a name does not survive the way back to bytes): each of them with
// an accepted extension, and each such folder (with everything in it), gets
// a line instead of being skipped silently. A folder that cannot be read
// gets its line too; false then.
bool readFolder(const QString& folder, std::vector<FolderEntry>& entries)
{
    const QByteArray path = QFile::encodeName(folder);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.constData()), ::closedir);
    if (!dir) {
        ErrorLog::logMessage(tr("Skipped the folder %1 and everything in it: %2.")
                                 .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    const int descriptor = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArrayView bytes(entry->d_name);
        QString name = QString::fromUtf8(bytes);
        const bool decodable = !name.contains(QChar::ReplacementCharacter) || name.toUtf8() == bytes;
        const bool folderType = entry->d_type == DT_DIR;
        // Only folders and accepted files are looked at any closer.
        if (!folderType && entry->d_type != DT_UNKNOWN && !isAcceptedExtension(extensionOf(name)))
            continue;
        if (!decodable) {
            struct stat info { };
            const bool isFolder = folderType
                || (entry->d_type == DT_UNKNOWN && ::fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISDIR(info.st_mode));
            if (isFolder)
                ErrorLog::logMessage(tr("Skipped the folder %1/%2 and everything in it: its name is not valid UTF-8.")
                                         .arg(escapedName(path), escapedName(bytes.toByteArray())));
            else if (isAcceptedExtension(extensionOf(name)))
                ErrorLog::logMessage(tr("Skipped %1/%2: its name is not valid UTF-8.")
                                         .arg(escapedName(path), escapedName(bytes.toByteArray())));
            continue;
        }
        const auto kind = kindOfEntry(descriptor, entry->d_name, entry->d_type);
        if (!kind || (*kind != EntryKind::Folder && !isAcceptedExtension(extensionOf(name))))
            continue;
        entries.push_back({std::move(name), *kind});
    }
    return true;
}

// Walks a folder's tree depth first, each folder's entries by name (without
// regard to case, in the user's language, as file managers list them; Linux
// file systems yield their own hash order, which no user expects), hidden
// files and folders skipped, FIFOs, devices and sockets handed on (so that
// they get their line), linked folders not entered (a link to a parent would
// never end). One read of each folder: the entry types it gives decide,
// without a look at each file. Stops when visit returns false.
bool walkFolder(const QString& folder, const QCollator& collator,
                const std::function<bool(const QString&, EntryKind)>& visit)
{
    std::vector<FolderEntry> entries;
    if (!readFolder(folder, entries))
        return true;
    // (The collator's sort keys would be quicker, but in the C locale they
    // keep the case apart.)
    std::sort(entries.begin(), entries.end(), [&](const FolderEntry& a, const FolderEntry& b) {
        const int order = collator.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    // A folder's cue sheets come first, so that the images they cut are known
    // before the walk meets them.
    std::stable_partition(entries.begin(), entries.end(), [](const FolderEntry& entry) {
        return entry.kind != EntryKind::Folder && CueSheet::isCueSheetPath(entry.name);
    });
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const FolderEntry& entry : entries) {
        const QString path = prefix + entry.name;
        if (!(entry.kind == EntryKind::Folder ? walkFolder(path, collator, visit) : visit(path, entry.kind)))
            return false;
    }
    return true;
}

// More than this many newly selected rows load their tags behind the progress sheet.
constexpr qsizetype kSelectionThreshold = 31;
constexpr auto kReportInterval = std::chrono::milliseconds(200);

} // namespace

// ---- background work -----------------------------------------------------------

void ApplicationController::runInBackground(std::function<void()> work)
{
    MainThread::assertCurrent();
    waitForBackgroundWork();
    m_stopReadingRecords = false;
    m_backgroundRunning = true;
    m_backgroundThread = std::thread([this, work = std::move(work)] {
        work();
        m_backgroundRunning = false;
    });
}

void ApplicationController::waitForBackgroundWork()
{
    MainThread::assertCurrent();
    // Records still being read after an intake are left for later.
    m_stopReadingRecords = true;
    // The thread may be waiting for the main thread: keep serving it.
    while (m_backgroundRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (m_backgroundThread.joinable())
        m_backgroundThread.join();
}

bool ApplicationController::forEachJobWithProgress(const QList<std::shared_ptr<FileEncodeOperation>>& jobs,
                                                   const char* reportText,
                                                   const std::function<void(FileEncodeOperation&)>& step)
{
    const qsizetype n = jobs.size();
    auto lastReport = std::chrono::steady_clock::now();
    for (qsizetype i = 0; i < n; ++i) {
        if (std::chrono::steady_clock::now() - lastReport > kReportInterval) {
            MainThread::performAndWait([&] {
                if (!m_ui)
                    return;
                m_ui->setProgressPanelIndicatorValue(double(i) / double(n) * 100.0);
                m_ui->setProgressPanelTextValue(tr(reportText).arg(i).arg(n));
            });
            lastReport = std::chrono::steady_clock::now();
            if (m_cancelled)
                return false;
        }
        step(*jobs.at(i));
    }
    return true;
}

QList<std::shared_ptr<FileEncodeOperation>> ApplicationController::jobsAtRows(const QList<qsizetype>& rows) const
{
    const auto jobs = operations();
    QList<std::shared_ptr<FileEncodeOperation>> result;
    for (const qsizetype row : rows)
        if (row >= 0 && row < jobs.size())
            result.append(jobs.at(row));
    return result;
}

// ---- the refresh timer -----------------------------------------------------------

void ApplicationController::startRefreshTimer()
{
    MainThread::performAndWait([this] {
        if (!m_refreshTimer) {
            m_refreshTimer = std::make_shared<QTimer>();
            m_refreshTimer->setInterval(100);
            QObject::connect(m_refreshTimer.get(), &QTimer::timeout, [this] { updateUI(); });
        }
        m_refreshTimer->start();
    });
}

void ApplicationController::updateUI()
{
    MainThread::assertCurrent();
    if (m_ui)
        m_ui->queueDidChange();
    m_operationsController.arrangedObjectsDidChange();
    if (!m_processingFiles && m_refreshTimer)
        m_refreshTimer->stop();
}

// ---- intake ----------------------------------------------------------------------

void ApplicationController::parseDroppedFiles(const QStringList& paths)
{
    MainThread::assertCurrent();
    // Once the rows are in, the same thread reads their records, so that
    // they show their artist and album unselected.
    runInBackground([this, paths] { readRecords(parseDroppedFilesOnThisThread(paths)); });
}

// The intake's state: what may not be queued again, and the rows waiting
// for their hand-over to the main thread. A walk of thousands of files would
// otherwise wait for the main thread once per file; the walk does not wait
// for the hand-over either.
struct ApplicationController::IntakeRows {
    struct Row {
        QString path;
        QString topLevelPath;
        CueSheetTrackPtr track;
    };
    static constexpr std::size_t kRowsPerHandOver = 256;
    // Rows found slowly (a network share) still appear as they come.
    static constexpr qint64 kLongestWaitMs = 50;

    QSet<QString> existing; // the queue as it was when the intake began
    std::vector<std::shared_ptr<FileEncodeOperation>> queued; // the rows this intake added
    QSet<QString> claimedImages;
    std::vector<Row> waiting;
    QElapsedTimer sinceHandOver;

    void add(ApplicationController& controller, Row row)
    {
        waiting.push_back(std::move(row));
        if (waiting.size() >= kRowsPerHandOver || sinceHandOver.hasExpired(kLongestWaitMs))
            controller.queueIntakeRows(*this);
    }
};

void ApplicationController::queueIntakeRows(IntakeRows& rows)
{
    if (!rows.waiting.empty()) {
        // The jobs are made here; the main thread only appends them.
        std::vector<std::shared_ptr<FileEncodeOperation>> batch;
        batch.reserve(rows.waiting.size());
        for (const IntakeRows::Row& row : rows.waiting) {
            auto job = makeQueueJob(row.path, row.topLevelPath);
            if (row.track)
                job->setCueTrack(row.track);
            rows.queued.push_back(job);
            batch.push_back(std::move(job));
        }
        MainThread::perform([this, batch = std::move(batch)] { appendQueueJobs(batch); });
        rows.waiting.clear();
    }
    rows.sinceHandOver.restart();
}

void ApplicationController::addPathToQueue(const QString& path, const QString& topLevelPath, IntakeRows& rows,
                                           std::optional<bool> regularFile)
{
    const QString extension = extensionOf(path);
    if (!isAcceptedExtension(extension))
        return;
    // A FIFO, a device or a socket (also behind a link) would block a reader
    // or never end: only regular files are taken. A path that is not there
    // goes on to fail with its own line.
    if (!regularFile)
        regularFile = !QFileInfo::exists(path) || FilePlacement::isRegularFile(path);
    if (!*regularFile) {
        ErrorLog::logMessage(tr("Skipped %1: it is not a regular file.").arg(path));
        return;
    }
    if (extension == QLatin1String("cue")) {
        addCueSheetTracks(CueSheet::tracksOfSheetFile(path, FormatTable::acceptedFileExtensions()), topLevelPath, rows);
        return;
    }
    if (rows.existing.contains(path)
        || (!rows.claimedImages.isEmpty() && rows.claimedImages.contains(QFileInfo(path).absoluteFilePath())))
        return;
    if (CueSheet::mayEmbedSheet(path) && addCueSheetTracks(CueSheet::tracksOfEmbeddedSheet(path), topLevelPath, rows))
        return;
    rows.add(*this, {path, topLevelPath, nullptr});
}

bool ApplicationController::addCueSheetTracks(const QList<CueSheetTrackPtr>& tracks, const QString& topLevelPath,
                                              IntakeRows& rows)
{
    for (const CueSheetTrackPtr& track : tracks) {
        rows.claimedImages.insert(track->imagePath);
        if (rows.existing.contains(FileEncodeOperation::queueKey(track->imagePath, track.get())))
            continue;
        rows.add(*this, {track->imagePath, topLevelPath, track});
    }
    return !tracks.isEmpty();
}

std::vector<std::shared_ptr<FileEncodeOperation>>
ApplicationController::parseDroppedFilesOnThisThread(const QStringList& paths)
{
    // Nothing is added while a run, another intake or a removal is under way.
    bool refused = false;
    MainThread::performAndWait([&] {
        if (m_runningOperations > 0 || m_encoderRunning) {
            refused = true;
            if (m_ui)
                m_ui->beep();
            return;
        }
        m_processingFiles = true;
        m_cancelled = false;
        setEncoderRunning(true);
        if (m_ui)
            m_ui->setEncodeButton(UserInterfacePort::EncodeButtonFace::Cancel, true);
    });
    if (refused)
        return {};
    startRefreshTimer();

    // Duplicates are refused against the queue as it was when the intake began.
    const QStringList queued = m_operationsController.queueKeys();
    IntakeRows rows;
    rows.existing = QSet<QString>(queued.begin(), queued.end());
    rows.sinceHandOver.start();
    // Dropped cue sheets first, as in a folder.
    QStringList ordered = paths;
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const QString& path) { return CueSheet::isCueSheetPath(path); });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (const QString& path : ordered) {
        const QFileInfo info(path);
        if (info.exists() && info.isDir()) {
            walkFolder(path, collator, [&](const QString& item, EntryKind kind) {
                addPathToQueue(item, path, rows, kind == EntryKind::RegularFile);
                return !m_cancelled;
            });
        } else {
            addPathToQueue(path, path, rows);
        }
        if (m_cancelled)
            break;
    }
    queueIntakeRows(rows);
    MainThread::performAndWait([this] { finishedParsingFiles(); });
    return std::move(rows.queued);
}

void ApplicationController::readRecords(const std::vector<std::shared_ptr<FileEncodeOperation>>& jobs)
{
    // Each record announces itself when read; the list redraws the rows.
    for (const auto& job : jobs) {
        if (m_stopReadingRecords)
            return;
        if (job)
            job->metadata();
    }
}

void ApplicationController::finishedParsingFiles()
{
    MainThread::assertCurrent();
    if (m_ui) {
        m_ui->queueDidChange();
        m_ui->reloadEncoderSettingsList();
    }
    m_operationsController.arrangedObjectsDidChange();
    setEncoderRunning(false);
    if (m_ui) {
        m_ui->setEncodeButton(UserInterfacePort::EncodeButtonFace::Encode, true);
        if (m_operationsController.selectionIndexes().isEmpty() && !operations().isEmpty())
            m_ui->selectQueueRows({0});
    }
    m_processingFiles = false;
}

QStringList ApplicationController::pathsFromiTunesTracks(const QVariantMap& propertyList)
{
    QStringList paths;
    const QVariantMap tracks = propertyList.value(QStringLiteral("Tracks")).toMap();
    for (const QVariant& track : tracks) {
        const QUrl url(track.toMap().value(QStringLiteral("Location")).toString());
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

void ApplicationController::processiTunesDrop(const QVariantMap& propertyList)
{
    MainThread::assertCurrent();
    // The music-library service posts the paths as a drop would.
    parseDroppedFiles(pathsFromiTunesTracks(propertyList));
}

// ---- removal ---------------------------------------------------------------------

void ApplicationController::removeSelectedItems(std::optional<qsizetype> clickedRow)
{
    MainThread::assertCurrent();
    if (clickedRow) {
        if (*clickedRow >= 0)
            deleteRows({*clickedRow});
        return;
    }
    const auto rows = m_operationsController.selectionIndexes();
    if (!rows.isEmpty())
        deleteRows(rows);
}

void ApplicationController::clear()
{
    MainThread::assertCurrent();
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < operations().size(); ++i)
        rows.append(i);
    deleteRows(rows);
}

void ApplicationController::deleteRows(const QList<qsizetype>& rows)
{
    MainThread::assertCurrent();
    if (m_runningOperations != 0 || m_encoderRunning) {
        if (m_ui)
            m_ui->beep();
        return;
    }
    m_cancelled = false;
    setEncoderRunning(true);
    if (m_ui)
        m_ui->setEncodeButton(UserInterfacePort::EncodeButtonFace::Cancel, true);

    // The removed jobs end on the main thread, where their last holder lets them go.
    auto jobs = std::make_shared<QList<std::shared_ptr<FileEncodeOperation>>>(jobsAtRows(rows));
    runInBackground([this, jobs] {
        m_processingFiles = true;
        startRefreshTimer();
        for (auto it = jobs->rbegin(); it != jobs->rend(); ++it) {
            (*it)->cancel();
            MainThread::performAndWait([&] { removeJob(*it); });
            if (m_cancelled)
                break;
        }
        m_processingFiles = false;
        MainThread::performAndWait([this, jobs] {
            jobs->clear();
            if (m_ui) {
                m_ui->queueDidChange();
                m_ui->reloadEncoderSettingsList();
            }
            setEncoderRunning(false);
            m_containsMP3Files = m_operationsController.containsExtension(QStringLiteral("mp3"));
            if (m_ui) {
                m_ui->setEncodeButton(UserInterfacePort::EncodeButtonFace::Encode, true);
                m_ui->selectQueueRows({});
            }
        });
    });
}

// ---- the selected rows' tags -------------------------------------------------------

void ApplicationController::selectionDidChange(const QList<qsizetype>& rows)
{
    MainThread::assertCurrent();
    const qsizetype added = rows.size() - m_operationsController.selectedObjects().size();
    if (added < kSelectionThreshold) {
        m_operationsController.setSelectionIndexes(rows);
        for (const auto& job : m_operationsController.selectedObjects())
            job->metadata();
        if (m_ui)
            m_ui->refreshMetadataWindow();
        return;
    }

    m_cancelled = false;
    if (m_ui) {
        m_ui->setProgressPanelTextValue(tr("Reading Metadata"));
        m_ui->setProgressPanelIndicatorIndeterminate(false);
        m_ui->showProgressSheet();
    }
    const auto jobs = jobsAtRows(rows);
    runInBackground([this, jobs, rows] {
        forEachJobWithProgress(jobs, "Reading Metadata %1 of %2", [](FileEncodeOperation& job) { job.metadata(); });
        MainThread::performAndWait([&] {
            if (m_cancelled) {
                m_operationsController.setSelectionIndexes({});
                if (m_ui) {
                    m_ui->selectQueueRows({});
                    m_ui->endProgressSheet(0);
                }
            } else {
                if (m_ui) {
                    m_ui->setProgressPanelTextValue(tr("Selecting %1 Files").arg(jobs.size()));
                    m_ui->setProgressPanelIndicatorIndeterminate(true);
                }
                m_operationsController.setSelectionIndexes(rows);
                if (m_ui) {
                    m_ui->refreshMetadataWindow();
                    m_ui->endProgressSheet(1);
                }
            }
            m_cancelled = false; // the sheet has ended
        });
    });
}
