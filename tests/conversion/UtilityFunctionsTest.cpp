/*
 * Checks how a scheme of braced specifiers becomes an output name, and how the path helpers clean,
 * pick and create names on disk. The naming tests share a fixture that passes one record and one
 * settings object to the formatter, so a test sets fields and then calls format(). The formatter
 * also obeys options in a process-wide settings store, which outlives any single test. The fixture
 * therefore resets that store before each naming test, and the folder test that sets options
 * resets it by hand.
 */
#include "conversion/UtilityFunctions.h"

#include "conversion/EncoderSettings.h"
#include "metadata/AudioMetadata.h"
#include "platform/Exception.h"
#include "platform/SettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

using namespace brisola::test;

namespace {

// Returns the shared store itself, so an option set through it stays in force until it is changed
// or resetAll() runs.
SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

class NamingSchemeTest : public ::testing::Test {
protected:
    // Each test gets a fresh record and settings from the fixture, but the store keeps what the
    // previous test wrote; without this reset the expectations would depend on test order.
    void SetUp() override { defaults().resetAll(); }

    // The fixed path explains the "source file" in many expectations: it is the name the formatter
    // falls back on when a scheme yields nothing. Passing false for safe leaves characters such as
    // "/" in the values as they are.
    QString format(const QString& scheme, bool safe = true) const
    {
        return formatNamingScheme(scheme, &record, &settings, "/Music/In/source file.flac", safe);
    }

    AudioMetadata record;
    EncoderSettings settings;
};

// Literal text inside the braces belongs to its value: "{discNumber-}" gives nothing while the
// disc number is unset, and "01-" once it is 1, so no stray hyphen appears. The two-digit option
// stays on for the second half, hence "05".
TEST_F(NamingSchemeTest, FillsInSpecifiersAndGroups)
{
    record.setTrackNumber(3);
    record.setTrackTitle("Intro");
    EXPECT_EQ(format("{trackNumber} - {trackTitle}"), "3 - Intro");
    defaults().setBool(true, "useTwoDigitNumbers");
    EXPECT_EQ(format("{trackNumber} - {trackTitle}"), "03 - Intro");

    record.setTrackNumber(5);
    record.setTrackTitle("Song");
    EXPECT_EQ(format("{discNumber-}{trackNumber} {trackTitle}"), "05 Song");
    record.setDiscNumber(1);
    EXPECT_EQ(format("{discNumber-}{trackNumber} {trackTitle}"), "01-05 Song");
}

TEST_F(NamingSchemeTest, EdgeCases)
{
    record.setTrackTitle("Song");
    record.setTrackNumber(5);
    // The settings leave the sample rate unset, so "{outputSampleRate}" takes this value and
    // prints 44.100 kHz.
    record.setSourceSampleRate(44100);
    record.setSourceChannels(6);
    record.setSourceBitrate(320000);
    record.setTrackYear(2004);
    settings.setEncoderType(0);
    settings.setBitrate(192);
    settings.setBitrateMethod(0);
    settings.setChannelMode(3);

    struct Case {
        const char* scheme;
        const char* expected;
    };
    // A missing artist, album or composer gets a placeholder, while a missing genre is empty. If
    // the last path component ends up empty, the source's base name replaces it. A group fills in
    // one specifier and keeps the rest as text, so "{trackNumber of trackTotal}" gives "5 of
    // trackTotal". Braces without a specifier, and unpaired ones, are kept.
    const Case cases[] = {
        {"{albumArtist}/{albumTitle}/{trackTitle}", "Unknown Artist/Unknown Album/Song"},
        {"{genre} - {trackTitle}", " - Song"},
        {"{genre - }{trackTitle}", "Song"},
        {"{genre}", "source file"},
        {"", "source file"},
        {"{trackArtist}/", "Unknown Artist/source file"},
        {"{{trackTitle}}", "{Song}"},
        {"{trackNumber of trackTotal}", "5 of trackTotal"},
        {"{outputBitrate}", "192.00 kbps"},
        {"{outputBitrateMethod}", "CBR"},
        {"{outputSampleRate}", "44.100 kHz"},
        {"{outputChannels}", "1"},
        {"{sourceChannels} {sourceBitrate}", "6 320.00 kbps"},
        {"{year}", "2004"},
        {"{composer}", "Unknown Composer"},
        {"{outputFormat} {encodingFormat}", "MP3 192.00 kbps CBR"},
        {"{sourceFilename}", "source file"},
        {"plain text", "plain text"},
        {"{no specifier} {trackTitle}", "{no specifier} Song"},
        {"} {trackTitle}", "} Song"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        EXPECT_EQ(format(c.scheme), c.expected);
    }
}

// The encoder type decides the unit of the bitrate: type 0 stores kilobits, so 192 prints as
// 192.00 kbps, while type 4 stores 96000 for 96.00 kbps. A sample rate of 0 means the source's
// rate, here 44100.
TEST_F(NamingSchemeTest, OutputValuesFollowTheFormat)
{
    record.setSourceSampleRate(44100);
    record.setSourceChannels(6);
    struct Case {
        int encoderType;
        int bitrate;
        int sampleRate;
        int channelMode;
        const char* expected; // "{outputChannels} {outputBitrate} {outputSampleRate}"
    };
    const Case cases[] = {
        {0, 192, 0, 0, "6 192.00 kbps 44.100 kHz"}, // automatic: the source's channels
        {0, 320, 48000, 1, "2 320.00 kbps 48.000 kHz"}, // the format's own rate wins
        {0, 128, 22050, 2, "2 128.00 kbps 22.050 kHz"},
        {4, 96000, 0, 3, "1 96.00 kbps 44.100 kHz"}, // other families: already bits per second
        {0, 192, 0, 7, "6 192.00 kbps 44.100 kHz"}, // an unknown mode counts as automatic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        settings.setEncoderType(c.encoderType);
        settings.setBitrate(c.bitrate);
        settings.setSampleRate(c.sampleRate);
        settings.setChannelMode(c.channelMode);
        EXPECT_EQ(format("{outputChannels} {outputBitrate} {outputSampleRate}"), c.expected);
    }
}

// Without a record the artist gets its placeholder and the title becomes the file's base name.
// Without settings the output values are empty, which leads to the same fallback on "track". Both
// pointers may be null.
TEST_F(NamingSchemeTest, MissingRecordOrFormat)
{
    const QString path = "/In/track.wav";
    EXPECT_EQ(formatNamingScheme("{trackArtist} - {trackTitle}", nullptr, nullptr, path, true),
              "Unknown Artist - track");
    EXPECT_EQ(formatNamingScheme("{outputBitrate}", nullptr, nullptr, path, true), "track");
    EXPECT_EQ(formatNamingScheme("{genre}{year}", nullptr, &settings, path, true), "track");
    EXPECT_EQ(formatNamingScheme(QString(), nullptr, nullptr, path, true), "track");
    // An empty composer stays empty, so the name falls back on the file name.
    record.setTrackComposer("");
    EXPECT_EQ(format("{composer}"), "source file");
}

// Only dots at the start go, however many there are: "...x.y" becomes "x.y" and keeps its inner
// dot.
TEST_F(NamingSchemeTest, LeadingDotsOfTheLastComponentAreDropped)
{
    const std::pair<const char*, const char*> cases[] = {
        {".hidden", "hidden"}, {"a.b", "a.b"}, {"..x", "x"}, {"...x.y", "x.y"}};
    for (const auto& [title, expected] : cases) {
        record.setTrackTitle(QString::fromLatin1(title));
        EXPECT_EQ(format("{trackTitle}"), expected) << title;
    }
}

TEST_F(NamingSchemeTest, SafeNamesReplaceForbiddenCharacters)
{
    // The slash is replaced even with no option set, because inside a value it would otherwise
    // split the name into two folder levels.
    record.setTrackTitle("Rock/Pop");
    EXPECT_EQ(format("{trackTitle}"), "Rock-Pop");
    EXPECT_EQ(format("{trackTitle}", false), "Rock/Pop");
    // The network-share option acts only together with the Windows option.
    defaults().setBool(true, "createSMBSafeFilenames");
    record.setTrackTitle("a+b/c");
    EXPECT_EQ(format("{trackTitle}"), "a+b-c");
    defaults().setBool(false, "createSMBSafeFilenames");
    record.setTrackTitle("Rock/Pop");
    defaults().setBool(true, "createWindowsSafeFilenames");
    defaults().setObject("-", "replaceInvalidCharactersWith");
    EXPECT_EQ(format("{trackTitle}"), "Rock-Pop");
    // This replacement is itself forbidden in Windows names, so the formatter uses "_" instead.
    defaults().setObject("?", "replaceInvalidCharactersWith");
    EXPECT_EQ(format("{trackTitle}"), "Rock_Pop");

    record.setTrackTitle("a+b=c");
    EXPECT_EQ(format("{trackTitle}"), "a+b=c");
    // With both options on, "+" and "=" are replaced as well. The stored replacement is still "?",
    // so each becomes "_".
    defaults().setBool(true, "createSMBSafeFilenames");
    EXPECT_EQ(format("{trackTitle}"), "a_b_c");
}

// Text that came from a value must not be read as part of the scheme. A title of "{" followed by
// the album gives "{Album" and opens no group, and a title of "track" before the literal "Title}"
// does not form a new specifier. Safe naming is off so that only the substitution is compared.
TEST_F(NamingSchemeTest, ValuesAreNeverScannedAgain)
{
    record.setTrackGenre("{genre}");
    record.setTrackArtist("{trackTitle} {{albumTitle}}");
    record.setAlbumTitle("Album");
    struct Case {
        const char* title;
        const char* scheme;
        const char* expected;
    };
    const Case cases[] = {
        {"{trackTitle}", "{trackTitle}", "{trackTitle}"},      {"x", "{genre}", "{genre}"},
        {"x", "{trackArtist}", "{trackTitle} {{albumTitle}}"}, {"{", "{trackTitle}{albumTitle}", "{Album"},
        {"}", "{albumTitle {trackTitle}}", "Album }"},         {"track", "{trackTitle}Title}", "trackTitle}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        record.setTrackTitle(QString::fromLatin1(c.title));
        EXPECT_EQ(format(c.scheme, false), c.expected);
    }
}

// A folder level made only of dots would mean the current or parent folder, so each of its dots is
// replaced: ".." becomes "__". A replacement of "." would restore the same name, so "_" is used
// there too. For "../.." the slash is replaced first, giving "..-..", and then the leading dots
// go, leaving "-..".
TEST_F(NamingSchemeTest, ValuesOfDotsNeverLeaveTheFolder)
{
    record.setTrackTitle("Song");
    struct Case {
        const char* artist;
        bool windows;
        const char* replacement; // nullptr: none stored
        const char* expected;
    };
    const Case cases[] = {
        {"..", false, nullptr, "__/Song"},
        {".", false, nullptr, "_/Song"},
        {"...", true, "-", "---/Song"},
        {"..", true, ".", "__/Song"},
        {"..", true, nullptr, "__/Song"},
        {"..", true, "?", "__/Song"},
        // No level is hidden: its leading dots go.
        {"../..", false, nullptr, "-../Song"},
        {"/etc", false, nullptr, "-etc/Song"},
        {"AC/DC", false, nullptr, "AC-DC/Song"},
        {". .", false, nullptr, " ./Song"},
        {".hidden", false, nullptr, "hidden/Song"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.artist);
        // Clears the replacement stored by the previous case; the cases with nullptr rely on none
        // being stored.
        defaults().resetAll();
        defaults().setBool(c.windows, "createWindowsSafeFilenames");
        if (c.replacement)
            defaults().setObject(c.replacement, "replaceInvalidCharactersWith");
        record.setAlbumArtist(QString::fromLatin1(c.artist));
        EXPECT_EQ(format("{albumArtist}/{trackTitle}"), c.expected);
    }
    // The same rule holds for the last component. Dots after other characters are harmless, so
    // "a.." stays.
    record.setTrackTitle("..");
    EXPECT_EQ(format("{trackTitle}"), "__");
    EXPECT_EQ(formatNamingScheme("{trackTitle}", &record, nullptr, "/In/....flac", true), "__");
    EXPECT_EQ(safeFileName("."), "_");
    EXPECT_EQ(safeFileName("a.."), "a..");
}

// The second argument is a set of single characters, not a substring. Each match is replaced by
// the whole third argument, so "<a|b>" turns into "--a--b--"; an empty replacement deletes the
// match.
TEST(PathFunctionsTest, ReplaceCharactersInSet)
{
    EXPECT_EQ(replaceCharactersInSet("a/b/c", "/", ":"), "a:b:c");
    EXPECT_EQ(replaceCharactersInSet("<a|b>", "<>|", "--"), "--a--b--");
    EXPECT_EQ(replaceCharactersInSet("abc", "/", ":"), "abc");
    EXPECT_EQ(replaceCharactersInSet("a/b", "/", ""), "ab");
}

// The function only proposes a name and creates nothing, so each writeFile() is what makes the
// next call count on. The number goes before the last extension, or at the end if there is none.
TEST(PathFunctionsTest, UniquePathCountsUpFromTwo)
{
    const QString dir = makeTempDir();
    EXPECT_EQ(uniquePath(dir + "/Song.mp3"), dir + "/Song.mp3");
    writeFile(dir + "/Song.mp3", "x");
    EXPECT_EQ(uniquePath(dir + "/Song.mp3"), dir + "/Song 2.mp3");
    writeFile(dir + "/Song 2.mp3", "x");
    EXPECT_EQ(uniquePath(dir + "/Song.mp3"), dir + "/Song 3.mp3");
    writeFile(dir + "/README", "x");
    EXPECT_EQ(uniquePath(dir + "/README"), dir + "/README 2");
    writeFile(dir + "/a.b.mp3", "x");
    EXPECT_EQ(uniquePath(dir + "/a.b.mp3"), dir + "/a.b 2.mp3");
    // A dangling link occupies its name too.
    QFile::link(dir + "/nowhere", dir + "/Link.mp3");
    // QFileInfo::exists() follows links and would report false here, so a check by that alone
    // would hand back a name that is taken.
    EXPECT_EQ(uniquePath(dir + "/Link.mp3"), dir + "/Link 2.mp3");
}

// Only levels that do not exist yet are cleaned. "Jazz:Blues" is already on disk and keeps its
// colon, since a changed name would lead to a different folder, while the new "Live?" below it
// becomes "Live_". Callers must use the returned path, which may differ from the one they passed.
TEST(PathFunctionsTest, CreateFolderPathGivesNewFoldersSafeNames)
{
    defaults().resetAll();
    defaults().setBool(true, "createWindowsSafeFilenames");
    defaults().setObject("_", "replaceInvalidCharactersWith");
    const QString out = makeTempDir() + "/Out";

    EXPECT_EQ(createFolderPath(out + "/Rock:Pop/Live"), out + "/Rock_Pop/Live");
    EXPECT_TRUE(QFileInfo(out + "/Rock_Pop/Live").isDir());

    QDir().mkpath(out + "/Jazz:Blues");
    EXPECT_EQ(createFolderPath(out + "/Jazz:Blues/Live?"), out + "/Jazz:Blues/Live_");
    EXPECT_TRUE(QFileInfo(out + "/Jazz:Blues/Live_").isDir());
    EXPECT_EQ(createFolderPath(out + "/Rock_Pop/"), out + "/Rock_Pop");

    // The root has no folder name to create, so there is no result; a trailing slash, as above, is
    // merely dropped.
    EXPECT_EQ(createFolderPath("/"), std::nullopt);
    EXPECT_EQ(createFolderPath("/tmp"), "/tmp");
    defaults().resetAll();
}

TEST(PathFunctionsTest, CreateFolderIfMissingLeavesWhatExists)
{
    const QString dir = makeTempDir();
    createFolderIfMissing(dir + "/a/b/c");
    EXPECT_TRUE(QFileInfo(dir + "/a/b/c").isDir());
    writeFile(dir + "/file", "x");
    // A plain file at the path is neither replaced nor reported by an exception.
    createFolderIfMissing(dir + "/file");
    EXPECT_TRUE(QFileInfo(dir + "/file").isFile());
}

TEST(PathFunctionsTest, TemporaryFilesAreNewAndEmpty)
{
    const QString first = getTemporaryFilePath();
    const QString second = getTemporaryFilePath();
    EXPECT_NE(first, second);
    // In the process's own folder below the temporary folder; the six
    // characters at the end are random, none is left as the template's "X".
    const QString user = QString::asprintf("%.8x", unsigned(getuid()));
    // The user id is padded to eight hex digits, so 1000 gives 000003e8, and it appears in both
    // the folder and the file name. The temporary path is escaped because it may hold characters
    // with a meaning in a pattern.
    const QRegularExpression form(QStringLiteral("^%1/Brisola-%2-%3-[0-9]+/Vantora-%2-[A-Za-z0-9]{6}$")
                                      .arg(QRegularExpression::escape(QDir::tempPath()), user)
                                      .arg(QCoreApplication::applicationPid()));
    for (const QString& path : {first, second}) {
        EXPECT_TRUE(form.match(path).hasMatch()) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(QFileInfo(path).size(), 0);
        QFile::remove(path);
    }
}

TEST(PathFunctionsTest, TemporaryFileFailuresRaise)
{
    const QString dir = makeTempDir();
    writeFile(dir + "/plain-file", "x");
    const std::pair<QString, const char*> cases[] = {
        {dir + "/missing", "Invalid parameter not satisfying: nil != directory"},
        {dir + "/plain-file", "Unable to create a temporary file: Not a directory"},
    };
    // QDir::tempPath() reads TMPDIR, so changing it steers the function into each bad folder. The
    // old value is kept for the tests that follow.
    const QByteArray saved = qgetenv("TMPDIR");
    for (const auto& [folder, message] : cases) {
        qputenv("TMPDIR", folder.toUtf8());
        try {
            getTemporaryFilePath();
            ADD_FAILURE() << "no exception for " << folder.toStdString();
        } catch (const BrisolaException& e) {
            EXPECT_EQ(e.reason(), message);
        }
    }
    // An unset variable reads as a null array; writing that back would leave TMPDIR set but empty.
    if (saved.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);
}

} // namespace
