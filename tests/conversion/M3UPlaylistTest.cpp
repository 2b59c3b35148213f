// The playlists outputs are appended to: where they are, what a name may
// make of the path, and the lines of the file.
#include "TestSupport.h"

#include "conversion/M3UPlaylist.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

TEST(M3UPlaylist, ANameStaysOneFileOfThePlaylistsFolder)
{
    const QString folder = M3UPlaylist::playlistsFolder();
    EXPECT_TRUE(folder.endsWith("/Playlists"));
    struct Case {
        const char* name;
        const char* file;
    };
    for (const Case c : {Case{"Abbey Road", "Abbey Road.m3u8"}, Case{"AC/DC Live", "AC-DC Live.m3u8"},
                         Case{"", "Brisola.m3u8"}, Case{"../../etc", "..-..-etc.m3u8"}}) {
        const QString path = M3UPlaylist::pathForName(c.name);
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath()) << c.name;
        EXPECT_EQ(QFileInfo(path).fileName(), c.file) << c.name;
    }
    // A name of dots alone never names the folder above.
    EXPECT_NE(QFileInfo(M3UPlaylist::pathForName("..")).completeBaseName(), ".");
}

TEST(M3UPlaylist, AppendsEntriesAfterOneHeader)
{
    const QString path = makeTempDir() + "/sub/List.m3u8";
    ASSERT_TRUE(M3UPlaylist::append(path, "/music/One.mp3", 181, "Artist - One"));
    ASSERT_TRUE(M3UPlaylist::append(path, "/music/Two.mp3", -1, "Two\nlines"));
    EXPECT_EQ(readFile(path),
              QByteArray("#EXTM3U\n#EXTINF:181,Artist - One\n/music/One.mp3\n"
                         "#EXTINF:-1,Two lines\n/music/Two.mp3\n"));
}

} // namespace
