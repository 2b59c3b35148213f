/*
 * Checks a metadata record in memory, with no audio file involved: fields start out absent, are
 * set one by one, are cleared together, or travel as a dictionary between two records. Observers
 * are registered per field name and append to a local list or counter, so a test can compare which
 * changes were announced and in what order. The last test shares one record between two threads.
 */
#include "metadata/AudioMetadata.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The order matters: the clearAll test compares this list with the announcements one by one. It
// holds twenty names, while a dictionary holds seventeen, as partOfACompilation, key and ISRC stay
// out of it.
const QStringList kTagFields = {"trackNumber",  "totalTracks",        "trackTitle",     "albumTitle", "trackArtist",
                                "albumArtist",  "trackComposer",      "trackYear",      "trackGenre", "trackComment",
                                "albumArtwork", "grouping",           "discNumber",     "discTotal",  "lyrics",
                                "bpm",          "partOfACompilation", "trackCopyright", "key",        "ISRC"};

TEST(AudioMetadataTest, NewRecordHasEveryFieldAbsent)
{
    AudioMetadata record;
    EXPECT_FALSE(record.trackNumber());
    EXPECT_FALSE(record.trackTitle());
    EXPECT_FALSE(record.albumArtwork());
    EXPECT_FALSE(record.ISRC());
    EXPECT_FALSE(record.sourceKind());
    EXPECT_FALSE(record.sourceLength());
    EXPECT_FALSE(record.sourceDateModified());
    EXPECT_FALSE(record.userData());
    EXPECT_TRUE(record.dictionary().isEmpty());
}

TEST(AudioMetadataTest, ClearAllAnnouncesTheTwentyTagFieldsInOrderAndKeepsSourceProperties)
{
    AudioMetadata record;
    record.setTrackTitle("Song");
    record.setISRC("USRC17607839");
    record.setSourceKind("FLAC");
    record.setSourceLength(12.5);
    record.setSourceLocation("/in/song.flac");
    record.setUserData(QVariantMap{{"midi", QByteArray("MThd")}});

    QStringList announced;
    // The three source names are observed as well, so that a notice for any of them would lengthen
    // the list and fail the comparison with the twenty tag fields.
    for (const QString& key : kTagFields + QStringList{"sourceKind", "sourceLength", "userData"})
        record.addObserver(key, [&announced](const QString& k) { announced << k; });
    record.clearAll();
    // Each name has its own observer, so the order seen here is the one in which clearAll
    // announces, not the one of registration.
    EXPECT_EQ(announced, kTagFields);
    EXPECT_FALSE(record.trackTitle());
    EXPECT_FALSE(record.ISRC());
    EXPECT_EQ(record.sourceKind(), "FLAC");
    EXPECT_EQ(record.sourceLength(), 12.5);
    EXPECT_EQ(record.sourceLocation(), "/in/song.flac");
    EXPECT_TRUE(record.userData());

    // On an empty record it changes nothing and still announces all twenty.
    AudioMetadata empty;
    int notices = 0;
    for (const QString& key : kTagFields)
        empty.addObserver(key, [&notices](const QString&) { ++notices; });
    empty.clearAll();
    EXPECT_EQ(notices, 20);
}

TEST(AudioMetadataTest, DictionaryHoldsThePresentFieldsOfTheSeventeen)
{
    EXPECT_EQ(AudioMetadata::dictionaryKeys().size(), 17);
    AudioMetadata source;
    source.setTrackTitle("Song");
    EXPECT_EQ(source.dictionary(), (QVariantMap{{"trackTitle", "Song"}}));

    AudioMetadata target;
    target.setTrackArtist("Artist");
    target.setTrackYear(2004);
    target.setISRC("USRC17607839");
    target.setKey("Am");
    target.setPartOfACompilation(1);
    target.setSourceKind("MP3");
    // Applying a dictionary replaces all seventeen fields: the artist and year set above are
    // missing from it and so become absent. Fields outside the seventeen keep their values.
    target.applyDictionary(source.dictionary());
    EXPECT_EQ(target.trackTitle(), "Song");
    EXPECT_FALSE(target.trackArtist());
    EXPECT_FALSE(target.trackYear());
    EXPECT_EQ(target.ISRC(), "USRC17607839");
    EXPECT_EQ(target.key(), "Am");
    EXPECT_EQ(target.partOfACompilation(), 1);
    EXPECT_EQ(target.sourceKind(), "MP3");
}

TEST(AudioMetadataTest, DictionaryRoundTripKeepsEveryFieldAndSharesTheArtwork)
{
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setData("image bytes");
    AudioMetadata source;
    source.setTrackNumber(3);
    source.setTotalTracks(12);
    source.setTrackTitle(""); // empty is present
    source.setAlbumTitle("Album");
    source.setTrackArtist("Artist");
    source.setAlbumArtist("Album Artist");
    source.setTrackComposer("Composer");
    source.setTrackYear(1999);
    source.setTrackGenre("Jazz");
    source.setTrackComment("Comment");
    source.setAlbumArtwork(artwork);
    source.setGrouping("Group");
    source.setDiscNumber(1);
    source.setDiscTotal(2);
    source.setLyrics("la la");
    source.setBpm(120);
    source.setTrackCopyright("(c)");
    // Set in addition to the seventeen fields, to show that it neither enters the dictionary nor
    // reaches the target.
    source.setISRC("not copied");

    const QVariantMap d = source.dictionary();
    EXPECT_EQ(QStringList(d.keys()).size(), 17);
    for (const QString& key : d.keys())
        EXPECT_TRUE(AudioMetadata::dictionaryKeys().contains(key)) << key.toStdString();

    AudioMetadata target;
    QStringList announced;
    for (const QString& key : kTagFields)
        target.addObserver(key, [&announced](const QString& k) { announced << k; });
    target.applyDictionary(d);
    // One notice for each dictionary field, and none for the three tag fields outside it.
    EXPECT_EQ(announced.size(), 17);
    EXPECT_EQ(target.dictionary(), d);
    EXPECT_EQ(target.trackTitle(), "");
    // Compares shared pointers, so the target must hold the same artwork object and not an equal
    // copy.
    EXPECT_EQ(target.albumArtwork(), artwork);
    EXPECT_FALSE(target.ISRC());
}

TEST(AudioMetadataTest, FieldsReadWholeWhileAnotherThreadWrites)
{
    AudioMetadata record;
    // The strings differ in both letter and length, so a read that mixed two writes would equal
    // neither of them.
    const QString a(1000, 'a');
    const QString b(2000, 'b');
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            record.setTrackTitle(i % 2 ? a : b);
    });
    for (int i = 0; i < 20000; ++i) {
        // Take one copy and test that: a second call could already return the other string. The
        // title may still be absent here, before the writer's first pass.
        const OptionalText title = record.trackTitle();
        if (title) {
            ASSERT_TRUE(*title == a || *title == b);
        }
    }
    // The writer loops until it sees this flag, so it must be set before join, which would
    // otherwise wait forever.
    stop = true;
    writer.join();
}

} // namespace
