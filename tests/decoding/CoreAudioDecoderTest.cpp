/*
 * Decodes files made on the spot by sox, ffmpeg and lame with CoreAudioDecoder and holds the PCM
 * against ffmpeg's own decode of the same file. Both sides read the same encoded file, so whatever
 * the encoder changed cancels out. Lossless sources must match in every byte and in length, while
 * for compressed ones the reference may run longer and only its beginning is compared. The
 * remaining tests look at the channel layout tag, at how far one read decodes ahead, and at the
 * exception and log line for files that cannot be opened.
 */
#include "DecodingFixtures.h"
#include "TestSupport.h"

#include "decoding/CoreAudioDecoder.h"
#include "platform/FourCharCode.h"

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// The name is also the file name, so its extension tells sox or ffmpeg which container to write
// unless the arguments name one.
struct PCMCase {
    const char* name;
    QStringList soxFormat; // made with sox when set
    QStringList ffmpegArgs; // otherwise with ffmpeg from a sox-made source
    std::uint32_t bits;
    const char* reference; // ffmpeg's raw sample format to compare with
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PCMCase; without it a failing case is shown as a dump of raw bytes.
void PrintTo(const PCMCase& c, std::ostream* os)
{
    *os << c.name;
}

// Lossless sources: every delivered byte equals ffmpeg's decode, and the frame
// count known before decoding is exactly what is delivered.
class CoreAudioLossless : public ::testing::TestWithParam<PCMCase> { };

TEST_P(CoreAudioLossless, DeliversTheReferenceSamplesBitForBit)
{
    const PCMCase& c = GetParam();
    QString path;
    if (!c.soxFormat.isEmpty()) {
        path = makeWithSox(c.name, c.soxFormat);
    } else {
        // The source has 24 bits so that the 24-bit cases carry real low-order bits. In the 16-bit
        // cases ffmpeg reduces it while encoding, before either side decodes.
        const QString source = makeWithSox("source-24.wav", {"-r", "44100", "-c", "2", "-b", "24"});
        path = makeWithFFmpeg(c.name, QStringList{"-i", source} + c.ffmpegArgs);
    }
    CoreAudioDecoder decoder(path);
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    EXPECT_EQ(format.mBitsPerChannel, c.bits);
    EXPECT_EQ(format.mBytesPerFrame, c.bits / 8 * format.mChannelsPerFrame);
    // 12 is signed integer (4) plus packed (8). The big-endian flag (2) is absent, which is why
    // the references are little-endian.
    EXPECT_EQ(format.mFormatFlags, 12u);

    const QByteArray ours = decodedPCM(decoder);
    const QByteArray reference = referencePCM(path, c.reference);
    // Two empty results would compare equal, so a reference that could not be made has to stop the
    // test here.
    ASSERT_FALSE(reference.isEmpty());
    EXPECT_EQ(ours.size(), reference.size());
    EXPECT_TRUE(ours == reference) << "samples differ";
    EXPECT_EQ(decoder.totalFrames(), ours.size() / format.mBytesPerFrame);
    EXPECT_TRUE(decoder.isEndOfFile());
}

// 8-bit WAV stores unsigned samples, yet its reference is s8, as the decoder delivers signed ones
// at every depth. The big-endian sources likewise have little-endian references. For ALAC, ffmpeg
// takes 24-bit input as s32p, hence 24 bits delivered from that format.
const PCMCase kLosslessCases[] = {
    {"u8.wav", {"-r", "8000", "-c", "1", "-b", "8"}, {}, 8, "s8"},
    {"s16.wav", {"-r", "44100", "-c", "2", "-b", "16"}, {}, 16, "s16le"},
    {"s24.wav", {"-r", "48000", "-c", "2", "-b", "24"}, {}, 24, "s24le"},
    {"s32.wav", {"-r", "44100", "-c", "2", "-b", "32"}, {}, 32, "s32le"},
    {"s8.aiff", {"-r", "22050", "-c", "1", "-b", "8"}, {}, 8, "s8"},
    {"s16.aiff", {"-r", "44100", "-c", "2", "-b", "16"}, {}, 16, "s16le"},
    {"s24.aiff", {"-r", "96000", "-c", "2", "-b", "24"}, {}, 24, "s24le"},
    {"s32.aiff", {"-r", "44100", "-c", "1", "-b", "32"}, {}, 32, "s32le"},
    {"sowt.aifc", {}, {"-c:a", "pcm_s16le", "-f", "aiff"}, 16, "s16le"},
    {"s16.caf", {}, {"-c:a", "pcm_s16be"}, 16, "s16le"},
    {"s24.caf", {}, {"-c:a", "pcm_s24le"}, 24, "s24le"},
    {"s8.au", {"-r", "8000", "-c", "1", "-b", "8", "-e", "signed"}, {}, 8, "s8"},
    {"s16.au", {"-r", "8000", "-c", "1", "-b", "16"}, {}, 16, "s16le"},
    {"s24.au", {"-r", "44100", "-c", "2", "-b", "24"}, {}, 24, "s24le"},
    {"s32.au", {"-r", "44100", "-c", "2", "-b", "32"}, {}, 32, "s32le"},
    {"alac16.m4a", {}, {"-c:a", "alac", "-sample_fmt", "s16p"}, 16, "s16le"},
    {"alac24.m4a", {}, {"-c:a", "alac", "-sample_fmt", "s32p"}, 24, "s24le"},
};

// Test names may hold only letters, digits and underscores, so "s16.wav" becomes "s16_wav". They
// must also stay unique within the suite.
INSTANTIATE_TEST_SUITE_P(Formats, CoreAudioLossless, ::testing::ValuesIn(kLosslessCases), [](const auto& info) {
    QString name = info.param.name;
    return name.replace('.', '_').toStdString();
});

// Lossy sources: 16-bit samples equal to ffmpeg's decode to s16; the count
// known before decoding leaves out the encoder delay and padding the file
// states, exactly as reading does.
TEST(CoreAudioDecoder, LossySourcesMatchFFmpegAndTheirGaplessLength)
{
    const QString wav = makeWithSox("lossy-source.wav", {"-r", "44100", "-c", "2", "-b", "16"}, {"sine", "440"});
    struct Case {
        QString path;
        std::int64_t frames; // as the file states it
    };
    // 66150 frames are 1.5 s at 44100 Hz. A count that included encoder delay or padding would be
    // larger.
    const Case cases[] = {
        {makeWithTool("lame.mp3", "lame", {"--quiet", wav, fixturePath("lame.mp3")}), 66150},
        {makeWithFFmpeg("aac.m4a", {"-i", wav, "-c:a", "aac", "-b:a", "128k"}), 66150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        CoreAudioDecoder decoder(c.path);
        EXPECT_EQ(decoder.decodeFormat().mBitsPerChannel, 16u);
        const QByteArray ours = decodedPCM(decoder);
        EXPECT_EQ(decoder.totalFrames(), c.frames);
        // Two channels of 16 bits make 4 bytes per frame.
        EXPECT_EQ(ours.size(), c.frames * 4);
        // ffmpeg's own decode may run on into the encoder's padding.
        const QByteArray reference = referencePCM(c.path, "s16le");
        ASSERT_GE(reference.size(), ours.size());
        EXPECT_TRUE(reference.left(ours.size()) == ours) << "samples differ";
    }
}

// Other compressed data of the platform's file types: 16-bit samples as
// ffmpeg decodes them, and a length known before decoding equal to what is
// delivered.
TEST(CoreAudioDecoder, CompressedSourcesOfThePlatformFileTypes)
{
    const QString source = makeWithSox("compressed-source.wav", {"-r", "8000", "-c", "1", "-b", "16"}, {"sine", "300"});
    const QString cases[] = {
        makeWithFFmpeg("ima4.aifc", {"-i", source, "-c:a", "adpcm_ima_qt", "-f", "aiff"}),
        makeWithFFmpeg("alaw.wav", {"-i", source, "-c:a", "pcm_alaw"}),
        makeWithFFmpeg("ulaw.au", {"-i", source, "-c:a", "pcm_mulaw"}),
        makeWithFFmpeg("gsm.wav", {"-i", source, "-c:a", "libgsm_ms"}),
        makeWithFFmpeg("aac.3gp", {"-i", source, "-c:a", "aac", "-b:a", "24k"}),
    };
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        CoreAudioDecoder decoder(path);
        EXPECT_EQ(decoder.decodeFormat().mBitsPerChannel, 16u);
        const QByteArray ours = decodedPCM(decoder);
        // The source is mono, so a 16-bit frame is 2 bytes.
        EXPECT_EQ(decoder.totalFrames(), ours.size() / 2);
        const QByteArray reference = referencePCM(path, "s16le");
        ASSERT_GE(reference.size(), ours.size());
        // An empty or very short decode would match the start of any reference. 8000 bytes are
        // 4000 frames, half a second at the source's 8 kHz.
        ASSERT_GT(ours.size(), 8000);
        EXPECT_TRUE(reference.left(ours.size()) == ours) << "samples differ";
    }
}

TEST(CoreAudioDecoder, ChannelLayoutsByTheFileOwnLayout)
{
    const QString source = makeWithSox("layout-source.wav", {"-r", "44100", "-c", "1", "-b", "16"});
    struct Case {
        const char* name;
        const char* layout;
        std::uint32_t tag;
    };
    // The low 16 bits of a tag are its channel count: 0x790006 describes six channels. The aformat
    // filter spreads the mono source over the layout asked for.
    const Case cases[] = {
        {"mono.wav", "mono", 0x640001},
        {"stereo.wav", "stereo", 0x650002},
        {"five-one.wav", "5.1", 0x790006},
        {"quad.wav", "quad", 0x880004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            makeWithFFmpeg(c.name, {"-i", source, "-af", QStringLiteral("aformat=channel_layouts=%1").arg(c.layout)});
        CoreAudioDecoder decoder(path);
        // The next line dereferences the pointer, so a missing layout must end the test rather
        // than crash it.
        ASSERT_NE(decoder.channelLayout(), nullptr);
        EXPECT_EQ(decoder.channelLayout()->mChannelLayoutTag, c.tag);
    }
}

TEST(CoreAudioDecoder, OneFillAsksForAllTheFreeSpace)
{
    const QString path = makeWithSox("fill.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    CoreAudioDecoder decoder(path);
    std::vector<std::uint8_t> out(4);
    AudioBufferList list;
    list.mBuffers[0].mData = out.data();
    // Room for just one stereo 16-bit frame, so whatever else the fill decodes has to stay in the
    // decoder's buffer, where it can be counted.
    list.mBuffers[0].mDataByteSize = 4;
    ASSERT_EQ(decoder.readAudio(&list, 1), 1u);
    // 8192 frames of 4 bytes were decoded; one was handed out.
    EXPECT_EQ(decoder.pcmBuffer().bytesAvailable(), 32768u - 4u);
}

TEST(CoreAudioDecoder, FilesTheServiceCannotOpenAreLogged)
{
    // The extension promises audio but the content is plain text, so the open has to fail on what
    // is inside the file.
    const QString text = fixturePath("text.m4a");
    writeFile(text, "this is not audio at all, only some words\n");
    struct Case {
        QString path;
        QString line;
    };
    const Case cases[] = {
        {text, "ExtAudioFileOpenURL Failed With Error: typ?"},
        {fixturePath("missing.wav"), "ExtAudioFileOpenURL Failed With Error: fnf?"},
        {fixturePath(""), "Failed To Make Path Into File URL: " + fixturePath("")},
    };
    for (const Case& c : cases) {
        // The whole log is compared below, so lines left from an earlier case would fail this one.
        // The comparison also proves that a failed open logs exactly one line.
        clearLog();
        EXPECT_THROW(CoreAudioDecoder decoder(c.path), DecoderCreationFailed);
        EXPECT_EQ(logLines(), QStringList{c.line});
    }
}

} // namespace
