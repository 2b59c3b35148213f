#include "ConversionTestSupport.h"

#include "conversion/MP3EncodeOperation.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"
#include "platform/Exception.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>


#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

struct OutputPathCase {
    const char* name;
    QVariantMap settings;      // besides destinationDirectory = <out>
    const char* source;        // relative to <in>
    const char* topLevel;      // relative to <in>
    QStringList existing;      // files present before, "<out>/..." or "<in>/..."
    QStringList created;       // paths created earlier in the run
    const char* expected;      // "<out>/..." or "<in>/..."; empty: the operation stops
    bool waits = false;        // stops to wait for the overwrite decision
};

QString expand(QString text, const QString& in, const QString& out)
{
    return text.replace("<in>", in).replace("<out>", out);
}

class OutputPath : public ::testing::TestWithParam<OutputPathCase> {};

TEST_P(OutputPath, FollowsTheRules)
{
    const OutputPathCase& c = GetParam();
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.resetAll();
    const QString in = makeTempDir();
    const QString out = makeTempDir();
    defaults.setObject(out, SettingsKeys::destinationDirectory);
    for (auto it = c.settings.begin(); it != c.settings.end(); ++it)
        defaults.setObject(it.value(), it.key());
    for (const QString& file : c.existing)
        writeFile(expand(file, in, out), "old");

    TestDelegate delegate;
    for (const QString& path : c.created)
        delegate.created << expand(path, in, out);
    const QString source = in + "/" + c.source;
    writeFile(source, "source");
    auto operation = std::make_shared<MP3EncodeOperation>(source, in + "/" + c.topLevel);
    operation->setSettings(mp3Format());
    operation->setDelegate(&delegate);
    auto record = std::make_shared<AudioMetadata>();
    record->setTrackTitle(QStringLiteral("Rock/Pop"));
    operation->setMetadata(record);

    const bool goOn = operation->determineOutputPath();
    const QString expected = expand(QString::fromUtf8(c.expected), in, out);
    EXPECT_EQ(goOn, !expected.isEmpty() && !c.waits);
    EXPECT_EQ(operation->waitingUserInput(), c.waits);
    if (c.waits) {
        EXPECT_FALSE(operation->isExecuting());
        EXPECT_FALSE(operation->isFinished());
    }
    if (!expected.isEmpty())
        EXPECT_EQ(operation->outFilePath(), expected);
    else
        EXPECT_TRUE(operation->isFinished());
}

const QVariantMap kOverwrite{{"overwriteOutputFiles", true}};
const QVariantMap kOverwriteAsk{{"overwriteOutputFiles", true}, {"promptBeforeOverwriting", true}};

INSTANTIATE_TEST_SUITE_P(
    Table, OutputPath,
    ::testing::Values(
        OutputPathCase{"plain", {}, "Song.flac", "Song.flac", {}, {}, "<out>/Song.mp3"},
        OutputPathCase{"taken", {}, "Song.flac", "Song.flac", {"<out>/Song.mp3"}, {}, "<out>/Song 2.mp3"},
        OutputPathCase{"takenTwice", {}, "Song.flac", "Song.flac", {"<out>/Song.mp3", "<out>/Song 2.mp3"}, {},
                       "<out>/Song 3.mp3"},
        OutputPathCase{"overwrite", kOverwrite, "Song.flac", "Song.flac", {"<out>/Song.mp3"}, {}, "<out>/Song.mp3"},
        OutputPathCase{"overwriteAsks", kOverwriteAsk, "Song.flac", "Song.flac", {"<out>/Song.mp3"}, {},
                       "<out>/Song.mp3", true},
        OutputPathCase{"createdInThisRunIsNotAsked", kOverwriteAsk, "Song.flac", "Song.flac", {"<out>/Song.mp3"},
                       {"<out>/Song.mp3"}, "<out>/Song.mp3"},
        OutputPathCase{"besideTheSourceItself", {{"outputSameAsSource", true}}, "Track.mp3", "Track.mp3", {}, {},
                       "<in>/Track.mp3"},
        OutputPathCase{"besideTheSource", {{"outputSameAsSource", true}}, "Track.wav", "Track.wav", {}, {},
                       "<in>/Track.mp3"},
        OutputPathCase{"preservedStructure", {{"preserveInputFileDirectoryStructure", true}}, "Album/CD1/01.flac",
                       "Album", {}, {}, "<out>/Album/CD1/01.mp3"},
        OutputPathCase{"preservedStructureFileDropped", {{"preserveInputFileDirectoryStructure", true}},
                       "Album/CD1/01.flac", "Album/CD1/01.flac", {}, {}, "<out>/01.mp3"},
        OutputPathCase{"namingSchemeFolders",
                       {{"useCustomNamingScheme", true}, {"customNamingScheme", "{albumArtist}/{albumTitle}/{trackTitle}"}},
                       "Song.flac", "Song.flac", {}, {}, "<out>/Unknown Artist/Unknown Album/Rock:Pop.mp3"},
        OutputPathCase{"emptySchemeIsTheFileName", {{"useCustomNamingScheme", true}, {"customNamingScheme", ""}},
                       "Song.flac", "Song.flac", {}, {}, "<out>/Song.mp3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeOperation, SavesTheArtworkWithTheExtensionOfItsType)
{
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.resetAll();
    defaults.setObject(QStringLiteral("{albumTitle} cover"), SettingsKeys::albumArtworkFileName);
    const QString out = makeTempDir();
    // The type is told by the image's first bytes (only these are needed here).
    const std::pair<QByteArray, const char*> table[] = {
        {QByteArray("\x89PNG\r\n\x1a\n", 8), "png"},
        {QByteArray("GIF89a"), "gif"},
        {QByteArray("\xFF\xD8\xFF\xE0", 4), "jpg"},
        {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "jpg"},   // any other type is saved as "jpg"
    };
    for (const auto& [bytes, ext] : table) {
        auto operation = std::make_shared<MP3EncodeOperation>("/In/Song.flac", "/In/Song.flac");
        operation->setSettings(mp3Format());
        auto record = std::make_shared<AudioMetadata>();
        record->setAlbumTitle(QStringLiteral("Disc/One"));
        auto artwork = std::make_shared<AlbumArtwork>();
        artwork->setData(bytes);
        record->setAlbumArtwork(artwork);
        operation->setMetadata(record);
        operation->setOutFilePath(out + "/Song.mp3");
        operation->saveAlbumArtworkToFile();
        const QString expected = out + "/Disc:One cover." + ext;
        EXPECT_EQ(readFile(expected), bytes) << ext;
        QFile::remove(expected);
    }
    EXPECT_TRUE(QDir(out).isEmpty());
}

TEST(EncodeOperation, RefusesTheITunesLibraryFolder)
{
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.resetAll();
    defaults.setObject(QDir::homePath() + "/Music/iTunes/iTunes Media", SettingsKeys::destinationDirectory);
    TestDelegate delegate;
    auto operation = std::make_shared<MP3EncodeOperation>("/In/Song.flac", "/In/Song.flac");
    operation->setSettings(mp3Format());
    operation->setDelegate(&delegate);
    operation->setMetadata(std::make_shared<AudioMetadata>());
    EXPECT_FALSE(operation->determineOutputPath());
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->success());
    EXPECT_EQ(ErrorLog::sharedLog().errorLog().last().log,
              "Tracks can not be written to your iTunes library folder.  Please choose an alternate destination "
              "folder in the preferences.");
}

TEST(EncodeOperation, AFailedTagWriteFailsTheUpdateAndLeavesTheFile)
{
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
    operation->updateMetadataOnly();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->success());
    EXPECT_EQ(readFile(source), "not really an mp3");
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
    writeFile(out + "/Song.mp3", "old");

    TestDelegate delegate;
    const QString source = makeTone(in + "/Song.wav", 0.5);
    auto operation = std::make_shared<MP3EncodeOperation>(source, source);
    operation->setSettings(mp3Format());
    operation->setDelegate(&delegate);
    operation->start();
    ASSERT_TRUE(waitUntil([&] { return operation->waitingUserInput() && !operation->isExecuting(); }));
    EXPECT_FALSE(operation->isFinished());
    EXPECT_EQ(readFile(out + "/Song.mp3"), "old");

    operation->setWaitingUserInput(false);
    operation->start();
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
    EXPECT_TRUE(operation->success());
    EXPECT_EQ(operation->outFilePath(), out + "/Song.mp3");
    EXPECT_NE(readFile(out + "/Song.mp3"), "old");
    EXPECT_FALSE(QFileInfo::exists(out + "/Song 2.mp3"));
    EXPECT_TRUE(delegate.created.contains(out + "/Song.mp3"));
}

TEST(EncodeOperation, EverySetterAnnouncesItsKey)
{
    MP3EncodeOperation operation("/In/Song.wav", "/In");
    expectEverySetterAnnounces(operation, {
        {"inFilePath", [&] { operation.setInFilePath("/In/Other.wav"); }},
        {"topLevelPath", [&] { operation.setTopLevelPath("/"); }},
        {"outFilePath", [&] { operation.setOutFilePath("/Out/Song.mp3"); }},
        {"tempFilePath", [&] { operation.setTempFilePath("/tmp/x"); }},
        {"decodeFilePath", [&] { operation.setDecodeFilePath("/tmp/y"); }},
        {"currentStatus", [&] { operation.setCurrentStatus("x"); }},
        {"metadata", [&] { operation.setMetadata(std::make_shared<AudioMetadata>()); }},
        {"settings", [&] { operation.setSettings(mp3Format()); }},
        {"currentFrame", [&] { operation.setCurrentFrame(0); }},   // also when unchanged
        {"totalFrames", [&] { operation.setTotalFrames(100); }},
        {"success", [&] { operation.setSuccess(false); }},
        {"skipped", [&] { operation.setSkipped(false); }},
        {"waitingUserInput", [&] { operation.setWaitingUserInput(false); }},
        {"outputFileExistedBeforeEncode", [&] { operation.setOutputFileExistedBeforeEncode(true); }},
    });
    EXPECT_TRUE(operation.outputFileExistedBeforeEncode());
}

} // namespace
