/*
 * Checks the metadata read through FFmpeg, for containers such as RealMedia, and how failures to
 * open a file are handled. The first two tests make a tone with sox, have ffmpeg convert and tag
 * it, and read the result back. The other two put a recording function in place of the opener's
 * pauses and then look at the number of pauses, the shared error log and the fields that are still
 * filled in.
 */
#include "ReaderTestSupport.h"

#include "metadata/FFmpegMetadataReader.h"
#include "platform/ErrorLog.h"
#include "platform/FFmpegInputOpener.h"

using namespace brisola::test;

namespace {

class FFmpegReaderTest : public ReaderTest {
protected:
    std::vector<const char*> requiredTools() const override { return {"sox", "ffmpeg"}; }
    // The sleeper is static and the tests' lambdas refer to their own local vectors, so it must be
    // removed before a later test could call it.
    void TearDown() override { FFmpegInputOpener::setSleeperForTesting(nullptr); }
};

TEST_F(FFmpegReaderTest, RealMediaContainerAndItsMetadata)
{
    const QString wav = makeTone(dir, "tone.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "2.5");
    const QString path = dir + "/song.rm";
    mustRun("ffmpeg",
            {"-v", "error", "-y", "-i", wav, "-c:a", "ac3", "-b:a", "192k", "-metadata", "title=RM Title", "-metadata",
             "author=RM Author", "-metadata", "copyright=RM Copyright", "-metadata", "comment=RM Comment", path});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("rm"));
    EXPECT_EQ(m->sourceFormat(), text("RealMedia"));
    EXPECT_EQ(m->trackTitle(), text("RM Title"));
    // RealMedia has an author entry, which is read as the track artist.
    EXPECT_EQ(m->trackArtist(), text("RM Author"));
    EXPECT_EQ(m->trackCopyright(), text("RM Copyright"));
    EXPECT_EQ(m->trackComment(), text("RM Comment"));
    EXPECT_EQ(m->sourceSampleRate(), 44100);
    EXPECT_EQ(m->sourceChannels(), 2);
    EXPECT_FALSE(m->sourceTagFormat().has_value());
}

TEST_F(FFmpegReaderTest, DictionaryKeysMapWithTheLaterEntryWinning)
{
    // FFmpeg finds the container by content, whatever the extension.
    const QString wav = makeTone(dir, "tone.wav");
    const QString path = dir + "/tagged.rmj";
    // The container is given with -f because ffmpeg would otherwise choose it by the extension of
    // the output name.
    mustRun("ffmpeg",
            {"-v",
             "error",
             "-y",
             "-i",
             wav,
             "-c:a",
             "flac",
             "-f",
             "matroska",
             "-metadata",
             "ARTIST=First",
             "-metadata",
             "AUTHOR=Second",
             "-metadata",
             "album_artist=Band",
             "-metadata",
             "date=2004-05-01",
             "-metadata",
             "track=3/12",
             "-metadata",
             "disc=2",
             "-metadata",
             "bpm=128 fast",
             "-metadata",
             "compilation=1",
             "-metadata",
             "genre=Jazz",
             "-metadata",
             "composer=Writer",
             path});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("matroska,webm"));
    // ARTIST and AUTHOR both map to the track artist, and AUTHOR comes later in the file's
    // dictionary.
    EXPECT_EQ(m->trackArtist(), text("Second"));
    EXPECT_EQ(m->albumArtist(), text("Band"));
    // Numbers are taken from the start of the text: 2004-05-01 gives the year 2004 and "128 fast"
    // gives 128. A slash splits number and total, so 3/12 gives 3 and 12, while a disc of 2 leaves
    // the total absent.
    EXPECT_EQ(m->trackYear(), 2004);
    EXPECT_EQ(m->trackNumber(), 3);
    EXPECT_EQ(m->totalTracks(), 12);
    EXPECT_EQ(m->discNumber(), 2);
    EXPECT_FALSE(m->discTotal().has_value());
    EXPECT_EQ(m->bpm(), 128);
    EXPECT_EQ(m->partOfACompilation(), 1);
    EXPECT_EQ(m->trackGenre(), text("Jazz"));
    EXPECT_EQ(m->trackComposer(), text("Writer"));
}

TEST_F(FFmpegReaderTest, MissingFileIsTriedFourTimesThenLogged)
{
    std::vector<std::chrono::microseconds> pauses;
    // Records each pause instead of waiting, since four pauses of one to four seconds would hold
    // up the test for at least 4 seconds.
    FFmpegInputOpener::setSleeperForTesting([&pauses](std::chrono::microseconds pause) { pauses.push_back(pause); });
    ErrorLog& log = ErrorLog::sharedLog();
    // The log is shared by the whole process, so entries of earlier tests must go before counting.
    log.clear();
    const QString path = dir + "/missing.ra";
    const auto m = AudioMetadata::metadataFromFile(path);

    ASSERT_EQ(pauses.size(), 4u);
    for (const auto pause : pauses) {
        EXPECT_GE(pause, std::chrono::seconds(1));
        EXPECT_LT(pause, std::chrono::seconds(4));
    }
    // An ASSERT, because the lines below index the first two entries. The first holds the numeric
    // error and the second its text, both for the same path.
    ASSERT_EQ(log.count(), 2);
    EXPECT_EQ(log.errorLog()[0].log,
              QStringLiteral("FFMPEG Could Not Open Input For File For Metadata Reading: %1 ERROR: -2").arg(path));
    EXPECT_EQ(log.errorLog()[1].log, QStringLiteral("%1: No such file or directory").arg(path));
    // The location is kept even though nothing could be opened, while the file size stays absent.
    EXPECT_EQ(m->sourceLocation(), path);
    EXPECT_FALSE(m->sourceKind().has_value());
    EXPECT_FALSE(m->sourceFileSize().has_value());
}

TEST_F(FFmpegReaderTest, UnreadableFileIsLoggedWithoutRetrying)
{
    std::vector<std::chrono::microseconds> pauses;
    FFmpegInputOpener::setSleeperForTesting([&pauses](std::chrono::microseconds pause) { pauses.push_back(pause); });
    ErrorLog& log = ErrorLog::sharedLog();
    log.clear();
    const QString path = dir + "/noise.rm";
    // The file exists but 64 zero bytes match no container, so trying again could not help and no
    // pause is expected.
    writeFile(path, QByteArray(64, '\0'));
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(log.count(), 2);
    // The size comes from the file itself and is filled in although FFmpeg could not read the
    // contents.
    EXPECT_EQ(m->sourceFileSize(), 64);
}

} // namespace
