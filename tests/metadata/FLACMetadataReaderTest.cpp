/*
 * Checks how FLAC files are read, both native and inside Ogg. Each test has sox make a tone and
 * the flac tool encode it with the wanted tags, then may add pictures with metaflac, put an ID3v2
 * tag in front or damage the bytes, and finally reads the file through
 * AudioMetadata::metadataFromFile. The expected values follow from the fixed tone: 48000 Hz,
 * stereo, 24 bits, 1.5 seconds.
 */
#include "ReaderTestSupport.h"

#include <QCryptographicHash>
#include <QFile>

#include <taglib/id3v2tag.h>

using namespace brisola::test;

namespace {

class FLACReaderTest : public ReaderTest {
protected:
    std::vector<const char*> requiredTools() const override { return {"sox", "flac", "metaflac"}; }

    // The name includes the extension and is used for the output as it stands, so a test can
    // choose Song.FLAC or song.oga. The tone goes to the same name with .wav added. The options
    // come before the output and input paths.
    QString encode(const QString& name, const QStringList& options)
    {
        const QString wav = makeTone(dir, name + ".wav", {"-r", "48000", "-c", "2", "-b", "24"}, "1.5");
        const QString out = dir + "/" + name;
        mustRun("flac", QStringList{"-s", "-f"} + options + QStringList{"-o", out, wav});
        return out;
    }

    void importPicture(const QString& flac, int type, const QString& description, const QByteArray& image)
    {
        const QString file = dir + QStringLiteral("/picture%1.png").arg(pictureCount++);
        writeFile(file, image);
        // The fields between the bars are type, MIME type, description, dimensions and file. MIME
        // type and dimensions are left empty, so metaflac takes them from the image. A description
        // must not contain a bar, which would shift the fields.
        mustRun("metaflac",
                {QStringLiteral("--import-picture-from=%1||%2||%3").arg(type).arg(description, file), flac});
    }

    // Gives each imported picture its own file name. Every test gets a new fixture object, so it
    // starts at 0 each time.
    int pictureCount = 0;
};

TEST_F(FLACReaderTest, TagsAndPropertiesOfAFLACFile)
{
    const QString path =
        encode("Song.FLAC", {"--tag=TITLE=Title", "--tag=ARTIST=Artist", "--tag=ALBUM=Album", "--tag=TRACKNUMBER=5"});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("FLAC"));
    EXPECT_EQ(m->sourceFormat(), text("Free Lossless Audio Codec"));
    EXPECT_EQ(m->sourceTagFormat(), text("Vorbis"));
    EXPECT_EQ(m->trackTitle(), text("Title"));
    EXPECT_EQ(m->trackArtist(), text("Artist"));
    EXPECT_EQ(m->albumTitle(), text("Album"));
    EXPECT_EQ(m->trackNumber(), 5);
    EXPECT_EQ(m->sourceSampleRate(), 48000);
    EXPECT_EQ(m->sourceChannels(), 2);
    EXPECT_EQ(m->sourceSampleSize(), 24);
    // The tone lasts 1.5 seconds and the fraction is cut off.
    EXPECT_EQ(m->sourceLength(), 1.0); // whole seconds
    ASSERT_TRUE(m->sourceBitrate().has_value());
    EXPECT_GT(*m->sourceBitrate(), 0);
    // The exact rate depends on how well the encoder compresses, so only its sign and the rounding
    // to whole thousands are checked.
    EXPECT_EQ(*m->sourceBitrate() % 1000, 0);
    EXPECT_EQ(m->sourceLocation(), path);
    EXPECT_EQ(m->sourceFileSize(), QFileInfo(path).size());
    EXPECT_EQ(m->sourceDateModified(), QFileInfo(path).lastModified());
    EXPECT_FALSE(m->albumArtwork());
}

TEST_F(FLACReaderTest, ID3v2TrackFrameOverridesTheXiphTrackNumber)
{
    const QString path = encode("both.flac", {"--tag=TRACKNUMBER=5", "--tag=TITLE=Xiph"});
    TagLib::ID3v2::Tag tag;
    tag.setTitle("ID3");
    // Creates the TRCK frame, which the next line needs because it takes the first one in the
    // list. A number alone cannot carry a total, so the text is then replaced with 7/9.
    tag.setTrack(7);
    tag.frameListMap()["TRCK"].front()->setText("7/9");
    const TagLib::ByteVector rendered = tag.render();
    // The ID3v2 tag goes in front of the unchanged FLAC stream, so the reader finds both kinds of
    // tag in one file.
    writeFile(path, QByteArray(rendered.data(), rendered.size()) + readFile(path));

    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceTagFormat(), text("Vorbis, ID3v2.4.0"));
    // Only the track numbers come from the ID3v2 tag, and the title stays the Xiph one.
    EXPECT_EQ(m->trackTitle(), text("Xiph"));
    EXPECT_EQ(m->trackNumber(), 7);
    EXPECT_EQ(m->totalTracks(), 9);
}

struct PictureCase {
    const char* name;
    std::vector<std::pair<int, const char*>> pictures; // type, description
    // When several pictures are present, a front cover (type 3) wins wherever it stands, and
    // without one the first picture is taken. A single picture is taken whatever its type.
    int chosen; // index, -1 for none
};

// Adds the parameter to the FLAC fixture, so that encode and importPicture can be used in a
// parameterised test.
class FLACPictureTest : public FLACReaderTest, public testing::WithParamInterface<PictureCase> { };

TEST_P(FLACPictureTest, ChoosesThePictureBlock)
{
    const PictureCase& c = GetParam();
    const QString path = encode("pictures.flac", {});
    QList<QByteArray> images;
    for (const auto& [type, description] : c.pictures) {
        // The width grows with the index, 4 for the first and 5 for the second, so that no two
        // images are alike. For front_after_back the chosen index is 1 and the width checked below
        // is 5.
        images.append(imageBytes(4 + int(images.size()), 3));
        importPicture(path, type, QString::fromLatin1(description), images.last());
    }
    const auto m = AudioMetadata::metadataFromFile(path);
    if (c.chosen < 0) {
        EXPECT_FALSE(m->albumArtwork());
        return;
    }
    const AlbumArtworkPtr artwork = m->albumArtwork();
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->artworkType(), c.pictures[c.chosen].first);
    EXPECT_EQ(artwork->comments(), QString::fromLatin1(c.pictures[c.chosen].second));
    EXPECT_EQ(artwork->mimeType(), QStringLiteral("image/png"));
    EXPECT_EQ(artwork->data(), images[c.chosen]);
    EXPECT_EQ(artwork->width(), 4 + c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FLACPictureTest,
    testing::Values(PictureCase{"none", {}, -1}, PictureCase{"single_back_cover", {{4, "back"}}, 0},
                    PictureCase{"front_after_back", {{4, "back"}, {3, "front"}}, 1},
                    PictureCase{"no_front_among_several_first_leads", {{4, "back"}, {5, "leaflet"}}, 0}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

TEST_F(FLACReaderTest, OggFLACStreamsAreReadByContent)
{
    // With --ogg the same encoder writes an Ogg stream. The .oga extension does not say which
    // codec is inside, so the kind has to come from the contents.
    const QString path = encode("song.oga", {"--ogg", "--tag=TITLE=Ogg Title"});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("OGG FLAC"));
    EXPECT_EQ(m->sourceFormat(), text("Free Lossless Audio Codec"));
    EXPECT_EQ(m->sourceTagFormat(), text("Vorbis"));
    EXPECT_EQ(m->trackTitle(), text("Ogg Title"));
    EXPECT_EQ(m->sourceSampleRate(), 48000);
    EXPECT_EQ(m->sourceSampleSize(), 24);
}

TEST_F(FLACReaderTest, BrokenFilesKeepOnlyTheFixedTexts)
{
    const QString good = encode("good.flac", {"--tag=TITLE=T"});
    const QByteArray bytes = readFile(good);
    struct Broken {
        const char* name;
        QByteArray bytes;
    };
    // The first case keeps 30 bytes, which ends inside the stream information block, as this runs
    // to byte 42. No properties can come from any of the three, yet kind, format and file size are
    // still expected, the size being 0 for the empty file.
    const std::vector<Broken> cases = {
        {"truncated.flac", bytes.left(30)},
        {"garbage.flac", QByteArray(4096, 'x')},
        {"empty.flac", QByteArray()},
    };
    for (const Broken& c : cases) {
        const QString path = dir + "/" + c.name;
        writeFile(path, c.bytes);
        const auto m = AudioMetadata::metadataFromFile(path);
        EXPECT_EQ(m->sourceKind(), text("FLAC")) << c.name;
        EXPECT_EQ(m->sourceFormat(), text("Free Lossless Audio Codec")) << c.name;
        EXPECT_FALSE(m->sourceTagFormat().has_value()) << c.name;
        EXPECT_FALSE(m->trackTitle().has_value()) << c.name;
        EXPECT_EQ(m->sourceFileSize(), c.bytes.size()) << c.name;
    }
}

TEST_F(FLACReaderTest, APictureBlockWithALengthPastTheEndGivesNoArtwork)
{
    const QString path = encode("lying.flac", {});
    importPicture(path, 3, "front", imageBytes(4, 4));
    QByteArray bytes = readFile(path);
    // The picture's data length is the last 32-bit field before its data.
    const QByteArray image = imageBytes(4, 4);
    const qsizetype data = bytes.indexOf(image);
    // Covers an image that was not found, where the index is -1, and leaves room for the length
    // field in front of it.
    ASSERT_GT(data, 4);
    // The field is big-endian, so it now claims 2147483647 bytes. The image itself is unchanged,
    // and the reader must refuse the picture because of its length alone while still naming the
    // file as FLAC.
    bytes.replace(data - 4, 4, QByteArray("\x7F\xFF\xFF\xFF", 4));
    writeFile(path, bytes);
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("FLAC"));
    EXPECT_FALSE(m->albumArtwork());
}

} // namespace
