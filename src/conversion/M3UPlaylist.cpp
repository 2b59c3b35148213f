/*
 * Builds playlist paths and appends entries to the files there. A caller gets a path from
 * pathForName and hands it to append for each output; nothing is kept between calls, so the file
 * itself shows whether its header is due.
 */
#include "M3UPlaylist.h"

#include "metadata/NamingScheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString M3UPlaylist::playlistsFolder()
{
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QDir::homePath() + QStringLiteral("/Music");
    return music + QStringLiteral("/Playlists");
}

// Slashes become dashes before the name is made safe, so "Rock/Pop" stays one name, "Rock-Pop". A
// name with nothing left gets a default.
QString M3UPlaylist::pathForName(const QString& name)
{
    QString file = name;
    file.replace(QLatin1Char('/'), QLatin1Char('-'));
    file.remove(QChar(0));
    file = safeFileName(file.trimmed());
    if (file.isEmpty())
        file = QStringLiteral("Brisola");
    return playlistsFolder() + QLatin1Char('/') + file + QStringLiteral(".m3u8");
}

bool M3UPlaylist::append(const QString& playlistPath, const QString& filePath, int seconds, const QString& title)
{
    QDir().mkpath(QFileInfo(playlistPath).absolutePath());
    QFile playlist(playlistPath);
    if (!playlist.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QByteArray lines;
    // Append mode keeps earlier entries, so only an empty file gets the header.
    if (playlist.size() == 0)
        lines += "#EXTM3U\n";
    // A line break inside a title would start a line of its own.
    QString oneLine = title;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The title is filled in last, so a "%1" inside it stays as text.
    lines += QStringLiteral("#EXTINF:%1,%2\n").arg(seconds).arg(oneLine).toUtf8();
    lines += QFileInfo(filePath).absoluteFilePath().toUtf8() + '\n';
    // QFile buffers writes, so a full disk may show only at the flush.
    return playlist.write(lines) == lines.size() && playlist.flush();
}
