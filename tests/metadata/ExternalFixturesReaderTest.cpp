/*
 * Runs the metadata reader over a folder of ready-made audio files in many formats. One
 * parameterised test reads each listed file twice, with AudioMetadata and with ffprobe, and
 * expects the same sample rate and channel count. A second test goes through every file in the
 * folder and asks only that a record comes back. Both are skipped where the files are not present,
 * and the first also needs ffprobe.
 */
#include "ReaderTestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace brisola::test;

namespace {

struct FixtureCase {
    const char* fixture;
    const char* kind; // null: whatever the platform calls it
};

class ExternalFixtureTest : public testing::TestWithParam<FixtureCase> {
protected:
    // Settings are shared by the whole process, so they are reset before each case to keep an
    // earlier test from changing the result. A skip made here also keeps the test body from
    // running.
    void SetUp() override
    {
        SettingsStore::standardUserDefaults().resetAll();
        if (!haveExternalFixtures() || !haveTool("ffprobe"))
            GTEST_SKIP() << "no external fixtures or ffprobe";
    }
};

// Sample rate and channels of the first audio stream, as ffprobe sees them.
std::pair<qint64, qint64> probeAudio(const QString& path)
{
    // Asks for JSON with just the two wanted entries of stream a:0, the first audio stream, so
    // that cover pictures and other streams do not matter.
    const CommandResult result = run(
        "ffprobe",
        {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate,channels", "-of", "json", path});
    const QJsonArray streams = QJsonDocument::fromJson(result.out).object().value("streams").toArray();
    // Output that is not valid JSON also ends up here, as it parses to an empty document. The
    // caller's check that the rate is above zero then turns {0, 0} into a failure.
    if (streams.isEmpty())
        return {0, 0};
    const QJsonObject stream = streams.first().toObject();
    // ffprobe writes the sample rate as a JSON string but the channel count as a number, hence the
    // two ways of reading them.
    return {stream.value("sample_rate").toString().toLongLong(), stream.value("channels").toInteger()};
}

TEST_P(ExternalFixtureTest, PropertiesAgreeWithFFprobe)
{
    const FixtureCase& c = GetParam();
    const QString path = externalFixture(c.fixture);
    const auto m = AudioMetadata::metadataFromFile(path);
    if (c.kind)
        EXPECT_EQ(m->sourceKind(), text(c.kind));
    else
        EXPECT_TRUE(m->sourceKind().has_value());
    const auto [rate, channels] = probeAudio(path);
    ASSERT_GT(rate, 0);
    EXPECT_EQ(m->sourceSampleRate(), rate);
    EXPECT_EQ(m->sourceChannels(), channels);
    // The size is compared with the file system, not with ffprobe.
    EXPECT_EQ(m->sourceFileSize(), QFileInfo(path).size());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ExternalFixtureTest,
    testing::Values(FixtureCase{"silence-44-s.flac", "FLAC"}, FixtureCase{"sinewave.flac", "FLAC"},
                    FixtureCase{"no-tags.flac", "FLAC"}, FixtureCase{"multiple-vc.flac", "FLAC"},
                    FixtureCase{"test.ogg", "OGG Vorbis"},
                    FixtureCase{"correctness_gain_silent_output.opus", "Ogg Opus"},
                    FixtureCase{"silence-1.wma", "Windows Media"}, FixtureCase{"lossless.wma", "Windows Media"},
                    FixtureCase{"lame_cbr.mp3", nullptr}, FixtureCase{"lame_vbr.mp3", nullptr},
                    FixtureCase{"xing.mp3", nullptr}, FixtureCase{"mpeg2.mp3", nullptr},
                    FixtureCase{"ape-id3v2.mp3", nullptr}, FixtureCase{"has-tags.m4a", nullptr},
                    FixtureCase{"no-tags.m4a", nullptr}, FixtureCase{"noise.aif", nullptr},
                    FixtureCase{"duplicate_id3v2.aiff", nullptr}, FixtureCase{"uint8we.wav", nullptr},
                    FixtureCase{"pcm_with_fact_chunk.wav", nullptr}, FixtureCase{"mac-396.ape", "Monkey's Audio"},
                    FixtureCase{"mac-399.ape", "Monkey's Audio"}, FixtureCase{"click.wv", "WavPack"},
                    FixtureCase{"tagged.wv", "WavPack"}, FixtureCase{"click.mpc", "Musepack"},
                    FixtureCase{"sv8_header.mpc", "Musepack"}, FixtureCase{"tagged.tta", "True Audio"}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        // Test names may hold only letters, digits and underscores, so silence-44-s.flac becomes
        // silence_44_s_flac. Names must stay distinct after this replacement, which matters when a
        // fixture is added.
        std::string name = info.param.fixture;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(ExternalFixtures, EveryFileIsReadWithoutFailing)
{
    if (!haveExternalFixtures())
        GTEST_SKIP() << "no external fixtures";
    // This test has no fixture class, so it does its own skip check and settings reset.
    SettingsStore::standardUserDefaults().resetAll();
    const QDir folder(externalFixture(QString()));
    const QStringList names = folder.entryList(QDir::Files);
    // With an empty list the loop would check nothing and the test would pass.
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const auto m = AudioMetadata::metadataFromFile(folder.filePath(name));
        ASSERT_TRUE(m);
        // Only files whose Ogg check fails come back without their location.
        if (!m->sourceLocation()) {
            EXPECT_TRUE(name.endsWith(".ogg") || name.endsWith(".spx") || name.endsWith(".oga")
                        || name.endsWith(".opus"))
                << name.toStdString();
        }
    }
}

} // namespace
