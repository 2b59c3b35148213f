#include "DecodingFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

using namespace brisola::test;

namespace {

QString probe()
{
    return builtProgram("brisola-probe");
}

TEST(ProbeTool, PrintsTheDecodeFormat)
{
    const QString path = makeWithSox("probe-format.wav", {"-r", "48000", "-c", "2", "-b", "24"});
    const CommandResult result = run(probe(), {"--format", path});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(result.out).object();
    EXPECT_EQ(object["decoder"].toString(), "CoreAudioDecoder");
    EXPECT_EQ(object["sampleRate"].toDouble(), 48000.0);
    EXPECT_EQ(object["channels"].toInt(), 2);
    EXPECT_EQ(object["bitsPerChannel"].toInt(), 24);
    EXPECT_EQ(object["bytesPerFrame"].toInt(), 6);
    EXPECT_EQ(object["formatFlags"].toInt(), 12);
    EXPECT_EQ(object["totalFrames"].toInt(), 72000);
}

// The written WAV holds exactly the delivered PCM; ffmpeg reads it back for
// 8-bit, 16-bit stereo, 24-bit and multichannel sources alike.
TEST(ProbeTool, WritesTheDeliveredPCMAsWAV)
{
    struct Case {
        const char* name;
        QStringList soxFormat;
        const char* raw;
    };
    const Case cases[] = {
        {"probe-8.wav", {"-r", "8000", "-c", "1", "-b", "8"}, "s8"},
        {"probe-16.aiff", {"-r", "44100", "-c", "2", "-b", "16"}, "s16le"},
        {"probe-24.aiff", {"-r", "44100", "-c", "2", "-b", "24"}, "s24le"},
        {"probe-6ch.wav", {"-r", "44100", "-c", "6", "-b", "16"}, "s16le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = makeWithSox(c.name, c.soxFormat);
        const QString out = fixturePath(QString(c.name) + ".out.wav");
        const CommandResult result = run(probe(), {"--pcm", out, source});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(referencePCM(out, c.raw) == referencePCM(source, c.raw));
    }
}

TEST(ProbeTool, FailuresGoToStandardErrorWithAnExitCode)
{
    const QString words = fixturePath("probe-words.ogg");
    writeFile(words, "no ogg here");
    struct Case {
        QStringList args;
        QByteArray error;
    };
    const Case cases[] = {
        {{"--format", words}, "Input does not appear to be an Ogg bitstream."},
        {{"--bogus"}, "usage"},
    };
    for (const Case& c : cases) {
        const CommandResult result = run(probe(), c.args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(result.err.contains(c.error)) << result.err.toStdString();
    }

    // The metadata reader never fails: it prints what it could read and the
    // reason for the rest goes to the error log (and so to standard error).
    const CommandResult metadata = run(probe(), {"--metadata", words});
    EXPECT_EQ(metadata.exitCode, 0);
    EXPECT_TRUE(metadata.out.trimmed().startsWith("{")) << metadata.out.toStdString();
    EXPECT_TRUE(metadata.err.contains("Input does not appear to be an Ogg bitstream.")) << metadata.err.toStdString();
}

} // namespace
