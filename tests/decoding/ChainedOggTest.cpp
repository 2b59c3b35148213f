// Chained Ogg files (links one after the other, each a stream of its own):
// every link is decoded in order, in the first link's format, whatever the
// others' channels and rate, and none is cut short or left out.
#include "DecoderPull.h"
#include "TestSupport.h"
#include "XiphFixtures.h"
#include "decoding/QBDecoder.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

using namespace brisola::test;

namespace {

struct Link {
    int rate;
    int channels;
    double seconds;
};

struct ChainCase {
    const char* name;
    const char* tool;   // "oggenc", "opusenc" or "speexenc"
    std::vector<Link> links;
    const char* decoder;
};

TEST(ChainedOgg, EveryLinkIsDecodedInTheFirstLinksFormat)
{
    const ChainCase table[] = {
        {"Vorbis, equal links", "oggenc", {{44100, 2, 1.0}, {44100, 2, 1.5}}, "OggVorbisDecoder"},
        {"Vorbis, a mono 22 kHz link between stereo ones", "oggenc", {{44100, 2, 1.0}, {22050, 1, 1.5}, {44100, 2, 0.5}},
         "OggVorbisDecoder"},
        {"Vorbis, a stereo link after a mono one", "oggenc", {{22050, 1, 1.0}, {48000, 2, 1.0}}, "OggVorbisDecoder"},
        {"Opus, equal links", "opusenc", {{48000, 2, 1.0}, {48000, 2, 1.5}}, "OggOpusDecoder"},
        {"Opus, a mono 22 kHz link between stereo ones", "opusenc", {{44100, 2, 1.0}, {22050, 1, 1.5}, {44100, 2, 0.5}},
         "OggOpusDecoder"},
        {"Speex, equal links", "speexenc", {{16000, 1, 1.0}, {16000, 1, 1.5}}, "OggSpeexDecoder"},
        {"Speex, a stereo 8 kHz link between wideband mono ones", "speexenc",
         {{16000, 1, 1.0}, {8000, 2, 1.0}, {16000, 1, 0.5}}, "OggSpeexDecoder"},
    };
    for (const ChainCase& c : table) {
        SCOPED_TRACE(c.name);
        if (!haveTool(c.tool))
            GTEST_SKIP() << "needs " << c.tool;
        const QString dir = makeTempDir();
        QByteArray chained;
        double expectedFrames = 0;
        const int firstRate = c.links.front().rate;
        int serial = 100;
        for (const Link& link : c.links) {
            const QString wav = makeToneWav(dir, QStringLiteral("link%1.wav").arg(serial), link.rate, link.channels, 16,
                                            link.seconds, true);
            const QString encoded = dir + QStringLiteral("/link%1.ogg").arg(serial);
            const QByteArray tool(c.tool);
            const QStringList args = tool == "oggenc"    ? QStringList{"-Q", "-s", QString::number(serial), "-o", encoded, wav}
                                   : tool == "opusenc" ? QStringList{"--quiet", "--serial", QString::number(serial), wav, encoded}
                                                       : QStringList{"--quiet", wav, encoded};
            ASSERT_TRUE(runTool(c.tool, args));
            QByteArray bytes = readFile(encoded);
            if (tool == "speexenc") {
                // speexenc takes its serial number from the clock: each link gets one of its own.
                for (const qsizetype page : oggPageOffsets(bytes)) {
                    qToLittleEndian(qint32(serial), bytes.data() + page + 14);
                    fixOggChecksum(bytes, page);
                }
            }
            chained += bytes;
            expectedFrames += link.seconds * firstRate;
            ++serial;
        }
        const QByteArray tool(c.tool);
        const QString path = dir + "/chained." + (tool == "oggenc" ? "ogg" : tool == "opusenc" ? "opus" : "spx");
        writeFile(path, chained);

        const auto decoder = QBDecoder::decoderWithFilename(path);
        ASSERT_TRUE(decoder);
        EXPECT_STREQ(decoder->className(), c.decoder);
        const AudioStreamBasicDescription format = decoder->decodeFormat();
        EXPECT_EQ(format.mChannelsPerFrame, std::uint32_t(c.links.front().channels));
        EXPECT_EQ(format.mSampleRate, double(firstRate));
        const QByteArray pcm = pullAllPCM(*decoder);
        // Speex delivers whole frames: a link may end up to a frame (20 ms) long.
        const double slack = tool == "speexenc" ? 0.021 * firstRate : 4.0;
        EXPECT_NEAR(double(pcm.size() / qsizetype(format.mBytesPerFrame)), expectedFrames, slack * double(c.links.size()));
        EXPECT_FALSE(decoder->damage().isDamaged()) << decoder->damage().description(firstRate).toStdString();
    }
}

} // namespace
