// One track of an image: a decoder given a frame range delivers exactly those
// frames of its whole decode, whether it seeks (FLAC) or decodes and discards.
#include "DecodingFixtures.h"
#include "TestSupport.h"

#include "decoding/QBDecoder.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

struct Image {
    const char* name;
    QString (*make)();
};

QString sourceWav()
{
    return makeWithSox("range-source.wav", {"-r", "44100", "-c", "2", "-b", "16"}, {"sine", "100:5000"});
}

const Image kImages[] = {
    {"flac",
     [] {
         return makeWithTool("range.flac", "flac", {"-s", "-f", sourceWav(), "-o", fixturePath("range.flac")});
     }},
    {"ogg flac",
     [] {
         return makeWithTool("range.oga", "flac", {"-s", "-f", "--ogg", sourceWav(), "-o", fixturePath("range.oga")});
     }},
    {"wav 24-bit",
     [] {
         return makeWithSox("range-24.wav", {"-r", "48000", "-c", "2", "-b", "24"}, {"sine", "300"});
     }},
    {"wavpack",
     [] {
         return makeWithTool("range.wv", "wavpack", {"-q", "-y", sourceWav(), "-o", fixturePath("range.wv")});
     }},
    {"tta",
     [] {
         return makeWithFFmpeg("range.tta", {"-i", sourceWav()});
     }},
};

TEST(FrameRange, EveryDecoderDeliversExactlyTheFramesOfItsRange)
{
    for (const Image& image : kImages) {
        SCOPED_TRACE(image.name);
        const QString path = image.make();
        auto whole = QBDecoder::decoderWithFilename(path);
        ASSERT_TRUE(whole);
        const std::uint32_t frameBytes = whole->decodeFormat().mBytesPerFrame;
        const QByteArray all = decodedPCM(*whole);
        const qint64 frames = all.size() / frameBytes;
        ASSERT_GT(frames, 20000);

        struct Range {
            qint64 start, count;
        };
        // Inside the first block, across blocks, to the end, and a single frame.
        for (const Range range :
             {Range{0, 1000}, Range{1, 4095}, Range{12345, 23456}, Range{frames / 2, -1}, Range{frames - 1, 1}}) {
            SCOPED_TRACE(range.start);
            auto decoder = QBDecoder::decoderWithFilename(path);
            ASSERT_TRUE(decoder);
            decoder->setFrameRange(range.start, range.count);
            const qint64 count = range.count < 0 ? frames - range.start : range.count;
            EXPECT_EQ(decoder->framesInRange(), count);
            const QByteArray part = decodedPCM(*decoder);
            EXPECT_TRUE(part == all.mid(range.start * frameBytes, count * frameBytes))
                << part.size() / frameBytes << " frames";
        }

        // A range past the end of the audio is an error, not a short track.
        auto beyond = QBDecoder::decoderWithFilename(path);
        ASSERT_TRUE(beyond);
        EXPECT_THROW(
            {
                beyond->setFrameRange(frames - 100, 200);
                decodedPCM(*beyond);
            },
            BrisolaException);
    }
}

} // namespace
