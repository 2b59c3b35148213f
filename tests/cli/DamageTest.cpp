// Damaged sources as a music collection holds them, converted by brisola-cli:
// a copy cut off, a copy with a run of zeroed bytes, and the intact file, of
// every family with its own decoder. The output of what could be decoded is
// kept, the job fails with one error line that names the file, what was
// wrong and where, the run exits 1, and the source stays where it is even
// when originals are deleted. The intact copies convert without a word.
#include "CliFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

class Damage : public CliFixture {
protected:
    // The length of an MP3 as ffmpeg decodes it, in seconds; -1 when it cannot.
    static double decodedSeconds(const QString& path)
    {
        const auto decode = run("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "8000", "-"});
        return decode.exitCode == 0 ? double(decode.out.size()) / 2 / 8000 : -1;
    }
};

struct Family {
    const char* name;
    const char* extension;
    const char* tool;
    QStringList encode; // <in> and <out> stand for the paths
    int zeroedBytes;
};

const Family kFamilies[] = {
    {"flac", "flac", "flac", {"-s", "-f", "<in>", "-o", "<out>"}, 20000},
    {"wavpack", "wv", "wavpack", {"-q", "-y", "<in>", "-o", "<out>"}, 20000},
    {"musepack", "mpc", "mpcenc", {"--silent", "--overwrite", "<in>", "<out>"}, 5000},
    {"opus", "opus", "opusenc", {"--quiet", "<in>", "<out>"}, 5000},
    {"vorbis", "ogg", "oggenc", {"-Q", "<in>", "-o", "<out>"}, 5000},
    {"speex", "spx", "speexenc", {"--quiet", "<in>", "<out>"}, 2000},
    {"alac", "m4a", "ffmpeg", {"-v", "error", "-i", "<in>", "-c:a", "alac", "-movflags", "+faststart", "<out>"}, 20000},
};

// Each family is a test of its own, so that they run side by side.
class DamagedFamily : public Damage, public ::testing::WithParamInterface<Family> { };

TEST_P(DamagedFamily, CutAndZeroedSourcesFailWithTheDamageLineAndKeepTheirOutput)
{
    const Family& f = GetParam();
    if (!haveTool(f.tool))
        GTEST_SKIP() << "needs " << f.tool;
    // Long enough that the zeroed bytes lie well inside the audio of every
    // family and that what is kept before them is seconds long.
    constexpr double kSeconds = 8.0;
    const QString seconds = QString::number(kSeconds);
    const bool speechCodec = QByteArray(f.tool) == "speexenc";
    const QString wav = m_root + (speechCodec ? "/speech.wav" : "/tone.wav");
    ASSERT_EQ(makeFixture("sox",
                          {"-n", "-r", speechCodec ? "16000" : "44100", "-c", speechCodec ? "1" : "2", "-b", "16", wav,
                           "synth", seconds, "sine", "440", "gain", "-3"})
                  .exitCode,
              0);

    const QString intact = m_in + "/" + f.name + "-intact." + f.extension;
    QStringList args = f.encode;
    args.replaceInStrings("<in>", wav);
    args.replaceInStrings("<out>", intact);
    ASSERT_EQ(makeFixture(f.tool, args).exitCode, 0) << f.name;
    const QByteArray bytes = readFile(intact);
    ASSERT_GT(bytes.size(), 3 * f.zeroedBytes);
    writeFile(m_in + "/" + f.name + "-cut." + f.extension, bytes.left(bytes.size() * 6 / 10));
    QByteArray zeroed = bytes;
    zeroed.replace(bytes.size() / 3, f.zeroedBytes, QByteArray(f.zeroedBytes, '\0'));
    writeFile(m_in + "/" + f.name + "-zeroed." + f.extension, zeroed);
    QMap<QString, QByteArray> sums;
    for (const char* kind : {"-cut.", "-zeroed."}) {
        const QString path = m_in + "/" + f.name + kind + f.extension;
        sums[path] = md5OfFile(path);
    }

    const auto result = cli({"--output", m_out, "--set", "deleteOriginal=1", m_in});
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("Converted 1 of 3 files (2 failed, 0 skipped)")) << result.err.toStdString();

    // A damaged file's one line gives the damage line as its reason:
    // "failed: <path>: <path> is damaged: <what> from <m:ss.t>; the output holds <s> s of <s> s"
    const QRegularExpression damageLine(
        QStringLiteral("^failed: [^:]+: (.+) is damaged: (.+ from \\d+:\\d\\d\\.\\d|the stream ends at .+)(; .+)?; "
                       "the output holds (\\d+\\.\\d) s( of (\\d+\\.\\d) s)?$"));
    // The intact file: done, no damage line, the whole length, and in the trash.
    EXPECT_TRUE(linesContaining(result.err, intact).contains("done: " + intact)) << result.err.toStdString();
    EXPECT_NEAR(decodedSeconds(m_out + "/" + f.name + "-intact.mp3"), kSeconds, 0.1);
    EXPECT_FALSE(QFileInfo::exists(intact));

    for (const char* kind : {"-cut", "-zeroed"}) {
        SCOPED_TRACE(kind);
        const QString source = m_in + "/" + f.name + kind + "." + f.extension;
        const QStringList damage = linesContaining(result.err, source + " is damaged: ");
        ASSERT_EQ(damage.size(), 1) << result.err.toStdString();
        const QRegularExpressionMatch match = damageLine.match(damage.first());
        EXPECT_TRUE(match.hasMatch()) << damage.first().toStdString();
        EXPECT_TRUE(damage.first().startsWith("failed: " + source + ": " + source + " is damaged: "))
            << damage.first().toStdString();
        EXPECT_EQ(linesContaining(result.err, source).size(), 1) << result.err.toStdString();
        // The source is left as it was, where it was.
        EXPECT_EQ(md5OfFile(source), sums[source]);
        // The output holds what could be decoded, as the line says.
        const double kept = decodedSeconds(m_out + "/" + f.name + kind + ".mp3");
        EXPECT_GT(kept, 1.0);
        EXPECT_NEAR(kept, match.captured(4).toDouble(), 0.15);
        if (QByteArray(kind) == "-cut") {
            EXPECT_LT(kept, 0.7 * kSeconds);
        }
    }
    EXPECT_EQ(filesBelow(m_tmp), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedFamily, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// A source that yields no audio at all (a FLAC file cut before its first
// frame, a Vorbis file cut after its headers) is a failure of its own, with
// no output left behind.
TEST_F(Damage, ASourceWithNoDecodableAudioFailsAndLeavesNoOutput)
{
    if (!haveTool("flac") || !haveTool("oggenc"))
        GTEST_SKIP() << "needs flac and oggenc";
    const QString wav = m_root + "/tone.wav";
    ASSERT_EQ(
        makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "5", "sine", "440"}).exitCode, 0);
    ASSERT_EQ(makeFixture("flac", {"-s", "-f", wav, "-o", m_root + "/tone.flac"}).exitCode, 0);
    ASSERT_EQ(makeFixture("oggenc", {"-Q", wav, "-o", m_root + "/tone.ogg"}).exitCode, 0);
    // The FLAC headers (8304 bytes with the padding flac leaves) and a part of
    // the first frame; the Vorbis headers and part of one page.
    writeFile(m_in + "/header.flac", readFile(m_root + "/tone.flac").left(8400));
    writeFile(m_in + "/header.ogg", readFile(m_root + "/tone.ogg").left(4500));

    const auto result = cli({"--output", m_out, m_in});
    EXPECT_EQ(result.exitCode, 1);
    for (const QString name : {"header.flac", "header.ogg"}) {
        SCOPED_TRACE(name.toStdString());
        const QStringList found =
            linesContaining(result.err, m_in + "/" + name + " holds no audio that could be decoded");
        EXPECT_EQ(found.size(), 1) << result.err.toStdString();
    }
    EXPECT_EQ(filesBelow(m_out), QStringList());
    EXPECT_EQ(filesBelow(m_tmp), QStringList());
}

} // namespace
