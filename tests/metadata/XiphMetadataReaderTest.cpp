/*
 * Checks how AudioMetadata::metadataFromFile deals with files in an Ogg container. Vorbis, Speex
 * and Opus files are made with their own encoders, some under a misleading extension, and the
 * record must follow the stream inside. The remaining tests cover input that goes wrong at
 * different depths: no Ogg data at all, a valid Ogg stream of an unknown codec, and a Vorbis file
 * cut short. How much of the record is filled depends on how far reading got.
 */
#include "ReaderTestSupport.h"

#include "platform/ErrorLog.h"

#include <ogg/ogg.h>

using namespace brisola::test;

namespace {

class XiphReaderTest : public ReaderTest {
protected:
    std::vector<const char*> requiredTools() const override { return {"sox", "oggenc", "opusenc", "speexenc"}; }
};

TEST_F(XiphReaderTest, VorbisTagsPropertiesAndBitrateMode)
{
    const QString wav = makeTone(dir, "tone.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "1.5");
    const QString vbr = dir + "/vbr.ogg";
    // No bitrate limits are given, so oggenc uses its quality mode, which is variable; the VBR
    // expectation below rests on that.
    mustRun("oggenc", {"-Q", "-t", "Title", "-a", "Artist", "-l", "Album", "-N", "3", "-o", vbr, wav});
    const QString cbr = dir + "/cbr.opus"; // the extension does not decide: the stream is Vorbis
    // Minimum, nominal and maximum bitrate are all 128, which is what makes the stream count as
    // CBR.
    mustRun("oggenc", {"-Q", "--managed", "-b", "128", "-m", "128", "-M", "128", "-o", cbr, wav});

    const auto m = AudioMetadata::metadataFromFile(vbr);
    EXPECT_EQ(m->sourceKind(), text("OGG Vorbis"));
    EXPECT_EQ(m->sourceFormat(), text("Vorbis"));
    EXPECT_EQ(m->sourceTagFormat(), text("Vorbis"));
    EXPECT_EQ(m->trackTitle(), text("Title"));
    EXPECT_EQ(m->trackArtist(), text("Artist"));
    EXPECT_EQ(m->albumTitle(), text("Album"));
    EXPECT_EQ(m->trackNumber(), 3);
    EXPECT_EQ(m->sourceSampleRate(), 44100);
    EXPECT_EQ(m->sourceChannels(), 2);
    // The tone lasts 1.5 seconds; the fraction is dropped.
    EXPECT_EQ(m->sourceLength(), 1.0);
    EXPECT_EQ(m->sourceBitrateMode(), text("VBR"));

    const auto c = AudioMetadata::metadataFromFile(cbr);
    EXPECT_EQ(c->sourceKind(), text("OGG Vorbis"));
    EXPECT_EQ(c->sourceBitrateMode(), text("CBR"));
}

TEST_F(XiphReaderTest, SpeexTagsAndVersionedFormat)
{
    const QString wav = makeTone(dir, "tone.wav", {"-r", "16000", "-c", "1", "-b", "16"}, "1.5");
    const QString path = dir + "/voice.spx";
    // The speaker is given as an author, and must end up in the artist field.
    mustRun("speexenc", {"--title", "Speech", "--author", "Speaker", wav, path});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("OGG Speex"));
    EXPECT_EQ(m->sourceFormat(), text("Speex v1"));
    EXPECT_EQ(m->sourceTagFormat(), text("Vorbis"));
    EXPECT_EQ(m->trackTitle(), text("Speech"));
    EXPECT_EQ(m->trackArtist(), text("Speaker"));
    EXPECT_EQ(m->sourceSampleRate(), 16000);
    EXPECT_EQ(m->sourceChannels(), 1);
}

TEST_F(XiphReaderTest, OpusInAnOggNamedFileWithPicture)
{
    const QString wav = makeTone(dir, "tone.wav");
    const QString picture = dir + "/cover.png";
    writeFile(picture, imageBytes(6, 5));
    const QString path = dir + "/song.ogg";
    mustRun("opusenc",
            {"--quiet", "--title", "Opus Title", "--artist", "Opus Artist", "--picture", picture, wav, path});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("Ogg Opus"));
    EXPECT_EQ(m->sourceFormat(), text("Opus"));
    EXPECT_EQ(m->sourceTagFormat(), text("Vorbis"));
    EXPECT_EQ(m->trackTitle(), text("Opus Title"));
    EXPECT_EQ(m->trackArtist(), text("Opus Artist"));
    // Opus always decodes at 48 kHz, whatever the rate of the input file.
    EXPECT_EQ(m->sourceSampleRate(), 48000);
    EXPECT_EQ(m->sourceChannels(), 2);
    EXPECT_FALSE(m->sourceBitrate().has_value());
    ASSERT_TRUE(m->albumArtwork());
    // The picture was made 6 pixels wide, so this shows that the embedded image itself came
    // through.
    EXPECT_EQ(m->albumArtwork()->width(), 6);
}

// An Ogg stream whose first packet is of no known codec.
QString unknownOggStream(const QString& dir)
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);
    // The hex escape ends before the "t", which is no hex digit, so the packet begins with the
    // single byte 0x80.
    QByteArray header("\x80theora-like header packet");
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(header.data());
    packet.bytes = header.size();
    // Marks the packet as the beginning of the stream, so that its page gets the flag an Ogg
    // reader expects on a first page.
    packet.b_o_s = 1;
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    QByteArray bytes;
    // Flushing forces out a page even though the packet is far too small to fill one, and returns
    // 0 once nothing is left. The page points into memory owned by the stream, so both parts are
    // copied before the next call.
    while (ogg_stream_flush(&stream, &page)) {
        bytes.append(reinterpret_cast<const char*>(page.header), page.header_len);
        bytes.append(reinterpret_cast<const char*>(page.body), page.body_len);
    }
    ogg_stream_clear(&stream);
    const QString path = dir + "/video.ogg";
    writeFile(path, bytes);
    return path;
}

TEST_F(XiphReaderTest, UnknownOggStreamGetsOnlyTheCommonFields)
{
    SettingsStore::standardUserDefaults().setBool(true, "fallbackOnFilenameWhenTitleIsMissing");
    const QString path = unknownOggStream(dir);
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceLocation(), path);
    EXPECT_EQ(m->sourceFileSize(), QFileInfo(path).size());
    // With the setting turned on above, the title comes from the file name: video.ogg gives
    // "video".
    EXPECT_EQ(m->trackTitle(), text("video"));
    EXPECT_FALSE(m->sourceKind().has_value());
    EXPECT_FALSE(m->sourceFormat().has_value());
}

TEST_F(XiphReaderTest, NotAnOggBitstreamIsLoggedAndGivesAnEmptyRecord)
{
    // The fallback is turned on here too, so the missing title below shows that it was never
    // reached.
    SettingsStore::standardUserDefaults().setBool(true, "fallbackOnFilenameWhenTitleIsMissing");
    ErrorLog& log = ErrorLog::sharedLog();
    // One empty file and one with data that has no Ogg page in it; both must give the same
    // message.
    for (const QByteArray& bytes : {QByteArray(), QByteArray(5000, 'z')}) {
        const QString path = dir + "/broken.ogg";
        writeFile(path, bytes);
        // The log is shared, so it is emptied in each round to let the count of 1 belong to this
        // file alone.
        log.clear();
        const auto m = AudioMetadata::metadataFromFile(path);
        // Not even the location: the error came before a reader made a record.
        EXPECT_FALSE(m->sourceLocation().has_value());
        EXPECT_FALSE(m->trackTitle().has_value());
        // Must be an ASSERT, since front() on an empty list is undefined.
        ASSERT_EQ(log.count(), 1);
        EXPECT_EQ(
            log.errorLog().front().log,
            QStringLiteral(
                "Could Not Initialize Audio Metadata for: %1 Error: Input does not appear to be an Ogg bitstream.")
                .arg(path));
    }
}

TEST_F(XiphReaderTest, TruncatedVorbisFileKeepsTheFixedTexts)
{
    const QString wav = makeTone(dir, "tone.wav");
    const QString path = dir + "/cut.ogg";
    mustRun("oggenc", {"-Q", "-t", "Title", "-o", path, wav});
    const QByteArray bytes = readFile(path);
    // Cut inside the setup header: the first page stays whole.
    writeFile(path, bytes.left(200));
    const auto m = AudioMetadata::metadataFromFile(path);
    // The first page of a Vorbis stream takes 58 bytes: 28 of page header and 30 of identification
    // packet. The 200 bytes kept therefore still tell the codec, while the title is not checked
    // because the headers are incomplete.
    EXPECT_EQ(m->sourceKind(), text("OGG Vorbis"));
    EXPECT_EQ(m->sourceFormat(), text("Vorbis"));
    EXPECT_EQ(m->sourceLocation(), path);
}

} // namespace
