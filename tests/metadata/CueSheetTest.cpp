// Reading cue sheets into tracks: where each track starts and ends, which
// image it is cut from, and the sheet's text encodings.
#include "TestSupport.h"

#include "metadata/CueSheet.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// What one track is expected to be. There are 75 CD frames in a second, so an index of 00:10:00 is
// 10 * 75 = 750.
struct Cut {
    int number;
    QString image;
    qint64 start, end; // CD frames; end -1: to the image's end
};

// Creates an empty file, which is enough here because the tests look only at whether an image
// exists. It returns void because ASSERT_TRUE needs that, and a failure leaves only this helper.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(CueSheet, TracksRunFromIndex01ToTheNextAndFollowTheirFiles)
{
    const QString folder = makeTempDir();
    for (const char* name : {"a.flac", "b.flac", "Album.wv"})
        touch(folder + "/" + name);
    // The sheet itself is never written, as its text is passed in directly. Its path still counts:
    // images are looked up in its folder, and its base name leads to Album.wv when gone.wav is not
    // found under any of the extensions.
    const QString sheet = folder + "/Album.cue";
    const QStringList extensions{"wav", "flac", "wv"};

    struct Case {
        const char* what;
        const char* text;
        QList<Cut> cuts;
    };
    // In the first two cases one frame decides: 00:02:00 is 150 frames and is dropped, while
    // 00:02:01 is 151 and becomes track 00 from 0 to 151. An end is the next track's INDEX 01 in
    // the same FILE, so the INDEX 00 at 00:09:00 does not end track 1, which runs to 750.
    const QList<Case> cases{
        {"a short lead-in (2 s) is dropped; the pregap goes to the track before",
         "FILE \"a.flac\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:02:00\n TRACK 02 AUDIO\n  INDEX 00 00:09:00\n"
         "  INDEX 01 00:10:00\n",
         {{1, "a.flac", 150, 750}, {2, "a.flac", 750, -1}}},
        {"a longer lead-in is the hidden track 00",
         "FILE \"a.flac\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:02:01\n TRACK 02 AUDIO\n  INDEX 01 00:10:00\n",
         {{0, "a.flac", 0, 151}, {1, "a.flac", 151, 750}, {2, "a.flac", 750, -1}}},
        {"each FILE's last track runs to its end",
         "FILE \"a.flac\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 01:00:00\n"
         "FILE \"b.flac\" WAVE\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n",
         {{1, "a.flac", 0, 4500}, {2, "a.flac", 4500, -1}, {3, "b.flac", 0, -1}}},
        {"a FILE that is not there: its base name with another extension, then the sheet's name",
         "FILE \"b.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\nFILE \"gone.wav\" WAVE\n TRACK 02 AUDIO\n"
         "  INDEX 01 00:00:00\n",
         {{1, "b.flac", 0, -1}, {2, "Album.wv", 0, -1}}},
        {"a sheet without a final newline is read whole",
         "FILE \"a.flac\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 01:00:00",
         {{1, "a.flac", 0, 4500}, {2, "a.flac", 4500, -1}}},
        {"so is one with CR LF line ends and none at its end",
         "FILE \"a.flac\" WAVE\r\n TRACK 01 AUDIO\r\n  INDEX 01 00:00:00\r\n TRACK 02 AUDIO\r\n  INDEX 01 01:00:00",
         {{1, "a.flac", 0, 4500}, {2, "a.flac", 4500, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tracks = CueSheet::tracksOfText(QString::fromUtf8(c.text), sheet, QString(), extensions);
        // Stops before the loop below could index past the shorter of the two lists.
        ASSERT_EQ(tracks.size(), c.cuts.size());
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            EXPECT_EQ(tracks[i]->number, c.cuts[i].number);
            EXPECT_EQ(tracks[i]->imagePath, QDir(folder).filePath(c.cuts[i].image));
            EXPECT_EQ(tracks[i]->start, c.cuts[i].start);
            EXPECT_EQ(tracks[i]->end, c.cuts[i].end);
        }
    }

    // CD frames to samples: 588 a frame at 44.1 kHz, 640 at 48 kHz.
    const auto tracks = CueSheet::tracksOfText(QString::fromUtf8(cases[0].text), sheet, QString(), extensions);
    EXPECT_EQ(tracks[0]->startFrame(44100), 150 * 588);
    // The first track runs from 150 to 750, so 600 CD frames, which makes 352800 samples at 44.1
    // kHz and 384000 at 48 kHz.
    EXPECT_EQ(tracks[0]->frameCount(44100), 600 * 588);
    EXPECT_EQ(tracks[0]->frameCount(48000), 600 * 640);
    // A track that runs to the image's end has no known length, and -1 is passed on as it is
    // instead of being scaled.
    EXPECT_EQ(tracks[1]->frameCount(44100), -1);
}

TEST(CueSheet, NoImageOrNoSheetGivesNoTracks)
{
    const QString folder = makeTempDir();
    // The folder is empty, so neither none.wav nor x.wav, the name taken from the sheet, can be
    // found.
    EXPECT_TRUE(CueSheet::tracksOfText("FILE \"none.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n",
                                       folder + "/x.cue", QString(), {"wav"})
                    .isEmpty());
    EXPECT_TRUE(CueSheet::tracksOfText("this is not a cue sheet", folder + "/x.cue", QString(), {"wav"}).isEmpty());
    EXPECT_TRUE(CueSheet::tracksOfSheetFile(folder + "/missing.cue", {"wav"}).isEmpty());
}

TEST(CueSheet, TextIsUTF8WithOrWithoutMarkElseWindows1252)
{
    EXPECT_EQ(CueSheet::decodeText("TITLE \"Caf\xc3\xa9\""), QString::fromUtf8("TITLE \"Café\""));
    // The three mark bytes must not remain in the text, or it would no longer begin with TITLE.
    EXPECT_EQ(CueSheet::decodeText("\xef\xbb\xbfTITLE \"Caf\xc3\xa9\""), QString::fromUtf8("TITLE \"Café\""));
    // 0x80 is the euro sign in Windows-1252 (not a control character as in Latin-1).
    EXPECT_EQ(CueSheet::decodeText("TITLE \"\x80 Caf\xe9\""), QString::fromUtf8("TITLE \"€ Café\""));
}

} // namespace
