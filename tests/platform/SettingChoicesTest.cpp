// The choices are read and written in one place: every number of every
// choice reads as itself, any other as the key's fallback, the key table
// allows exactly the numbers of the choices, a settings file of an earlier
// version reads as the choices it meant, and every choice written reads back
// as itself.
#include "platform/SettingChoices.h"

#include "platform/SettingsKeys.h"
#include "platform/SettingsKeyTable.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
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

// Each choice written through its setter reads back as that choice, kept in
// the file or for this run only; a method the top-level key does not take is
// stored as what it reads as.
TEST_F(SettingChoicesTest, EveryChoiceWrittenReadsBackAsItself)
{
    using C = SettingChoices;
    using Lasting = C::Lasting;
    for (const Lasting lasting : {Lasting::Kept, Lasting::ThisRun}) {
        SCOPED_TRACE(lasting == Lasting::Kept ? "kept" : "this run");
        const auto source = [&](const QString& key) {
            return store().sourceForKey(key)
                == (lasting == Lasting::Kept ? SettingsStore::Source::File : SettingsStore::Source::Argument);
        };
        // Writes each choice and reads it back as expected(choice).
        const auto roundTrip = [&]<typename Choice>(std::initializer_list<Choice> choices, auto read,
                                                    const QString& key, auto expected) {
            for (const auto choice : choices) {
                C::set(choice, lasting);
                EXPECT_EQ(read(), expected(choice)) << qint64(choice);
                EXPECT_TRUE(source(key));
                EXPECT_TRUE(store().invalidValueReason(key).isEmpty());
            }
        };
        const auto itself = [](auto choice) { return choice; };
        roundTrip({C::ReplayGain::Off, C::ReplayGain::Track, C::ReplayGain::TrackAndAlbum}, C::replayGain,
                  SettingsKeys::replayGain, itself);
        roundTrip({C::ID3v2Tag::V24UTF8, C::ID3v2Tag::V23UTF16, C::ID3v2Tag::V23Latin1, C::ID3v2Tag::V24UTF16,
                   C::ID3v2Tag::V24Latin1},
                  C::id3v2Tag, SettingsKeys::WriteMP3ID3v2TagVersion, itself);
        roundTrip({C::CBR, C::ABR, C::VBR, C::VBRConstrained}, C::bitrateMethod, SettingsKeys::method,
                  [](C::BitrateMethod choice) { return choice == C::VBRConstrained ? C::CBR : choice; });
        roundTrip({C::AutomaticChannels, C::Stereo, C::JointStereo, C::Mono}, C::channelMode, SettingsKeys::mode,
                  itself);
        roundTrip({C::Overwrite::Keep, C::Overwrite::AskFirst, C::Overwrite::Replace, C::Overwrite::Keep,
                   C::Overwrite::Replace},
                  C::overwrite, SettingsKeys::overwriteOutputFiles, itself);
        store().resetAll();
    }
}

// Keeping the files leaves the question's switch as it was.
TEST_F(SettingChoicesTest, KeepingTheFilesLeavesTheQuestionAsItWas)
{
    for (const bool prompt : {false, true}) {
        store().setBool(prompt, SettingsKeys::promptBeforeOverwriting);
        SettingChoices::set(SettingChoices::Overwrite::Keep);
        EXPECT_FALSE(store().boolForKey(SettingsKeys::overwriteOutputFiles));
        EXPECT_EQ(store().boolForKey(SettingsKeys::promptBeforeOverwriting), prompt);
    }
}

// A saved format's members read as their choices, the method's four among
// them; the key table takes exactly those numbers in a format's dictionary.
TEST_F(SettingChoicesTest, AFormatsMembersReadAsTheirChoices)
{
    using C = SettingChoices;
    const struct {
        QString member;
        std::function<qint64(const QVariantMap&)> typed;
        qint64 fallback;
    } rows[] = {
        {"method", [](const QVariantMap& f) { return qint64(C::formatBitrateMethod(f)); }, C::CBR},
        {"mode", [](const QVariantMap& f) { return qint64(C::formatChannelMode(f)); }, C::AutomaticChannels},
        {"encoderAction",
         [](const QVariantMap& f) {
             return C::formatChoiceNumber("encoderAction", f.value("encoderAction").toLongLong());
         },
         C::Encode},
    };
    QStringList members;
    for (const auto& row : rows)
        members << row.member;
    EXPECT_EQ(C::formatMembers(), members);
    EXPECT_EQ(C::formatNumbers("method"), (QList<qint64>{C::CBR, C::ABR, C::VBR, C::VBRConstrained}));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.member.toStdString());
        const QList<qint64> numbers = C::formatNumbers(row.member);
        ASSERT_FALSE(numbers.isEmpty());
        EXPECT_TRUE(numbers.contains(row.fallback));
        EXPECT_EQ(row.typed({}), row.fallback);
        for (const qint64 number : numbers) {
            // As the store gives a format (an int) and as a file's text does.
            EXPECT_EQ(row.typed({{row.member, int(number)}}), number);
            EXPECT_EQ(row.typed({{row.member, QString::number(number)}}), number);
            // An Opus format (type 9), whose members no top-level rule checks.
            QString reason;
            EXPECT_TRUE(SettingsKeyTable::validatedValue(SettingsKeys::defaultEncoderSetting,
                                                         QVariantMap{{"encoderType", 9}, {row.member, number}}, &reason)
                            .isValid())
                << number << reason.toStdString();
        }
        for (const qint64 other : {qint64(-1), numbers.last() + 1, qint64(12)}) {
            EXPECT_EQ(row.typed({{row.member, int(other)}}), row.fallback) << other;
            QString reason;
            EXPECT_FALSE(SettingsKeyTable::validatedValue(SettingsKeys::defaultEncoderSetting,
                                                          QVariantMap{{"encoderType", 9}, {row.member, other}}, &reason)
                             .isValid())
                << other;
        }
    }
}

} // namespace
