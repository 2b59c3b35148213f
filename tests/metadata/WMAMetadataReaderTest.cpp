/*
 * Checks what AudioMetadata::metadataFromFile reports for WMA files. One test has ffmpeg encode a
 * generated tone with known tags and compares tags and audio properties; the other feeds it bytes
 * that are no ASF file.
 */
#include "ReaderTestSupport.h"

using namespace brisola::test;

namespace {

class WMAReaderTest : public ReaderTest {
protected:
    std::vector<const char*> requiredTools() const override { return {"sox", "ffmpeg"}; }
};

TEST_F(WMAReaderTest, ASFTagAndProperties)
{
    const QString wav = makeTone(dir, "tone.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "2.5");
    const QString path = dir + "/song.wma";
    mustRun("ffmpeg",
            {"-v", "error", "-y", "-i", wav, "-c:a", "wmav2", "-b:a", "128k", "-metadata", "title=WMA Title",
             "-metadata", "artist=WMA Artist", "-metadata", "album=WMA Album", path});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("Windows Media"));
    EXPECT_EQ(m->sourceFormat(), text("Windows Media Audio"));
    EXPECT_EQ(m->sourceTagFormat(), text("ASF"));
    EXPECT_EQ(m->trackTitle(), text("WMA Title"));
    EXPECT_EQ(m->trackArtist(), text("WMA Artist"));
    EXPECT_EQ(m->albumTitle(), text("WMA Album"));
    EXPECT_EQ(m->sourceBitrate(), 128000);
    EXPECT_EQ(m->sourceSampleRate(), 44100);
    EXPECT_EQ(m->sourceChannels(), 2);
    // The tone lasts 2.5 seconds, but the length is expected in whole seconds with the fraction
    // dropped.
    EXPECT_EQ(m->sourceLength(), 2.0);
}

TEST_F(WMAReaderTest, NotAnASFFile)
{
    const QString path = dir + "/fake.wma";
    // The bytes hold no ASF header. The kind is still expected, while fields that need a parsed
    // file must stay absent.
    writeFile(path, QByteArray(2000, 'w'));
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("Windows Media"));
    EXPECT_FALSE(m->sourceTagFormat().has_value());
    EXPECT_FALSE(m->sourceSampleRate().has_value());
}

} // namespace
