// brisola-cli end to end, on short generated sources, each test with user
// folders of its own (settings, trash, temporary files).
#include "CliFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

using namespace brisola::test;

namespace {

// Adds what these tests need beyond the fixture: a reader for APE tags and a fully tagged source
// file.
class Cli : public CliFixture {
protected:
    // The items of the APE tag at the end of a file (before an ID3v1 tag),
    // keys in lower case. FFmpeg does not read APE tags in MP3 files.
    static QMap<QString, QString> apeItems(QByteArray bytes)
    {
        // An ID3v1 tag is the last 128 bytes of a file and starts with TAG. It is cut off so that
        // the APE footer, if there is one, ends the data.
        if (bytes.size() >= 128 && bytes.mid(bytes.size() - 128, 3) == "TAG")
            bytes.chop(128);
        QMap<QString, QString> items;
        // The footer is 32 bytes long and begins with this marker. Without it the map stays empty,
        // which a test sees as missing items.
        if (bytes.size() < 32 || bytes.mid(bytes.size() - 32, 8) != "APETAGEX")
            return items;
        // Reads four bytes, lowest first, as APE tags store their numbers. The top byte is widened
        // to unsigned before the shift, since shifting it as an int could reach the sign bit.
        const auto u32 = [&](qsizetype at) {
            const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
            return qsizetype(p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24));
        };
        const qsizetype footer = bytes.size() - 32;
        // The size at footer byte 12 covers the items and the footer but not an optional header,
        // so counting back from the end lands on the first item. In 1000 bytes with a size of 200
        // the items start at 800 and the footer at 968.
        qsizetype at = bytes.size() - u32(footer + 12);
        // The item count is at footer byte 16. The second condition ends the loop at the footer
        // should the count be too high.
        for (qsizetype n = u32(footer + 16); n > 0 && at + 8 < footer; --n) {
            // An item is a value length, four bytes of flags, the key, a zero byte and the value.
            // For an item at 800 with the key Title and a value of 5 bytes, the key starts at 808,
            // the zero byte is at 813, the value at 814 and the next item at 819.
            const qsizetype length = u32(at);
            const qsizetype keyEnd = bytes.indexOf('\0', at + 8);
            items[QString::fromLatin1(bytes.mid(at + 8, keyEnd - at - 8)).toLower()] =
                QString::fromUtf8(bytes.mid(keyEnd + 1, length));
            at = keyEnd + 1 + length;
        }
        return items;
    }

    // Song.flac with every tag field and a PNG front cover (cover.png).
    QString taggedFlac()
    {
        const QString wav = tone("t.wav");
        // Kept outside the input folder, so the picture can reach an output only through the FLAC
        // file and not as artwork lying beside the source.
        QImage(8, 8, QImage::Format_RGB32).save(m_root + "/cover.png");
        const QString flac = m_in + "/Song.flac";
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(makeFixture("flac",
                              {"-s",
                               "-f",
                               wav,
                               "-o",
                               flac,
                               "-T",
                               "TITLE=Tïtle",
                               "-T",
                               "ARTIST=Artist",
                               "-T",
                               "ALBUM=Album",
                               "-T",
                               "ALBUMARTIST=Album Artist",
                               "-T",
                               "COMPOSER=Composer",
                               "-T",
                               "GENRE=Jazz",
                               "-T",
                               "DATE=1999",
                               "-T",
                               "TRACKNUMBER=3",
                               "-T",
                               "TRACKTOTAL=12",
                               "-T",
                               "DISCNUMBER=1",
                               "-T",
                               "DISCTOTAL=2",
                               "-T",
                               "COMMENT=Comment",
                               "-T",
                               "LYRICS=Words",
                               "-T",
                               "GROUPING=Group",
                               "-T",
                               "COPYRIGHT=Copyright",
                               "-T",
                               "BPM=120",
                               "-T",
                               "COMPILATION=1",
                               "--picture",
                               m_root + "/cover.png"})
                      .exitCode,
                  0);
        // Leaves the FLAC file as the only one in the input folder.
        QFile::remove(wav);
        return flac;
    }
};

TEST_F(Cli, UsageErrorsExitWithTwo)
{
    // The rows cover no arguments at all, unknown options, keys and values, a --set without a
    // value, a missing argument and two options that exclude each other. In the last row /tmp/a is
    // the beginning of the text /tmp/ab/x.wav but not a folder above it, so comparing the strings
    // alone would wrongly accept it.
    const QList<QStringList> table{
        {},
        {"--bogus", "x.wav"},
        {"--set", "noSuchKey=1", "x.wav"},
        {"--set", "writeMetadata=maybe", "x.wav"},
        {"--set", "numProcesses", "x.wav"},
        {"--overwrite", "sometimes", "x.wav"},
        {"--output"},
        {"--output", "/tmp", "--beside-source", "x.wav"},
        {"--keep-structure=", "x.wav"},
        {"--keep-structure=/tmp/a", "/tmp/ab/x.wav"},
    };
    for (const QStringList& args : table) {
        const auto result = cli(args);
        EXPECT_EQ(result.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(result.err.contains("Usage:")) << args.join(' ').toStdString();
    }
    // Asking for help is no error, although it prints the usage as well.
    EXPECT_EQ(cli({"--help"}).exitCode, 0);
    EXPECT_TRUE(cli({"--version"}).out.startsWith("brisola-cli "));
}

TEST_F(Cli, AskRefusesWithoutATerminal)
{
    tone("Song.wav");
    // The fixture gives the program a pipe as standard input and closes it, so nobody could answer
    // a question. The run has to be refused before it writes anything.
    const auto result = cli({"--output", m_out, "--overwrite", "ask", m_in});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains("terminal"));
    EXPECT_TRUE(filesBelow(m_out).isEmpty());
}

struct LayoutCase {
    const char* name;
    QStringList args; // before the paths; <out> is the output folder
    // The test creates these: names ending in .txt as plain text, the others as a tone in the
    // format of their extension.
    QStringList sources; // relative to <in>
    QStringList given; // paths given, relative to <in> ("" = <in> itself)
    QStringList expectOut; // files below <out> afterwards
    // Lists the sources that remain as well as outputs written beside them, so a source that
    // vanishes or a stray file shows up.
    QStringList expectIn; // files below <in> afterwards
};

class Layout : public Cli, public ::testing::WithParamInterface<LayoutCase> { };

// Builds the input folder from the row, runs brisola-cli once and compares both folders as a
// whole. An unexpected file anywhere in them fails the test just as a missing one does.
TEST_P(Layout, PutsOutputsWhereTheSettingsSay)
{
    const LayoutCase& c = GetParam();
    // Checksums taken before the run, to be compared with the sources that are left after it.
    QMap<QString, QByteArray> sums;
    for (const QString& source : c.sources) {
        if (source.endsWith(".txt"))
            writeFile(m_in + "/" + source, "not audio");
        else
            tone(source);
        sums[source] = md5OfFile(m_in + "/" + source);
    }
    QStringList args;
    // The folders are made for each test at run time, while the table is fixed beforehand, so it
    // uses placeholders that are filled in here.
    for (const QString& arg : c.args)
        args << QString(arg).replace("<out>", m_out).replace("<in>", m_in);
    for (const QString& given : c.given)
        args << (given.isEmpty() ? m_in : m_in + "/" + given);
    const auto result = cli(args);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(filesBelow(m_out), c.expectOut);
    EXPECT_EQ(filesBelow(m_in), c.expectIn);
    // Sources are never modified.
    for (auto it = sums.begin(); it != sums.end(); ++it) {
        // With deleteOriginal a source is gone by now, which is allowed here; expectIn has already
        // settled which ones must remain.
        if (QFileInfo::exists(m_in + "/" + it.key())) {
            EXPECT_EQ(md5OfFile(m_in + "/" + it.key()), it.value()) << it.key().toStdString();
        }
    }
    // After a successful run no temporary file may be left.
    EXPECT_TRUE(filesBelow(m_tmp).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Layout,
    ::testing::Values(
        LayoutCase{"plain", {"--output", "<out>"}, {"Song.wav"}, {"Song.wav"}, {"Song.mp3"}, {"Song.wav"}},
        LayoutCase{"folderWalkSkipsHidden",
                   {"--output", "<out>"},
                   {"A.wav", "sub/B.wav", ".hidden.wav", ".dir/C.wav", "notes.txt"},
                   {""},
                   {"A.mp3", "B.mp3"},
                   {".dir/C.wav", ".hidden.wav", "A.wav", "notes.txt", "sub/B.wav"}},
        LayoutCase{"namingSchemeFolders",
                   {"--output", "<out>", "--set", "useCustomNamingScheme=1", "--set",
                    "customNamingScheme={albumArtist}/{albumTitle}/{trackTitle}"},
                   {"Song.wav"},
                   {"Song.wav"},
                   {"Unknown Artist/Unknown Album/Song.mp3"},
                   {"Song.wav"}},
        LayoutCase{"preservedStructure",
                   {"--output", "<out>", "--set", "preserveInputFileDirectoryStructure=true"},
                   {"Album/CD1/01.wav", "Album/CD2/01.wav"},
                   {"Album"},
                   {"Album/CD1/01.mp3", "Album/CD2/01.mp3"},
                   {"Album/CD1/01.wav", "Album/CD2/01.wav"}},
        // The folders below the one named, whatever is given: one file, or a folder below it.
        LayoutCase{"structureBelowAFolderNamed",
                   {"--output", "<out>", "--keep-structure=<in>"},
                   {"Album/CD1/01.wav", "Album/CD2/01.wav", "Other/02.wav"},
                   {"Album/CD2/01.wav", "Album/CD1", "Other/02.wav"},
                   {"Album/CD1/01.mp3", "Album/CD2/01.mp3", "Other/02.mp3"},
                   {"Album/CD1/01.wav", "Album/CD2/01.wav", "Other/02.wav"}},
        LayoutCase{"sameNameTwoSources",
                   {"--output", "<out>"},
                   {"Song.aiff", "Song.wav"},
                   {"Song.aiff", "Song.wav"},
                   {"Song 2.mp3", "Song.mp3"},
                   {"Song.aiff", "Song.wav"}},
        LayoutCase{"besideTheSource",
                   {"--beside-source"},
                   {"Song.wav", "sub/Other.wav"},
                   {""},
                   {},
                   {"Song.mp3", "Song.wav", "sub/Other.mp3", "sub/Other.wav"}},
        LayoutCase{"deleteOriginals",
                   {"--output", "<out>", "--set", "deleteOriginal=1"},
                   {"Song.wav"},
                   {"Song.wav"},
                   {"Song.mp3"},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, WithoutAnOutputFolderUsesTheDefaultOne)
{
    tone("Song.wav");
    ASSERT_EQ(cli({m_in + "/Song.wav"}).exitCode, 0);
    // SetUp makes the home folder but not Music/Brisola below it, so the program has to create the
    // default folder itself.
    EXPECT_EQ(filesBelow(m_root + "/home/Music/Brisola"), QStringList{"Song.mp3"});
    // A stored folder that is gone refuses the run.
    const auto gone = cli({"--set", "destinationDirectory=" + m_root + "/gone", m_in + "/Song.wav"});
    EXPECT_EQ(gone.exitCode, 2);
    EXPECT_TRUE(gone.err.contains("Output Folder Not Found")) << gone.err.toStdString();
}

TEST_F(Cli, DeletedOriginalsGoToTheTrash)
{
    // The checksum is taken before the run because the source is no longer in its place
    // afterwards.
    const QByteArray sum = md5OfFile(tone("Song.wav"));
    ASSERT_EQ(cli({"--output", m_out, "--set", "deleteOriginal=1", m_in + "/Song.wav"}).exitCode, 0);
    // XDG_DATA_HOME points to the data folder, and the user's trash lies in Trash/files below it.
    // Equal checksums show that the file was moved whole.
    EXPECT_EQ(md5OfFile(m_root + "/data/Trash/files/Song.wav"), sum);
}

struct OverwriteCase {
    const char* name;
    QStringList args;
    // The old Song.mp3 gave way to a new one and went to the trash.
    bool replaced;
    // The new output was written as Song 2.mp3. With both flags false nothing is written at all.
    bool renamed;
};

class Overwrite : public Cli, public ::testing::WithParamInterface<OverwriteCase> { };

// Puts a file in the way of the output and checks the three places that tell the outcomes apart:
// the content under the old name, the next free name and the trash.
TEST_P(Overwrite, ReplacesOnlyWhenAsked)
{
    const OverwriteCase& c = GetParam();
    tone("Song.wav");
    // Not MP3 data, just a text that is easy to recognise: if it is still there afterwards, the
    // file was not touched.
    writeFile(m_out + "/Song.mp3", "existing");
    const auto result = cli(QStringList{"--output", m_out} + c.args + QStringList{m_in + "/Song.wav"});
    // Holds for the skip row too: a file left out on request is no failure.
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(readFile(m_out + "/Song.mp3") != "existing", c.replaced);
    EXPECT_EQ(QFileInfo::exists(m_out + "/Song 2.mp3"), c.renamed);
    // A replaced file goes to the trash.
    EXPECT_EQ(QFileInfo::exists(m_root + "/data/Trash/files/Song.mp3"), c.replaced);
}

// Without any option the existing file stays and the new one is numbered. Overwriting through the
// settings takes two keys, one to allow it and one to switch off the question; --overwrite replace
// does the same in a single option.
INSTANTIATE_TEST_SUITE_P(Table, Overwrite,
                         ::testing::Values(OverwriteCase{"settingsKeepIt", {}, false, true},
                                           OverwriteCase{"settingsOverwrite",
                                                         {"--set", "overwriteOutputFiles=1", "--set",
                                                          "promptBeforeOverwriting=0"},
                                                         true,
                                                         false},
                                           OverwriteCase{"skip", {"--overwrite", "skip"}, false, false},
                                           OverwriteCase{"replace", {"--overwrite", "replace"}, true, false},
                                           OverwriteCase{"rename", {"--overwrite", "rename"}, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, OverwriteChoiceIsNotStored)
{
    tone("Song.wav");
    writeFile(m_out + "/Song.mp3", "existing");
    ASSERT_EQ(cli({"--output", m_out, "--overwrite", "replace", m_in + "/Song.wav"}).exitCode, 0);
    const QByteArray settings = readFile(m_root + "/config/Brisola/Brisola.conf");
    // Shows that the settings file was written and read. Without this check the next one would
    // also pass on an empty or absent file.
    EXPECT_TRUE(settings.contains("destinationDirectory"));
    EXPECT_FALSE(settings.contains("overwriteOutputFiles"));
}

TEST_F(Cli, OutputsOfThisRunAreNeverAskedAbout)
{
    tone("Song.aiff");
    tone("Song.wav");
    // Both sources lead to Song.mp3. One process at a time lets the first output be there when the
    // second file has its turn, and the two other keys ask for a question before overwriting. The
    // file comes from this same run, though, so it must be neither asked about nor replaced: the
    // second output is numbered.
    const auto result = cli({"--output", m_out, "--set", "numProcesses=1", "--set", "overwriteOutputFiles=1", "--set",
                             "promptBeforeOverwriting=1", m_in + "/Song.aiff", m_in + "/Song.wav"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.err.contains("note:")) << result.err.toStdString();
    EXPECT_EQ(filesBelow(m_out), (QStringList{"Song 2.mp3", "Song.mp3"}));
}

TEST_F(Cli, SecondRunTakesTheNextFreeName)
{
    tone("Song.wav");
    ASSERT_EQ(cli({"--output", m_out, m_in}).exitCode, 0);
    // Taken between the runs, to show below that the second one left the first output alone.
    const QByteArray first = md5OfFile(m_out + "/Song.mp3");
    const auto second = cli({"--output", m_out, m_in});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(filesBelow(m_out), (QStringList{"Song 2.mp3", "Song.mp3"}));
    EXPECT_EQ(md5OfFile(m_out + "/Song.mp3"), first);
    // The written path on standard output is the numbered one, so a script that reads it gets the
    // real name.
    EXPECT_TRUE(second.out.contains("Song 2.mp3"));
}

TEST_F(Cli, FailuresAreCountedAndLeaveNothing)
{
    tone("Good.wav");
    writeFile(m_in + "/Broken.wav", QByteArray(6000, 'x'));
    const auto result = cli({"--output", m_out, m_in});
    // Code 1 means that the run took place but a file failed; refused runs give 2.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("Converted 1 of 2 files (1 failed, 0 skipped)")) << result.err.toStdString();
    // encodeName turns the path into bytes as the file system has them, which suits the raw bytes
    // read from standard error.
    EXPECT_TRUE(result.err.contains("failed: " + QFile::encodeName(m_in) + "/Broken.wav: "))
        << result.err.toStdString();
    // The failed file leaves neither an empty nor a partial MP3 behind, and the good one is
    // converted all the same.
    EXPECT_EQ(filesBelow(m_out), QStringList{"Good.mp3"});
    EXPECT_TRUE(filesBelow(m_tmp).isEmpty());
}

TEST_F(Cli, TagUpdateInPlaceAndWithRenaming)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    const QString wav = tone("t.wav");
    const QString mp3 = m_in + "/Track.mp3";
    // Title and artist come from lame, so the first update works on tags that brisola-cli did not
    // write itself.
    ASSERT_EQ(makeFixture("lame", {"--quiet", "--tt", "Tune", "--ta", "Band", wav, mp3}).exitCode, 0);
    QFile::remove(wav);

    ASSERT_EQ(cli({"--beside-source", "--update-tags", mp3}).exitCode, 0);
    // Updating alone keeps the file name, even though the title is Tune, and makes no second file.
    EXPECT_EQ(filesBelow(m_in), QStringList{"Track.mp3"});
    EXPECT_EQ(probeTags(mp3)["title"].toString(), "Tune");

    // Renaming needs both the scheme and renameAfterUpdatingMetadata. Band and Tune are read from
    // the file's tags and give Band - Tune.mp3 in place of the old name.
    const auto renamed =
        cli({"--beside-source", "--update-tags", "--set", "useCustomNamingScheme=1", "--set",
             "renameAfterUpdatingMetadata=1", "--set", "customNamingScheme={trackArtist} - {trackTitle}", mp3});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.err.toStdString();
    EXPECT_EQ(filesBelow(m_in), QStringList{"Band - Tune.mp3"});

    // With every tag kind switched off the old tags go too.
    const QString now = m_in + "/Band - Tune.mp3";
    ASSERT_EQ(cli({"--beside-source", "--update-tags", "--set", "writeMP3ID3v2Tag=0", "--set", "writeMP3ID3v1Tag=0",
                   "--set", "writeMP3ApeTag=0", now})
                  .exitCode,
              0);
    const QByteArray bytes = readFile(now);
    // The three kinds are looked for where they live: ID3v2 at the start, ID3v1 in the last 128
    // bytes, and the APE marker anywhere in the file.
    EXPECT_FALSE(bytes.startsWith("ID3"));
    EXPECT_NE(bytes.right(128).left(3), "TAG");
    EXPECT_FALSE(bytes.contains("APETAGEX"));
    EXPECT_TRUE(probeTags(now).isEmpty());
}

TEST_F(Cli, InterruptedRunLeavesNothingHalfWritten)
{
    // A minute of sound keeps the encoder busy long enough for the signal to arrive in the middle
    // of the work.
    tone("Long.wav", 60);
    // SIGINT can be caught and gives the program the chance to tidy up; SIGKILL cannot. Both have
    // to leave the output folder empty, so an unfinished file must not appear there at any time.
    for (const int signal : {SIGINT, SIGKILL}) {
        QProcess process;
        // Uses start and not cli, which would return only after the conversion had ended.
        start(process, {"--output", m_out, m_in + "/Long.wav"});
        // Interrupt once the encoder writes its temporary file.
        ASSERT_TRUE(waitUntil([&] { return !filesBelow(m_tmp).isEmpty(); }));
        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        if (signal == SIGINT) {
            // A normal exit with code 130, that is 128 plus SIGINT's number 2, means that the
            // program handled the signal and ended by itself; dying from the signal would count as
            // a crash. The temporary folder is checked in this branch alone, as a killed process
            // cannot remove its files.
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 130);
            EXPECT_TRUE(filesBelow(m_tmp).isEmpty());
        }
        EXPECT_TRUE(filesBelow(m_out).isEmpty()) << signal;
        // The wait above takes any file in this folder as the sign that encoding has begun, so
        // leftovers must not reach the next round. The folder itself is needed again because
        // TMPDIR names it.
        QDir(m_tmp).removeRecursively();
        QDir().mkpath(m_tmp);
    }
}

struct TagCase {
    const char* name;
    QStringList settings;
    int id3v2Version; // 0: no ID3v2 tag
    // 0 is Latin-1, 1 is UTF-16 and 3 is UTF-8. It is not looked at when there is no ID3v2 tag.
    int titleEncoding; // text encoding byte of the title frame
    bool hasID3v1;
    bool hasAPE;
};

class Tags : public Cli, public ::testing::WithParamInterface<TagCase> { };

// Converts the fully tagged FLAC file with the row's settings and checks the result twice: in the
// raw bytes for which tags exist and in what form, and through ffprobe for their content.
TEST_P(Tags, CarryTheSourceRecordAsTheSettingsAsk)
{
    if (!haveTool("flac"))
        GTEST_SKIP() << "needs flac";
    const TagCase& c = GetParam();
    const QString flac = taggedFlac();
    QStringList args{"--output", m_out};
    // Every key=value pair needs a --set of its own.
    for (const QString& s : c.settings)
        args << "--set" << s;
    const auto result = cli(args + QStringList{flac});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QString out = m_out + "/Song.mp3";
    const QByteArray bytes = readFile(out);

    // The fourth byte of an ID3v2 tag is its major version, so 3 stands for ID3v2.3 and 4 for
    // ID3v2.4.
    EXPECT_EQ(bytes.startsWith("ID3") ? int(bytes[3]) : 0, c.id3v2Version);
    if (c.id3v2Version) {
        const qsizetype title = bytes.indexOf("TIT2");
        ASSERT_GT(title, 0);
        // A frame header takes ten bytes: four for the name, four for the size and two for flags.
        // The byte after it, at offset 10, gives the text encoding.
        EXPECT_EQ(int(bytes[title + 10]), c.titleEncoding);
    }
    EXPECT_EQ(bytes.size() >= 128 && bytes.mid(bytes.size() - 128, 3) == "TAG", c.hasID3v1);
    EXPECT_EQ(bytes.contains("APETAGEX"), c.hasAPE);
    if (c.hasAPE) {
        // Read by the class's own parser. The ï in the title shows whether the text was stored as
        // UTF-8.
        const auto items = apeItems(bytes);
        EXPECT_EQ(items.value("title"), "Tïtle");
        EXPECT_EQ(items.value("artist"), "Artist");
        EXPECT_EQ(items.value("album"), "Album");
        EXPECT_TRUE(items.value("encodedby").startsWith("LAME 3.100 via Brisola "))
            << items.value("encodedby").toStdString();
    }

    const QJsonObject tags = probeTags(out);
    if (c.id3v2Version) {
        // The keys are ffprobe's names in lower case; tbpm is the bare frame name, for which it
        // has no word of its own. Track and disc join two source fields: TRACKNUMBER 3 and
        // TRACKTOTAL 12 become 3/12.
        const QList<QPair<QString, QString>> expected{{"title", "Tïtle"},         {"artist", "Artist"},
                                                      {"album", "Album"},         {"album_artist", "Album Artist"},
                                                      {"composer", "Composer"},   {"genre", "Jazz"},
                                                      {"track", "3/12"},          {"disc", "1/2"},
                                                      {"comment", "Comment"},     {"grouping", "Group"},
                                                      {"copyright", "Copyright"}, {"tbpm", "120"},
                                                      {"compilation", "1"}};
        for (const auto& [key, value] : expected)
            EXPECT_EQ(tags[key].toString(), value) << key.toStdString();
        EXPECT_TRUE(tags["date"].toString().startsWith("1999")) << tags["date"].toString().toStdString();
        // ffprobe adds a language to the key of the lyrics, so the key is matched by its beginning
        // and the value in full.
        bool lyrics = false;
        for (auto it = tags.begin(); it != tags.end(); ++it)
            lyrics |= it.key().startsWith("lyrics") && it.value().toString() == "Words";
        EXPECT_TRUE(lyrics);
        const auto picture = run("ffprobe",
                                 {"-v", "error", "-show_entries", "stream=codec_name:stream_disposition=attached_pic",
                                  "-of", "csv=p=0", out});
        // The cover was a PNG file and is still one, so it was not turned into another format.
        EXPECT_TRUE(picture.out.contains("png,1")) << picture.out.toStdString();
    } else if (c.hasID3v1) {
        // Artist and album are plain ASCII. The title is left out, since ID3v1 does not say how a
        // letter such as ï is encoded.
        EXPECT_EQ(tags["artist"].toString(), "Artist");
        EXPECT_EQ(tags["album"].toString(), "Album");
    } else if (!c.hasAPE) {
        EXPECT_TRUE(tags.isEmpty());
    }
}

// The version key has numbers of its own: 2 gives ID3v2.3 with UTF-16, 3 gives ID3v2.3 with
// Latin-1 and 1 gives ID3v2.4 with UTF-8. The 7 is none of these and ends up like 1. Rows that do
// not mention writeMP3ID3v1Tag still expect an ID3v1 tag, as it is on by default.
INSTANTIATE_TEST_SUITE_P(
    Table, Tags,
    ::testing::Values(
        TagCase{"id3v23utf16", {"WriteMP3ID3v2TagVersion=2", "writeMP3ApeTag=1"}, 3, 1, true, true},
        TagCase{"id3v23latin1",
                {"WriteMP3ID3v2TagVersion=3", "writeMP3ID3v1Tag=0", "writeMP3ApeTag=0"},
                3,
                0,
                false,
                false},
        TagCase{"id3v24utf8", {"WriteMP3ID3v2TagVersion=1", "writeMP3ApeTag=0"}, 4, 3, true, false},
        TagCase{"id3v24fallback",
                {"WriteMP3ID3v2TagVersion=7", "writeMP3ID3v1Tag=0", "writeMP3ApeTag=0"},
                4,
                3,
                false,
                false},
        TagCase{"id3v1Only", {"writeMP3ID3v2Tag=0", "writeMP3ApeTag=0"}, 0, 0, true, false},
        TagCase{"apeOnly", {"writeMP3ID3v2Tag=0", "writeMP3ID3v1Tag=0", "writeMP3ApeTag=1"}, 0, 0, false, true},
        TagCase{"noTags", {"writeMP3ID3v2Tag=0", "writeMP3ID3v1Tag=0", "writeMP3ApeTag=0"}, 0, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, ReEncodingAnMP3BesideItself)
{
    // sox picks the format by the extension, so the source is an MP3 file already and its output
    // would have the very same path.
    const QString source = tone("Track.mp3");
    const QByteArray original = md5OfFile(source);
    // Kept: the new file takes the next free name.
    ASSERT_EQ(cli({"--beside-source", source}).exitCode, 0);
    EXPECT_EQ(filesBelow(m_in), (QStringList{"Track 2.mp3", "Track.mp3"}));
    EXPECT_EQ(md5OfFile(source), original);

    // With originals deleted the new file takes its place and the original
    // goes to the trash, once.
    QFile::remove(m_in + "/Track 2.mp3");
    ASSERT_EQ(cli({"--beside-source", "--set", "deleteOriginal=1", source}).exitCode, 0);
    EXPECT_EQ(filesBelow(m_in), QStringList{"Track.mp3"});
    // A different checksum under the old name shows that this is the new encoding and not the
    // source left in place.
    EXPECT_NE(md5OfFile(source), original);
    // The original could be sent to the trash both as a replaced file and as a deleted source. A
    // single entry shows that it went there once.
    EXPECT_EQ(filesBelow(m_root + "/data/Trash/files"), QStringList{"Track.mp3"});
    EXPECT_EQ(md5OfFile(m_root + "/data/Trash/files/Track.mp3"), original);
}

TEST_F(Cli, SavesTheArtworkBesideTheOutput)
{
    if (!haveTool("flac"))
        GTEST_SKIP() << "needs flac";
    const QString flac = taggedFlac();
    // The file name is a scheme like that of the outputs: {albumTitle} gives Album. The extension
    // is not part of it and follows the picture's format.
    ASSERT_EQ(cli({"--output", m_out, "--set", "saveAlbumArtworkToFile=1", "--set", "albumArtworkFileName={albumTitle}",
                   flac})
                  .exitCode,
              0);
    EXPECT_EQ(filesBelow(m_out), (QStringList{"Album.png", "Song.mp3"}));
    // The saved file equals the embedded picture byte for byte, so it was copied and not encoded
    // again.
    EXPECT_EQ(md5OfFile(m_out + "/Album.png"), md5OfFile(m_root + "/cover.png"));
}

} // namespace
