// What FFmpeg, libcue and the other libraries say on their own stays off
// brisola-cli's standard error stream unless -v asks for it.
#include "CliFixture.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// Runs brisola-cli on input that makes its libraries complain and checks standard error with and
// without -v. One test converts an MP3 whose title tag is built by hand to be faulty, and the
// other reads a malformed cue sheet in a dry run. Both look for the library's words, so a quiet
// run passes only when those are missing, and a verbose run only when they come through as debug
// output.
class QuietLibraries : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before the next check.
        if (!IsSkipped() && !haveTool("lame"))
            GTEST_SKIP() << "needs lame";
    }

    // An MP3 whose ID3v2 title claims UTF-16 without a byte-order mark:
    // FFmpeg's demuxer says "Incorrect BOM value" when it opens it.
    QString mp3WithBadBOM()
    {
        const QString wav = m_root + "/tone.wav", mp3 = m_root + "/tone.mp3";
        makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "0.5", "sine", "440"});
        EXPECT_EQ(makeFixture("lame", {"--silent", wav, mp3}).exitCode, 0);
        // Encoding byte 1 announces UTF-16 with a byte-order mark, but "Ax" stands in its place.
        // The literal is split because \x01 would otherwise take the hex digit A with it, and the
        // length 7 keeps the two closing zeros.
        const QByteArray text("\x01"
                              "AxBx\0\0",
                              7);
        // The size goes into the last of four bytes, which works only while it stays below 128:
        // here 7 for the text, then 17 for the whole frame.
        QByteArray frame = "TIT2" + QByteArray(3, '\0') + char(text.size()) + QByteArray(2, '\0') + text;
        const QByteArray tag = "ID3\x03" + QByteArray(5, '\0') + char(frame.size()) + frame;
        const QString path = m_in + "/Odd Title.mp3";
        writeFile(path, tag + readFile(mp3));
        return path;
    }
};

TEST_F(QuietLibraries, FFmpegSpeaksOnlyWithVerbose)
{
    const QString source = mp3WithBadBOM();
    struct Case {
        QStringList options;
        bool shown;
    };
    for (const Case& c : {Case{{}, false}, Case{{"--quiet"}, false}, Case{{"-v"}, true}}) {
        // The three runs write the same output file, hence the replace option.
        const auto result = cli(c.options + QStringList{"--overwrite", "replace", "--output", m_out, source});
        const QString err = QString::fromUtf8(result.err);
        ASSERT_EQ(result.exitCode, 0) << err.toStdString();
        EXPECT_EQ(result.out, (m_out + "/Odd Title.mp3\n").toUtf8());
        EXPECT_EQ(err.contains("debug: Incorrect BOM value\n"), c.shown) << err.toStdString();
        if (!c.shown) {
            EXPECT_FALSE(err.contains("BOM")) << err.toStdString();
            EXPECT_FALSE(err.contains("[mp3")) << err.toStdString();
            EXPECT_FALSE(err.contains("debug:")) << err.toStdString();
        }
    }
}

TEST_F(QuietLibraries, CueSheetParserSpeaksOnlyWithVerbose)
{
    makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", m_in + "/image.wav", "synth", "1", "sine", "440"});
    writeFile(m_in + "/image.cue",
              "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
              "  GARBAGE ???\n TRACK 02\n");
    const auto quiet = cli({"--dry-run", m_in + "/image.cue"});
    const QString err = QString::fromUtf8(quiet.err);
    EXPECT_FALSE(err.contains("syntax error")) << err.toStdString();
    EXPECT_FALSE(err.contains("bad character")) << err.toStdString();
    // The failure itself is the program's own line.
    EXPECT_TRUE(err.contains("error: Could Not Read The Cue Sheet: " + m_in + "/image.cue.")) << err.toStdString();

    const auto verbose = cli({"-v", "--dry-run", m_in + "/image.cue"});
    EXPECT_TRUE(verbose.err.contains("debug: ")) << verbose.err.toStdString();
    EXPECT_TRUE(verbose.err.contains("syntax error")) << verbose.err.toStdString();
}

} // namespace
