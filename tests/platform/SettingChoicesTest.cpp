// The choices are read in one place: every number of every choice reads as
// itself, any other as the key's fallback, the key table allows exactly the
// numbers of the choices, and a settings file of an earlier version reads as
// the choices it meant.
#include "platform/SettingChoices.h"

#include "platform/SettingsKeys.h"
#include "platform/SettingsKeyTable.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

SettingsStore& store()
{
    return SettingsStore::standardUserDefaults();
}

// Each numbered choice as its typed accessor reads it, with the choice any
// number outside the menu reads as.
struct ChoiceRow {
    QString key;
    std::function<qint64()> typed;
    qint64 fallback;
};

const QList<ChoiceRow>& choiceRows()
{
    using C = SettingChoices;
    static const QList<ChoiceRow> rows{
        {SettingsKeys::WriteMP3ID3v2TagVersion, [] { return qint64(C::id3v2Tag()); }, qint64(C::ID3v2Tag::V24UTF8)},
        {SettingsKeys::replayGain, [] { return qint64(C::replayGain()); }, qint64(C::ReplayGain::Off)},
        {SettingsKeys::dsd_decimation, [] { return qint64(C::dsdDecimation()); }, 32},
        {SettingsKeys::method, [] { return qint64(C::bitrateMethod()); }, C::CBR},
        {SettingsKeys::mode, [] { return qint64(C::channelMode()); }, C::AutomaticChannels},
        {SettingsKeys::encoderAction, [] { return qint64(C::encoderAction()); }, C::Encode},
    };
    return rows;
}

class SettingChoicesTest : public ::testing::Test {
protected:
    void SetUp() override { store().resetAll(); }
    void TearDown() override
    {
        if (!m_savedConfigHome.isNull()) {
            qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
            store().resetAll();
        }
    }
    // Opens the store over a settings file with this text.
    void openStoreOver(const QByteArray& text)
    {
        ASSERT_TRUE(m_config.isValid());
        QDir().mkpath(m_config.path() + "/Brisola");
        QFile file(m_config.path() + "/Brisola/Brisola.conf");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        store().resetAll();
        ASSERT_EQ(store().fileName(), file.fileName());
    }

    QTemporaryDir m_config;
    QByteArray m_savedConfigHome;
};

TEST_F(SettingChoicesTest, EveryKeyOfAChoiceHasItsTypedReading)
{
    QStringList keys;
    for (const ChoiceRow& row : choiceRows())
        keys << row.key;
    EXPECT_EQ(SettingChoices::keys(), keys);
    EXPECT_TRUE(SettingChoices::numbers(SettingsKeys::bitrate).isEmpty());
    EXPECT_EQ(SettingChoices::choiceNumber(SettingsKeys::bitrate, 192), 192);
}

TEST_F(SettingChoicesTest, EveryNumberReadsAsItsChoiceAndAnyOtherAsTheFallback)
{
    for (const ChoiceRow& row : choiceRows()) {
        SCOPED_TRACE(row.key.toStdString());
        const QList<qint64> numbers = SettingChoices::numbers(row.key);
        ASSERT_FALSE(numbers.isEmpty());
        EXPECT_TRUE(numbers.contains(row.fallback));
        for (const qint64 number : numbers) {
            store().setInteger(number, row.key);
            EXPECT_EQ(row.typed(), number);
            EXPECT_EQ(SettingChoices::choiceNumber(row.key), number);
        }
        // Nothing stored nor registered reads as 0, which names a choice of
        // some keys and none of others.
        store().resetAll();
        EXPECT_EQ(row.typed(), numbers.contains(0) ? 0 : row.fallback);
        for (const qint64 other : {qint64(-1), numbers.last() + 1, std::numeric_limits<qint64>::max(), qint64(12)}) {
            if (!numbers.contains(other)) {
                EXPECT_EQ(SettingChoices::choiceNumber(row.key, other), row.fallback) << other;
            }
        }
    }
}

TEST_F(SettingChoicesTest, TheKeyTableAllowsTheNumbersOfTheChoices)
{
    for (const ChoiceRow& row : choiceRows()) {
        SCOPED_TRACE(row.key.toStdString());
        const SettingsKeyTable::Rule* rule = SettingsKeyTable::ruleForKey(row.key);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->kind, SettingsKeyTable::Kind::Integer);
        // The ID3v2 version takes any number (a number outside the menu
        // reads as its fallback); the others only the numbers of the menu.
        if (row.key == SettingsKeys::WriteMP3ID3v2TagVersion)
            EXPECT_TRUE(rule->allowed.isEmpty());
        else
            EXPECT_EQ(rule->allowed, SettingChoices::numbers(row.key));
    }
}

TEST_F(SettingChoicesTest, TheID3v2ChoiceGivesVersionAndTextEncoding)
{
    using Tag = SettingChoices::ID3v2Tag;
    using Encoding = SettingChoices::TextEncoding;
    const struct {
        qint64 stored;
        int major;
        Encoding encoding;
    } cases[] = {
        {1, 4, Encoding::UTF8},   {2, 3, Encoding::UTF16}, {3, 3, Encoding::Latin1}, {4, 4, Encoding::UTF16},
        {5, 4, Encoding::Latin1}, {0, 4, Encoding::UTF8},  {9, 4, Encoding::UTF8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        store().setInteger(c.stored, SettingsKeys::WriteMP3ID3v2TagVersion);
        const Tag tag = SettingChoices::id3v2Tag();
        EXPECT_EQ(SettingChoices::majorVersion(tag), c.major);
        EXPECT_EQ(SettingChoices::textEncoding(tag), c.encoding);
    }
}

TEST_F(SettingChoicesTest, TheTwoOverwriteSwitchesMakeOneChoice)
{
    using Overwrite = SettingChoices::Overwrite;
    const struct {
        bool overwrite;
        bool prompt;
        Overwrite choice;
    } cases[] = {
        {false, false, Overwrite::Keep},
        {false, true, Overwrite::Keep},
        {true, true, Overwrite::AskFirst},
        {true, false, Overwrite::Replace},
    };
    for (const auto& c : cases) {
        store().setBool(c.overwrite, SettingsKeys::overwriteOutputFiles);
        store().setBool(c.prompt, SettingsKeys::promptBeforeOverwriting);
        EXPECT_EQ(SettingChoices::overwrite(), c.choice) << c.overwrite << c.prompt;
    }
}

TEST_F(SettingChoicesTest, AFileOfAnEarlierVersionReadsAsTheChoicesItMeant)
{
    openStoreOver("[General]\n"
                  "WriteMP3ID3v2TagVersion=3\n"
                  "replayGain=2\n"
                  "dsd_decimation=16\n"
                  "method=1\n"
                  "mode=3\n"
                  "encoderAction=2\n"
                  "overwriteOutputFiles=true\n"
                  "promptBeforeOverwriting=false\n");
    EXPECT_EQ(SettingChoices::id3v2Tag(), SettingChoices::ID3v2Tag::V23Latin1);
    EXPECT_EQ(SettingChoices::replayGain(), SettingChoices::ReplayGain::TrackAndAlbum);
    EXPECT_EQ(SettingChoices::dsdDecimation(), 16u);
    EXPECT_EQ(SettingChoices::bitrateMethod(), SettingChoices::ABR);
    EXPECT_EQ(SettingChoices::channelMode(), SettingChoices::Mono);
    EXPECT_EQ(SettingChoices::encoderAction(), SettingChoices::Skip);
    EXPECT_EQ(SettingChoices::overwrite(), SettingChoices::Overwrite::Replace);
}

} // namespace
