#include "DecodingFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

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

// A path that names a pipe or a device is written to, never replaced: the
// reader gets a streamed WAV (sizes unknown) with the same PCM.
TEST(ProbeTool, WritesIntoAPipeWithoutReplacingIt)
{
    const QString source = makeWithSox("probe-pipe.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    const QString pipe = fixturePath("probe-pipe.fifo");
    QFile::remove(pipe);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    // Held open for writing as well, so that the reader sees the end even
    // where the probe never opens the pipe.
    const int held = ::open(QFile::encodeName(pipe).constData(), O_RDWR);
    ASSERT_GE(held, 0);
    QByteArray read;
    std::thread reader([&] {
        QFile in(pipe);
        if (in.open(QIODevice::ReadOnly))
            read = in.readAll();
    });
    const CommandResult result = run(probe(), {"--pcm", pipe, source});
    ::close(held);
    reader.join();
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    struct stat st { };
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_GT(read.size(), 44);
    EXPECT_EQ(read.mid(4, 4), QByteArray("\xff\xff\xff\xff", 4));
    const QByteArray whole = readFile(source);
    // sox's file and ours both have a 44-byte header before the samples.
    EXPECT_TRUE(read.mid(44) == whole.mid(whole.indexOf("data") + 8));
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
