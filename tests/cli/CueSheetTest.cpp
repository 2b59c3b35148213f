// Albums as one image with a cue sheet: each track cut sample-exactly (checked
// against shnsplit and cuebreakpoints), tagged from the sheet, and encoded
// gaplessly by brisola-cli.
#include "CliFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// 25 s of a sweep at 44.1 kHz; the first track starts after 2.53 s (a hidden
// track), track 2 has a pregap (INDEX 00), track 3 runs to the end.
const char* const kSheet = "REM GENRE \"Art Rock\"\n"
                           "REM DATE 1999\n"
                           "REM DISCNUMBER 1\n"
                           "REM TOTALDISCS 2\n"
                           "REM COMMENT \"Ripped with care\"\n"
                           "CATALOG 1234567890123\n"
                           "PERFORMER \"The Band\"\n"
                           "TITLE \"The Album\"\n"
                           "FILE \"image.wav\" WAVE\n"
                           "  TRACK 01 AUDIO\n"
                           "    TITLE \"First Song\"\n"
                           "    PERFORMER \"A Singer\"\n"
                           "    SONGWRITER \"A Writer\"\n"
                           "    ISRC USRC17607839\n"
                           "    INDEX 01 00:02:53\n"
                           "  TRACK 02 AUDIO\n"
                           "    TITLE \"Second Song\"\n"
                           "    INDEX 00 00:07:00\n"
                           "    INDEX 01 00:08:13\n"
                           "  TRACK 03 AUDIO\n"
                           "    TITLE \"Third Song\"\n"
                           "    INDEX 01 00:15:01\n";

class CueSheets : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        if (IsSkipped())
            return;
        if (!haveTool("flac") || !haveTool("shnsplit") || !haveTool("cuebreakpoints") || !haveTool("ffmpeg")
            || !QFileInfo::exists(builtProgram("brisola-probe")))
            GTEST_SKIP() << "needs flac, shntool, cuetools, ffmpeg and brisola-probe";
    }

    // A FLAC image with tags of its own and the sheet beside it (the sheet
    // names the WAV it was ripped to, as sheets usually do).
    QString makeAlbum(const QString& folder, const QByteArray& sheet = kSheet)
    {
        QDir().mkpath(folder);
        const QString wav = m_root + "/image.wav";
        makeFixture("sox",
                    {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "25", "sine", "200:2000", "vol", "0.5"});
        EXPECT_EQ(makeFixture("flac",
                              {"-s", "-f", wav, "-o", folder + "/image.flac", "-T", "ALBUM=Image Album", "-T",
                               "COPYRIGHT=Image Copyright"})
                      .exitCode,
                  0);
        QFile::remove(wav);
        QFile file(folder + "/image.cue");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sheet);
        return folder + "/image.cue";
    }

    // Moves the album's sheet into its image, as a CUESHEET Vorbis comment.
    static bool embedSheet(const QString& folder)
    {
        const QByteArray text = readFile(folder + "/image.cue");
        QFile::remove(folder + "/image.cue");
        return !text.isEmpty()
            && run("metaflac", {"--set-tag=CUESHEET=" + QString::fromUtf8(text), folder + "/image.flac"}).exitCode == 0;
    }

    QByteArray probePCM(const QStringList& args)
    {
        const QString out = m_root + "/probe.wav";
        const auto result = run(builtProgram("brisola-probe"), QStringList{"--pcm", out} + args);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        QFile file(out);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().mid(44); // the canonical header of WaveFileWriter
    }

    // Samples of a WAV file, by sox.
    static qint64 samples(const QString& path) { return run("soxi", {"-s", path}).out.trimmed().toLongLong(); }

    // PCM decoded by ffmpeg, which trims the encoder delay and padding the LAME header names.
    static qint64 decodedMP3Samples(const QString& path)
    {
        const auto result = run("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-"});
        return result.out.size() / 4;
    }
};

TEST_F(CueSheets, TracksJoinToTheImageBitForBitAndMatchShnsplit)
{
    const QString sheet = makeAlbum(m_in);
    const QByteArray image = probePCM({m_in + "/image.flac"});
    ASSERT_EQ(image.size(), 25 * 44100 * 4);

    // The sheet's tracks and the hidden one before them (2.53 s > 2 s).
    QByteArray joined;
    QList<qint64> ours;
    for (int track = 0; track <= 3; ++track) {
        const QByteArray pcm = probePCM({sheet, QString::number(track)});
        ours << pcm.size() / 4;
        joined += pcm;
    }
    EXPECT_TRUE(joined == image) << "the tracks do not join to the image";

    // shnsplit's cut of the same image: the same lengths, track by track.
    const QString split = m_root + "/split";
    QDir().mkpath(split);
    const auto shn = run("shnsplit", {"-q", "-f", sheet, "-o", "wav", "-d", split, m_in + "/image.flac"});
    ASSERT_EQ(shn.exitCode, 0) << shn.err.toStdString();
    QList<qint64> theirs;
    for (const QString& name : QDir(split).entryList({"*.wav"}, QDir::Files, QDir::Name))
        theirs << samples(split + "/" + name);
    EXPECT_EQ(ours, theirs);

    // cuebreakpoints' break points (m:ss.ff) are where our tracks 2 and 3 start.
    const auto breaks = run("cuebreakpoints", {sheet});
    QList<qint64> points;
    for (const QByteArray& line : breaks.out.trimmed().split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        const QList<QByteArray> seconds = parts.value(1).split('.');
        points << (parts.value(0).toLongLong() * 60 * 75 + seconds.value(0).toLongLong() * 75
                   + seconds.value(1).toLongLong())
                * 588;
    }
    EXPECT_EQ(points, (QList<qint64>{ours[0] + ours[1], ours[0] + ours[1] + ours[2]}));
}

TEST_F(CueSheets, EveryTrackBecomesATaggedGaplessMP3)
{
    makeAlbum(m_in);
    // The folder holds the image and its sheet: the image is queued only as
    // its tracks, which the dry run lists as their sheet.
    const auto listing = cli({"--list", m_in});
    ASSERT_EQ(listing.exitCode, 0);
    EXPECT_EQ(listing.out, (m_in + "/image.cue\n").toUtf8());

    const auto result = cli({"--output", m_out, m_in});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(filesBelow(m_out),
              (QStringList{"00 - image.mp3", "01 - First Song.mp3", "02 - Second Song.mp3", "03 - Third Song.mp3"}));

    const QJsonObject first = probeTags(m_out + "/01 - First Song.mp3");
    EXPECT_EQ(first["title"].toString(), "First Song");
    EXPECT_EQ(first["artist"].toString(), "A Singer");
    EXPECT_EQ(first["album"].toString(), "The Album");
    EXPECT_EQ(first["album_artist"].toString(), "The Band");
    EXPECT_EQ(first["composer"].toString(), "A Writer");
    EXPECT_EQ(first["genre"].toString(), "Art Rock");
    EXPECT_TRUE(first["date"].toString().startsWith("1999"));
    EXPECT_EQ(first["track"].toString(), "1/3");
    EXPECT_EQ(first["disc"].toString(), "1/2");
    EXPECT_EQ(first["tsrc"].toString(), "USRC17607839");
    EXPECT_EQ(first["comment"].toString(), "Ripped with care");
    EXPECT_EQ(first["barcode"].toString(), "1234567890123");
    // What the sheet lacks comes from the image's own tags.
    EXPECT_EQ(first["copyright"].toString(), "Image Copyright");
    const QJsonObject second = probeTags(m_out + "/02 - Second Song.mp3");
    EXPECT_EQ(second["artist"].toString(), "The Band");
    EXPECT_EQ(second["track"].toString(), "2/3");

    // Gapless: the LAME header's delay and padding give back each track's length exactly.
    const QList<qint64> lengths{203 * 588, (613 - 203) * 588, (1126 - 613) * 588, 25 * 44100 - 1126 * 588};
    const QStringList names = filesBelow(m_out);
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(decodedMP3Samples(m_out + "/" + names[i]), lengths.value(i)) << names[i].toStdString();
}

TEST_F(CueSheets, SheetTextInWindows1252OrUTF8WithBOM)
{
    QByteArray sheet(kSheet);
    sheet.replace("First Song", "Caf\xe9 Song"); // Windows-1252: é is one byte
    const QString path = makeAlbum(m_in + "/a", sheet);
    auto metadata = run(builtProgram("brisola-probe"), {"--metadata", path, "1"});
    EXPECT_EQ(QJsonDocument::fromJson(metadata.out).object()["trackTitle"].toString(), QString::fromUtf8("Café Song"));

    QByteArray utf8 = "\xef\xbb\xbf" + QByteArray(kSheet);
    utf8.replace("First Song", "Ca\xc3\xb1\xc3\xb3n");
    const QString withBom = makeAlbum(m_in + "/b", utf8);
    metadata = run(builtProgram("brisola-probe"), {"--metadata", withBom, "1"});
    EXPECT_EQ(QJsonDocument::fromJson(metadata.out).object()["trackTitle"].toString(), QString::fromUtf8("Cañón"));
}

TEST_F(CueSheets, ASheetEmbeddedInTheImageCutsItToo)
{
    makeAlbum(m_in);
    ASSERT_TRUE(embedSheet(m_in));

    const auto listing = cli({"--list", m_in + "/image.flac"});
    EXPECT_EQ(listing.out, (m_in + "/image.flac\n").toUtf8());
    const QByteArray image = probePCM({m_in + "/image.flac"});
    QByteArray joined;
    for (int track = 0; track <= 3; ++track)
        joined += probePCM({m_in + "/image.flac", QString::number(track)});
    EXPECT_TRUE(joined == image);
}

TEST_F(CueSheets, ADryRunFedToWorkersGivesTheDirectRunsOutputs)
{
    // An album with its sheet beside the image, one whose sheet is inside the
    // image, and a plain file.
    makeAlbum(m_in + "/Sheet Beside");
    makeAlbum(m_in + "/Sheet Inside", QByteArray(kSheet).replace("The Album", "Another Album"));
    const QString inside = m_in + "/Sheet Inside";
    ASSERT_TRUE(embedSheet(inside));
    makeFixture("sox",
                {"-n", "-r", "44100", "-c", "2", "-b", "16", m_root + "/single.wav", "synth", "0.5", "sine", "440"});
    ASSERT_EQ(makeFixture("flac",
                          {"-s", "-f", m_root + "/single.wav", "-o", m_in + "/Single.flac", "-T", "ALBUM=Single", "-T",
                           "TRACKNUMBER=1", "-T", "TITLE=Alone"})
                  .exitCode,
              0);

    const auto listing = cli({"--dry-run", "-0", m_in});
    ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
    EXPECT_EQ(listing.out,
              (m_in + "/Sheet Beside/image.cue" + QChar(0) + inside + "/image.flac" + QChar(0) + m_in + "/Single.flac"
               + QChar(0))
                  .toUtf8());

    const auto direct =
        cli({"--naming", "{albumTitle}/{trackNumber} {trackTitle}", "--output", m_out + "/direct", m_in});
    ASSERT_EQ(direct.exitCode, 0) << direct.err.toStdString();
    // The same through xargs, one path per worker.
    m_launcher = {
        "bash", "-c",
        "set -o pipefail; \"$1\" --dry-run -0 \"$2\" | xargs -0 -n 1 -P 2 \"$1\" --naming \"$3\" --output \"$4\"",
        "bash"};
    const auto fed = cli({m_in, "{albumTitle}/{trackNumber} {trackTitle}", m_out + "/fed"});
    ASSERT_EQ(fed.exitCode, 0) << fed.err.toStdString();
    const QStringList outputs = filesBelow(m_out + "/direct");
    EXPECT_EQ(outputs.size(), 9) << outputs.join(", ").toStdString();
    EXPECT_EQ(filesBelow(m_out + "/fed"), outputs);
}

} // namespace
