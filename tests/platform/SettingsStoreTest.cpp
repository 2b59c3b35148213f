/*
 * Runs the settings store against real INI files: typed reads, registered defaults, writes, values
 * a key refuses, and writes that fail. A test either uses the store as SetUp leaves it or calls
 * openStoreOver, which writes a file into a new folder, points XDG_CONFIG_HOME there and resets
 * the store so that it reopens on that file. Results are read through the typed accessors, and the
 * file itself through fileText or a separate QSettings. The store and the error log are shared by
 * the tests, so SetUp clears both before each one.
 */
#include "platform/SettingsStore.h"

#include "platform/ErrorLog.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store().resetAll();
        // Cleared after the reset, so that a line logged while the store reopens does not count in
        // the tests that compare the number of lines.
        ErrorLog::sharedLog().clear();
    }
    static SettingsStore& store() { return SettingsStore::standardUserDefaults(); }

    // A file that cannot be opened reads as empty, which would satisfy a check that some text is
    // absent; the tests therefore pair such checks with text that must be present.
    static QByteArray fileText()
    {
        QFile file(store().fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Opens the store over a file with this text, as a launch after a person
    // (or an older version) wrote it: a settings folder of its own, the
    // given defaults registered.
    void openStoreOver(const QByteArray& text, const QVariantMap& registered = {})
    {
        ASSERT_TRUE(m_config.isValid());
        // A folder of its own each time: the store empties the file it leaves.
        const QString home = m_config.path() + "/" + QString::number(++m_opened);
        // QFile does not create missing folders, so the path has to exist before the open.
        QDir().mkpath(home + "/Brisola");
        QFile file(home + "/Brisola/Brisola.conf");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing writes out the buffered text, which has to be on disk before the store opens the
        // file.
        file.close();
        useConfigHome(home);
        // Registered after useConfigHome, so that the reset in there cannot discard the defaults.
        store().registerDefaults(registered);
        // Proves that the store has moved to this file; otherwise the reads that follow could be
        // answered from another one.
        ASSERT_EQ(store().fileName(), file.fileName());
    }
    // Reopens the store with its folder below home.
    void useConfigHome(const QString& home)
    {
        if (m_savedConfigHome.isNull())
            m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
        // The store looks up its folder again here, so the variable has to be set before this
        // call.
        store().resetAll();
    }
    void TearDown() override
    {
        if (!m_savedConfigHome.isNull()) {
            qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
            store().resetAll();
        }
    }
    // Removes the folders of the test when the fixture is destroyed; GoogleTest builds a new
    // fixture for each test.
    QTemporaryDir m_config;
    // Names the folders "1", "2" and so on below m_config. The test of failing writes draws on the
    // same counter, so no two openings share a folder.
    int m_opened = 0;
    QByteArray m_savedConfigHome;

    static QStringList logLines()
    {
        QStringList lines;
        for (const auto& entry : ErrorLog::sharedLog().errorLog())
            lines << entry.log;
        return lines;
    }
};

TEST_F(SettingsStoreTest, TypedReadsConvertBetweenTextAndNumbers)
{
    // Most of these defaults are text, as a file would give them, so the reads below have to parse
    // "8", "YES" and "0" and not just cast.
    store().registerDefaults({{"numProcesses", "8"},
                              {"flag", "YES"},
                              {"flagText", "true"},
                              {"zeroText", "0"},
                              {"number", 3},
                              {"rate", "44.1"}});
    EXPECT_EQ(store().integerForKey("numProcesses"), 8);
    EXPECT_TRUE(store().boolForKey("flag"));
    EXPECT_TRUE(store().boolForKey("flagText"));
    EXPECT_FALSE(store().boolForKey("zeroText"));
    EXPECT_TRUE(store().boolForKey("number"));
    EXPECT_EQ(store().stringForKey("number"), "3");
    EXPECT_DOUBLE_EQ(store().floatForKey("rate"), 44.1);
    // The typed read drops the fraction of "44.1". The key table is stricter where a key has a
    // whole-number rule: it refuses 192.5 for bitrate.
    EXPECT_EQ(store().integerForKey("rate"), 44);
}

TEST_F(SettingsStoreTest, EveryNumberKindConverts)
{
    // long and qint64 are distinct types to QVariant even where both have 64 bits, and so are
    // short and int. A conversion that looked for int and qint64 alone would miss several of
    // these.
    const QVariant numbers[] = {QVariant(int(7)),
                                QVariant(uint(7)),
                                QVariant(qint64(7)),
                                QVariant(quint64(7)),
                                QVariant::fromValue(long(7)),
                                QVariant::fromValue(7UL),
                                QVariant::fromValue(short(7)),
                                QVariant::fromValue(ushort(7)),
                                QVariant(7.0),
                                QVariant(7.0f)};
    for (const QVariant& number : numbers) {
        SCOPED_TRACE(number.typeName());
        store().setObject(number, "number");
        EXPECT_EQ(store().integerForKey("number"), 7);
        EXPECT_DOUBLE_EQ(store().floatForKey("number"), 7.0);
        EXPECT_TRUE(store().boolForKey("number"));
        // Compared as a number, so the test does not fix how a floating-point 7 is spelled as
        // text.
        EXPECT_EQ(store().stringForKey("number").toDouble(), 7.0);
    }
}

// 0, 0.0 and false could equally have been stored, so objectForKey, with its invalid value, is the
// read that tells a missing key from a zero. isNull is stricter than isEmpty: an empty string need
// not be null.
TEST_F(SettingsStoreTest, MissingKeysReadAsNothing)
{
    EXPECT_FALSE(store().boolForKey("nothing"));
    EXPECT_EQ(store().integerForKey("nothing"), 0);
    EXPECT_EQ(store().floatForKey("nothing"), 0.0);
    EXPECT_TRUE(store().stringForKey("nothing").isNull());
    EXPECT_TRUE(store().dataForKey("nothing").isNull());
    EXPECT_TRUE(store().dictionaryForKey("nothing").isEmpty());
    EXPECT_FALSE(store().objectForKey("nothing").isValid());
}

TEST_F(SettingsStoreTest, StoredValuesOverrideDefaultsAndPersist)
{
    store().registerDefaults({{"bitrate", 192}});
    store().setInteger(320, "bitrate");
    store().setObject(QVariantMap{{"method", 2}}, "previousMP3Settings");
    store().setObject(QByteArray("\x01\x02", 2), "blob");
    EXPECT_EQ(store().integerForKey("bitrate"), 320);

    // A second store over the same file (as the next launch) reads them back.
    QSettings file(store().fileName(), QSettings::IniFormat);
    EXPECT_EQ(SettingsStore::integerFromValue(file.value("bitrate")), 320);
    // A dictionary is stored as a group with a line for each member, which is why a member can be
    // read by its path.
    EXPECT_EQ(file.value("previousMP3Settings/method").toInt(), 2);
    // Plain QSettings returns these bytes directly, so data under this key is not base64 in the
    // file, unlike destinationDirectoryBookmark, which a later test finds there as AAEC.
    EXPECT_EQ(file.value("blob").toByteArray(), QByteArray("\x01\x02", 2));
}

TEST_F(SettingsStoreTest, WritesOnOneThreadAreSeenByReadersOnOthers)
{
    std::atomic<bool> stop = false;
    std::atomic<qint64> maxSeen = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const qint64 v = store().integerForKey("counter");
                // 0 is what a reader gets before the first write, 200 is the last number written;
                // anything outside that range would be a torn or invented value. A failed ASSERT
                // ends just the reader it happens in.
                ASSERT_GE(v, 0);
                ASSERT_LE(v, 200);
                qint64 prev = maxSeen.load();
                while (v > prev && !maxSeen.compare_exchange_weak(prev, v)) { }
            }
        });
    for (int i = 1; i <= 200; ++i)
        store().setInteger(i, "counter");
    // Set after the last write, so the readers run alongside the whole loop. The joins must come
    // before the function returns: the threads hold references to its locals, and destroying a
    // thread that is still joinable ends the program.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(store().integerForKey("counter"), 200);
}

TEST_F(SettingsStoreTest, DictionariesAndTextsAreWrittenAsTextAndReadBackTyped)
{
    const QVariantMap format{{"enabled", true}, {"encoderType", 0}, {"extension", "mp3"}, {"bitrate", 320},
                             {"method", 2},     {"mode", 1},        {"vbrQuality", 6},    {"speexDenoise", false}};
    store().setObject(format, "previousMP3Settings");
    // Each text is one an INI file could spoil: a comma separates list items, a leading @ marks an
    // encoded value in QSettings, and outer spaces, line breaks, letters beyond ASCII and an empty
    // text need quoting or escaping to survive.
    const QStringList texts{"{trackNumber}, {trackTitle}", "@not a variant", "  spaced  ", "two\nlines", "Ærø – ☃", ""};
    // The first text goes under a key the table has a rule for, the others under text1 to text5,
    // so both routes are tried.
    for (qsizetype i = 0; i < texts.size(); ++i)
        store().setObject(texts.at(i), i == 0 ? QStringLiteral("customNamingScheme") : QStringLiteral("text%1").arg(i));
    // The length is given because the data starts with a zero byte, which would end a C string.
    // The three bytes 00 01 02 make the four base64 characters AAEC looked for below.
    store().setObject(QByteArray("\x00\x01\x02", 3), "destinationDirectoryBookmark");
    store().setObject(QVariantList{QVariantMap{{"bitrate", 128}}, QVariantMap{{"bitrate", 256}}},
                      "formatsOfAnotherPart");
    store().setBool(true, "writeMetadata");

    const QByteArray text = fileText();
    // @Variant( and @ByteArray( are the forms QSettings itself uses for maps and bytes, which a
    // person cannot edit.
    EXPECT_FALSE(text.contains("@Variant(")) << text.constData();
    EXPECT_FALSE(text.contains("@ByteArray(")) << text.constData();
    EXPECT_TRUE(text.contains("[previousMP3Settings]\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nbitrate=320\n")) << text.constData();
    EXPECT_TRUE(text.contains("destinationDirectoryBookmark=AAEC\n")) << text.constData();

    openStoreOver(text);
    const QVariantMap read = store().dictionaryForKey("previousMP3Settings");
    EXPECT_EQ(read.size(), format.size());
    for (auto it = format.begin(); it != format.end(); ++it) {
        // The file holds plain text, so types come back through the key table: whole numbers
        // return as qint64 whatever they were before, while switches and texts keep their type.
        EXPECT_EQ(read.value(it.key()).typeId(), it->typeId() == QMetaType::Int ? QMetaType::LongLong : it->typeId())
            << it.key().toStdString();
        EXPECT_EQ(read.value(it.key()).toString(), it->toString()) << it.key().toStdString();
    }
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(store().stringForKey(i == 0 ? QStringLiteral("customNamingScheme") : QStringLiteral("text%1").arg(i)),
                  texts.at(i));
    EXPECT_EQ(store().dataForKey("destinationDirectoryBookmark"), QByteArray("\x00\x01\x02", 3));
    const QVariantList list = store().objectForKey("formatsOfAnotherPart").toList();
    ASSERT_EQ(list.size(), 2);
    // integerFromValue takes the number either as text or as a number, so the test does not depend
    // on how list members are typed.
    EXPECT_EQ(SettingsStore::integerFromValue(list.at(1).toMap().value("bitrate")), 256);
    EXPECT_TRUE(store().boolForKey("writeMetadata"));
    // An empty log shows that no value the store wrote was refused when it was read back.
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join('\n').toStdString();
}

// Large groups and lists are read whole: each key of the file is visited
// once (their reading used to copy the group's members per key), nested
// groups included.
TEST_F(SettingsStoreTest, LargeGroupsAndListsAreReadWhole)
{
    constexpr int kKeys = 20000;
    QByteArray text = "[General]\nbitrate=256\n[manyKeys]\n";
    for (int i = 0; i < kKeys; ++i)
        text += "key" + QByteArray::number(i) + "=value" + QByteArray::number(i) + "\n";
    // This is the form of a QSettings array: a size line, then members with their item number in
    // front, counted from 1. Item 1 therefore becomes index 0 of the list.
    text += "[manyItems]\nsize=" + QByteArray::number(kKeys) + "\n";
    for (int i = 1; i <= kKeys; ++i)
        text += QByteArray::number(i) + "\\bitrate=" + QByteArray::number(i) + "\n";
    openStoreOver(text);
    const QVariantMap keys = store().dictionaryForKey("manyKeys");
    ASSERT_EQ(keys.size(), kKeys);
    EXPECT_EQ(keys.value("key0").toString(), "value0");
    EXPECT_EQ(keys.value("key19999").toString(), "value19999");
    const QVariantList items = store().objectForKey("manyItems").toList();
    ASSERT_EQ(items.size(), kKeys);
    EXPECT_EQ(SettingsStore::integerFromValue(items.first().toMap().value("bitrate")), 1);
    EXPECT_EQ(SettingsStore::integerFromValue(items.last().toMap().value("bitrate")), kKeys);
    // [General] is where QSettings keeps keys that belong to no group, so bitrate is read without
    // a prefix, even with two large groups behind it.
    EXPECT_EQ(store().integerForKey("bitrate"), 256);
}

// The file as the versions before this one wrote it: dictionaries and data in
// Qt's binary form.
TEST_F(SettingsStoreTest, AFileOfAnOlderVersionIsReadAndRewrittenAsTextAtTheNextWrite)
{
    const QVariantMap format{{"enabled", true},
                             {"encoderType", 0},
                             {"extension", "mp3"},
                             {"bitrate", 192},
                             {"quality", 8},
                             {"sampleRate", 44100},
                             {"method", 0},
                             {"mode", 2},
                             {"vbrQuality", 8},
                             {"fileType", 0},
                             {"flacVerifyEncoding", false}};
    // The two dictionaries differ in method alone, 0 against 2, so a mix-up between the groups
    // would show in expectContent.
    QVariantMap previous = format;
    previous.insert("method", 2);
    QTemporaryDir old;
    ASSERT_TRUE(old.isValid());
    {
        // The inner scope destroys this QSettings before the file is read below, so nothing is
        // still waiting to be written.
        QSettings file(old.path() + "/Brisola.conf", QSettings::IniFormat);
        file.setValue("defaultEncoderSetting", format);
        file.setValue("previousMP3Settings", previous);
        file.setValue("destinationDirectoryBookmark", QByteArray("\x00\xff", 2));
        file.setValue("customNamingScheme", "{albumArtist}, {trackTitle}");
        file.setValue("bitrate", 256);
        file.setValue("writeMP3ApeTag", false);
        file.sync();
    }
    QFile oldFile(old.path() + "/Brisola.conf");
    ASSERT_TRUE(oldFile.open(QIODevice::ReadOnly));
    const QByteArray oldText = oldFile.readAll();
    // Makes sure the sample really has the binary form; without it the test would pass without
    // trying the conversion.
    ASSERT_TRUE(oldText.contains("defaultEncoderSetting=@Variant(")) << oldText.constData();

    // The defaults contradict the file on purpose, true against false and 192 against 256, so a
    // value that was not read from the file shows up as its default.
    openStoreOver(oldText, {{"writeMP3ApeTag", true}, {"bitrate", 192}});
    // Run once over the binary file and once over the rewritten text, so the same expectations
    // prove that the conversion loses nothing.
    const auto expectContent = [&] {
        const QVariantMap d = store().dictionaryForKey("defaultEncoderSetting");
        const QVariantMap p = store().dictionaryForKey("previousMP3Settings");
        EXPECT_EQ(d.size(), format.size());
        for (auto it = format.begin(); it != format.end(); ++it)
            EXPECT_EQ(d.value(it.key()).toString(), it->toString()) << it.key().toStdString();
        EXPECT_EQ(SettingsStore::integerFromValue(p.value("method")), 2);
        EXPECT_EQ(store().dataForKey("destinationDirectoryBookmark"), QByteArray("\x00\xff", 2));
        EXPECT_EQ(store().stringForKey("customNamingScheme"), "{albumArtist}, {trackTitle}");
        EXPECT_EQ(store().integerForKey("bitrate"), 256);
        EXPECT_FALSE(store().boolForKey("writeMP3ApeTag"));
    };
    expectContent();
    // Reading alone leaves the file as it was.
    EXPECT_EQ(fileText(), oldText);

    // Writing one unrelated key is enough to turn the whole file into text, including the
    // dictionaries this test has not set.
    store().setInteger(3, "runNumber");
    const QByteArray text = fileText();
    EXPECT_FALSE(text.contains("@Variant(")) << text.constData();
    EXPECT_FALSE(text.contains("@ByteArray(")) << text.constData();
    EXPECT_TRUE(text.contains("[defaultEncoderSetting]")) << text.constData();

    openStoreOver(text, {{"writeMP3ApeTag", true}, {"bitrate", 192}});
    expectContent();
    EXPECT_EQ(store().integerForKey("runNumber"), 3);
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join('\n').toStdString();
}

TEST_F(SettingsStoreTest, AValueThatCannotBeUsedFallsBackToTheDefaultWithOneLogLine)
{
    // Five values here are unusable: four at the top level and the bitrate in the group. mode and
    // the group's method are good.
    const QByteArray edited = "[General]\n"
                              "bitrate=abc\n"
                              "quality=100000\n"
                              "sampleRate=64000\n"
                              "writeMetadata=maybe\n"
                              "mode=3\n"
                              "\n"
                              "[previousMP3Settings]\n"
                              "bitrate=abc\n"
                              "method=2\n";
    openStoreOver(edited, {{"bitrate", 192}, {"quality", 8}, {"sampleRate", 0}, {"writeMetadata", true}, {"mode", 2}});

    // Three rounds show that a bad value is logged once and not at each read; logging per read
    // would give 15 lines instead of 5.
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(store().integerForKey("bitrate"), 192);
        EXPECT_EQ(store().integerForKey("quality"), 8);
        EXPECT_EQ(store().integerForKey("sampleRate"), 0);
        EXPECT_TRUE(store().boolForKey("writeMetadata"));
        EXPECT_EQ(store().integerForKey("mode"), 3); // a good line beside bad ones is used
        // The bad bitrate costs the whole group, the good method=2 included, and with no
        // dictionary registered for this key there is nothing to fall back on.
        EXPECT_TRUE(store().dictionaryForKey("previousMP3Settings").isEmpty());
    }
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    // The opening quote keeps the two bitrates apart: "bitrate" in quotes does not occur within
    // "previousMP3Settings/bitrate".
    for (const char* key :
         {"\"bitrate\"", "\"quality\"", "\"sampleRate\"", "\"writeMetadata\"", "\"previousMP3Settings/bitrate\""})
        EXPECT_EQ(lines.filter(QString::fromLatin1(key)).size(), 1) << key;
    EXPECT_EQ(lines.filter("\"abc\"").size(), 2);
    // The line also names the value used instead, here the registered 192.
    EXPECT_TRUE(lines.filter("\"bitrate\"").first().contains("\"192\"")) << lines.join('\n').toStdString();

    // The source tells where the value in effect comes from, so a refused line in the file counts
    // as the default.
    EXPECT_EQ(store().sourceForKey("bitrate"), SettingsStore::Source::Default);
    EXPECT_FALSE(store().invalidValueReason("bitrate").isEmpty());
    EXPECT_EQ(store().sourceForKey("mode"), SettingsStore::Source::File);

    // The person's text stays in the file until a new value replaces it.
    store().setInteger(320, "bitrate");
    const QByteArray text = fileText();
    EXPECT_TRUE(text.contains("bitrate=320")) << text.constData();
    // Writing one key must not tidy away the unusable text of another.
    EXPECT_TRUE(text.contains("sampleRate=64000")) << text.constData();
    EXPECT_TRUE(store().invalidValueReason("bitrate").isEmpty());
}

TEST_F(SettingsStoreTest, AGroupWithoutSomeMembersTakesThemFromTheRegisteredDictionary)
{
    const QVariantMap registered{{"enabled", true}, {"extension", "mp3"}, {"bitrate", 192}, {"quality", 8}};
    // The file supplies one of four members. bitrate comes out as 320 from the file, while
    // enabled, extension and quality are filled in from the registered dictionary.
    openStoreOver("[defaultEncoderSetting]\nbitrate=320\n", {{"defaultEncoderSetting", registered}});
    const QVariantMap d = store().dictionaryForKey("defaultEncoderSetting");
    EXPECT_EQ(d.size(), registered.size());
    EXPECT_EQ(SettingsStore::integerFromValue(d.value("bitrate")), 320);
    EXPECT_EQ(SettingsStore::integerFromValue(d.value("quality")), 8);
    EXPECT_EQ(d.value("extension").toString(), "mp3");
    // A single member in the file makes the file the source of the whole dictionary.
    EXPECT_EQ(store().sourceForKey("defaultEncoderSetting"), SettingsStore::Source::File);
}

TEST_F(SettingsStoreTest, AWrittenValueTheKeyDoesNotTakeReadsAsTheDefault)
{
    store().registerDefaults({{"bitrate", 192}});
    store().setInteger(256, "bitrate");
    // A refused write still replaces the stored 256: the read below gives the default 192, not the
    // last good value.
    store().setInteger(100, "bitrate");
    store().setObject(QVariantMap{{"bitrate", "abc"}}, "defaultEncoderSetting");
    EXPECT_EQ(store().integerForKey("bitrate"), 192);
    EXPECT_EQ(store().integerForKey("bitrate"), 192);
    EXPECT_FALSE(store().objectForKey("defaultEncoderSetting").isValid());
    // One line for the bitrate and one for the dictionary; the second read of bitrate adds none.
    EXPECT_EQ(logLines().size(), 2) << logLines().join('\n').toStdString();
    store().setInteger(320, "bitrate");
    EXPECT_EQ(store().integerForKey("bitrate"), 320);
    EXPECT_EQ(logLines().size(), 2) << logLines().join('\n').toStdString();
}

// A file that a write cannot reach: one error-log line for each reason,
// naming the file; the values hold in memory; once the file can be written
// again, every value written meanwhile reaches it.
TEST_F(SettingsStoreTest, AWriteThatCannotReachTheFileIsReportedOnceAndTheValuesHold)
{
    // make puts the obstacle in place and mend removes it, both given the settings home; reason is
    // the text the log line must contain. Both run repeatedly on the same home, so make also has
    // to work where a settings file already exists.
    struct Cause {
        const char* name;
        const char* reason;
        std::function<void(const QString&home)> make, mend;
        bool rootWritesAnyway = false;
    };
    const QString file = "/Brisola/Brisola.conf";
    const std::vector<Cause> causes{
        {"a folder at the file's path", "it is a folder",
         [&](const QString& home) {
             // On the second round the path holds the file written after mend, and mkpath cannot
             // create a folder over a file.
             QFile::remove(home + file);
             QDir().mkpath(home + file);
         },
         [&](const QString& home) { QDir(home + file).removeRecursively(); }},
        {"a file where a folder of its path goes", "is not a folder",
         [](const QString& home) {
             // Here the obstacle is home itself: a file takes its name, so no folder can be
             // created below it.
             QDir(home).removeRecursively();
             QFile f(home);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         [](const QString& home) {
             QFile::remove(home);
             QDir().mkpath(home);
         }},
        {"a read-only folder", "Permission denied",
         [&](const QString& home) {
             // Mode 0500 lets the folder be read and entered but takes away the right to create
             // files in it; mend gives that back with 0700.
             QDir().mkpath(home + "/Brisola");
             ::chmod(QFile::encodeName(home + "/Brisola").constData(), 0500);
         },
         [&](const QString& home) { ::chmod(QFile::encodeName(home + "/Brisola").constData(), 0700); }, true},
    };
    ASSERT_TRUE(m_config.isValid());
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.name);
        if (cause.rootWritesAnyway && ::geteuid() == 0)
            continue; // permissions do not stop root
        const QString home = m_config.path() + "/" + QString::number(++m_opened);
        // The obstacle comes before the store is opened there, so the first write already fails.
        cause.make(home);
        useConfigHome(home);
        // Counting starts here, so whatever opening the store over the obstacle may have logged is
        // left out.
        ErrorLog::sharedLog().clear();
        store().setInteger(256, "bitrate");
        store().setInteger(320, "bitrate");
        store().setObject("{trackTitle}", "customNamingScheme");
        // Three writes failed for the same reason, yet one line is expected. It is an ASSERT
        // because first() below needs a line to look at.
        ASSERT_EQ(logLines().size(), 1) << logLines().join('\n').toStdString();
        EXPECT_TRUE(logLines().first().contains(home + file)) << logLines().first().toStdString();
        EXPECT_TRUE(logLines().first().contains(cause.reason)) << logLines().first().toStdString();
        EXPECT_FALSE(store().writeError().isEmpty());
        EXPECT_EQ(store().integerForKey("bitrate"), 320);
        EXPECT_EQ(store().stringForKey("customNamingScheme"), "{trackTitle}");

        cause.mend(home);
        // This write of another key also carries the earlier ones: the file must then hold bitrate
        // 320, the later of the two values, and the naming scheme.
        store().setBool(true, "useCustomNamingScheme");
        EXPECT_TRUE(store().writeError().isEmpty());
        EXPECT_EQ(logLines().size(), 1) << logLines().join('\n').toStdString();
        QSettings written(home + file, QSettings::IniFormat);
        EXPECT_EQ(written.value("bitrate").toString(), "320");
        EXPECT_EQ(written.value("customNamingScheme").toString(), "{trackTitle}");
        EXPECT_EQ(written.value("useCustomNamingScheme").toString(), "true");

        // Failing again after a write that reached the file: a new line.
        cause.make(home);
        store().setInteger(128, "bitrate");
        // The log was not cleared in between, so 2 means one new line: a write that succeeded
        // makes the same reason worth reporting again.
        EXPECT_EQ(logLines().size(), 2) << logLines().join('\n').toStdString();
        // Mended once more so that the temporary folder can be deleted, which a read-only folder
        // with a file in it would prevent.
        cause.mend(home);
    }
}

} // namespace
