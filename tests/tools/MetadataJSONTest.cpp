/*
 * Checks how an audio file's metadata is turned into JSON, both as an object and as serialized
 * text. One test starts from a record with nothing set, the other fills a record, serializes it
 * and reads the parsed text back key by key.
 */
#include "tools/MetadataJSON.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

TEST(MetadataJSON, EmptyRecordIsAnEmptyObject)
{
    const AudioMetadata metadata;
    EXPECT_TRUE(metadataAsJSONObject(metadata).isEmpty());
    EXPECT_TRUE(QJsonDocument::fromJson(metadataAsJSON(metadata)).object().isEmpty());
}

TEST(MetadataJSON, PresentFieldsByTheirNames)
{
    AudioMetadata metadata;
    metadata.setTrackTitle(QStringLiteral("Title"));
    // Empty but not null: a comment set to "" must still appear as a key, unlike a field never
    // set.
    metadata.setTrackComment(QString(""));
    metadata.setTrackNumber(3);
    metadata.setISRC(QStringLiteral("USRC17607839"));
    metadata.setSourceLength(2.5);
    metadata.setSourceBitrate(128000);
    metadata.setSourceDateModified(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    metadata.setUserData(QVariantMap{{"midi", QVariantList{QByteArray("abc")}}});

    // Width and height differ, so swapping them in the output would fail the test.
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setData(png);
    metadata.setAlbumArtwork(artwork);

    const QJsonObject o = QJsonDocument::fromJson(metadataAsJSON(metadata)).object();
    // Seven plain fields plus albumArtwork and userData; a key written for an unset field would
    // raise the count.
    EXPECT_EQ(o.size(), 9);
    EXPECT_EQ(o.value("trackTitle").toString(), "Title");
    EXPECT_TRUE(o.contains("trackComment"));
    EXPECT_EQ(o.value("trackComment").toString(), "");
    EXPECT_EQ(o.value("trackNumber").toInteger(), 3);
    EXPECT_EQ(o.value("ISRC").toString(), "USRC17607839");
    EXPECT_DOUBLE_EQ(o.value("sourceLength").toDouble(), 2.5);
    EXPECT_EQ(o.value("sourceBitrate").toInteger(), 128000);
    EXPECT_EQ(o.value("sourceDateModified").toString(), "2024-01-02T03:04:05.000Z");
    const QJsonObject art = o.value("albumArtwork").toObject();
    EXPECT_EQ(art.value("mimeType").toString(), "image/png");
    EXPECT_EQ(art.value("dataSize").toInteger(), png.size());
    EXPECT_EQ(art.value("width").toInteger(), 4);
    EXPECT_EQ(art.value("height").toInteger(), 2);
    EXPECT_EQ(art.value("md5").toString(), artwork->md5());
    // Bytes nested in a map and a list come out as an object giving their size, 3 for "abc".
    EXPECT_EQ(o.value("userData").toObject().value("midi").toArray().first().toObject().value("dataSize").toInteger(),
              3);
}

} // namespace
