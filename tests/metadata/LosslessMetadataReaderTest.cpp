/*
 * Runs AudioMetadata::metadataFromFile on WavPack, Musepack, True Audio and Monkey's Audio files
 * and compares the kind, format, tags and sound properties it returns. Most tests encode a short
 * tone with command-line tools in the fixture's directory and read the result back; the Monkey's
 * Audio test needs external fixtures and is skipped without them. The last test damages files on
 * purpose and expects the kind and location to survive.
 */
#include "ReaderTestSupport.h"

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/trueaudiofile.h>

using namespace brisola::test;

namespace {

class LosslessReaderTest : public ReaderTest {
protected:
    std::vector<const char*> requiredTools() const override { return {"sox", "wavpack", "mpcenc", "ffmpeg"}; }

    // The rate, channel count and bit depth given here are the 44100, 2 and 16 that the tests
    // expect back from the encoded files.
    QString tone() { return makeTone(dir, "tone.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "1.5"); }
};

TEST_F(LosslessReaderTest, WavPackAPETagAndProperties)
{
    const QString path = dir + "/song.wv";
    // The track is written as one text item, "3/12", which the reader has to split into number 3
    // and total 12.
    mustRun("wavpack",
            {"-q", "-y", "-w", "Title=WV Title", "-w", "Artist=WV Artist", "-w", "Track=3/12", tone(), "-o", path});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("WavPack"));
    // The digits after the prefix depend on the encoder, so they are left open. value_or turns a
    // missing format into a failed expectation instead of a bad dereference.
    EXPECT_TRUE(m->sourceFormat().value_or("").startsWith("WavPack v"));
    EXPECT_EQ(m->sourceTagFormat(), text("APE Tag v2.0"));
    EXPECT_EQ(m->trackTitle(), text("WV Title"));
    EXPECT_EQ(m->trackArtist(), text("WV Artist"));
    EXPECT_EQ(m->trackNumber(), 3);
    EXPECT_EQ(m->totalTracks(), 12);
    EXPECT_EQ(m->sourceSampleRate(), 44100);
    EXPECT_EQ(m->sourceChannels(), 2);
    EXPECT_EQ(m->sourceSampleSize(), 16);
    // The tone is made with "1.5", yet exactly 1.0 is expected: the length counts whole seconds
    // here.
    EXPECT_EQ(m->sourceLength(), 1.0);
}

TEST_F(LosslessReaderTest, MusepackAPETagAndProperties)
{
    const QString path = dir + "/song.mpc";
    mustRun("mpcenc",
            {"--silent", "--overwrite", "--tag", "Title=MPC Title", "--tag", "Artist=MPC Artist", tone(), path});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("Musepack"));
    EXPECT_EQ(m->sourceFormat(), text("MPC v8"));
    EXPECT_EQ(m->sourceTagFormat(), text("APE Tag v2.0"));
    EXPECT_EQ(m->trackTitle(), text("MPC Title"));
    EXPECT_EQ(m->trackArtist(), text("MPC Artist"));
    EXPECT_EQ(m->sourceSampleRate(), 44100);
    EXPECT_EQ(m->sourceSampleSize(), 16);
}

TEST_F(LosslessReaderTest, TrueAudioID3v2Tag)
{
    const QString path = dir + "/song.tta";
    mustRun("ffmpeg", {"-v", "error", "-y", "-i", tone(), "-c:a", "tta", path});
    {
        // The block ends the life of the file object, which closes the file before the reader
        // opens it. The false argument skips the audio properties, which editing tags does not
        // need.
        TagLib::TrueAudio::File file(QFile::encodeName(path).constData(), false);
        file.ID3v2Tag(true)->setTitle("TTA Title");
        // The title is in both ID3 tags with different texts, the artist in ID3v1 alone. So the
        // title below shows which tag wins, and the artist shows that a weaker tag still fills the
        // gaps.
        file.ID3v1Tag(true)->setTitle("ID3v1 Title");
        file.ID3v1Tag()->setArtist("ID3v1 Artist");
        ASSERT_TRUE(file.save());
    }
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("True Audio"));
    EXPECT_EQ(m->sourceFormat(), text("TTA v1"));
    // ffmpeg's TrueAudio muxer writes an APE tag of its own (its encoder).
    EXPECT_EQ(m->sourceTagFormat(), text("APE Tag v2.00, ID3v2.4.0, ID3v1"));
    EXPECT_EQ(m->trackTitle(), text("TTA Title"));
    EXPECT_EQ(m->trackArtist(), text("ID3v1 Artist"));
    EXPECT_EQ(m->sourceSampleSize(), 16);
    EXPECT_EQ(m->sourceSampleRate(), 44100);
}

TEST_F(LosslessReaderTest, MonkeysAudioAndWavPackFilesOfOtherPrograms)
{
    if (!haveExternalFixtures())
        GTEST_SKIP() << "no external fixtures";
    const auto m = AudioMetadata::metadataFromFile(externalFixture("mac-399-tagged.ape"));
    EXPECT_EQ(m->sourceKind(), text("Monkey's Audio"));
    EXPECT_EQ(m->sourceFormat(), text("APE v3990"));
    EXPECT_TRUE(m->sourceTagFormat().value_or("").startsWith("APE Tag v"));
    EXPECT_TRUE(m->sourceSampleRate().has_value());

    // Four channels, as wvunpack reports them.
    EXPECT_EQ(AudioMetadata::metadataFromFile(externalFixture("four_channels.wv"))->sourceChannels(), 4);

    const auto old = AudioMetadata::metadataFromFile(externalFixture("mac-390-hdr.ape"));
    EXPECT_EQ(old->sourceFormat(), text("APE v3900"));
}

TEST_F(LosslessReaderTest, BrokenFilesKeepTheKind)
{
    const QString wv = dir + "/good.wv";
    mustRun("wavpack", {"-q", "-y", "-w", "Title=T", tone(), "-o", wv});
    QByteArray bytes = readFile(wv);
    // An APE tag item count far beyond what the tag holds.
    QByteArray lyingTag = bytes;
    // An APE tag may carry the same marker in a header at its front, so the last occurrence is the
    // one that belongs to the footer.
    const qsizetype footer = lyingTag.lastIndexOf("APETAGEX");
    ASSERT_GT(footer, 0);
    // The footer holds 8 bytes of marker, 4 of version and 4 of size, which puts the item count at
    // offset 16. Read as little-endian, the new bytes make 0x0FFFFFFF, or 268,435,455 items. Four
    // bytes replace four, so nothing else in the file moves.
    lyingTag.replace(footer + 16, 4, QByteArray("\xFF\xFF\xFF\x0F", 4));
    struct Broken {
        const char* name;
        QByteArray bytes;
        const char* kind;
    };
    // The junk files contain no signature of their format, so their kind can come from the
    // extension alone. The cut WavPack file keeps the first 40 bytes of a good one.
    for (const Broken& c : std::vector<Broken>{{"lying.wv", lyingTag, "WavPack"},
                                               {"cut.wv", bytes.left(40), "WavPack"},
                                               {"junk.ape", QByteArray(500, 'a'), "Monkey's Audio"},
                                               {"junk.tta", QByteArray(500, 't'), "True Audio"},
                                               {"junk.mpc", QByteArray(500, 'm'), "Musepack"}}) {
        const QString path = dir + "/" + c.name;
        writeFile(path, c.bytes);
        const auto m = AudioMetadata::metadataFromFile(path);
        EXPECT_EQ(m->sourceKind(), text(c.kind)) << c.name;
        EXPECT_EQ(m->sourceLocation(), path);
    }
}

} // namespace
