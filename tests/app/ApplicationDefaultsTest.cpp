/*
 * Checks how default settings reach the shared settings store and what is derived from them:
 * registration from a JSON resource, the rule that turns a stored output folder into a flag, and
 * the mapping of a stored job count to a list index. The fixture's tests work on one store, so
 * each starts from a reset and registers what it needs. The clamp test passes plain numbers and
 * needs neither.
 */
#include "platform/ApplicationDefaults.h"

#include "conversion/EncoderSettings.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsKeyTable.h"
#include "platform/SettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

using namespace brisola::test;

namespace {

class ApplicationDefaultsTest : public ::testing::Test {
protected:
    // The reset has to drop registered values as well as stored ones: a later test expects 0 and
    // false for keys that an earlier test may have registered.
    void SetUp() override { store().resetAll(); }
    static SettingsStore& store() { return SettingsStore::standardUserDefaults(); }
};

TEST_F(ApplicationDefaultsTest, RegistersTheResourceWithTheProcessorCountAsText)
{
    ASSERT_TRUE(ApplicationDefaults::registerApplicationDefaults());
    const QVariant processes = store().objectForKey(SettingsKeys::numProcesses);
    // The type is checked apart from the value, because toString() would give the same text for a
    // number.
    EXPECT_EQ(processes.typeId(), QMetaType::QString);
    EXPECT_EQ(processes.toString(), QString::number(QThread::idealThreadCount()));
    EXPECT_EQ(store().integerForKey(SettingsKeys::numProcesses), QThread::idealThreadCount());

    EXPECT_TRUE(store().boolForKey(SettingsKeys::firstRun));
    EXPECT_EQ(store().integerForKey(SettingsKeys::bitrate), 192);
    EXPECT_EQ(store().integerForKey(SettingsKeys::mode), 2);
    EXPECT_EQ(store().integerForKey(SettingsKeys::WriteMP3ID3v2TagVersion), 2);
    EXPECT_EQ(store().stringForKey(SettingsKeys::customNamingScheme), "{trackNumber} - {trackTitle}");
    EXPECT_FALSE(store().stringForKey(SettingsKeys::supportEmailAddress).isEmpty());

    const auto format =
        EncoderSettings::initWithDictionary(store().dictionaryForKey(SettingsKeys::defaultEncoderSetting));
    EXPECT_EQ(format->completeDescription(), "MP3 - 192.00 kbps CBR");
    EXPECT_EQ(format->extension(), "mp3");
    EXPECT_TRUE(format->enabled());
    // An exact size, so a key added to or dropped from the encoder's dictionary changes this
    // number too.
    EXPECT_EQ(format->settingsDictionary().size(), 22);

    // Stored values still win over registered ones.
    store().setInteger(2, SettingsKeys::numProcesses);
    // Registering again after 2 was stored shows that a second call does not overwrite it.
    ApplicationDefaults::registerApplicationDefaults();
    EXPECT_EQ(store().integerForKey(SettingsKeys::numProcesses), 2);
}

// A default the key table refused would never be used: its key would read as
// missing. Every key of the resource is one the table knows.
TEST_F(ApplicationDefaultsTest, EveryDefaultIsAValueItsKeyTakes)
{
    const QJsonObject resource = QJsonDocument::fromJson(readFile(":/Brisola-Defaults.json")).object();
    ASSERT_FALSE(resource.isEmpty());
    ASSERT_TRUE(ApplicationDefaults::registerApplicationDefaults());
    for (const QString& key : resource.keys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_NE(SettingsKeyTable::ruleForKey(key), nullptr);
        QString reason;
        // The value comes from the store, not from the JSON, so the processor count is checked in
        // the form registration gave it.
        EXPECT_TRUE(SettingsKeyTable::validatedValue(key, store().objectForKey(key), &reason).isValid())
            << reason.toStdString();
    }
}

TEST_F(ApplicationDefaultsTest, MissingOrUnreadableResourceRegistersNothing)
{
    const QString dir = makeTempDir();
    writeFile(dir + "/broken.json", "{ \"firstRun\": tru");
    // Valid JSON, but its top level is a list and not an object of keys, so parsing alone does not
    // make it acceptable.
    writeFile(dir + "/list.json", "[1, 2]");
    for (const QString& path : {dir + "/missing.json", dir + "/broken.json", dir + "/list.json"}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(ApplicationDefaults::registerApplicationDefaults(path));
        EXPECT_EQ(store().integerForKey(SettingsKeys::numProcesses), 0);
        EXPECT_FALSE(store().boolForKey(SettingsKeys::firstRun));
    }
}

TEST_F(ApplicationDefaultsTest, LegacyOutputFolderTurnsOnOutputBesideSource)
{
    struct Case {
        QVariant destination; // invalid: none stored
        bool sameAsSource;
    };
    const Case cases[] = {
        {"Same As Source", true},
        {"", true},
        {"/home/user/Music/Brisola", false},
        {QVariant(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.toString().toStdString());
        // The flag set by one case would otherwise still be there for the next, and the third case
        // expects false after two that expect true.
        store().resetAll();
        // An invalid QVariant leaves the key unset, so the last case runs the rule with no folder
        // stored.
        if (c.destination.isValid())
            store().setObject(c.destination, SettingsKeys::destinationDirectory);
        ApplicationDefaults::applyLegacyOutputFolderRule();
        EXPECT_EQ(store().boolForKey(SettingsKeys::outputSameAsSource), c.sameAsSource);
    }
}

TEST(NumProcessesClampTest, OutOfRangeValuesSelectTheLastItem)
{
    // Stored counts start at 1 and indexes at 0, so 3 of 8 processors gives index 2. An empty
    // store means the stored value was in range and needs no correction.
    struct Case {
        qint64 stored;
        int processors;
        int index;
        std::optional<qint64> store;
    };
    // With 4 processors, 5 is too high and gives the last index, 3, with 4 to write back; 0 and -2
    // end the same way. A processor count of 0 is treated as 1: index 0, and 1 to store.
    const Case cases[] = {
        {1, 4, 0, std::nullopt},
        {4, 4, 3, std::nullopt},
        {3, 8, 2, std::nullopt},
        {0, 4, 3, 4},
        {-2, 4, 3, 4},
        {5, 4, 3, 4},
        {0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto choice = ApplicationDefaults::clampedNumProcessesIndex(c.stored, c.processors);
        EXPECT_EQ(choice.index, c.index);
        EXPECT_EQ(choice.valueToStore, c.store);
    }
}

} // namespace
