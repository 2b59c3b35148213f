/*
 * Makes the audio files, records and tag readings that the tag tests share. Tones are generated
 * once per process and cached in function-local statics, and every MP3 handed out is a copy that a
 * test may change. writeTags puts a record into such a copy, and the ffprobe helpers then read the
 * file through a separate program and return its JSON. An APE tag takes a detour: it is cut off
 * the MP3 and appended to a WavPack file before ffprobe sees it.
 */
#include "TagTestSupport.h"

#include "TestSupport.h"

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace brisola::test {

QString toneWav()
{
    // The lambda runs on the first call only; later calls return the same path, so callers must
    // not change the file.
    static const QString path = [] {
        const QString wav = makeTempDir() + "/tone.wav";
        const auto made =
            makeFixture("sox", {"-n", "-b", "16", "-r", "44100", "-c", "2", wav, "synth", "0.3", "sine", "440"});
        // EXPECT rather than ASSERT, because ASSERT leaves with a plain return, which a lambda
        // returning a QString cannot do. A failed tool therefore marks the test as failed but the
        // path is still returned.
        EXPECT_EQ(made.exitCode, 0) << made.err.constData();
        return wav;
    }();
    return path;
}

QString makeToneMp3()
{
    // Encoding happens once; each call then only pays for a file copy.
    static const QString master = [] {
        const QString mp3 = makeTempDir() + "/tone.mp3";
        const auto made = makeFixture("lame", {"--quiet", "-b", "128", toneWav(), mp3});
        EXPECT_EQ(made.exitCode, 0) << made.err.constData();
        return mp3;
    }();
    // QFile::copy refuses to overwrite, so the counter gives each copy its own name: out1.mp3,
    // out2.mp3 and so on.
    static int serial = 0;
    const QString copy = makeTempDir() + QStringLiteral("/out%1.mp3").arg(++serial);
    EXPECT_TRUE(QFile::copy(master, copy));
    return copy;
}

QByteArray pngImage(int width, int height)
{
    return encodedImage(width, height, "PNG", Qt::darkGreen);
}

AudioMetadataPtr fullRecord(int artworkType)
{
    auto m = std::make_shared<AudioMetadata>();
    m->setTrackTitle(QStringLiteral("Καλημέρα"));
    m->setTrackArtist(QStringLiteral("Café"));
    m->setAlbumTitle(QString("Album"));
    m->setTrackYear(2004);
    m->setTrackNumber(3);
    m->setTotalTracks(12);
    m->setDiscNumber(1);
    m->setDiscTotal(2);
    m->setTrackGenre(QString("Rock"));
    // Differs from any comment the tests pass to the writers, so it would stand out if it reached
    // a tag.
    m->setTrackComment(QString("the record's own comment, never written"));
    m->setGrouping(QString("Group"));
    m->setTrackComposer(QString("Composer"));
    m->setTrackCopyright(QString("(c) 2004"));
    m->setLyrics(QString("La la la"));
    m->setBpm(120);
    m->setPartOfACompilation(1);
    m->setKey(QString("Am"));
    m->setISRC(QString("USRC17607839"));
    m->setAlbumArtist(QString("Album Artist"));
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setData(pngImage(4, 3));
    artwork->setArtworkType(artworkType);
    artwork->setComments(QString("Front"));
    artwork->setOriginalFilename(QString("folder.png"));
    m->setAlbumArtwork(artwork);
    return m;
}

void writeTags(const QString& mp3Path, const AudioMetadata& metadata, int kinds, int id3v2Setting,
               const OptionalText& encodedBy, const OptionalText& comment)
{
    struct VersionAndEncoding {
        int version;
        int encoding;
    };
    // Indexed by the setting value. Entry 0 stands in for values outside 1 to 5: setting 3 gives
    // version 3 with encoding 0, while 0 or 6 gives version 4 with encoding 3.
    static const VersionAndEncoding bySetting[] = {{4, 3}, {4, 3}, {3, 1}, {3, 0}, {4, 1}, {4, 0}};
    const VersionAndEncoding chosen = id3v2Setting >= 1 && id3v2Setting <= 5 ? bySetting[id3v2Setting] : bySetting[0];

    TagLib::MPEG::File file(QFile::encodeName(mp3Path).constData(), false);
    // A failed ASSERT leaves only this function; the calling test goes on with whatever the file
    // holds by then.
    ASSERT_TRUE(file.isValid());
    // The mask has all the low 16 bits set, so it covers each tag kind TagLib knows in an MPEG
    // file. Without this, frames from an earlier write could mix with the new ones.
    file.strip(0xFFFF);
    // kinds is a bit mask: 5, for example, writes ID3v2 and APE but no ID3v1.
    if (kinds & kID3v2) {
        metadata.fillOutID3v2Tag(file.ID3v2Tag(true), chosen.version, chosen.encoding, encodedBy, comment);
        // StripNone matters in all three saves, since TagLib would otherwise remove the tag kinds
        // not named in the call, and with them those saved just before. The version must be passed
        // as well, or a record prepared for version 3 would be saved as version 4.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                              chosen.version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4));
    }
    if (kinds & kID3v1) {
        metadata.fillOutID3v1Tag(file.ID3v1Tag(true), comment);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone));
    }
    if (kinds & kAPE) {
        metadata.fillOutAPETag(file.APETag(true), encodedBy, comment);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripNone));
    }
}

QJsonObject ffprobe(const QString& path)
{
    const auto probed = run("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
    EXPECT_EQ(probed.exitCode, 0) << probed.err.constData();
    // Output that is not JSON gives an empty object, so callers then see missing keys rather than
    // a crash.
    return QJsonDocument::fromJson(probed.out).object();
}

QJsonObject ffprobeTags(const QString& path)
{
    // A missing "format" or "tags" turns into an empty object at each step, so a file without tags
    // gives an empty result.
    const QJsonObject tags = ffprobe(path).value("format").toObject().value("tags").toObject();
    QJsonObject lower;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        lower.insert(it.key().toLower(), it.value());
    return lower;
}

quint32 littleEndian32(const QByteArray& bytes, qsizetype offset)
{
    // Starts at the highest byte and shifts it up. The bytes 20 01 00 00 (hex) give 0, 0, 1 and
    // then 0x120, which is 288. The quint8 cast keeps bytes from 0x80 up from being sign-extended.
    // All four bytes from the offset must exist.
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

QJsonObject ffprobeAPETag(const QString& mp3Path)
{
    const QByteArray mp3 = readFile(mp3Path);
    constexpr int kFooterSize = 32;
    // The footer has to be the very last 32 bytes, so an MP3 with an ID3v1 tag behind the APE tag
    // gives an empty result too.
    if (mp3.size() < kFooterSize || !mp3.right(kFooterSize).startsWith("APETAGEX"))
        return {};
    const QByteArray footer = mp3.right(kFooterSize);
    // In an APE footer the size stands at byte 12 and the flags at byte 20. The size counts the
    // items and the footer but not the optional header, whose presence is told by the top flag
    // bit. A size of 200 with a header means that 232 bytes must be taken.
    const quint32 size = littleEndian32(footer, 12);
    const quint32 flags = littleEndian32(footer, 20);
    const qsizetype tagSize = qsizetype(size) + ((flags & 0x80000000u) ? kFooterSize : 0);
    // A size larger than the file cannot be right, and right() would silently return the whole
    // MP3.
    if (tagSize > mp3.size())
        return {};

    static const QString wavPack = [] {
        const QString wv = makeTempDir() + "/tone.wv";
        const auto made = makeFixture("wavpack", {"-q", "-y", toneWav(), "-o", wv});
        EXPECT_EQ(made.exitCode, 0) << made.err.constData();
        return wv;
    }();
    const QString carrier = makeTempDir() + "/ape-carrier.wv";
    // The tag goes at the very end, where an APE reader looks for the footer.
    writeFile(carrier, readFile(wavPack) + mp3.right(tagSize));
    return ffprobe(carrier);
}

RecordFields recordFields(const AudioMetadata& metadata)
{
    RecordFields fields;
    const QVariantMap dictionary = metadata.dictionary();
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        QString text = it.value().toString();
        // Image bytes would be useless in a table of texts, so a summary replaces them; the
        // artwork of fullRecord becomes "image/png 4x3".
        if (it.key() == "albumArtwork") {
            const AlbumArtworkPtr artwork = metadata.albumArtwork();
            text = QStringLiteral("%1 %2x%3").arg(artwork->mimeType()).arg(artwork->width()).arg(artwork->height());
        }
        fields[it.key().toStdString()] = text.toStdString();
    }
    return fields;
}

} // namespace brisola::test
