/*
 * Encodes tones with lame and checks what AudioMetadata::metadataFromFile makes of the resulting
 * MP3 files. The tests cover the MPEG texts taken from the first frame, with and without a tag
 * before it, the precedence between ID3v2, ID3v1 and APE tags, the title taken from the file name,
 * and damaged input. Header variants run as parameterized cases that go through the same encode
 * helper as the other tests.
 */
#include "ReaderTestSupport.h"

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

using namespace brisola::test;

namespace {

class MP3ReaderTest : public ReaderTest {
protected:
    std::vector<const char*> requiredTools() const override { return {"sox", "lame"}; }

    QString encode(const QString& name, const QStringList& options,
                   const QStringList& tone = {"-r", "44100", "-c", "2", "-b", "16"})
    {
        // The tone is named after the output, as in "song.mp3.wav" for "song.mp3", so that several
        // encodes in one directory do not share a source file.
        const QString wav = makeTone(dir, name + ".wav", tone, "1.5");
        const QString out = dir + "/" + name;
        mustRun("lame", QStringList{"--quiet"} + options + QStringList{wav, out});
        return out;
    }
};

// The tone and the lame options go in, the three texts are expected back. The MPEG version follows
// from the sample rate of the tone: 44100 gives version 1, 22050 version 2 and 11025 version 2.5.
// The bitrate mode follows from the option: -V gives VBR, -b gives CBR.
struct MPEGCase {
    const char* name;
    QStringList lameOptions;
    QStringList tone;
    const char* format;
    const char* channelMode;
    const char* bitrateMode;
};

// Keeps the fixture's encode helper and adds GetParam, which a plain TEST_F fixture lacks.
class MP3HeaderTest : public MP3ReaderTest, public testing::WithParamInterface<MPEGCase> { };

TEST_P(MP3HeaderTest, FirstFrameAfterATagGivesFormatModeAndBitrateMode)
{
    const MPEGCase& c = GetParam();
    // --add-id3v2 forces an ID3v2 tag to the front of the file, so the first MPEG frame does not
    // start at offset 0 and the reader has to get past the tag to find it.
    const QString path = encode("song.mp3", c.lameOptions + QStringList{"--tt", "Title", "--add-id3v2"}, c.tone);
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceFormat(), text(c.format));
    EXPECT_EQ(m->sourceChannelMode(), text(c.channelMode));
    EXPECT_EQ(m->sourceBitrateMode(), text(c.bitrateMode));
}

const QStringList kStereo44 = {"-r", "44100", "-c", "2", "-b", "16"};
// The function at the end turns the case name into the test name, so each case name must be unique
// and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Frames, MP3HeaderTest,
    testing::Values(
        MPEGCase{"vbr_stereo", {"-V", "4", "-m", "s"}, kStereo44, "MPEG Version 1 Audio Layer 3", "Stereo", "VBR"},
        MPEGCase{
            "cbr_joint", {"-b", "128", "-m", "j"}, kStereo44, "MPEG Version 1 Audio Layer 3", "Joint Stereo", "CBR"},
        MPEGCase{"vbr_mono",
                 {"-V", "4", "-m", "m"},
                 {"-r", "44100", "-c", "1", "-b", "16"},
                 "MPEG Version 1 Audio Layer 3",
                 "Mono",
                 "VBR"},
        MPEGCase{"mpeg2_mono",
                 {"-V", "4", "-m", "m"},
                 {"-r", "22050", "-c", "1", "-b", "16"},
                 "MPEG Version 2 Audio Layer 3",
                 "Mono",
                 "VBR"},
        MPEGCase{"mpeg25_stereo",
                 {"-b", "32", "-m", "s"},
                 {"-r", "11025", "-c", "2", "-b", "16"},
                 "MPEG Version 2.5 Audio Layer 3",
                 "Stereo",
                 "CBR"}),
    [](const testing::TestParamInfo<MPEGCase>& info) { return std::string(info.param.name); });

TEST_F(MP3ReaderTest, ID3v2WinsOverID3v1AndAPE)
{
    const QString path = encode("tagged.mp3",
                                {"--tt", "ID3 Title", "--ta", "ID3 Artist", "--tl", "Album", "--ty", "2004", "--tn",
                                 "3/12", "--add-id3v2", "--id3v2-only"});
    {
        // The object has to be gone before the reader runs, hence the block.
        TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
        // Each tag gets something of its own: the title conflicts with the ID3v2 one, while the
        // comment exists in APE alone and the genre in ID3v1 alone. The expectations below
        // therefore show both the precedence and the filling in field by field.
        file.APETag(true)->setTitle("APE Title");
        file.APETag()->setComment("APE Comment");
        file.ID3v1Tag(true)->setGenre("Rock");
        // The mask names the two tags to write. StripNone keeps the ID3v2 tag that lame wrote,
        // which is not in the mask and would otherwise be removed.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::APE | TagLib::MPEG::File::ID3v1, TagLib::File::StripNone));
    }
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceTagFormat(), text("ID3v2.3.0, ID3v1, APE Tag v2.00"));
    EXPECT_EQ(m->trackTitle(), text("ID3 Title"));
    EXPECT_EQ(m->trackArtist(), text("ID3 Artist"));
    EXPECT_EQ(m->albumTitle(), text("Album"));
    EXPECT_EQ(m->trackYear(), 2004);
    EXPECT_EQ(m->trackNumber(), 3);
    EXPECT_EQ(m->totalTracks(), 12);
    EXPECT_EQ(m->trackGenre(), text("Rock"));
    EXPECT_EQ(m->trackComment(), text("APE Comment"));
    // The rest comes from the platform information.
    EXPECT_EQ(m->sourceSampleRate(), 44100);
    EXPECT_EQ(m->sourceChannels(), 2);
    EXPECT_TRUE(m->sourceKind().has_value());
    // Encoding to MP3 pads the sound at its ends, so the length is compared with a tolerance.
    EXPECT_NEAR(m->sourceLength().value_or(0), 1.5, 0.1);
}

TEST_F(MP3ReaderTest, FirstFrameAtTheStartGivesTheMPEGTextsToo)
{
    const struct {
        const char* name;
        QStringList lame;
        const char* mode;
        const char* channelMode;
    } cases[] = {
        {"vbr.mp3", {"-V", "4", "-m", "s"}, "VBR", "Stereo"},
        {"cbr.mp3", {"-b", "128", "-m", "j"}, "CBR", "Joint Stereo"},
    };
    for (const auto& c : cases) {
        const auto m = AudioMetadata::metadataFromFile(encode(c.name, c.lame));
        // A file without tags gives an empty text here, which is not the same as no value: a
        // missing tag format would fail this comparison.
        EXPECT_EQ(m->sourceTagFormat(), text("")) << c.name;
        EXPECT_EQ(m->sourceBitrateMode(), text(c.mode)) << c.name;
        EXPECT_EQ(m->sourceChannelMode(), text(c.channelMode)) << c.name;
        EXPECT_EQ(m->sourceFormat(), text("MPEG Version 1 Audio Layer 3")) << c.name;
        EXPECT_EQ(m->sourceSampleRate(), 44100) << c.name;
    }
}

TEST_F(MP3ReaderTest, TitleFallsBackOnTheFileName)
{
    SettingsStore::standardUserDefaults().setBool(true, "fallbackOnFilenameWhenTitleIsMissing");
    // The name has two dots, and just the last suffix may go: "My Song.live.mp3" becomes "My
    // Song.live".
    const QString path = encode("My Song.live.mp3", {"-b", "128"});
    EXPECT_EQ(AudioMetadata::metadataFromFile(path)->trackTitle(), text("My Song.live"));

    // The same file is read again after the switch, so the result must follow the current setting
    // and not an earlier read.
    SettingsStore::standardUserDefaults().setBool(false, "fallbackOnFilenameWhenTitleIsMissing");
    EXPECT_FALSE(AudioMetadata::metadataFromFile(path)->trackTitle().has_value());
}

TEST_F(MP3ReaderTest, BrokenTagsAndTruncatedFilesNeverStopTheReader)
{
    const QString good = encode("good.mp3", {"-b", "128", "--tt", "Title", "--add-id3v2"});
    QByteArray bytes = readFile(good);
    ASSERT_TRUE(bytes.startsWith("ID3"));
    struct Broken {
        const char* name;
        QByteArray bytes;
    };
    QByteArray oversized = bytes;
    // The tag header has 3 bytes of "ID3", 2 of version and 1 of flags before the size at offset
    // 6. Each size byte carries 7 bits, so four times 0x7F makes 28 set bits, or 268,435,455.
    oversized.replace(6, 4, QByteArray("\x7F\x7F\x7F\x7F", 4)); // tag size of 256 MB
    QByteArray frameSize = bytes;
    // The first frame starts after the 10 byte tag header with a 4 byte name, so its size is at
    // offset 14. These bytes claim 2,147,483,647.
    frameSize.replace(14, 4, QByteArray("\x7F\xFF\xFF\xFF", 4)); // first frame's size
    // Cutting at 20 bytes leaves the tag header and the header of the first frame, without any
    // content. The cut after the tag keeps 10 bytes from the first MPEG sync on. The garbage is
    // made of 0xFF bytes, which look like the start of a frame sync at every position.
    const std::vector<Broken> cases = {
        {"oversized_tag.mp3", oversized},   {"oversized_frame.mp3", frameSize},
        {"cut_in_tag.mp3", bytes.left(20)}, {"cut_after_tag.mp3", bytes.left(bytes.indexOf("\xFF\xFB") + 10)},
        {"empty.mp3", QByteArray()},        {"garbage.mp3", QByteArray(3000, '\xFF')},
    };
    for (const Broken& c : cases) {
        const QString path = dir + "/" + c.name;
        writeFile(path, c.bytes);
        const auto m = AudioMetadata::metadataFromFile(path);
        EXPECT_EQ(m->sourceLocation(), path) << c.name;
        // What the tags yield is left open for broken input; location and size must still be
        // right. For the empty file this means a size of 0, not a missing one.
        EXPECT_EQ(m->sourceFileSize(), c.bytes.size()) << c.name;
    }
}

} // namespace
