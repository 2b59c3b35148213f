// Looking for an artwork file beside a source: the last component of the path
// is a pattern in which "*" stands for any run of characters and "?" for one,
// compared without regard to case or diacritics.
#include "AudioMetadata.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include <list>
#include <mutex>
#include <optional>

namespace {

// The text folded for comparison: decomposed, combining marks dropped, case folded.
QString foldedForMatching(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        folded.append(c);
    }
    return folded.toCaseFolded();
}

QRegularExpression wildcardExpression(const QString& pattern)
{
    QString expression;
    for (const QChar c : foldedForMatching(pattern)) {
        if (c == u'*')
            expression += QStringLiteral(".*");
        else if (c == u'?')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::DotMatchesEverythingOption);
}

// What tells whether a folder's names changed: a name added, removed or
// renamed changes the folder's modification and change times. The change
// time also tells of a modification time set back afterwards (rsync -t).
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FolderStamp& other) const
    {
        return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec
            && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// A folder changed in the last moments may change again within the same
// tick of the file system's clock, unseen: its answer is not kept.
constexpr qint64 kSettledSeconds = 2;

std::optional<FolderStamp> settledStampOf(const QString& folder)
{
    struct stat status { };
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0)
        return std::nullopt;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now - status.st_mtim.tv_sec < kSettledSeconds)
        return std::nullopt;
    return FolderStamp{status.st_dev, status.st_ino, status.st_mtim, status.st_ctim};
}

// The names of a folder that match a pattern, in name order, so that the
// choice among several matches is stable. The sources of one folder ask the
// same question: the answer is kept while the folder stays as it was, so a
// folder of thousands of sources is listed once rather than once for each.
// Records are read on the jobs' own threads, hence the lock.
QStringList namesMatching(const QDir& directory, const QString& pattern)
{
    struct KeptAnswer {
        QString folder;
        QString pattern;
        FolderStamp stamp;
        QStringList names;
    };
    static std::mutex keptLock;
    static std::list<KeptAnswer> kept; // the most recently asked first
    constexpr std::size_t kKeptAnswers = 32;

    const QString folder = directory.absolutePath();
    // Taken before the listing: a change during it makes the next stamp differ.
    const std::optional<FolderStamp> stamp = settledStampOf(folder);
    if (stamp) {
        std::lock_guard lock(keptLock);
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->folder == folder && it->pattern == pattern && it->stamp == *stamp) {
                kept.splice(kept.begin(), kept, it);
                return it->names;
            }
        }
    }

    const QRegularExpression expression = wildcardExpression(pattern);
    QStringList names;
    for (const QString& name : directory.entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        if (expression.match(foldedForMatching(name)).hasMatch())
            names << name;
    }
    if (stamp) {
        std::lock_guard lock(keptLock);
        kept.push_front({folder, pattern, *stamp, names});
        if (kept.size() > kKeptAnswers)
            kept.pop_back();
    }
    return names;
}

} // namespace

void AudioMetadata::readAlbumArtworkFromFilename(const QString& path, AudioMetadata* metadata)
{
    if (!metadata)
        return;
    const QFileInfo info(path);
    const QString pattern = info.fileName();
    if (pattern.isEmpty())
        return;
    const QDir directory = info.dir();
    for (const QString& name : namesMatching(directory, pattern)) {
        // A match that is no image ("cover.txt") does not hide the next one.
        if (AlbumArtworkPtr artwork = AlbumArtwork::albumArtworkFromFile(directory.filePath(name))) {
            metadata->setAlbumArtwork(artwork);
            return;
        }
    }
}
