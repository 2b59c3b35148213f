/*
 * Checks how an encode operation chooses its output path, saves album artwork, rewrites tags and
 * picks up again after an overwrite question. The tests put settings into the one shared store,
 * give an operation its format, delegate and metadata, then call a single step directly and look
 * at the operation's flags, the folders on disk and the shared error log. Only the restart test
 * calls start() and so has to wait for a real encode. Because the store outlives a test, those
 * that depend on settings reset it first. The delegate's list of created paths stands for one run:
 * sharing a delegate between operations makes them tracks of the same run.
 */
#include "ConversionTestSupport.h"

#include "conversion/MP3EncodeOperation.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"
#include "platform/Exception.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// One row of the path table. The temporary folders are not known until the test runs, so rows
// write them as <in> and <out>, and the test puts the real folders in.
struct OutputPathCase {
    const char* name;
    QVariantMap settings; // besides destinationDirectory = <out>
    const char* source; // relative to <in>
    const char* topLevel; // relative to <in>
    QStringList existing; // files present before, "<out>/..." or "<in>/..."
    QStringList created; // paths created earlier in the run
    const char* expected; // "<out>/..." or "<in>/..."; empty: the operation stops
    bool waits = false; // stops to wait for the overwrite decision
};

// Takes its text by value because replace() edits the string in place. With out = /tmp/b,
// "<out>/Song 2.mp3" becomes "/tmp/b/Song 2.mp3"; an empty text stays empty, which the test relies
// on to recognise a stopped operation.
QString expand(QString text, const QString& in, const QString& out)
{
    return text.replace("<in>", in).replace("<out>", out);
}

// Carries no state; it only ties the parameter type to the suite, so each row gets the same test
// body with fresh folders.
class OutputPath : public ::testing::TestWithParam<OutputPathCase> { };

TEST_P(OutputPath, FollowsTheRules)
{
    // The order matters here: settings, files on disk and the created list must all be in place
    // before determineOutputPath() runs, since its answer depends on them.
    const OutputPathCase& c = GetParam();
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.resetAll();
    const QString in = makeTempDir();
    const QString out = makeTempDir();
    defaults.setObject(out, SettingsKeys::destinationDirectory);
    // Applied after the destination folder, so a row adds to the basic setup.
    for (auto it = c.settings.begin(); it != c.settings.end(); ++it)
        defaults.setObject(it.value(), it.key());
    for (const QString& file : c.existing)
        writeFile(expand(file, in, out), "old");

    // Declared before the operation, so it is destroyed after it and the raw pointer given to
    // setDelegate() stays valid. Its list can be filled without the lock, as no operation is
    // running yet.
    TestDelegate delegate;
    for (const QString& path : c.created)
        delegate.created << expand(path, in, out);
    const QString source = in + "/" + c.source;
    writeFile(source, "source");
    // The second path is the top level the user added: a folder for files found inside it, or the
    // file itself. It decides how much of the folder structure can be preserved.
    auto operation = std::make_shared<MP3EncodeOperation>(source, in + "/" + c.topLevel);
    operation->setSettings(mp3Format());
    operation->setDelegate(&delegate);
    auto record = std::make_shared<AudioMetadata>();
    // The slash shows that a tag value cannot add a folder level: the naming scheme row expects
    // "Rock-Pop.mp3". Artist and album stay unset, which gives that row its "Unknown
    // Artist/Unknown Album" folders.
    record->setTrackTitle(QStringLiteral("Rock/Pop"));
    operation->setMetadata(record);

    const bool goOn = operation->determineOutputPath();
    const QString expected = expand(QString::fromUtf8(c.expected), in, out);
    // True only when encoding may go on at once. For "taken" the path is set and nothing waits, so
    // true is expected; for "overwriteAsks" the path is set too, but the pending question makes it
    // false.
    EXPECT_EQ(goOn, !expected.isEmpty() && !c.waits);
    EXPECT_EQ(operation->waitingUserInput(), c.waits);
    // A waiting operation is neither running nor finished; that in-between state is what allows it
    // to be started again once the user has decided.
    if (c.waits) {
        EXPECT_FALSE(operation->isExecuting());
        EXPECT_FALSE(operation->isFinished());
    }
    // This also covers waiting rows: the path is already chosen when the question is asked.
    if (!expected.isEmpty())
        EXPECT_EQ(operation->outFilePath(), expected);
    else
        EXPECT_TRUE(operation->isFinished());
}

const QVariantMap kOverwrite{{"overwriteOutputFiles", true}};
// Asking comes on top of overwriting. For a taken Song.mp3, no setting gives "Song 2.mp3",
// overwriting alone gives Song.mp3 at once, and both together give Song.mp3 after a wait.
const QVariantMap kOverwriteAsk{{"overwriteOutputFiles", true}, {"promptBeforeOverwriting", true}};

// Neighbouring rows differ in one thing, so a failure points at one rule. A path created earlier
// in the run is reused without asking; an output that is the source file itself keeps its name
// although that file exists; and "Album/CD1/01.flac" keeps its folders when the top level is
// "Album", but loses them when the top level is the file. The row names become part of the test
// names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputPath,
    ::testing::Values(
        OutputPathCase{"plain", {}, "Song.flac", "Song.flac", {}, {}, "<out>/Song.mp3"},
        OutputPathCase{"taken", {}, "Song.flac", "Song.flac", {"<out>/Song.mp3"}, {}, "<out>/Song 2.mp3"},
        OutputPathCase{
            "takenTwice", {}, "Song.flac", "Song.flac", {"<out>/Song.mp3", "<out>/Song 2.mp3"}, {}, "<out>/Song 3.mp3"},
        OutputPathCase{"overwrite", kOverwrite, "Song.flac", "Song.flac", {"<out>/Song.mp3"}, {}, "<out>/Song.mp3"},
        OutputPathCase{
            "overwriteAsks", kOverwriteAsk, "Song.flac", "Song.flac", {"<out>/Song.mp3"}, {}, "<out>/Song.mp3", true},
        OutputPathCase{"createdInThisRunIsNotAsked",
                       kOverwriteAsk,
                       "Song.flac",
                       "Song.flac",
                       {"<out>/Song.mp3"},
                       {"<out>/Song.mp3"},
                       "<out>/Song.mp3"},
        OutputPathCase{"besideTheSourceItself",
                       {{"outputSameAsSource", true}},
                       "Track.mp3",
                       "Track.mp3",
                       {},
                       {},
                       "<in>/Track.mp3"},
        OutputPathCase{
            "besideTheSource", {{"outputSameAsSource", true}}, "Track.wav", "Track.wav", {}, {}, "<in>/Track.mp3"},
        OutputPathCase{"preservedStructure",
                       {{"preserveInputFileDirectoryStructure", true}},
                       "Album/CD1/01.flac",
                       "Album",
                       {},
                       {},
                       "<out>/Album/CD1/01.mp3"},
        OutputPathCase{"preservedStructureFileDropped",
                       {{"preserveInputFileDirectoryStructure", true}},
                       "Album/CD1/01.flac",
                       "Album/CD1/01.flac",
                       {},
                       {},
                       "<out>/01.mp3"},
        OutputPathCase{
            "namingSchemeFolders",
            {{"useCustomNamingScheme", true}, {"customNamingScheme", "{albumArtist}/{albumTitle}/{trackTitle}"}},
            "Song.flac",
            "Song.flac",
            {},
            {},
            "<out>/Unknown Artist/Unknown Album/Rock-Pop.mp3"},
        OutputPathCase{"emptySchemeIsTheFileName",
                       {{"useCustomNamingScheme", true}, {"customNamingScheme", ""}},
                       "Song.flac",
                       "Song.flac",
                       {},
                       {},
                       "<out>/Song.mp3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Encodes a one-colour picture in memory. A different width gives different bytes in the same
// format, which lets a test tell which of two pictures ended up in a file.
QByteArray imageBytes(const char* format, int width = 8)
{
    QImage image(width, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return buffer.data();
}

// Builds an operation ready for saveAlbumArtworkToFile() alone. Its source does not exist and is
// not needed, as nothing is decoded; the output path is set by hand because determineOutputPath()
// is not called, and it places the artwork in the folder out. The slash in the album title has to
// be replaced when the title is used in a file name.
std::shared_ptr<MP3EncodeOperation> artworkOperation(const QString& out, const QByteArray& bytes, const QString& mime)
{
    auto operation = std::make_shared<MP3EncodeOperation>("/In/Song.flac", "/In/Song.flac");
    operation->setSettings(mp3Format());
    auto record = std::make_shared<AudioMetadata>();
    record->setAlbumTitle(QStringLiteral("Disc/One"));
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setData(bytes);
    // An empty mime means that the caller claims no type, so the setter is left alone.
    if (!mime.isEmpty())
        artwork->setMimeType(mime);
    record->setAlbumArtwork(artwork);
    operation->setMetadata(record);
    operation->setOutFilePath(out + "/Song.mp3");
    return operation;
}

// The extension is told by the image data, whatever type the tag claims;
// bytes that are no image (a bare header, text) are never written.
TEST(EncodeOperation, SavesTheArtworkWithTheExtensionOfItsData)
{
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.resetAll();
    // With the album title "Disc/One" this scheme gives "Disc-One cover", to which the extension
    // is added.
    defaults.setObject(QStringLiteral("{albumTitle} cover"), SettingsKeys::albumArtworkFileName);
    const QString out = makeTempDir();
    // A null extension marks data that must be refused. The bare PNG signature and "GIF89a" begin
    // like real images, so looking at the first bytes is not enough to accept them.
    const std::pair<QByteArray, const char*> table[] = {
        {imageBytes("PNG"), "png"},      {imageBytes("JPEG"), "jpg"},
        {imageBytes("BMP"), "bmp"},      {QByteArray("\x89PNG\r\n\x1a\n", 8), nullptr},
        {QByteArray("GIF89a"), nullptr}, {QByteArray("<html>not a picture</html>"), nullptr},
    };
    for (const auto& [bytes, ext] : table) {
        SCOPED_TRACE(ext ? ext : bytes.constData());
        // No row holds TIFF data, so an extension taken from the claimed type would be wrong in
        // every row.
        artworkOperation(out, bytes, QStringLiteral("image/tiff"))->saveAlbumArtworkToFile();
        if (ext) {
            const QString expected = out + "/Disc-One cover." + ext;
            EXPECT_EQ(readFile(expected), bytes);
            // Removed so that the folder is empty again for the next row and for the check below.
            QFile::remove(expected);
        } else {
            EXPECT_TRUE(ErrorLog::sharedLog().errorLog().last().log.contains("Is Not An Image"));
        }
        // Hidden entries count too, so a temporary file left behind by either outcome fails the
        // row.
        EXPECT_TRUE(QDir(out).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

// A user's artwork file is replaced only when outputs may be replaced, and
// then goes to the trash; one made earlier in the run stays.
TEST(EncodeOperation, ArtworkFileFollowsTheOverwriteSettings)
{
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.resetAll();
    defaults.setObject(QStringLiteral("Album"), SettingsKeys::albumArtworkFileName);
    const QString out = makeTempDir();
    // The freedesktop.org trash keeps the trashed files themselves in Trash/files under the user's
    // data folder.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files";
    const QByteArray png = imageBytes("PNG");
    // The pass without overwriting must come first: it expects no Album.png in the trash, and the
    // second pass puts one there.
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        defaults.setBool(overwrite, SettingsKeys::overwriteOutputFiles);
        writeFile(out + "/Album.png", "the user's own picture");
        // A new delegate for each pass has an empty created list, so the picture just written
        // counts as the user's and not as one made in this run.
        TestDelegate delegate;
        auto operation = artworkOperation(out, png, {});
        operation->setDelegate(&delegate);
        operation->saveAlbumArtworkToFile();
        EXPECT_EQ(readFile(out + "/Album.png"), overwrite ? png : QByteArray("the user's own picture"));
        EXPECT_EQ(QDir(trash).entryList(QDir::Files).contains("Album.png"), overwrite);
        // Made in this run: a later track leaves it.
        if (overwrite) {
            // Shares the delegate, and with it the created list, but brings a picture 9 pixels
            // wide instead of 8. Finding the first bytes afterwards proves that the file was not
            // written again.
            auto later = artworkOperation(out, imageBytes("PNG", 9), {});
            later->setDelegate(&delegate);
            later->saveAlbumArtworkToFile();
            EXPECT_EQ(readFile(out + "/Album.png"), png);
        }
        // Exactly one file: no numbered second copy and no hidden temporary file.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"Album.png"});
    }
}

// Every tag value and every naming setting leaves the output inside the
// output folder, with names a file system takes.
TEST(EncodeOperation, HostileTagValuesStayInsideTheOutputFolder)
{
    // Dot names and separators try to climb out or to add levels, and control characters try to
    // get into names. The long values test the length limit: 3000 times U+00E9 is 6000 bytes in
    // UTF-8, so a cut at 255 characters would still leave 510 bytes.
    const QString hostile[] = {
        "..",
        ".",
        "./.",
        "/",
        "../..",
        "",
        QString(QChar(0)),
        QStringLiteral("a\nb\rc\x1b[31m"),
        QString::fromUtf8("\xff\xfe invalid"),
        QString(10000, u'x'),
        QString(3000, QChar(0x00e9)),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("../../victim"),
        QStringLiteral("...."),
    };
    // Here the replacement text is itself the danger: putting in "." or "/" for a bad character
    // could build a dot name or a new level after the value has been cleaned.
    const QVariantMap settings[] = {
        {},
        {{"createWindowsSafeFilenames", true}, {"replaceInvalidCharactersWith", ""}},
        {{"createWindowsSafeFilenames", true}, {"replaceInvalidCharactersWith", "."}},
        {{"createWindowsSafeFilenames", true}, {"replaceInvalidCharactersWith", ".."}},
        {{"createWindowsSafeFilenames", true}, {"createSMBSafeFilenames", true}, {"replaceInvalidCharactersWith", "/"}},
    };
    // The schemes add climbing parts, empty levels and bare dots of their own, so even a harmless
    // tag value meets a bad path. Every scheme is tried with every setting and value: 5 * 8 * 14 =
    // 560 paths.
    const QString schemes[] = {
        "{albumArtist}/{albumTitle}/{trackTitle}",
        "../../{trackTitle}",
        "/{trackTitle}",
        "{trackTitle}/../..",
        "{trackArtist}/./{trackTitle}",
        ".",
        "..",
        "{albumTitle}/",
    };
    const QString in = makeTempDir();
    const QString out = makeTempDir() + "/out";
    // makeTempDir() makes only the parent, so the destination folder itself has to be created.
    QDir().mkpath(out);
    const QString source = in + "/Song.flac";
    writeFile(source, "source");
    auto& defaults = SettingsStore::standardUserDefaults();
    for (const QVariantMap& setting : settings) {
        for (const QString& scheme : schemes) {
            // Reset for each scheme, since the replacement settings of an earlier round would
            // otherwise stay in the store.
            defaults.resetAll();
            defaults.setObject(out, SettingsKeys::destinationDirectory);
            defaults.setBool(true, SettingsKeys::useCustomNamingScheme);
            defaults.setObject(scheme, SettingsKeys::customNamingScheme);
            for (auto it = setting.begin(); it != setting.end(); ++it)
                defaults.setObject(it.value(), it.key());
            for (const QString& value : hostile) {
                TestDelegate delegate;
                auto operation = std::make_shared<MP3EncodeOperation>(source, source);
                operation->setSettings(mp3Format());
                operation->setDelegate(&delegate);
                auto record = std::make_shared<AudioMetadata>();
                record->setTrackTitle(value);
                record->setAlbumTitle(value);
                record->setAlbumArtist(value);
                record->setTrackArtist(value);
                operation->setMetadata(record);
                // Cut to 20 characters so that a failure message does not print a value of 10000.
                const std::string trace = (scheme + " | " + value.left(20)).toStdString();
                ASSERT_TRUE(operation->determineOutputPath()) << trace;
                const QString path = operation->outFilePath();
                // The prefix alone proves little, as "<out>/../x" has it too; the check of each
                // level below rules out "..". ASSERT stops here because splitting a path outside
                // the folder would make no sense.
                ASSERT_TRUE(path.startsWith(out + "/")) << trace << " -> " << path.toStdString();
                // Drops the folder and its slash: "<out>/A/B.mp3" gives the levels "A" and
                // "B.mp3". A doubled slash shows up as an empty level.
                const QStringList levels = path.mid(out.size() + 1).split('/');
                for (const QString& level : levels) {
                    EXPECT_FALSE(level.isEmpty() || level == "." || level == "..") << trace;
                    // Common file systems limit a name to 255 bytes, not characters, so the
                    // encoded form is measured.
                    EXPECT_LE(QFile::encodeName(level).size(), 255) << trace;
                    EXPECT_FALSE(std::any_of(level.begin(), level.end(), [](QChar c) { return c < u' '; })) << trace;
                }
                // Room is left for the " 2" of a free name beside a taken one.
                EXPECT_LE(QFile::encodeName(levels.last()).size() + 6, 255) << trace;
                // A leading dot would hide the file, and it also rules out a name that is nothing
                // but the extension.
                EXPECT_TRUE(levels.last().endsWith(".mp3") && !levels.last().startsWith("."))
                    << trace << " -> " << path.toStdString();
            }
        }
    }
}

TEST(EncodeOperation, RefusesTheITunesLibraryFolder)
{
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.resetAll();
    // Inside the home folder's iTunes library, where the operation must refuse to write.
    defaults.setObject(QDir::homePath() + "/Music/iTunes/iTunes Media", SettingsKeys::destinationDirectory);
    TestDelegate delegate;
    auto operation = std::make_shared<MP3EncodeOperation>("/In/Song.flac", "/In/Song.flac");
    operation->setSettings(mp3Format());
    operation->setDelegate(&delegate);
    operation->setMetadata(std::make_shared<AudioMetadata>());
    EXPECT_FALSE(operation->determineOutputPath());
    // Refusal ends the operation, unlike the overwrite question: it is finished without success
    // and does not wait for anyone.
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->success());
    EXPECT_EQ(ErrorLog::sharedLog().errorLog().last().log,
              "Tracks can not be written to your iTunes library folder.  Please choose an alternate destination "
              "folder in the preferences.");
}

TEST(EncodeOperation, AFailedTagWriteFailsTheUpdateAndLeavesTheFile)
{
    // Replaces only the tag writing step, so the error handling around it in updateMetadataOnly()
    // is the real one. The exception has to be caught there; if it got out, the test would fail
    // before its checks.
    struct FailingTagWrite : EncodeOperation {
        using EncodeOperation::EncodeOperation;
        void writeMetadata() override { throw BrisolaException("disk on fire"); }
    };
    SettingsStore::standardUserDefaults().resetAll();
    const QString source = makeTempDir() + "/Song.mp3";
    writeFile(source, "not really an mp3");
    TestDelegate delegate;
    auto operation = std::make_shared<FailingTagWrite>(source, source);
    operation->setSettings(mp3Format());
    operation->setDelegate(&delegate);
    operation->setMetadata(std::make_shared<AudioMetadata>());
    // Called directly rather than through start(), so the result can be read as soon as it
    // returns.
    operation->updateMetadataOnly();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->success());
    EXPECT_EQ(readFile(source), "not really an mp3");
    // The message joins the file's path and the exception's own text, so the cause reaches the
    // log.
    EXPECT_EQ(ErrorLog::sharedLog().errorLog().last().log,
              "Could Not Write Metadata To: " + source + ".  Error:disk on fire");
}

TEST(EncodeOperation, RestartAfterTheDecisionKeepsThePathAndReplacesTheOldFile)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "needs sox";
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.resetAll();
    const QString in = makeTempDir();
    const QString out = makeTempDir();
    defaults.setObject(out, SettingsKeys::destinationDirectory);
    defaults.setBool(true, SettingsKeys::overwriteOutputFiles);
    defaults.setBool(true, SettingsKeys::promptBeforeOverwriting);
    // The taken name, together with the two settings above, is what makes the first start stop
    // with a question.
    writeFile(out + "/Song.mp3", "old");

    TestDelegate delegate;
    const QString source = makeTone(in + "/Song.wav", 0.5);
    auto operation = std::make_shared<MP3EncodeOperation>(source, source);
    operation->setSettings(mp3Format());
    operation->setDelegate(&delegate);
    operation->start();
    // Waits for both flags, because the question may be raised while the first run is still
    // winding down, and the second start() must not overlap it. waitUntil() keeps serving the main
    // thread meanwhile.
    ASSERT_TRUE(waitUntil([&] { return operation->waitingUserInput() && !operation->isExecuting(); }));
    EXPECT_FALSE(operation->isFinished());
    // The old file must survive untouched for as long as the question is open.
    EXPECT_EQ(readFile(out + "/Song.mp3"), "old");

    // The flag is cleared before starting the same object again; this stands for the user agreeing
    // to overwrite.
    operation->setWaitingUserInput(false);
    operation->start();
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
    EXPECT_TRUE(operation->success());
    // The second run must not take its own earlier choice for a foreign file: the path stays
    // Song.mp3, its contents are new, and no "Song 2.mp3" appears beside it.
    EXPECT_EQ(operation->outFilePath(), out + "/Song.mp3");
    EXPECT_NE(readFile(out + "/Song.mp3"), "old");
    EXPECT_FALSE(QFileInfo::exists(out + "/Song 2.mp3"));
    EXPECT_TRUE(delegate.created.contains(out + "/Song.mp3"));
}

TEST(EncodeOperation, EverySetterAnnouncesItsKey)
{
    // Never started, so the setters are the only source of notices and each count belongs to one
    // call.
    MP3EncodeOperation operation("/In/Song.wav", "/In");
    expectEverySetterAnnounces(
        operation,
        {
            {"inFilePath", [&] { operation.setInFilePath("/In/Other.wav"); }},
            {"topLevelPath", [&] { operation.setTopLevelPath("/"); }},
            {"outFilePath", [&] { operation.setOutFilePath("/Out/Song.mp3"); }},
            {"tempFilePath", [&] { operation.setTempFilePath("/tmp/x"); }},
            {"decodeFilePath", [&] { operation.setDecodeFilePath("/tmp/y"); }},
            {"currentStatus", [&] { operation.setCurrentStatus("x"); }},
            {"metadata", [&] { operation.setMetadata(std::make_shared<AudioMetadata>()); }},
            {"settings", [&] { operation.setSettings(mp3Format()); }},
            {"currentFrame", [&] { operation.setCurrentFrame(0); }}, // also when unchanged
            {"totalFrames", [&] { operation.setTotalFrames(100); }},
            {"success", [&] { operation.setSuccess(false); }},
            {"skipped", [&] { operation.setSkipped(false); }},
            {"waitingUserInput", [&] { operation.setWaitingUserInput(false); }},
            {"outputFileExistedBeforeEncode", [&] { operation.setOutputFileExistedBeforeEncode(true); }},
        });
    // The last row set this to true, so the setter stores its value as well as announcing it.
    EXPECT_TRUE(operation.outputFileExistedBeforeEncode());
}

} // namespace
