// The module decoder: real modules render once to the length the library
// states; the fixed format; files the library rejects.
#include "decoding/ModDecoder.h"
#include "DecoderPull.h"
#include "DecodingFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace brisola::test;

namespace {

// A four-channel ProTracker module of one looping square-wave sample, one
// note, and a pattern break at row 7 of its only order, which leads back to
// the start: a song that repeats for ever when looping is on (8 rows at speed
// 6, tempo 125: about 1 s).
QByteArray loopingModule()
{
    QByteArray mod(20, '\0');
    mod.replace(0, 4, "loop");
    for (int s = 0; s < 31; ++s) {
        QByteArray header(30, '\0');
        if (s == 0) {
            header[22] = 0, header[23] = 32; // 32 words
            header[25] = 64; // volume
            header[28] = 0, header[29] = 32; // loops over all of it
        }
        mod += header;
    }
    mod += char(1); // song length: one order
    mod += char(127);
    mod += QByteArray(128, '\0');
    mod += "M.K.";
    QByteArray pattern(64 * 4 * 4, '\0');
    const char note[4] = {0x01, char(0xAC), 0x10, 0x00}; // sample 1, period 428
    pattern.replace(0, 4, QByteArray(note, 4));
    const char jump[4] = {0x00, 0x00, 0x0D, 0x00}; // D00: pattern break
    pattern.replace(7 * 16, 4, QByteArray(jump, 4));
    mod += pattern;
    for (int i = 0; i < 64; ++i)
        mod += char(i < 32 ? 100 : -100);
    return mod;
}

TEST(ModDecoder, RendersOncePerSong)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    const QString looping = makeTempDir() + "/loop.mod";
    writeFile(looping, loopingModule());
    // The s3m and it files hold no pattern data: songs of no length. The
    // library renders whole reads, so the end may lie up to one read (8192
    // frames) past the song and its stated length is an estimate.
    const std::pair<QString, std::int64_t> cases[] = {{looping, 44100},
                                                      {externalFixture("test.xm"), 352800},
                                                      {externalFixture("changed.xm"), 352800},
                                                      {externalFixture("test.s3m"), 0},
                                                      {externalFixture("test.it"), 0}};
    for (const auto& [path, frames] : cases) {
        SCOPED_TRACE(path.toStdString());
        ModDecoder decoder(path);
        expectDecodeFormat(decoder, 44100, 2, 16);
        EXPECT_EQ(decoder.totalFrames(), frames);
        const QByteArray pcm = pullAll(decoder);
        EXPECT_LE(pcm.size() / 4, decoder.totalFrames() + 8192);
        EXPECT_GE(pcm.size() / 4, decoder.totalFrames() - 44100 / 4);
    }

    ModDecoder decoder(looping);
    const auto samples = samplesFromPCM(pullAll(decoder), 16);
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](std::int32_t s) { return std::abs(s) > 1000; }));
}

TEST(ModDecoder, DecodersOnSeveralThreadsRenderAlike)
{
    const QString path = makeTempDir() + "/threads.mod";
    writeFile(path, loopingModule());
    ModDecoder alone(path);
    const QByteArray expected = pullAll(alone);

    std::vector<QByteArray> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&path, &result] {
            ModDecoder decoder(path);
            result = pullAll(decoder);
        });
    for (auto& thread : threads)
        thread.join();
    for (const QByteArray& result : results)
        EXPECT_TRUE(result == expected);
}

TEST(ModDecoder, LengthInFrames)
{
    const std::pair<int, std::int64_t> cases[] = {{183500, 8092350}, {0, 0}, {1, 44}, {999, 44055}};
    for (const auto& [milliseconds, frames] : cases)
        EXPECT_EQ(ModDecoder::framesForMilliseconds(milliseconds), frames) << milliseconds;
}

TEST(ModDecoder, FillsTheFreeSpace)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    // An empty ring buffer of 32768 bytes receives up to 8192 frames per call.
    ModDecoder decoder(externalFixture("test.xm"));
    ASSERT_GT(decoder.totalFrames(), 8192);
    ASSERT_EQ(pullFrames(decoder, 1), 1u);
    EXPECT_EQ(decoder.pcmBuffer().bytesAvailable(), 32768u - 4);
}

TEST(ModDecoder, RejectedFiles)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    const QString dir = makeTempDir();
    const QString missing = dir + "/missing.mod", empty = dir + "/empty.it", text = dir + "/text.xm";
    writeFile(empty, {});
    writeFile(text, "Extended Module: but nothing else");
    const QString rejected = "ModDecoder ModPlug_Load Failed!  File: ";
    const std::pair<QString, QString> cases[] = {
        {missing, "ModDecoder Unable To Open File: " + missing},
        {empty, rejected + empty},
        {text, rejected + text},
        {externalFixture("test.mod"), rejected + externalFixture("test.mod")},
        {externalFixture("stripped.xm"), rejected + externalFixture("stripped.xm")},
    };
    for (const auto& [path, message] : cases) {
        clearLog();
        EXPECT_THROW(ModDecoder{path}, DecoderCreationFailed);
        EXPECT_EQ(logLines(), QStringList{message});
        // The module lock is free again: the next module opens.
        EXPECT_GT(ModDecoder(externalFixture("test.xm")).totalFrames(), 0);
    }
}

} // namespace
