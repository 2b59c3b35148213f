// brisola-cli --settings and the settings file as the command line meets it:
// the listing says what a run uses, a hand-edited value that cannot be used
// falls back with one line, and a file of an older version turns into text.
#include "CliFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

class SettingsCommand : public CliFixture {
protected:
    QString settingsFile() const { return m_root + "/config/Brisola/Brisola.conf"; }

    QString tone()
    {
        const QString path = m_in + "/Song.wav";
        makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "1", "sine", "440"});
        return path;
    }

    static QStringList linesOf(const QByteArray& text)
    {
        return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    }

    // The bit rate ffprobe reads from an output, in kbps.
    static int kbpsOf(const QString& path)
    {
        const auto probe = run("ffprobe",
                               {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=bit_rate", "-of",
                                "default=nw=1:nk=1", path});
        return probe.out.trimmed().toInt() / 1000;
    }
};

TEST_F(SettingsCommand, ListsEveryKeyWithWhereItsValueComesFrom)
{
    const auto fresh = cli({"--settings"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err.constData();
    const QStringList lines = linesOf(fresh.out);
    EXPECT_TRUE(lines.contains("bitrate = 192  (default)")) << fresh.out.constData();
    EXPECT_TRUE(lines.contains("customNamingScheme = \"{trackNumber} - {trackTitle}\"  (default)"))
        << fresh.out.constData();
    EXPECT_TRUE(
        lines.filter(QRegularExpression("^defaultEncoderSetting = \\{.*\"bitrate\":192.*\\}  \\(default\\)$")).size()
        == 1)
        << fresh.out.constData();
    EXPECT_TRUE(lines.contains(QStringLiteral("destinationDirectory = \"%1/home/Music/Brisola\"  (file)").arg(m_root)))
        << fresh.out.constData();

    // --set holds for its run; with --save it is stored.
    const auto set = cli({"--set", "bitrate=320", "--set", "replaceInvalidCharactersWith= ", "--settings"});
    ASSERT_EQ(set.exitCode, 0) << set.err.constData();
    EXPECT_TRUE(linesOf(set.out).contains("bitrate = 320  (this run)")) << set.out.constData();
    EXPECT_TRUE(linesOf(set.out).contains("replaceInvalidCharactersWith = \" \"  (this run)")) << set.out.constData();
    EXPECT_EQ(cli({"--settings", "bitrate"}).out, "bitrate = 192  (default)\n");

    const auto saved = cli({"--save", "--set", "bitrate=320", "--set", "replaceInvalidCharactersWith= ", "--settings"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    EXPECT_TRUE(linesOf(saved.out).contains("replaceInvalidCharactersWith = \" \"  (file)")) << saved.out.constData();
    const auto one = cli({"--settings", "bitrate"});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_EQ(one.out, "bitrate = 320  (file)\n");

    const auto unknown = cli({"--settings", "noSuchKey"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("noSuchKey")) << unknown.err.constData();
    EXPECT_TRUE(unknown.out.isEmpty());

    // A value the table refuses is a usage error before anything is stored.
    const auto refused = cli({"--set", "sampleRate=64000", "--settings", "sampleRate"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("sampleRate")) << refused.err.constData();
}

TEST_F(SettingsCommand, AHandEditedValueThatCannotBeUsedFallsBackAsTheRunDoes)
{
    QDir().mkpath(m_root + "/config/Brisola");
    writeFile(settingsFile(),
              "[General]\n"
              "bitrate=abc\n"
              "mode=1\n"
              "\n"
              "[previousMP3Settings]\n"
              "bitrate=100000\n");
    const auto listed = cli({"--settings"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.constData();
    const QStringList lines = linesOf(listed.out);
    EXPECT_TRUE(lines.contains("bitrate = 192  (default; the file's value is not valid)")) << listed.out.constData();
    EXPECT_TRUE(lines.contains("mode = 1  (file)")) << listed.out.constData();
    EXPECT_TRUE(lines.contains("previousMP3Settings = (no value; the file's value is not valid)"))
        << listed.out.constData();
    const QStringList errors = linesOf(listed.err);
    EXPECT_EQ(errors.filter("\"bitrate\"").size(), 1) << listed.err.constData();
    EXPECT_EQ(errors.filter("\"previousMP3Settings/bitrate\"").size(), 1) << listed.err.constData();

    // The run uses what the listing showed, and says why once.
    const QString source = tone();
    const auto result = cli({"--output", m_out, source});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_EQ(kbpsOf(m_out + "/Song.mp3"), 192);
    EXPECT_EQ(linesOf(result.err).filter("\"bitrate\"").size(), 1) << result.err.constData();
    // The person's line stays until a new value replaces it.
    EXPECT_TRUE(readFile(settingsFile()).contains("bitrate=abc"));
}

// The file as versions before this one wrote it: the dictionaries in Qt's
// binary form. A run that stores a setting (here the output folder) turns it
// into text without losing anything.
TEST_F(SettingsCommand, AFileOfAnOlderVersionConvertsWithoutLoss)
{
    {
        QSettings old(settingsFile(), QSettings::IniFormat);
        old.setValue("defaultEncoderSetting",
                     QVariantMap{{"enabled", true},
                                 {"encoderType", 0},
                                 {"extension", "mp3"},
                                 {"bitrate", 256},
                                 {"method", 0},
                                 {"mode", 1},
                                 {"quality", 6},
                                 {"sampleRate", 44100},
                                 {"vbrQuality", 8}});
        old.setValue("previousMP3Settings", QVariantMap{{"bitrate", 128}, {"method", 2}, {"vbrQuality", 3}});
        old.setValue("bitrate", 160);
        old.setValue("customNamingScheme", "{trackArtist}, {trackTitle}");
        old.setValue("useCustomNamingScheme", true);
        old.sync();
    }
    ASSERT_TRUE(readFile(settingsFile()).contains("@Variant(")) << readFile(settingsFile()).constData();
    const auto before = cli({"--settings"});
    ASSERT_EQ(before.exitCode, 0) << before.err.constData();
    EXPECT_TRUE(before.err.isEmpty()) << before.err.constData();

    const QString source = tone();
    const auto result = cli({"--output", m_out, source});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    const QStringList outputs = filesBelow(m_out);
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_EQ(outputs.first(), "Unknown Artist, Song.mp3"); // the stored naming scheme
    EXPECT_EQ(kbpsOf(m_out + "/" + outputs.first()), 160);

    const QByteArray text = readFile(settingsFile());
    EXPECT_FALSE(text.contains("@Variant(")) << text.constData();
    EXPECT_TRUE(text.contains("[defaultEncoderSetting]")) << text.constData();
    const auto after = cli({"--settings"});
    ASSERT_EQ(after.exitCode, 0) << after.err.constData();
    // Everything but the output folder the run stored reads as before.
    const auto withoutFolder = [](const QByteArray& listing) {
        QStringList lines = linesOf(listing);
        lines.removeIf([](const QString& line) {
            return line.startsWith("destinationDirectory =") || line.startsWith("outputSameAsSource =");
        });
        return lines;
    };
    EXPECT_EQ(withoutFolder(after.out), withoutFolder(before.out)) << before.out.constData() << after.out.constData();
    EXPECT_TRUE(
        linesOf(after.out).filter(QRegularExpression("^defaultEncoderSetting = .*\"bitrate\":256.*\\(file\\)$")).size()
        == 1)
        << after.out.constData();
}

} // namespace
