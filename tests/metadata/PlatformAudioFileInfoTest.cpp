/*
 * Checks how chunk contents and properties reported by the platform become fields of an
 * AudioMetadata record. The first tests call the static helpers on bytes built in memory by
 * loopChunk and midiFile; later ones write real files and read them through metadataFromFile or
 * the getCoreAudio functions. A recurring rule is that a tempo or key already in the record stays,
 * so the order of sources decides the outcome: a loop chunk beats a MIDI chunk in the same file.
 * Tests that need sox skip when it is missing, while the CAF files are put together by hand.
 */
#include "metadata/PlatformAudioFileInfo.h"

#include "ReaderTestSupport.h"

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// Lays out 16 identifying bytes, a big-endian 32-bit count and then NUL-terminated texts that
// alternate between key and value. The count is in pairs, not texts, and comes from the caller, so
// a case can announce more or fewer pairs than it supplies.
QByteArray loopChunk(std::uint32_t count, const QList<QByteArray>& texts)
{
    QByteArray chunk = QByteArray::fromHex("29819273B5BF4AEFB78D62D1EF90BB2C") + be32(count);
    for (const QByteArray& text : texts)
        chunk += text + '\0';
    return chunk;
}

// Builds a 14-byte header (format 0, one track, 96 ticks per beat) followed by a single track
// chunk. The track's length field therefore sits at offset 18, behind the header and the letters
// MTrk; a later test overwrites it there.
QByteArray midiFile(const QByteArray& events)
{
    QByteArray file = "MThd" + be32(6) + QByteArray::fromHex("000000010060");
    return file + "MTrk" + be32(std::uint32_t(events.size())) + events;
}

TEST(PlatformAudioFileInfo, InfoDictionaryFillsOnlyAbsentFields)
{
    AudioMetadata empty;
    PlatformAudioFileInfo::addInfoDictionary({{"tempo", "128"},
                                              {"comments", "note"},
                                              {"ISRC", "USRC17607839"},
                                              {"year", "2004"},
                                              {"track number", "7"},
                                              {"encoding application", "enc 1.0"},
                                              {"key signature", "F#"}},
                                             &empty);
    EXPECT_EQ(empty.bpm(), 128);
    EXPECT_EQ(empty.trackComment(), QStringLiteral("note"));
    EXPECT_EQ(empty.ISRC(), QStringLiteral("USRC17607839"));
    EXPECT_EQ(empty.trackYear(), 2004);
    EXPECT_EQ(empty.trackNumber(), 7);
    EXPECT_EQ(empty.sourceEncodedWith(), QStringLiteral("enc 1.0"));
    EXPECT_EQ(empty.key(), QStringLiteral("F#"));
    // No entry named a title, so the field must stay without a value.
    EXPECT_FALSE(empty.trackTitle().has_value());

    // Presence is judged field by field: the tempo set beforehand survives, yet the ISRC from the
    // same dictionary is still taken.
    AudioMetadata withTempo;
    withTempo.setBpm(90);
    PlatformAudioFileInfo::addInfoDictionary({{"tempo", "128"}, {"ISRC", "X"}}, &withTempo);
    EXPECT_EQ(withTempo.bpm(), 90);
    EXPECT_EQ(withTempo.ISRC(), QStringLiteral("X"));
}

// A chunk, the length in seconds of the record it is added to, and the fields expected afterwards.
// An empty bpm means that no tempo may be set, which is not the same as a tempo of 0.
struct LoopCase {
    const char* name;
    QByteArray chunk;
    double length;
    const char* key; // null: none
    const char* genre; // null: none
    std::optional<qint64> bpm;
};

class LoopMetadataTest : public testing::TestWithParam<LoopCase> { };

TEST_P(LoopMetadataTest, GivesKeyGenreAndTempo)
{
    const LoopCase& c = GetParam();
    AudioMetadata metadata;
    // The length has to be in the record before the loop data is added, because the chunk gives a
    // number of beats and not a tempo: 8 beats over 4.0 seconds make 8 * 60 / 4 = 120 per minute.
    metadata.setSourceLength(c.length);
    PlatformAudioFileInfo::addLoopMetadata(PlatformAudioFileInfo::loopMetadataFromChunk(c.chunk), &metadata);
    EXPECT_EQ(metadata.key(), c.key ? OptionalText(QString::fromLatin1(c.key)) : std::nullopt);
    EXPECT_EQ(metadata.trackGenre(), c.genre ? OptionalText(QString::fromLatin1(c.genre)) : std::nullopt);
    EXPECT_EQ(metadata.bpm(), c.bpm);
}

// A minor key type gives "B Minor", while "both" or a missing type leaves the bare note. With a
// length of 0.0 the beats cannot be turned into a tempo, so none is set. A last key without
// terminator and value is dropped and the pair before it stays. The chunk with other identifying
// bytes states its 12 bytes of text explicitly because they contain NULs. The truncated one ends
// after 18 bytes, two bytes into the count.
INSTANTIATE_TEST_SUITE_P(
    Chunks, LoopMetadataTest,
    testing::Values(
        LoopCase{"minor", loopChunk(2, {"key signature", "Bc", "key type", "minor"}), 4.0, "B Minor", nullptr, {}},
        LoopCase{"both", loopChunk(2, {"key signature", "Bc", "key type", "both"}), 4.0, "B", nullptr, {}},
        LoopCase{"no_type", loopChunk(1, {"key signature", "E"}), 4.0, "E", nullptr, {}},
        LoopCase{"beats", loopChunk(2, {"beat count", "8", "genre", "Loops"}), 4.0, nullptr, "Loops", 120},
        LoopCase{"beats_without_length", loopChunk(1, {"beat count", "8"}), 0.0, nullptr, nullptr, {}},
        // A count larger than the entries present reads what is there; a
        // smaller one stops early.
        LoopCase{
            "count_too_large", loopChunk(0xFFFFFFFF, {"genre", "Loops", "key signature", "A"}), 4.0, "A", "Loops", {}},
        LoopCase{"count_too_small", loopChunk(1, {"genre", "Loops", "key signature", "A"}), 4.0, nullptr, "Loops", {}},
        LoopCase{"key_without_value", loopChunk(5, {"genre", "Loops"}) + "key sig", 4.0, nullptr, "Loops", {}},
        LoopCase{
            "other_uuid", QByteArray(16, 'x') + be32(1) + QByteArray("genre\0Loops\0", 12), 4.0, nullptr, nullptr, {}},
        LoopCase{"truncated_header", loopChunk(1, {}).first(18), 4.0, nullptr, nullptr, {}}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// The first event holds 0x07A120 = 500000 microseconds per beat, and 60000000 / 500000 = 120. The
// second holds two sharps and a 0 for major, hence D Major.
TEST(PlatformAudioFileInfo, MIDIChunkGivesTempoAndKeyOfItsFirstTrack)
{
    AudioMetadata metadata;
    PlatformAudioFileInfo::addMIDIMetadata(midiFile(QByteArray::fromHex("00FF510307A12000FF59020200")), &metadata);
    EXPECT_EQ(metadata.bpm(), 120);
    EXPECT_EQ(metadata.key(), QStringLiteral("D Major"));

    // The same bytes meet a record that already has both fields, and neither is replaced.
    AudioMetadata tagged;
    tagged.setBpm(99);
    tagged.setKey(QStringLiteral("A Minor"));
    PlatformAudioFileInfo::addMIDIMetadata(midiFile(QByteArray::fromHex("00FF510307A12000FF59020200")), &tagged);
    EXPECT_EQ(tagged.bpm(), 99);
    EXPECT_EQ(tagged.key(), QStringLiteral("A Minor"));

    AudioMetadata broken;
    PlatformAudioFileInfo::addMIDIMetadata(QByteArray("MThd"), &broken);
    EXPECT_FALSE(broken.bpm().has_value());
}

// The low 16 bits of a Core Audio layout tag hold the channel count and the high bits tell the
// layouts apart: 0x6C0004 is layout 108 with 4 channels. The last tag has a count of 0 and names
// no mode, so the answer is empty and not a default text.
TEST(PlatformAudioFileInfo, ChannelLayoutTagsNameTheMode)
{
    EXPECT_EQ(PlatformAudioFileInfo::channelModeForLayoutTag(0x640001), QStringLiteral("Mono"));
    EXPECT_EQ(PlatformAudioFileInfo::channelModeForLayoutTag(0x650002), QStringLiteral("Stereo"));
    EXPECT_EQ(PlatformAudioFileInfo::channelModeForLayoutTag(0x6C0004), QStringLiteral("Quadraphonic"));
    EXPECT_EQ(PlatformAudioFileInfo::channelModeForLayoutTag(0x700008), QStringLiteral("Cube"));
    EXPECT_FALSE(PlatformAudioFileInfo::channelModeForLayoutTag(0x10000).has_value());
}

// A CAF file of 4 seconds of 8 kHz mono silence with the given extra chunks
// before its audio data.
QString cafWithChunks(const QString& dir, const QString& name, const QList<QPair<QByteArray, QByteArray>>& chunks)
{
    // CAF chunk sizes are 64 bits wide and leave out the 12 bytes of type and size; unlike in
    // AIFF, no pad byte follows an odd body.
    const auto chunk = [](const QByteArray& type, const QByteArray& body) { return type + be64(body.size()) + body; };
    QByteArray desc = be64(0x40BF400000000000ULL); // 8000.0
    // Linear PCM without format flags, which means big-endian integers: 2 bytes and 1 frame per
    // packet, 1 channel, 16 bits.
    desc += "lpcm" + be32(0) + be32(2) + be32(1) + be32(1) + be32(16);
    // The explicit 8 is needed because the header contains NULs, where the plain constructor would
    // stop. The description has to be the first chunk of a CAF file.
    QByteArray file = QByteArray("caff\0\1\0\0", 8) + chunk("desc", desc);
    for (const auto& [type, body] : chunks)
        file += chunk(type, body);
    // Four bytes of edit count come before the samples, which take 8000 frames * 2 bytes * 4
    // seconds = 64000 bytes. The loop test relies on these 4 seconds for its tempo.
    file += chunk("data", be32(0) + QByteArray(8000 * 2 * 4, '\0'));
    const QString path = dir + "/" + name;
    writeFile(path, file);
    return path;
}

TEST(PlatformAudioFileInfo, ReadsLoopAndMIDIChunksOfAFileOnlyThePlatformReads)
{
    const QString dir = makeTempDir();
    const QByteArray loop = loopChunk(3, {"key signature", "Bc", "key type", "minor", "beat count", "8"});
    // The tempo bytes 0x0A2C2A are 666666 microseconds per beat, which rounds to 90 per minute;
    // 0xFD is -3 as a signed byte, so three flats.
    const QByteArray midi = midiFile(QByteArray::fromHex("00FF51030A2C2A00FF5902FD00")); // 90 bpm, Eb Major

    // The two chunks disagree on key and tempo, so the values below show which one wins: the
    // loop's B Minor and 8 * 60 / 4 = 120, not the MIDI chunk's Eb Major and 90.
    const QString both = cafWithChunks(dir, "both.caf", {{"uuid", loop}, {"midi", midi}});
    const auto fromLoop = AudioMetadata::metadataFromFile(both);
    EXPECT_DOUBLE_EQ(fromLoop->sourceLength().value_or(0), 4.0);
    EXPECT_EQ(fromLoop->sourceSampleRate(), 8000);
    EXPECT_EQ(fromLoop->sourceChannels(), 1);
    EXPECT_EQ(fromLoop->sourceSampleSize(), 16);
    EXPECT_EQ(fromLoop->key(), QStringLiteral("B Minor"));
    EXPECT_EQ(fromLoop->bpm(), 120);
    // The following lines look inside the optional, so the test has to stop here if it is empty.
    // Chunks are kept as raw bytes in a list under their type, even when fields were also derived
    // from them.
    ASSERT_TRUE(fromLoop->userData().has_value());
    EXPECT_EQ(fromLoop->userData()->value("midi").toList(), QVariantList{midi});
    EXPECT_EQ(fromLoop->userData()->value("uuid").toList(), QVariantList{loop});
    EXPECT_FALSE(fromLoop->userData()->contains("data"));

    const auto fromMIDI = AudioMetadata::metadataFromFile(cafWithChunks(dir, "midi.caf", {{"midi", midi}}));
    EXPECT_EQ(fromMIDI->bpm(), 90);
    EXPECT_EQ(fromMIDI->key(), QStringLiteral("Eb Major"));

    // A MIDI chunk whose track length runs past its end gives what is inside.
    QByteArray lying = midi;
    // Offset 18 is the track's length field: 14 header bytes plus the four letters of MTrk. The
    // overlong track yields no tempo, but the audio properties must still be read.
    lying.replace(18, 4, be32(0x7FFFFFFF));
    const auto fromLying = AudioMetadata::metadataFromFile(cafWithChunks(dir, "lying.caf", {{"midi", lying}}));
    EXPECT_FALSE(fromLying->bpm().has_value());
    EXPECT_EQ(fromLying->sourceSampleRate(), 8000);
}

// A ".aif" file is read by the AIFF reader, a ".aifc" one by the platform's
// reader: both take the MIDI chunk.
TEST(PlatformAudioFileInfo, MIDIChunkOfAIFFFilesWhateverTheirExtension)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "sox missing";
    const QString dir = makeTempDir();
    const QByteArray midi = midiFile(QByteArray::fromHex("00FF51030A2C2A00FF5902FD00")); // 90 bpm, Eb Major
    for (const char* name : {"tone.aif", "tone.aiff", "tone.aifc"}) {
        const QString path = dir + "/" + name;
        ASSERT_EQ(makeFixture("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth", "0.2", "sine", "440"})
                      .exitCode,
                  0);
        QByteArray bytes = readFile(path);
        // The stated size is that of the MIDI data alone, 35 bytes here. As that is odd, a pad
        // byte follows which the chunk's own size does not count.
        bytes += "midi" + be32(std::uint32_t(midi.size())) + midi;
        if (midi.size() % 2)
            bytes += '\0';
        // The size at offset 4 covers the file without its first 8 bytes, pad byte included, so it
        // can be set only after the chunk is appended. With the old size the new chunk would lie
        // outside the FORM.
        bytes.replace(4, 4, be32(std::uint32_t(bytes.size() - 8)));
        writeFile(path, bytes);
        const auto metadata = AudioMetadata::metadataFromFile(path);
        EXPECT_EQ(metadata->bpm(), 90) << name;
        EXPECT_EQ(metadata->key(), QStringLiteral("Eb Major")) << name;
    }
}

TEST(PlatformAudioFileInfo, StereoWAVProperties)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "sox missing";
    const QString path = makeTempDir() + "/tone.wav";
    ASSERT_EQ(
        makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "0.5", "sine", "440"}).exitCode,
        0);
    AudioMetadata metadata;
    // Called directly, so the result does not depend on which reader metadataFromFile would pick
    // for this extension.
    PlatformAudioFileInfo::getCoreAudioInfoFromFile(path, &metadata);
    EXPECT_EQ(metadata.sourceSampleRate(), 44100);
    EXPECT_EQ(metadata.sourceChannels(), 2);
    EXPECT_EQ(metadata.sourceSampleSize(), 16);
    EXPECT_EQ(metadata.sourceChannelMode(), QStringLiteral("Stereo"));
    EXPECT_NEAR(metadata.sourceLength().value_or(0), 0.5, 0.01);
    // Uncompressed audio has a fixed rate of frames * channels * bits, here 1411200 bits per
    // second.
    EXPECT_EQ(metadata.sourceBitrate(), 44100 * 2 * 16);
    EXPECT_TRUE(metadata.sourceKind().has_value());
    EXPECT_TRUE(metadata.sourceFormat().has_value());
}

// The audio itself is no user data: neither a WAVE "data" chunk nor an AIFF
// "SSND" chunk ends up in the record, while the chunks around them do.
TEST(PlatformAudioFileInfo, AudioDataChunksStayOutOfTheUserData)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "sox missing";
    const QString dir = makeTempDir();
    for (const char* name : {"tone.wav", "tone.aiff"}) {
        const QString path = dir + "/" + name;
        ASSERT_EQ(makeFixture("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth", "0.2", "sine", "440"})
                      .exitCode,
                  0);
        AudioMetadata metadata;
        PlatformAudioFileInfo::getCoreAudioInfoFromFile(path, &metadata);
        // Without this stop the loop below would look into an empty optional. The format chunk
        // "fmt " is held to the same rule as the audio chunks.
        ASSERT_TRUE(metadata.userData().has_value()) << name;
        for (const char* audio : {"data", "fmt ", "SSND"})
            EXPECT_FALSE(metadata.userData()->contains(audio)) << name << " " << audio;
    }
}

TEST(PlatformAudioFileInfo, UnreadableFilesLeaveTheRecordAsItWas)
{
    const QString dir = makeTempDir();
    writeFile(dir + "/junk.caf", QByteArray("not audio at all"));
    // A path that does not exist, a file that is no audio, and a directory. The three functions
    // run in turn on one record, so a change made by one of them shows up in the checks at the
    // end.
    for (const QString& path : {dir + "/missing.wav", dir + "/junk.caf", dir}) {
        AudioMetadata metadata;
        metadata.setSourceKind(QStringLiteral("kept"));
        PlatformAudioFileInfo::getCoreAudioInfoFromFile(path, &metadata);
        PlatformAudioFileInfo::getCoreAudioMetadataFromFile(path, &metadata);
        PlatformAudioFileInfo::getCoreAudioInfoAndMetadataFromFile(path, &metadata);
        EXPECT_EQ(metadata.sourceKind(), QStringLiteral("kept")) << path.toStdString();
        EXPECT_FALSE(metadata.sourceSampleRate().has_value());
        EXPECT_FALSE(metadata.userData().has_value());
    }
}

} // namespace
