#pragma once
// The playlists of this platform: M3U8 files in the music folder's
// "Playlists" folder, which Linux music players import. Each output of a run
// is appended to the playlist its naming scheme names.

#include <QString>

class M3UPlaylist {
public:
    // "Playlists" in the user's music folder.
    static QString playlistsFolder();
    // The file of the playlist called name: the name kept to one safe file
    // name ("/" and names of dots cannot leave the folder), with ".m3u8".
    static QString pathForName(const QString& name);
    // Appends one entry: an "#EXTINF" line (length in seconds, -1 when not
    // known, and the title) and the file's absolute path. Creates the folder,
    // and the file with its "#EXTM3U" header. False when it cannot be written.
    static bool append(const QString& playlistPath, const QString& filePath, int seconds, const QString& title);
};
