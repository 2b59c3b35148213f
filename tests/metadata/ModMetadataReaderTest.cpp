/*
 * Reads tracker modules through AudioMetadata::metadataFromFile and checks the texts, tempo and
 * properties found in them. The parameterized test needs external fixtures and is skipped without
 * them. A separate test writes unreadable modules itself and expects them to keep their kind but
 * have no tag format.
 */
#include "ReaderTestSupport.h"

#include <algorithm>

using namespace brisola::test;

namespace {

struct ModuleCase {
    const char* fixture;
    const char* format;
    const char* title;
    // Left empty for a format whose tempo is not reported, as with test.mod. The comparison then
    // demands a missing value.
    std::optional<qint64> bpm;
    const char* tracker; // grouping; null: none
};

class ModuleReaderTest : public testing::TestWithParam<ModuleCase> {
protected:
    void SetUp() override
    {
        // Settings changed by other tests last for the whole process and could alter the title, so
        // they are reset first.
        SettingsStore::standardUserDefaults().resetAll();
        // A skip in SetUp also keeps the test body from running, so the body can count on the
        // fixtures.
        if (!haveExternalFixtures())
            GTEST_SKIP() << "no external fixtures";
    }
};

TEST_P(ModuleReaderTest, TrackerTextsTempoAndModuleTag)
{
    const ModuleCase& c = GetParam();
    const auto m = AudioMetadata::metadataFromFile(externalFixture(c.fixture));
    EXPECT_EQ(m->sourceKind(), text("Module File"));
    EXPECT_EQ(m->sourceFormat(), text(c.format));
    EXPECT_EQ(m->sourceTagFormat(), text("Module Tag"));
    EXPECT_EQ(m->trackTitle(), text(c.title));
    EXPECT_EQ(m->bpm(), c.bpm);
    EXPECT_EQ(m->sourceSampleSize(), 16);
    // The channel count differs between modules, so it must just be above 0; a missing count
    // becomes 0 and fails.
    EXPECT_GT(m->sourceChannels().value_or(0), 0);
    // Without a tracker in the case, the grouping is not compared at all.
    if (c.tracker) {
        EXPECT_EQ(m->grouping(), text(c.tracker));
    }
}

// The tracker text of test.xm ends in blanks on purpose: it is expected as stored, without
// trimming.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ModuleReaderTest,
    testing::Values(ModuleCase{"test.xm", "Fast Tracker 2 v260", "title of song", 125, "MilkyTracker        "},
                    ModuleCase{"changed.xm", "Fast Tracker 2 v260", "changed title", 125, "TagLib"},
                    ModuleCase{"test.it", "Impulse Tracker v535", "test song name", 125, nullptr},
                    ModuleCase{"test.s3m", "Scream Tracker 3 v4896", "test song name", 125, nullptr},
                    ModuleCase{"test.mod", "Module File", "title of song", std::nullopt, nullptr}),
    [](const testing::TestParamInfo<ModuleCase>& info) {
        // Test names may not contain dots, so "test.xm" becomes "test_xm".
        std::string name = info.param.fixture;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(ModuleReader, UnreadableModulesAreStillModuleFiles)
{
    SettingsStore::standardUserDefaults().resetAll();
    const QString dir = makeTempDir();
    // Stays empty without the fixtures, and the test still runs, with cut.xm as an empty file.
    // With them, 70 bytes end inside the XM header.
    QByteArray cutXM;
    if (haveExternalFixtures())
        cutXM = readFile(externalFixture("test.xm")).left(70);
    for (const auto& [name, bytes] : std::vector<std::pair<QString, QByteArray>>{{"song.669", QByteArray(300, 'x')},
                                                                                 {"cut.xm", cutXM},
                                                                                 {"empty.it", {}},
                                                                                 {"junk.s3m", QByteArray(100, 's')}}) {
        const QString path = dir + "/" + name;
        writeFile(path, bytes);
        const auto m = AudioMetadata::metadataFromFile(path);
        EXPECT_EQ(m->sourceKind(), text("Module File")) << name.toStdString();
        // The kind can be known from the extension, but a tag format may appear just when a module
        // was really read.
        EXPECT_FALSE(m->sourceTagFormat().has_value()) << name.toStdString();
    }
}

} // namespace
