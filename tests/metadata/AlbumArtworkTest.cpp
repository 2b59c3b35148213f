/*
 * Checks the AlbumArtwork class and the search for cover files in a folder. The first group sets
 * image bytes and looks at what is derived from them, then sends the artwork through archive,
 * clipboard, file, URL and Base64 text. The ArtworkLookupTest group puts files into a temporary
 * folder and calls readAlbumArtworkFromFilename with a pattern as the last part of the path. A
 * match is stored in the record; otherwise the record stays as it was. The last test depends on
 * the order of its steps, since each one changes the folder the next one lists.
 */
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"

#include "TagTestSupport.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>

#include <sys/time.h>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// A 1 x 1 GIF (Qt reads GIF but does not write it).
const QByteArray kTinyGif =
    QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");

TEST(AlbumArtworkTest, NewArtworkIsAFrontCoverWithNothingElse)
{
    AlbumArtwork artwork;
    EXPECT_EQ(artwork.artworkType(), 3);
    // isNull is stricter than isEmpty: it tells data that was never set from data set to an empty
    // value.
    EXPECT_TRUE(artwork.data().isNull());
    EXPECT_EQ(artwork.dataSize(), 0);
    EXPECT_EQ(artwork.width(), 0);
    EXPECT_TRUE(artwork.originalFilename().isNull());
    EXPECT_TRUE(artwork.comments().isNull());
}

// The expected values depend on the bytes alone, as setData gets neither a file name nor a type.
TEST(AlbumArtworkTest, SetDataDerivesTypeSizeAndDigest)
{
    struct Case {
        const char* what;
        QByteArray data;
        const char* mime;
        int width;
        int height;
    };
    // Type and size are found separately. The BMP decodes to 5 x 6 but its type is reported as
    // unknown, while the eight header bytes of a big-endian TIFF are enough for the type but give
    // no image and so the size 0 x 0.
    const Case cases[] = {
        {"png", encodedImage(32, 16, "PNG"), "image/png", 32, 16},
        {"jpeg", encodedImage(20, 10, "JPEG"), "image/jpeg", 20, 10},
        {"gif", kTinyGif, "image/gif", 1, 1},
        {"tiff (little-endian)", encodedImage(8, 4, "TIFF"), "image/tiff", 8, 4},
        {"tiff (big-endian header)", QByteArray("MM\0*\0\0\0\x08", 8), "image/tiff", 0, 0},
        {"bmp", encodedImage(5, 6, "BMP"), "unknown", 5, 6},
        {"no image", QByteArray("just text"), "unknown", 0, 0},
        {"empty", QByteArray(""), "unknown", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlbumArtwork artwork;
        artwork.setData(c.data);
        EXPECT_EQ(artwork.mimeType(), c.mime);
        EXPECT_EQ(artwork.width(), c.width);
        EXPECT_EQ(artwork.height(), c.height);
        EXPECT_EQ(artwork.dataSize(), c.data.size());
        EXPECT_EQ(artwork.md5(), QCryptographicHash::hash(c.data, QCryptographicHash::Md5).toHex());
        EXPECT_EQ(artwork.dimensions(), QStringLiteral("%1 x %2").arg(c.width).arg(c.height));
        EXPECT_EQ(artwork.description(), artwork.mimeType());
        // The digest also serves as the artwork's string value, so equal bytes give equal strings.
        EXPECT_EQ(artwork.stringValue(), artwork.md5());
    }
    // The digest of empty input is a fixed, well-known value, so this line tests MD5 without
    // relying on Qt's own hash for the expected result.
    EXPECT_EQ(AlbumArtwork::MD5(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(AlbumArtworkTest, ArchiveRoundTripRecomputesDerivedFields)
{
    AlbumArtwork artwork;
    artwork.setData(encodedImage(12, 7, "PNG"));
    artwork.setArtworkType(4);
    artwork.setOriginalFilename("back.png");
    artwork.setComments("Back side");

    const QVariantMap archive = artwork.archive();
    // Only what cannot be derived is archived; type, size and digest are left out. QVariantMap
    // sorts its keys, hence the alphabetical order.
    EXPECT_EQ(archive.keys(), (QStringList{"artworkType", "comments", "data", "originalFilename"}));
    // Both ways back, directly from the map and through the clipboard form, have to give the same
    // artwork.
    for (const auto& copy :
         {AlbumArtwork::fromArchive(archive),
          AlbumArtwork::fromPasteboardPropertyList(artwork.pasteboardPropertyListForType(AlbumArtwork::kPasteboardType),
                                                   AlbumArtwork::kPasteboardType)}) {
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->artworkType(), 4);
        EXPECT_EQ(copy->data(), artwork.data());
        EXPECT_EQ(copy->originalFilename(), "back.png");
        EXPECT_EQ(copy->comments(), "Back side");
        // This and the lines below were not in the archive, so they show that reading it back
        // computes them again from the data.
        EXPECT_EQ(copy->mimeType(), "image/png");
        EXPECT_EQ(copy->width(), 12);
        EXPECT_EQ(copy->height(), 7);
        EXPECT_EQ(copy->md5(), artwork.md5());
    }
    // A missing type reads as 0; absent names stay absent.
    const auto bare = AlbumArtwork::fromArchive({{"data", QByteArray("x")}});
    // This differs from a newly constructed artwork, whose type is 3.
    EXPECT_EQ(bare->artworkType(), 0);
    EXPECT_TRUE(bare->originalFilename().isNull());
}

TEST(AlbumArtworkTest, ClipboardOffersOwnTypeAndTiff)
{
    EXPECT_EQ(AlbumArtwork::writableTypesForPasteboard(),
              (QStringList{AlbumArtwork::kPasteboardType, AlbumArtwork::kTIFFPasteboardType}));
    // TIFF is offered to other programs but not accepted back, so the two lists differ on purpose.
    EXPECT_EQ(AlbumArtwork::readableTypesForPasteboard(), QStringList{AlbumArtwork::kPasteboardType});

    AlbumArtwork artwork;
    artwork.setData(encodedImage(9, 3, "JPEG"));
    // The artwork holds a JPEG, so this form has to be converted and cannot be the stored bytes.
    // The checks below decode it again and compare the size.
    const QByteArray tiff = artwork.pasteboardPropertyListForType(AlbumArtwork::kTIFFPasteboardType);
    ASSERT_FALSE(tiff.isEmpty());
    EXPECT_EQ(AlbumArtwork::mimeTypeForData(tiff), "image/tiff");
    EXPECT_EQ(QImage::fromData(tiff, "TIFF").size(), QSize(9, 3));
    // A type the artwork does not offer gives empty data.
    EXPECT_TRUE(artwork.pasteboardPropertyListForType("text/plain").isEmpty());
    EXPECT_FALSE(AlbumArtwork::fromPasteboardPropertyList(tiff, AlbumArtwork::kTIFFPasteboardType));
}

TEST(AlbumArtworkTest, FromFileAndUrlNeedAReadableImage)
{
    const QString dir = makeTempDir();
    const QByteArray png = encodedImage(4, 4, "PNG");
    writeFile(dir + "/cover.png", png);
    // The name says PNG but the content is text. The content decides, so loading it has to fail.
    writeFile(dir + "/notes.png", "not an image");

    const auto artwork = AlbumArtwork::albumArtworkFromFile(dir + "/cover.png");
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->data(), png);
    EXPECT_EQ(artwork->originalFilename(), "cover.png");
    EXPECT_EQ(artwork->artworkType(), 3);

    EXPECT_FALSE(AlbumArtwork::albumArtworkFromFile(dir + "/notes.png"));
    EXPECT_FALSE(AlbumArtwork::albumArtworkFromFile(dir + "/missing.png"));
    // An existing path is not enough: a folder gives no artwork either.
    EXPECT_FALSE(AlbumArtwork::albumArtworkFromFile(dir));

    const auto fromUrl = AlbumArtwork::albumArtworkFromURL(QUrl::fromLocalFile(dir + "/cover.png"));
    ASSERT_TRUE(fromUrl);
    EXPECT_EQ(fromUrl->originalFilename(), "cover.png");
    // A URL that leads to no readable image gives a null pointer, not an artwork without data.
    EXPECT_FALSE(AlbumArtwork::albumArtworkFromURL(QUrl("http://127.0.0.1:9/cover.png")));
}

TEST(AlbumArtworkTest, WriteToFileWritesTheBytesAndReplacesTheTarget)
{
    const QString dir = makeTempDir();
    AlbumArtwork artwork;
    artwork.setData(encodedImage(3, 3, "PNG"));
    writeFile(dir + "/out.png", "old content that is longer than nothing");
    EXPECT_TRUE(artwork.writeToFile(dir + "/out.png"));
    EXPECT_EQ(readFile(dir + "/out.png"), artwork.data());
    // The target is the only file listed afterwards, so saving leaves no second file beside it.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"out.png"});
    // A missing folder is not created; the call reports failure.
    EXPECT_FALSE(artwork.writeToFile(dir + "/no/such/folder/out.png"));
}

TEST(AlbumArtworkTest, Base64SkipsEverythingOutsideTheAlphabet)
{
    struct Case {
        const char* text;
        QByteArray bytes;
    };
    // Each character carries 6 bits. Two leftover characters hold 12 bits, enough for one byte;
    // three hold 18, enough for two; a single one holds 6 and is dropped. The = signs are skipped
    // like other foreign characters, so the text without padding decodes to the same bytes.
    const Case cases[] = {
        {"aGVsbG8gd29ybGQ=", "hello world"},
        {"aGVs\nbG8g\r\nd29y bGQ", "hello world"},
        {"aGVsbG8gd29ybGQ=\n", "hello world"},
        {"QQ==", "A"}, // two leftover characters: one byte
        {"QUI=", "AB"}, // three: two bytes
        {"QUJDR", "ABC"}, // one: none
        {"", ""},
        {"!!==\t", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AlbumArtwork::dataFromBase64String(QString::fromLatin1(c.text)), c.bytes);
    }
    const QByteArray png = encodedImage(16, 16, "PNG");
    QByteArray wrapped = png.toBase64();
    // Breaks the text into lines of 76 characters. The step is 77 because each inserted line break
    // moves the rest along by one: the breaks land at 76, 153, 230 and so on. The size is read
    // again on every pass as the text grows.
    for (qsizetype i = 76; i < wrapped.size(); i += 77)
        wrapped.insert(i, '\n');
    EXPECT_EQ(AlbumArtwork::dataFromBase64String(QString::fromLatin1(wrapped)), png);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and an
// empty record.
class ArtworkLookupTest : public ::testing::Test {
protected:
    QString dir = makeTempDir();
    QByteArray png = encodedImage(6, 6, "PNG");
    AudioMetadata metadata;
};

TEST_F(ArtworkLookupTest, MatchesWholeNamesIgnoringCaseAndDiacritics)
{
    // Names that differ from the patterns in case or diacritics. Ignoring case also affects the
    // order: b.jpg comes before Cover.JPG, although a plain byte comparison would put the capital
    // C first.
    writeFile(dir + "/Cover.JPG", encodedImage(2, 2, "JPEG"));
    writeFile(dir + QString::fromUtf8("/Földer.png"), png);
    writeFile(dir + "/b.jpg", encodedImage(3, 3, "JPEG"));
    writeFile(dir + "/song.flac", "flac");

    struct Case {
        QString pattern;
        QString expected; // empty: no artwork
    };
    const Case cases[] = {
        {"cover.jpg", "Cover.JPG"},
        {"*.jpg", "b.jpg"}, // the first match in name order
        {"folder.png", QString::fromUtf8("Földer.png")},
        {"f?lder.*", QString::fromUtf8("Földer.png")},
        {"over.jpg", ""}, // the whole name must match
        {"cover.jp", ""},
        {"back.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        // A fresh record for each pattern, because a failed search leaves the record alone and an
        // earlier cover would still be there.
        AudioMetadata record;
        AudioMetadata::readAlbumArtworkFromFilename(dir + "/" + c.pattern, &record);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(record.albumArtwork());
        } else {
            ASSERT_TRUE(record.albumArtwork());
            EXPECT_EQ(record.albumArtwork()->originalFilename(), c.expected);
        }
    }
}

TEST_F(ArtworkLookupTest, AMatchThatIsNoImageLeavesTheRecordUnchanged)
{
    // A folder whose name matches the pattern, and below it a matching file whose content is no
    // image.
    QDir(dir).mkdir("cover.png");
    writeFile(dir + "/front.png", "broken");
    auto existing = std::make_shared<AlbumArtwork>();
    existing->setData(png);
    metadata.setAlbumArtwork(existing);

    AudioMetadata::readAlbumArtworkFromFilename(dir + "/cover.png", &metadata);
    AudioMetadata::readAlbumArtworkFromFilename(dir + "/front.png", &metadata);
    AudioMetadata::readAlbumArtworkFromFilename(dir + "/nothing-*.png", &metadata);
    // Compares the pointers, so the record must still hold the very same object and not an equal
    // copy.
    EXPECT_EQ(metadata.albumArtwork(), existing);

    AudioMetadata empty;
    AudioMetadata::readAlbumArtworkFromFilename(dir + "/cover.png", &empty);
    EXPECT_FALSE(empty.albumArtwork());
}

// The sources of one folder share its listing while the folder stays as it
// was; a name added, removed or renamed is seen at the next source, also when
// the folder's modification time is set back afterwards (as rsync -t does).
TEST_F(ArtworkLookupTest, AChangedFolderIsListedAgain)
{
    const QByteArray folder = QFile::encodeName(dir);
    // An old folder, whose listing may be kept.
    const auto settle = [&] {
        // Access time and modification time, both set to one billion seconds after the epoch,
        // which is in 2001. Using the same value each time makes the folder look unchanged to
        // anyone who compares only modification times.
        const timeval past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        // An ASSERT works here because the lambda returns nothing. On failure it leaves only the
        // lambda, and the test goes on.
        ASSERT_EQ(::utimes(folder.constData(), past), 0);
    };
    // Returns the name of the file found, or a null string if there is none. The new record on
    // each call keeps earlier results out.
    const auto found = [&](const QString& pattern) {
        AudioMetadata record;
        AudioMetadata::readAlbumArtworkFromFilename(dir + "/" + pattern, &record);
        return record.albumArtwork() ? record.albumArtwork()->originalFilename() : QString();
    };

    writeFile(dir + "/b.png", png);
    settle();
    EXPECT_EQ(found("*.png"), "b.png");
    // The same question again, now with a listing that may have been kept from the call before.
    EXPECT_EQ(found("*.png"), "b.png");

    writeFile(dir + "/a.png", png);
    // Adding a.png has just updated the folder's modification time, and the new name comes first
    // in order. After the time is set back, the answer must not return to b.png.
    EXPECT_EQ(found("*.png"), "a.png");
    settle();
    EXPECT_EQ(found("*.png"), "a.png");

    // A rename leaves the number of files at two, so counting entries would not reveal it. With
    // a.png gone, b.png is first again, and the new name c.png has to be found as well.
    ASSERT_TRUE(QFile::rename(dir + "/a.png", dir + "/c.png"));
    settle();
    EXPECT_EQ(found("*.png"), "b.png");
    EXPECT_EQ(found("c.png"), "c.png");

    ASSERT_TRUE(QFile::remove(dir + "/b.png"));
    settle();
    // The removed b.png would still come first in an outdated listing, so finding c.png proves
    // that the folder was listed again.
    EXPECT_EQ(found("*.png"), "c.png");
}

} // namespace
