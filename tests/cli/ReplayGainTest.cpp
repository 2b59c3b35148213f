// Loudness measured while encoding: the ReplayGain figures of brisola-cli's
// outputs against those loudgain gives for the same sources.
#include "CliFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// Converts generated FLAC sources with brisola-cli and compares the ReplayGain tags of the MP3s
// with independent measurements. Sources are made by sox and flac, gains come from loudgain and
// peaks from sox, and the tags are read back from the outputs. A source's name ties these
// together: it is the title, the file name of source and output, and the key of its reference
// gain. One test covers album mode with two albums in a single run, the other track mode, off and
// a refused value.
class ReplayGain : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        // Returns early so that a skip from the base class keeps its own reason.
        if (IsSkipped())
            return;
        if (!haveTool("loudgain") || !haveTool("flac"))
            GTEST_SKIP() << "needs loudgain and flac";
    }

    // A FLAC source of the album "Album" made by sox from a synth description.
    QString flacSource(const QString& name, const QStringList& synth, const QStringList& tags)
    {
        // The WAV is kept outside the input folder and removed once encoded, so only the FLAC
        // remains as a source.
        const QString wav = m_root + "/" + name + ".wav";
        makeFixture("sox", QStringList{"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth"} + synth);
        const QString flac = m_in + "/" + name + ".flac";
        QStringList args{"-s", "-f", wav, "-o", flac, "-T", "TITLE=" + name};
        for (const QString& tag : tags)
            args << "-T" << tag;
        EXPECT_EQ(makeFixture("flac", args).exitCode, 0);
        QFile::remove(wav);
        return flac;
    }

    // loudgain's figures for the files, in album mode: gain by file name
    // (and "Album"), measured on copies so that the sources stay untouched.
    QMap<QString, double> loudgainGains(const QStringList& sources)
    {
        const QString folder = m_root + "/loudgain";
        QDir().mkpath(folder);
        QStringList copies;
        for (const QString& source : sources) {
            const QString copy = folder + "/" + QFileInfo(source).fileName();
            // QFile::copy does not overwrite, and later calls in a test share this folder, so
            // source names must differ within a test.
            QFile::copy(source, copy);
            copies << copy;
        }
        const auto result = run("loudgain", QStringList{"-a", "-O", "-q"} + copies);
        QMap<QString, double> gains;
        for (const QByteArray& line : result.out.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            // Passes over the heading and lines too short to hold the gain column, such as the
            // empty one after the last newline.
            if (fields.size() < 9 || fields[0] == "File")
                continue;
            // The album row is keyed like a file, so a source must not be called "Album". Only the
            // text before the first space is converted: "-6.50 dB" gives -6.5.
            gains[QFileInfo(QString::fromUtf8(fields[0])).completeBaseName()] =
                QString::fromUtf8(fields[8]).section(' ', 0, 0).toDouble();
        }
        return gains;
    }

    // The largest sample magnitude of a source, as sox measures it.
    static double samplePeak(const QString& path)
    {
        // sox prints its stat figures on standard error, not standard output.
        const auto result = run("sox", {path, "-n", "stat"});
        double peak = 0.0;
        for (const QByteArray& line : result.err.split('\n'))
            if (line.startsWith("Maximum amplitude") || line.startsWith("Minimum amplitude"))
                peak = std::max(peak, std::abs(line.split(':').last().trimmed().toDouble()));
        return peak;
    }

    static double decibels(const QJsonObject& tags, const char* key)
    {
        // A missing tag reads as empty text, which fails the unit check and then yields 0.
        const QString text = tags[key].toString();
        EXPECT_TRUE(text.endsWith(" dB")) << key << ": " << text.toStdString();
        return text.section(' ', 0, 0).toDouble();
    }
};

TEST_F(ReplayGain, AlbumAndTrackGainsAgreeWithLoudgain)
{
    const QStringList album{"ALBUM=Album", "ALBUMARTIST=Band"};
    // The source's own figures are replaced by the measured ones.
    const QString loud =
        flacSource("Loud", {"8", "pinknoise", "vol", "0.5"},
                   album + QStringList{"REPLAYGAIN_TRACK_GAIN=+9.99 dB", "REPLAYGAIN_ALBUM_GAIN=+9.99 dB"});
    const QString quiet = flacSource("Quiet", {"6", "sine", "300", "vol", "0.05"}, album);
    // Another album in the same run keeps figures of its own.
    const QString other = flacSource("Other", {"5", "brownnoise", "vol", "0.2"}, {"ALBUM=Other", "ALBUMARTIST=Band"});
    const auto reference = loudgainGains({loud, quiet});
    // Two files and the album row make three entries. Stopping here keeps the lookups below from
    // comparing against zeros that the map would supply for missing keys.
    ASSERT_EQ(reference.size(), 3) << "loudgain gave no figures";

    const auto result = cli({"--replaygain", "album", "--output", m_out, loud, quiet, other});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    for (const QString& name : {QStringLiteral("Loud"), QStringLiteral("Quiet")}) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject tags = probeTags(m_out + "/" + name + ".mp3");
        EXPECT_NEAR(decibels(tags, "replaygain_track_gain"), reference[name], 0.1);
        EXPECT_NEAR(decibels(tags, "replaygain_album_gain"), reference["Album"], 0.1);
        EXPECT_NEAR(tags["replaygain_track_peak"].toString().toDouble(), samplePeak(m_in + "/" + name + ".flac"), 1e-4);
        // An album's peak is the highest among its files. The sine at volume 0.05 stays below the
        // noise, so both outputs must carry the peak of Loud.
        EXPECT_NEAR(tags["replaygain_album_peak"].toString().toDouble(), samplePeak(loud), 1e-4);
    }
    // Measured in a call of its own, because loudgain treats the files it is given as one album.
    const auto otherReference = loudgainGains({other});
    const QJsonObject otherTags = probeTags(m_out + "/Other.mp3");
    EXPECT_NEAR(decibels(otherTags, "replaygain_album_gain"), otherReference["Album"], 0.1);
    EXPECT_NEAR(decibels(otherTags, "replaygain_track_gain"), otherReference["Other"], 0.1);
}

TEST_F(ReplayGain, TrackModeWritesNoAlbumFiguresAndOffMeasuresNothing)
{
    // The source brings an album gain of its own, so the checks below also show that track mode
    // does not carry it over.
    const QString source =
        flacSource("Song", {"4", "pinknoise", "vol", "0.3"}, {"ALBUM=Album", "REPLAYGAIN_ALBUM_GAIN=-1.00 dB"});
    const auto reference = loudgainGains({source});

    ASSERT_EQ(cli({"--replaygain", "track", "--output", m_out, source}).exitCode, 0);
    QJsonObject tags = probeTags(m_out + "/Song.mp3");
    EXPECT_NEAR(decibels(tags, "replaygain_track_gain"), reference["Song"], 0.1);
    EXPECT_FALSE(tags.contains("replaygain_album_gain"));
    EXPECT_FALSE(tags.contains("replaygain_album_peak"));

    // Off (stored by the option): nothing is measured.
    ASSERT_EQ(cli({"--replaygain", "off", "--overwrite", "replace", "--output", m_out, source}).exitCode, 0);
    // The second run replaced the file, so its tags have to be read again.
    tags = probeTags(m_out + "/Song.mp3");
    EXPECT_FALSE(tags.contains("replaygain_track_gain"));

    // A word that is not a mode ends with exit code 2, unlike the 0 of the runs above.
    EXPECT_EQ(cli({"--replaygain", "loud", source}).exitCode, 2);
}

} // namespace
