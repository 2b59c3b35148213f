/*
 * Helpers for naming and creating output files and folders. formatNamingScheme() turns encoder
 * settings into plain values for the record-based formatter; the path helpers build on
 * pathExists(), which decides what counts as taken. The names uniquePath() returns are only found
 * free, not reserved, whereas getTemporaryFilePath() creates its file.
 */
#include "UtilityFunctions.h"

#include "conversion/EncoderSettings.h"
#include "platform/Exception.h"
#include "platform/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>

QString formatNamingScheme(const QString& scheme, const AudioMetadata* metadata, const EncoderSettings* settings,
                           const QString& sourcePath, bool safe)
{
    // Without settings the scheme is formatted with no output values at all, not with zeros.
    if (!settings)
        return formatRecordNamingScheme(scheme, metadata, nullptr, sourcePath, safe);
    NamingSchemeOutput output;
    output.bitrateMethod = EncoderSettings::bitrateMethodName(settings->bitrateMethod());
    // Kilobits of an MP3 format, in bits; a value too large to be a bitrate
    // stays the largest number instead of overflowing.
    const std::int64_t bitrate = settings->bitrate();
    // The largest value that can still be multiplied by 1000. An MP3 bitrate of 320 becomes
    // 320000; one beyond the limit on either side takes the end of the range. Other formats pass
    // unchanged.
    const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    output.bitsPerSecond = settings->encoderType() != EncoderSettings::MP3 ? bitrate
        : bitrate > limit                                                  ? std::numeric_limits<std::int64_t>::max()
        : bitrate < -limit                                                 ? std::numeric_limits<std::int64_t>::min()
                                                                           : bitrate * 1000;
    output.sampleRate = settings->sampleRate();
    switch (settings->channelMode()) {
    case EncoderSettings::Stereo:
    case EncoderSettings::JointStereo:
        output.channels = 2;
        break;
    case EncoderSettings::Mono:
        output.channels = 1;
        break;
    default:
        // 0 stands for a channel count that the mode does not fix.
        output.channels = 0;
        break;
    }
    output.outputFormat = settings->outputFormatDescription();
    output.encoding = settings->encodingDescription();
    return formatRecordNamingScheme(scheme, metadata, &output, sourcePath, safe);
}

bool pathExists(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone; isSymLink() makes such a
    // link count as taken too.
    return info.exists() || info.isSymLink();
}

QString uniquePath(const QString& path)
{
    return uniquePath(path, pathExists);
}

// Calls taken for each candidate until one is free, so it must turn false at some point.
// OutputNameClaims calls this with its mutex held; a taken that locked it again would deadlock.
QString uniquePath(const QString& path, const std::function<bool(const QString&)>& taken)
{
    if (!taken(path))
        return path;
    // Without a slash this is -1: the folder becomes empty and the name is the whole path.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const QString base = fileNameWithoutExtension(name);
    // Skips the base and its dot: "/m/song.flac" gives "song" and "flac", so the first candidate
    // is "/m/song 2.flac". Without an extension this is empty and no dot is added.
    const QString extension = name.mid(base.size() + 1);
    for (unsigned long n = 2;; ++n) {
        QString candidate = folder + QStringLiteral("%1 %2").arg(base).arg(n);
        if (!extension.isEmpty())
            candidate += u'.' + extension;
        if (!taken(candidate))
            return candidate;
    }
}

void createFolderIfMissing(const QString& path)
{
    // Anything at the path, even a file or a dangling link, counts as there and is left alone.
    if (!pathExists(path))
        QDir().mkpath(path);
}

std::optional<QString> createFolderPath(const QString& path)
{
    // Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives none and returns no
    // path.
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    // The root "/" counts as the first component.
    if (components.size() + 1 < 2)
        return std::nullopt;
    QString current;
    for (const QString& component : components) {
        // A component that exists keeps its spelling; only a missing one goes through
        // safeFileName(). The returned path can therefore differ from the one given, and callers
        // must go on with the returned one.
        QString candidate = current + u'/' + component;
        if (!pathExists(candidate)) {
            candidate = current + u'/' + safeFileName(component);
            createFolderIfMissing(candidate);
        }
        current = candidate;
    }
    return current;
}

QString getTemporaryFilePath()
{
    const QString directory = TemporaryFolder::path();
    brisolaAssert(!directory.isEmpty(), "nil != directory");
    // The user id stands for the login context; mkstemps makes the name unique
    // by replacing the six "X" at the end (it replaces no more than six).
    const QString pattern =
        QStringLiteral("%1/%2-%3-XXXXXX")
            .arg(directory, QStringLiteral("Vantora"), QString::asprintf("%.8x", unsigned(getuid())));
    QByteArray buffer = QFile::encodeName(pattern);
    // The error number is passed as an argument, so errno is read before building the message can
    // change it.
    const auto fail = [](const char* what, int error) {
        throw BrisolaException(QString::fromUtf8(what).arg(QString::fromLocal8Bit(std::strerror(error))),
                               QStringLiteral("NSInternalInconsistencyException"));
    };
    // Counts encoded bytes, not characters, since the file system sees those.
    if (buffer.size() > 1023)
        fail("Unable to create a temporary file: %1", ENAMETOOLONG);
    // Creates and opens the file, which reserves the name. Only the descriptor is closed below;
    // the empty file stays for the caller to fill or remove.
    const int fd = mkstemps(buffer.data(), 0);
    if (fd == -1)
        fail("Unable to create a temporary file: %1", errno);
    if (close(fd) == -1)
        fail("Unable to close the temporary file: %1", errno);
    return QFile::decodeName(buffer);
}
