#include "DecodingFixtures.h"
#include "TestSupport.h"

#include "decoding/FFMPEGDecoder.h"
#include "platform/FFmpegInputOpener.h"

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

const QStringList kSine = {"-f", "lavfi", "-i", "sine=frequency=440:duration=1.5:sample_rate=44100"};
const QStringList kOtherSine = {"-f", "lavfi", "-i", "sine=frequency=1000:duration=1:sample_rate=22050"};
const QStringList kPicture = {"-f", "lavfi", "-i", "testsrc=duration=1.5:size=64x48:rate=10"};

// The first audio stream, converted to 16-bit where the codec's samples are
// anything else, equals ffmpeg's own decode to s16 of that stream.
TEST(FFMPEGDecoder, DeliversTheFirstAudioStreamAs16Bit)
{
    struct Case {
        QString path;
        int channels;
    };
    const Case cases[] = {
        // Planar float from the codec.
        {makeWithFFmpeg("planar-float.wma", kSine + QStringList{"-ac", "2", "-c:a", "wmav2"}), 2},
        // Interleaved samples of other formats, of any channel count.
        {makeWithFFmpeg("interleaved-32-bit.wav", kSine + QStringList{"-ac", "2", "-c:a", "pcm_s32le"}), 2},
        {makeWithFFmpeg("interleaved-float-5.1.wav", kSine + QStringList{"-ac", "6", "-c:a", "pcm_f32le"}), 6},
        // Video and audio: video packets are passed over.
        {makeWithFFmpeg("with-video.avi", kPicture + kSine + QStringList{"-c:v", "mpeg4", "-c:a", "pcm_s16le"}), 1},
        // Two audio streams: only the first is decoded.
        {makeWithFFmpeg("two-streams.mov", kSine + kOtherSine + QStringList{"-map", "0", "-map", "1", "-c:a", "aac"}),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        FFMPEGDecoder decoder(c.path);
        const AudioStreamBasicDescription format = decoder.decodeFormat();
        EXPECT_EQ(format.mBitsPerChannel, 16u);
        EXPECT_EQ(format.mChannelsPerFrame, std::uint32_t(c.channels));
        EXPECT_EQ(format.mSampleRate, 44100.0);
        const QByteArray ours = decodedPCM(decoder);
        const QByteArray reference = referencePCM(c.path, "s16le");
        ASSERT_FALSE(reference.isEmpty());
        EXPECT_EQ(ours.size(), reference.size());
        EXPECT_TRUE(ours == reference) << "samples differ";
    }
}

// The codec's unsigned 8-bit samples reach the encoder signed, as the decode
// format declares them.
TEST(FFMPEGDecoder, UnsignedEightBitSamplesAreDeliveredSigned)
{
    const QString path = makeWithSox("ffmpeg-u8.wav", {"-r", "8000", "-c", "1", "-b", "8"});
    FFMPEGDecoder decoder(path);
    EXPECT_EQ(decoder.decodeFormat().mBitsPerChannel, 8u);
    EXPECT_EQ(decoder.decodeFormat().mFormatFlags, 12u);
    EXPECT_TRUE(decodedPCM(decoder) == referencePCM(path, "s8"));
}

// The stream's own length, not whole seconds of it.
TEST(FFMPEGDecoder, TotalFramesIsTheStreamLength)
{
    const QString path =
        makeWithFFmpeg("three-point-nine.wav", {"-f", "lavfi", "-i", "sine=duration=3.9:sample_rate=44100"});
    FFMPEGDecoder decoder(path);
    EXPECT_EQ(decoder.totalFrames(), 171990);
    EXPECT_EQ(decoder.channelLayout()->mChannelLayoutTag, kAudioChannelLayoutTag_Mono);
}

TEST(FFMPEGDecoder, FilesWithoutAudioAreLogged)
{
    const QString noStreams = fixturePath("no-streams.ffmeta");
    writeFile(noStreams, ";FFMETADATA1\ntitle=nothing\n");
    const QString videoOnly = makeWithFFmpeg("video-only.avi", kPicture + QStringList{"-c:v", "mpeg4"});
    struct Case {
        QString path;
        QString firstLine;
    };
    const Case cases[] = {
        {noStreams, "FFMPEG Could Not Find A Valid Codec In File: " + noStreams},
        {videoOnly, "Failed To Determine mBytesPerFrame."},
    };
    for (const Case& c : cases) {
        clearLog();
        EXPECT_THROW(FFMPEGDecoder decoder(c.path), DecoderCreationFailed);
        ASSERT_FALSE(logLines().isEmpty());
        EXPECT_EQ(logLines().first(), c.firstLine);
    }
}

// A missing file is tried four times, with a pause after each attempt.
TEST(FFMPEGDecoder, MissingFileIsReportedWithItsCode)
{
    // The retries' pauses are counted instead of waited for.
    int pauses = 0;
    FFmpegInputOpener::setSleeperForTesting([&pauses](std::chrono::microseconds) { ++pauses; });
    const QString path = fixturePath("never-there.wma");
    clearLog();
    EXPECT_THROW(FFMPEGDecoder decoder(path), DecoderCreationFailed);
    FFmpegInputOpener::setSleeperForTesting(nullptr);
    EXPECT_EQ(pauses, 4);
    EXPECT_EQ(logLines(),
              (QStringList{"FFMPEG Could Not Open Input For File: " + path + " ERROR: -2",
                           path + ": No such file or directory"}));
}

} // namespace
