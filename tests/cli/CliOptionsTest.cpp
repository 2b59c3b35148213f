// brisola-cli's options in LAME's terms: the MP3 frames they give are LAME's
// own for the same parameters, their values are checked, and a run's choices
// are stored only when asked.
#include "CliFixture.h"
#include "TestSupport.h"

#include "cli/ConsoleInterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// An MPEG audio frame header (MPEG-1, 2 and 2.5, layer III).
struct FrameHeader {
    int bitrate = 0; // kbps
    int sampleRate = 0;
    // The whole frame in bytes, its four header bytes included; 0 when no usable header was found.
    qsizetype length = 0;
};

// Decodes the four header bytes at an offset. A position too near the end, bytes that are no layer
// III header, or a bitrate or rate index without a value give a header of zeros, so callers can
// test length or bitrate.
FrameHeader frameHeaderAt(const QByteArray& bytes, qsizetype at)
{
    FrameHeader header;
    // The mask keeps the last three sync bits and the two layer bits and lets version and checksum
    // bit vary: 0xFB & 0xE6 is 0xE2, an MPEG-1 layer III header.
    if (at + 4 > bytes.size() || uchar(bytes[at]) != 0xFF || (uchar(bytes[at + 1]) & 0xE6) != 0xE2)
        return header;
    const int version = (uchar(bytes[at + 1]) >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    // The bitrate index is four bits wide. Its first and last values stand for no fixed bitrate;
    // both are 0 in the tables and so are rejected below.
    static const int mpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int mpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int rates[] = {44100, 48000, 32000, 0};
    const int index = (uchar(bytes[at + 2]) >> 4) & 15;
    header.bitrate = version == 3 ? mpeg1[index] : mpeg2[index];
    // The table holds the MPEG-1 rates. MPEG-2 has half of them and MPEG-2.5 a quarter: index 0 is
    // 44100, 22050 or 11025 Hz.
    header.sampleRate = rates[(uchar(bytes[at + 2]) >> 2) & 3] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    if (!header.bitrate || !header.sampleRate)
        return {};
    const int padding = (uchar(bytes[at + 2]) >> 1) & 1;
    // A frame holds 1152 samples in MPEG-1 and 576 in the lower versions, which makes 144 or 72
    // bytes per bit of rate and sample. 192 kbps at 44100 Hz gives 27648000 / 44100 = 626 bytes
    // after the integer division, or 627 with padding.
    header.length = (version == 3 ? 144000 : 72000) * header.bitrate / header.sampleRate + padding;
    return header;
}

// The frames after the LAME/Xing header frame, whose encoder-specific
// fields differ between programs.
QByteArray framesAfterHeader(const QString& path)
{
    // Offset 0 is parsed as a frame header next, so the stream has to begin exactly at a frame.
    const QByteArray stream = mp3Audio(readFile(path));
    const FrameHeader first = frameHeaderAt(stream, 0);
    // A length of 0 marks the test as failed but does not stop it; the whole stream is then
    // returned.
    EXPECT_GT(first.length, 0) << path.toStdString();
    return stream.mid(first.length);
}

// The bitrate of the first audio frame after the header frame.
int firstAudioBitrate(const QString& path)
{
    const QByteArray stream = mp3Audio(readFile(path));
    // The inner call is used only for the length of the header frame, which is the offset of the
    // next one. The result is 0 when no frame can be read there.
    return frameHeaderAt(stream, frameHeaderAt(stream, 0).length).bitrate;
}

class CliOptions : public CliFixture {
protected:
    // Hides the fixture's tone. Here the left channel gets 440 Hz and the right one 660 Hz, so the
    // channels differ and the stereo modes have something to work on; two equal channels would say
    // little about -m. The longer default also gives more frames to compare.
    QString tone(const QString& relative, double seconds = 1.5)
    {
        const QString path = m_in + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        makeFixture("sox",
                    {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds), "sine", "440",
                     "sine", "660"});
        return path;
    }
};

struct LameCase {
    // Becomes the last part of the test's name, so it may hold letters and digits only and must be
    // unique in the table.
    const char* name;
    QStringList ours; // brisola-cli options
    QStringList lame; // lame's options for the same MP3 frames
};

// Joins the fixture, with its folders and process helpers, to the parameter interface that TEST_P
// needs for GetParam.
class EncodingOptions : public CliOptions, public ::testing::WithParamInterface<LameCase> { };

// Encodes one WAV file twice, with brisola-cli and with the lame program, cuts the header frame
// off both results and compares the rest. It depends on both using the same encoder library
// behaviour, so a difference means that an option reached the encoder with another value.
TEST_P(EncodingOptions, GiveLamesFramesByteForByte)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    const LameCase& c = GetParam();
    const QString source = tone("Song.wav");
    const auto result = cli(QStringList{"--output", m_out} + c.ours + QStringList{source});
    // Stops here on failure, since without an output file the comparison below would only add
    // confusing messages.
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QString reference = m_root + "/reference.mp3";
    ASSERT_EQ(makeFixture("lame", QStringList{"--quiet", "--noreplaygain"} + c.lame + QStringList{source, reference})
                  .exitCode,
              0);
    const QByteArray ours = framesAfterHeader(m_out + "/Song.mp3");
    // Two empty streams would be equal, so the comparison alone could pass without a single audio
    // frame.
    EXPECT_FALSE(ours.isEmpty());
    // Compares inside EXPECT_TRUE so that a mismatch prints the two sizes and not thousands of
    // binary bytes.
    EXPECT_TRUE(ours == framesAfterHeader(reference))
        << "ours " << ours.size() << " bytes, lame's " << framesAfterHeader(reference).size();
}

// Where our options leave out -q or -m, lame's list spells out the defaults -q 2 and -m f. A bare
// -b means constant bitrate, hence --cbr on lame's side; together with --abr the same number is
// the average, so -b 160 --abr becomes --abr 160. The setKeys row shows that the quality key has a
// scale of its own: quality=3 matches lame's -q 7, whereas the option -q 5 matches -q 5.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodingOptions,
    ::testing::Values(
        // The registered defaults: 192 kbps CBR, quality 2, mid/side forced.
        LameCase{"defaults", {}, {"-b", "192", "--cbr", "-q", "2", "-m", "f"}},
        LameCase{"vbr2", {"-V", "2"}, {"-V", "2", "-q", "2", "-m", "f"}},
        LameCase{"vbr0AttachedBest", {"-V0", "-q0", "-m", "j"}, {"-V", "0", "-q", "0", "-m", "j"}},
        LameCase{"cbr320", {"-b", "320"}, {"-b", "320", "--cbr", "-q", "2", "-m", "f"}},
        LameCase{"cbrExplicit", {"--cbr", "--bitrate", "128", "-q", "5"}, {"-b", "128", "--cbr", "-q", "5", "-m", "f"}},
        LameCase{"abr", {"-b", "160", "--abr"}, {"--abr", "160", "-q", "2", "-m", "f"}},
        LameCase{"mono", {"-b", "96", "-m", "m"}, {"-b", "96", "--cbr", "-q", "2", "-m", "m"}},
        LameCase{"resampledStereo",
                 {"-b", "64", "--resample", "22.05", "-m", "s"},
                 {"-b", "64", "--cbr", "--resample", "22.05", "-q", "2", "-m", "s"}},
        LameCase{
            "setKeys", {"--set", "bitrate=256", "--set", "quality=3"}, {"-b", "256", "--cbr", "-q", "7", "-m", "f"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One command line that must be refused, given without its source path, which the test adds.
struct UsageCase {
    QStringList args;
    const char* says; // a part of the message: the allowed values
};

// Runs the rows one after another in the same user folders. No x.wav is ever made, so the refusal
// has to come from the options, with exit code 2, a telling message and the usage text. Some rows
// hold values that are fine alone and fail in company: -V 2 with -b 192, or --cbr with --abr.
// Others lack a partner, such as -0 without --dry-run.
TEST_F(CliOptions, WrongValuesAreUsageErrorsNamingTheAllowedOnes)
{
    const QList<UsageCase> table{
        {{"-b", "1000"}, "8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320"},
        {{"-b", "many"}, "LAME's bitrates"},
        {{"--set", "bitrate=1000"}, "one of 8, 16,"},
        {{"--set", "method=7"}, "one of 0, 1, 2"},
        {{"--set", "mode=4"}, "one of 0, 1, 2, 3"},
        {{"--set", "sampleRate=44000"}, "44100"},
        {{"--set", "numProcesses=0"}, "at least 1"},
        {{"--set", "vbrQuality=x"}, "0 to 10"},
        {{"--set", "noSuchKey=1"}, "the keys are:"},
        {{"-V", "10"}, "0 to 9"},
        {{"-q", "-1"}, "0 to 9"},
        {{"-m", "x"}, "f (joint stereo with mid/side forced)"},
        {{"--resample", "45"}, "44.1"},
        {{"--id3v2", "2.2"}, "2.3 or 2.4"},
        {{"-j", "0"}, "1 to 1024"},
        {{"-V", "2", "-b", "192"}, "excludes -b"},
        {{"--cbr", "--abr"}, "exclude each other"},
        {{"-0"}, "--dry-run"},
        {{"--artwork-file", "a;b"}, "once per pattern"},
        {{"--naming", ""}, "naming scheme"},
    };
    for (const UsageCase& c : table) {
        // Names the row in failure messages, as the checks look the same for every pass of the
        // loop.
        const QString line = c.args.join(' ');
        const auto result = cli(c.args + QStringList{"x.wav"});
        EXPECT_EQ(result.exitCode, 2) << line.toStdString();
        EXPECT_TRUE(result.err.contains(c.says)) << line.toStdString() << ": " << result.err.toStdString();
        EXPECT_TRUE(result.err.contains("Usage:")) << line.toStdString();
    }
    // Checked once after the loop: the runs share one configuration folder, so a settings file
    // written by any of the refused ones would still be there.
    EXPECT_FALSE(QFileInfo::exists(m_root + "/config/Brisola/Brisola.conf"));
}

// Options and --set hold for their run; --save stores them; a run without
// options uses what is stored.
TEST_F(CliOptions, ARunsChoicesAreStoredOnlyWithSave)
{
    // The runs below build on each other: file names and bitrates depend on what earlier runs
    // wrote and stored, so their order matters.
    const QString source = tone("Song.wav", 0.5);
    const QString first = m_root + "/first", saved = m_root + "/saved";
    // The default output folder, found through HOME. A run without --output that writes here shows
    // that no other folder has been stored.
    const QString stored = m_root + "/home/Music/Brisola";

    ASSERT_EQ(cli({"-b", "320", "--output", first, source}).exitCode, 0);
    EXPECT_EQ(firstAudioBitrate(first + "/Song.mp3"), 320);
    ASSERT_EQ(cli({source}).exitCode, 0);
    EXPECT_EQ(filesBelow(stored), QStringList{"Song.mp3"});
    // Back at the default of 192: neither the 320 nor the output folder of the run before was
    // kept.
    EXPECT_EQ(firstAudioBitrate(stored + "/Song.mp3"), 192);

    // No source is given, so this run only stores. It mixes plain options with --set to show that
    // --save takes both kinds.
    const auto save = cli({"--save", "-b", "256", "--output", saved, "--set", "useCustomNamingScheme=1", "--set",
                           "customNamingScheme=Saved {trackTitle}"});
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    EXPECT_TRUE(save.err.contains("settings saved")) << save.err.toStdString();
    ASSERT_EQ(cli({source}).exitCode, 0);
    // A single file also proves that the saving run converted nothing itself. The WAV has no title
    // tag, so {trackTitle} yields the file's base name, Song.
    EXPECT_EQ(filesBelow(saved), QStringList{"Saved Song.mp3"});
    EXPECT_EQ(firstAudioBitrate(saved + "/Saved Song.mp3"), 256);
    // A run's option still wins over what is stored, and is not stored.
    ASSERT_EQ(cli({"-b", "128", source}).exitCode, 0);
    // The stored folder and naming scheme still apply, and since Saved Song.mp3 exists the output
    // takes the next number. The numbers thus tell the runs apart.
    EXPECT_EQ(firstAudioBitrate(saved + "/Saved Song 2.mp3"), 128);
    ASSERT_EQ(cli({source}).exitCode, 0);
    // 256 again, so the 128 of the run before was not stored.
    EXPECT_EQ(firstAudioBitrate(saved + "/Saved Song 3.mp3"), 256);
}

TEST_F(CliOptions, OutputFolderIsCreatedWhenMissing)
{
    const QString source = tone("Song.wav", 0.5);
    // Several levels are missing, not just the last one.
    const QString deep = m_root + "/new/deeper/out";
    const auto made = cli({"--output", deep, source});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(filesBelow(deep), QStringList{"Song.mp3"});
    // Nothing is made for a dry run.
    EXPECT_EQ(cli({"--dry-run", "--output", m_root + "/dry", source}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(m_root + "/dry"));
    // A file in the way is an error that changes nothing.
    writeFile(m_root + "/file", "x");
    const auto blocked = cli({"--output", m_root + "/file", source});
    // Code 2 stands for a run refused as a whole; a run in which single files fail ends with 1.
    EXPECT_EQ(blocked.exitCode, 2);
    EXPECT_TRUE(blocked.err.contains("cannot create the output folder")) << blocked.err.toStdString();
    EXPECT_EQ(readFile(m_root + "/file"), "x");
    // A stored folder that is gone: the message speaks of the options.
    const auto gone = cli({"--set", "destinationDirectory=" + m_root + "/gone", source});
    // --output made its folder above, but a folder that comes from the destinationDirectory key is
    // not made when missing, and the run is refused.
    EXPECT_EQ(gone.exitCode, 2);
    // The match spans the line break and the indent, so it fixes the layout of title and text as
    // well as the words.
    EXPECT_TRUE(gone.err.contains("Output Folder Not Found\n  The output folder")) << gone.err.toStdString();
    EXPECT_TRUE(gone.err.contains("--output DIR")) << gone.err.toStdString();
    EXPECT_FALSE(gone.err.contains("preferences")) << gone.err.toStdString();
}

// The file name with a space shows that a path is kept whole and that the separator alone divides
// the list. The file in the subfolder comes after the one beside it.
TEST_F(CliOptions, DryRunListsThePathsNulSeparated)
{
    tone("A.wav", 0.2);
    tone("sub/B c.wav", 0.2);
    const auto lines = cli({"--dry-run", m_in});
    EXPECT_EQ(lines.exitCode, 0);
    EXPECT_EQ(lines.out, (m_in + "/A.wav\n" + m_in + "/sub/B c.wav\n").toUtf8());
    const auto nul = cli({"--dry-run", "-0", m_in});
    // A QChar is used because a "\0" inside a string literal would end the text there. The last
    // path is followed by a separator too, so a reader can treat every entry alike.
    EXPECT_EQ(nul.out, (m_in + "/A.wav" + QChar(0) + m_in + "/sub/B c.wav" + QChar(0)).toUtf8());
    EXPECT_TRUE(filesBelow(m_out).isEmpty());
}

// A file counts with its folder and a given folder with its parent; the deepest folder common to
// these is the base, and outputs keep their path below it. A/x/1.wav and A/y/2.wav share A, which
// gives x/1.mp3 and y/2.mp3.
TEST_F(CliOptions, KeepStructureKeepsTheFoldersBelowTheCommonParent)
{
    tone("A/x/1.wav", 0.2);
    tone("A/y/2.wav", 0.2);
    tone("A/y/deeper/3.wav", 0.2);
    tone("B/4.wav", 0.2);
    struct Case {
        const char* name;
        QStringList paths; // below m_in
        // In the order of filesBelow, which sorts, and not in the order of the paths given.
        QStringList outputs; // below the output folder
        // The expected exit code; rows that leave it out expect success.
        int status = 0;
    };
    // In the row with the absent file, ../gone would pull the base up to the test root and give
    // in/A/x/1.mp3 if it counted. The outputs stay x/1.mp3 and y/2.mp3, so a path that does not
    // exist has no say in the base. For A/x and B the parents are A and the input folder, so the
    // base is the input folder and the A stays in the output path.
    const Case cases[] = {
        {"files named one by one", {"A/x/1.wav", "A/y/2.wav"}, {"x/1.mp3", "y/2.mp3"}},
        // That file fails; the others keep their folders.
        {"with a file that is not there", {"A/x/1.wav", "A/y/2.wav", "../gone/5.wav"}, {"x/1.mp3", "y/2.mp3"}, 1},
        {"files at several depths", {"A/y/deeper/3.wav", "A/x/1.wav"}, {"x/1.mp3", "y/deeper/3.mp3"}},
        {"one file", {"A/y/2.wav"}, {"2.mp3"}},
        {"a folder keeps its own name", {"A/y"}, {"y/2.mp3", "y/deeper/3.mp3"}},
        {"a folder and a file", {"A/y", "A/x/1.wav"}, {"x/1.mp3", "y/2.mp3", "y/deeper/3.mp3"}},
        {"folders of different parents", {"A/x", "B"}, {"A/x/1.mp3", "B/4.mp3"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder per case, or files of earlier cases would show up in the list and push later
        // outputs to numbered names.
        const QString out = m_out + "/" + QString::number(n++);
        QStringList args{"--keep-structure", "--output", out};
        for (const QString& path : c.paths)
            args << m_in + "/" + path;
        const auto result = cli(args);
        EXPECT_EQ(result.exitCode, c.status) << c.name << ": " << result.err.toStdString();
        EXPECT_EQ(filesBelow(out), c.outputs) << c.name << ": " << filesBelow(out).join(", ").toStdString();
    }
}

TEST_F(CliOptions, SummaryCountsTheFiles)
{
    tone("Good.wav", 0.3);
    // Text bytes under a .wav name: the folder walk picks the file up, but there is no audio to
    // decode.
    writeFile(m_in + "/Broken.wav", QByteArray(6000, 'x'));
    const auto result = cli({"--output", m_out, m_in});
    // One good file does not hide a failed one: the exit code is 1 even though the other was
    // converted.
    EXPECT_EQ(result.exitCode, 1);
    // Decoded first because the arrow checked below is not ASCII.
    const QString err = QString::fromUtf8(result.err);
    EXPECT_TRUE(err.contains("Converted 1 of 2 files (1 failed, 0 skipped) in ")) << err.toStdString();
    EXPECT_TRUE(err.contains(" s → " + m_out + "\n")) << err.toStdString();

    // Existing outputs skipped on request count as skipped; --quiet prints
    // no summary and no file lines, only the written files on stdout.
    QFile::remove(m_in + "/Broken.wav");
    // Good.mp3 is still there from the first run, so the one remaining source is skipped.
    const auto skipped = cli({"--output", m_out, "--overwrite", "skip", m_in});
    EXPECT_TRUE(skipped.err.contains("Converted 0 of 1 files (0 failed, 1 skipped)")) << skipped.err.toStdString();
    const auto quiet = cli({"--quiet", "--output", m_out, "--overwrite", "rename", m_in});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
    // The exact comparison leaves no room for other output. The name is Good 2.mp3 because rename
    // keeps the existing Good.mp3.
    EXPECT_EQ(quiet.out, (m_out + "/Good 2.mp3\n").toUtf8());
}

// Plain tests of static functions: no process, no tools and no fixture are needed.
TEST(ConsoleLines, OverallAndSummary)
{
    // Done, total, failed and seconds left. 8.4 seconds show as 0:08, a negative time drops the
    // last part, and 3725 = 3600 + 2 * 60 + 5 shows as 1:02:05, with the hour only when there is
    // one.
    EXPECT_EQ(ConsoleInterface::overallLine(12, 39, 2, 8.4), "12 of 39 · 2 failed · 0:08 left");
    EXPECT_EQ(ConsoleInterface::overallLine(0, 3, 0, -1), "0 of 3 · 0 failed");
    EXPECT_EQ(ConsoleInterface::overallLine(1, 3, 0, 3725), "1 of 3 · 0 failed · 1:02:05 left");
    // After the tag-update flag come the files done, the total, failed, skipped, the seconds and
    // the folder. Seconds are shown with one decimal, 12.44 as 12.4, and an empty folder drops the
    // arrow with its path.
    EXPECT_EQ(ConsoleInterface::summaryLine(false, 37, 39, 2, 0, 12.44, "/music"),
              "Converted 37 of 39 files (2 failed, 0 skipped) in 12.4 s → /music");
    EXPECT_EQ(ConsoleInterface::summaryLine(true, 3, 3, 0, 0, 0.5, QString()),
              "Updated the tags of 3 of 3 files (0 failed, 0 skipped) in 0.5 s");
    // A run that Ctrl-C cancelled says so first.
    EXPECT_EQ(ConsoleInterface::summaryLine(false, 2, 6, 0, 0, 3.04, "/music", true),
              "Interrupted: converted 2 of 6 files (0 failed, 0 skipped) in 3.0 s → /music");
    EXPECT_EQ(ConsoleInterface::summaryLine(true, 1, 3, 0, 0, 0.5, QString(), true),
              "Interrupted: updated the tags of 1 of 3 files (0 failed, 0 skipped) in 0.5 s");
}

// The reason of a failed file's one line, from its error-log lines.
TEST(ConsoleLines, FailureReasonIsTheMostSpecificLine)
{
    const QString source = QStringLiteral("/in/a.wav");
    struct Case {
        const char* what;
        QStringList lines;
        QString reason;
    };
    // The rows fix the order of precedence. Lines before a decoder's fall-back no longer count; a
    // system error such as a full disk beats a damage report, even one logged earlier; a damage
    // report beats the operation's own line; that line is used when nothing better is there. In
    // the fall-back row the right answer is neither the first nor the last line, so picking by
    // position would fail. Without lines the reason is empty.
    const QList<Case> cases{
        {"no lines", {}, QString()},
        {"what came before a decoder's fall-back is superseded",
         {"ExtAudioFileOpenURL Failed With Error: typ?",
          "Failed To Create Core Audio Decoder.  Attempting To Fall Back To FFMPEG Decoder",
          "FFMPEG Could Not Open Input For File: /in/a.wav ERROR: -1094995529",
          "/in/a.wav: Invalid data found when processing input",
          "MP3 Encode Operation Aborting. Could Not Initialize Any Decoder For File: /in/a.wav."},
         "/in/a.wav: Invalid data found when processing input"},
        {"a system error before all",
         {"/in/a.wav is damaged: lost sync from 0:01.0; the output holds 1.0 s of 5.0 s",
          "Could Not Move Encoded File To Folder out.  Error:No space left on device"},
         "Could Not Move Encoded File To Folder out.  Error:No space left on device"},
        {"the damage line before the operation's own",
         {"/in/a.wav is damaged: CRC error from 0:02.5; the output holds 4.9 s of 5.0 s",
          "MP3 Encode Operation Failed To Encode File: a.wav.  Error:something"},
         "/in/a.wav is damaged: CRC error from 0:02.5; the output holds 4.9 s of 5.0 s"},
        {"else the operation's last word",
         {"Failed To Initialize LAME Encoder",
          "MP3 Encode Operation Failed To Encode File: a.wav.  Error:Sample "
          "Size Of 20 bit Not Supported!"},
         "MP3 Encode Operation Failed To Encode File: a.wav.  Error:Sample Size Of 20 bit Not Supported!"},
    };
    for (const Case& c : cases) {
        // Adds the case's description to a failure, since the comparison itself does not say which
        // row it was.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConsoleInterface::failureReason(c.lines, source), c.reason);
    }
}

// Names that can be copied to any disk; the artwork patterns of the defaults.
TEST_F(CliOptions, NamesAndArtworkFromTheSourceFolder)
{
    if (!haveTool("flac"))
        GTEST_SKIP() << "needs flac";
    // Only an intermediate step: sox makes the sound, flac adds the tags, and the WAV is removed
    // afterwards.
    const QString wav = tone("t.wav", 0.3);
    const QString flac = m_in + "/Album/Song.flac";
    QDir().mkpath(m_in + "/Album");
    // Both tags hold a slash on purpose. Taken over as it is, it would split a name into folders.
    ASSERT_EQ(
        makeFixture("flac", {"-s", "-f", wav, "-o", flac, "-T", "ARTIST=AC/DC", "-T", "TITLE=Back/In Black"}).exitCode,
        0);
    QFile::remove(wav);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Required to succeed, since a JPEG that was not written would look like a pattern that does
    // not match.
    ASSERT_TRUE(image.save(m_in + "/Album/folder.jpg"));

    const auto result = cli({"--output", m_out, "--naming", "{trackArtist}/{trackTitle}", flac});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The slash of the scheme makes a folder while those inside the tags become dashes: AC/DC and
    // Back/In Black give AC-DC/Back-In Black.mp3.
    EXPECT_EQ(filesBelow(m_out), QStringList{"AC-DC/Back-In Black.mp3"});
    // Prints a line per stream with its codec and whether it is an attached picture, so a JPEG
    // cover reads mjpeg,1.
    const auto picture = run("ffprobe",
                             {"-v", "error", "-show_entries", "stream=codec_name:stream_disposition=attached_pic",
                              "-of", "csv=p=0", m_out + "/AC-DC/Back-In Black.mp3"});
    EXPECT_TRUE(picture.out.contains("mjpeg,1")) << picture.out.toStdString();

    // --artwork-file replaces the patterns for the run.
    QImage(4, 4, QImage::Format_RGB32).save(m_in + "/Album/scan.png");
    // The first pattern matches nothing, so the second one has to be tried too. folder.jpg is
    // still in the folder.
    const auto chosen = cli({"--output", m_out + "/2", "--artwork-file", "none.*", "--artwork-file", "scan.*", flac});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err.toStdString();
    const auto second = run("ffprobe",
                            {"-v", "error", "-show_entries", "stream=codec_name:stream_disposition=attached_pic", "-of",
                             "csv=p=0", m_out + "/2/Song.mp3"});
    // PNG, and so scan.png, not the JPEG that the default patterns found before. The output's
    // plain name Song.mp3 shows as well that --naming held for its own run only.
    EXPECT_TRUE(second.out.contains("png,1")) << second.out.toStdString();
}

} // namespace
