// The Monkey's Audio decoder against FFmpeg's decode of real files, bit for
// bit; blocks per call and failures.
#include "decoding/MonkeysAudioDecoder.h"
#include "DecoderPull.h"
#include "DecodingFixtures.h"
#include "platform/Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

TEST(MonkeysAudioDecoder, MatchesFFmpeg)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    for (const char* name : {"mac-399.ape", "mac-399-tagged.ape", "mac-399-id3v2.ape", "mac-396.ape"}) {
        SCOPED_TRACE(name);
        MonkeysAudioDecoder decoder(externalFixture(name));
        expectDecodeFormat(decoder, 44100, 2, 16);
        const QByteArray pcm = pullAll(decoder);
        EXPECT_EQ(pcm.size() / 4, decoder.totalFrames());
        EXPECT_TRUE(pcm == referencePCM(externalFixture(name), "s16le")) << "PCM differs from FFmpeg's";
    }
}

TEST(MonkeysAudioDecoder, FillsTheFreeSpace)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    // 4-byte blocks and 32768 free bytes: 8192 blocks in one call.
    MonkeysAudioDecoder decoder(externalFixture("mac-399.ape"));
    ASSERT_EQ(pullFrames(decoder, 1), 1u);
    EXPECT_EQ(decoder.pcmBuffer().bytesAvailable(), 32768u - 4);
    // A full buffer decodes nothing more, and that is not the end.
    decoder.pcmBuffer().exposeBufferForWriting();
    decoder.pcmBuffer().wroteBytes(4);
    EXPECT_EQ(pullFrames(decoder, 8193), 8192u);
    EXPECT_FALSE(decoder.isEndOfFile());
}

TEST(MonkeysAudioDecoder, Failures)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    const QString dir = makeTempDir();
    writeFile(dir + "/text.ape", QByteArray(4096, 'x'));
    writeFile(dir + "/empty.ape", {});
    for (const QString& path : {dir + "/missing.ape", dir + "/text.ape", dir + "/empty.ape"}) {
        try {
            MonkeysAudioDecoder decoder(path);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const BrisolaException& e) {
            EXPECT_EQ(e.reason(), "Unable to open the input file.");
        }
    }

    // A header without audio: an error or an early end, never a hang.
    MonkeysAudioDecoder decoder(externalFixture("mac-390-hdr.ape"));
    try {
        EXPECT_LT(pullAll(decoder).size() / 4, decoder.totalFrames());
    } catch (const BrisolaException& e) {
        EXPECT_TRUE(e.reason().startsWith("Error Decoding Monkey's Audio Frame: 0. Error "))
            << e.reason().toStdString();
    }
}

} // namespace
