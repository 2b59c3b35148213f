#include "platform/SettingsStore.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store().resetAll(); }
    static SettingsStore& store() { return SettingsStore::standardUserDefaults(); }
};

TEST_F(SettingsStoreTest, TypedReadsConvertBetweenTextAndNumbers)
{
    store().registerDefaults({{"numProcesses", "8"}, {"flag", "YES"}, {"flagText", "true"},
                              {"zeroText", "0"}, {"number", 3}, {"rate", "44.1"}});
    EXPECT_EQ(store().integerForKey("numProcesses"), 8);
    EXPECT_TRUE(store().boolForKey("flag"));
    EXPECT_TRUE(store().boolForKey("flagText"));
    EXPECT_FALSE(store().boolForKey("zeroText"));
    EXPECT_TRUE(store().boolForKey("number"));
    EXPECT_EQ(store().stringForKey("number"), "3");
    EXPECT_DOUBLE_EQ(store().floatForKey("rate"), 44.1);
    EXPECT_EQ(store().integerForKey("rate"), 44);
}

TEST_F(SettingsStoreTest, EveryNumberKindConverts)
{
    const QVariant numbers[] = {QVariant(int(7)), QVariant(uint(7)), QVariant(qint64(7)), QVariant(quint64(7)),
                                QVariant::fromValue(long(7)), QVariant::fromValue(7UL), QVariant::fromValue(short(7)),
                                QVariant::fromValue(ushort(7)), QVariant(7.0), QVariant(7.0f)};
    for (const QVariant& number : numbers) {
        SCOPED_TRACE(number.typeName());
        store().setObject(number, "number");
        EXPECT_EQ(store().integerForKey("number"), 7);
        EXPECT_DOUBLE_EQ(store().floatForKey("number"), 7.0);
        EXPECT_TRUE(store().boolForKey("number"));
        EXPECT_EQ(store().stringForKey("number").toDouble(), 7.0);
    }
}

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
    EXPECT_EQ(file.value("previousMP3Settings").toMap().value("method").toInt(), 2);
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
                ASSERT_GE(v, 0);
                ASSERT_LE(v, 200);
                qint64 prev = maxSeen.load();
                while (v > prev && !maxSeen.compare_exchange_weak(prev, v)) {}
            }
        });
    for (int i = 1; i <= 200; ++i)
        store().setInteger(i, "counter");
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(store().integerForKey("counter"), 200);
}

} // namespace
