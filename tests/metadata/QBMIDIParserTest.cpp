/*
 * Feeds hand-made MIDI bytes to QBMIDITrack, which scans one track chunk for tempo and key, and to
 * QBMIDIParser, which reads the file header and collects the tracks behind it. Small builders
 * assemble the bytes from events up to a whole file; the announced track count is passed
 * separately so that it can contradict the content. The shared rule is that damaged lengths and
 * counts end the reading early and keep what was found before, whereas a wrong signature or an
 * incomplete file header gives no object.
 */
#include "metadata/QBMIDIParser.h"

#include "ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>

using namespace brisola::test;

namespace {

QByteArray trackChunk(const QByteArray& events)
{
    return "MTrk" + be32(std::uint32_t(events.size())) + events;
}

// The header body is 6 bytes: format 1, track count and division, 2 bytes each. The division goes
// in raw, so a caller can choose either time format through its top bit.
QByteArray midiFile(std::uint16_t trackCount, std::uint16_t division, const QByteArray& chunks)
{
    return "MThd" + be32(6) + be16(1) + be16(trackCount) + be16(division) + chunks;
}

// A tempo event at delta time 0. The three arguments are the bytes of a 24-bit number of
// microseconds per beat, highest first: 0x07, 0xA1, 0x20 is 500000, or 120 beats per minute.
QByteArray tempo(int a, int b, int c)
{
    return bytes({0x00, 0xFF, 0x51, 0x03, a, b, c});
}
// Negative sf counts flats and positive counts sharps; the mask turns -3 into the byte 0xFD. An mi
// of 0 is major and 1 is minor.
QByteArray keySignature(int sf, int mi)
{
    return bytes({0x00, 0xFF, 0x59, 0x02, sf & 0xFF, mi});
}

// The events of one track and what the scan should find. A bpm of 0 stands for no tempo found,
// unlike the key, which is absent in that case.
struct TrackCase {
    const char* name;
    QByteArray events;
    std::uint32_t bpm;
    const char* key; // null: none
};

class QBMIDITrackTest : public testing::TestWithParam<TrackCase> { };

TEST_P(QBMIDITrackTest, FindsTempoAndKey)
{
    const TrackCase& c = GetParam();
    const auto track = QBMIDITrack::initWithData(trackChunk(c.events));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->bpm(), c.bpm);
    if (c.key)
        EXPECT_EQ(track->key(), QString::fromLatin1(c.key));
    else
        EXPECT_FALSE(track->key().has_value());
}

// In the long case the bytes 0x10, 0x3E, 0x40 carry no status byte and reuse the note-on before
// them; a scanner that missed this would lose its place before the tempo. The delta time 0x81,
// 0x80, 0x00 holds seven bits per byte and makes 16384 ticks. Ten flats are still named, since
// seven more flats than Eb give Ebb, but eleven sharps are not. The overlong system exclusive
// message hides the valid tempo behind it, so the bpm stays 0.
INSTANTIATE_TEST_SUITE_P(
    Events, QBMIDITrackTest,
    testing::Values(
        TrackCase{"tempo_120", tempo(0x07, 0xA1, 0x20), 120, nullptr},
        TrackCase{"tempo_60", tempo(0x0F, 0x42, 0x40), 60, nullptr},
        TrackCase{"tempo_0_ignored", tempo(0, 0, 0), 0, nullptr},
        TrackCase{"second_tempo_wins", tempo(0x07, 0xA1, 0x20) + tempo(0x0F, 0x42, 0x40), 60, nullptr},
        TrackCase{"d_major", keySignature(2, 0), 0, "D Major"},
        TrackCase{"eb_major", keySignature(-3, 0), 0, "Eb Major"},
        TrackCase{"c_minor", keySignature(0, 1), 0, "C Minor"},
        TrackCase{"ebb_major", keySignature(-10, 0), 0, "Ebb Major"},
        TrackCase{"eleven_sharps_ignored", keySignature(11, 0), 0, nullptr},
        // Note events (with running status), a program change and a system
        // exclusive message before the meta events are skipped.
        TrackCase{
            "after_other_events",
            bytes({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E, 0x40, 0x00, 0xC0, 0x05, 0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7})
                + tempo(0x07, 0xA1, 0x20) + keySignature(1, 0),
            120, "G Major"},
        TrackCase{"long_delta_time", bytes({0x81, 0x80, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), 120, nullptr},
        // An event that reaches past the end ends the scan; what came before stays.
        TrackCase{"meta_length_past_end", tempo(0x07, 0xA1, 0x20) + bytes({0x00, 0xFF, 0x59, 0x7F, 0x02}), 120,
                  nullptr},
        TrackCase{"sysex_length_past_end", bytes({0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F}) + tempo(0x07, 0xA1, 0x20), 0,
                  nullptr},
        TrackCase{"unterminated_length", bytes({0x00, 0xFF, 0x51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0, nullptr},
        TrackCase{"short_tempo", bytes({0x00, 0xFF, 0x51, 0x01, 0x07}), 0, nullptr},
        TrackCase{"note_cut_short", bytes({0x00, 0x90, 0x3C}), 0, nullptr},
        TrackCase{"empty", QByteArray(), 0, nullptr}),
    [](const testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

TEST(QBMIDITrack, DataThatIsNoTrackChunkGivesNone)
{
    EXPECT_FALSE(QBMIDITrack::initWithData(QByteArray("MThd\0\0\0\0", 8)));
    // Shorter than the signature itself, so comparing four letters must not read beyond the three
    // present.
    EXPECT_FALSE(QBMIDITrack::initWithData(QByteArray("MTr")));
    EXPECT_TRUE(QBMIDITrack::initWithData(QByteArray("MTrk"))); // no events at all
}

// The top bit of the division selects the format. 0x0060 has it clear and means 96 ticks per beat.
// 0xE728 has it set: the high byte 0xE7 is -25 as a signed byte, giving 25 frames per second, and
// the low byte 0x28 gives 40 ticks per frame. The fields of the format not in use read 0.
TEST(QBMIDIParser, ReadsHeaderFieldsForBothTimeFormats)
{
    const auto metrical = QBMIDIParser::initWithData(midiFile(0, 0x0060, {}));
    ASSERT_TRUE(metrical);
    EXPECT_EQ(metrical->headerChunkSize(), 6u);
    EXPECT_EQ(metrical->format(), 1u);
    EXPECT_EQ(metrical->timeFormat(), 0u);
    EXPECT_EQ(metrical->ticksPerBeat(), 96);
    EXPECT_EQ(metrical->framesPerSecond(), 0);

    const auto timeCode = QBMIDIParser::initWithData(midiFile(0, 0xE728, {}));
    ASSERT_TRUE(timeCode);
    EXPECT_EQ(timeCode->timeFormat(), 1u);
    EXPECT_EQ(timeCode->framesPerSecond(), 25);
    EXPECT_EQ(timeCode->ticksPerFrame(), 40);
    EXPECT_EQ(timeCode->ticksPerBeat(), 0);
}

TEST(QBMIDIParser, RefusesDataWithoutACompleteHeader)
{
    EXPECT_FALSE(QBMIDIParser::initWithData(QByteArray()));
    // Long enough and with plausible fields, so the signature alone must cause the refusal.
    EXPECT_FALSE(QBMIDIParser::initWithData(QByteArray("RIFF\0\0\0\6\0\1\0\1\0\x60", 14)));
    // The header's fields must all be there to be read.
    const QByteArray whole = midiFile(1, 0x60, {});
    for (int size : {4, 6, 8, 13})
        EXPECT_FALSE(QBMIDIParser::initWithData(whole.first(size))) << size;
}

TEST(QBMIDIParser, SkipsForeignChunksAndStopsAtLengthsPastTheEnd)
{
    const QByteArray first = trackChunk(tempo(0x07, 0xA1, 0x20));
    // Its length of 3 is odd and no pad byte follows, as MIDI files have none. A parser that
    // rounded up would miss the start of the second track.
    const QByteArray foreign = "XTRA" + be32(3) + "abc";
    const QByteArray second = trackChunk(keySignature(2, 0));

    // The foreign chunk counts as one of the three announced tracks.
    const auto parser = QBMIDIParser::initWithData(midiFile(3, 0x60, first + foreign + second));
    ASSERT_TRUE(parser);
    ASSERT_EQ(parser->tracks().size(), 2);
    EXPECT_EQ(parser->tracks()[0]->bpm(), 120u);
    EXPECT_EQ(parser->tracks()[1]->key(), QStringLiteral("D Major"));

    // Only two of the chunks are read when two are announced.
    EXPECT_EQ(QBMIDIParser::initWithData(midiFile(2, 0x60, first + foreign + second))->tracks().size(), 1);

    // A track length past the end, a header length past the end, or far more
    // tracks announced than present: only what is inside the data is read.
    const QByteArray lying = "MTrk" + be32(0xFFFFFFF0) + tempo(0x07, 0xA1, 0x20);
    EXPECT_EQ(QBMIDIParser::initWithData(midiFile(2, 0x60, first + lying))->tracks().size(), 1);
    // Chunks are looked for behind the length the header states, so the valid track after the
    // fixed fields is not found. The header itself is still accepted.
    const QByteArray hugeHeader = "MThd" + be32(0xFFFFFFFF) + be16(1) + be16(1) + be16(0x60) + first;
    EXPECT_EQ(QBMIDIParser::initWithData(hugeHeader)->tracks().size(), 0);
    EXPECT_EQ(QBMIDIParser::initWithData(midiFile(0xFFFF, 0x60, first))->tracks().size(), 1);
}

TEST(QBMIDIParser, SurvivesArbitraryBytes)
{
    // Random damage to a valid file: every parse stays inside the data.
    const QByteArray valid = midiFile(2, 0x60,
                                      trackChunk(tempo(0x07, 0xA1, 0x20) + keySignature(-3, 1))
                                          + trackChunk(bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})));
    // The fixed seed repeats the same 3000 inputs on each run, so a failure can be reproduced.
    QRandomGenerator random(42);
    for (int i = 0; i < 3000; ++i) {
        QByteArray damaged = valid;
        const int changes = 1 + int(random.bounded(6));
        for (int c = 0; c < changes; ++c)
            damaged[int(random.bounded(damaged.size()))] = char(random.bounded(256));
        // The new length runs from 0 up to the full size, the + 1 being there because the upper
        // bound is exclusive. Both empty and uncut data can thus occur.
        damaged.truncate(int(random.bounded(damaged.size() + 1)));
        if (const auto parser = QBMIDIParser::initWithData(damaged)) {
            // Damage can raise the announced count to thousands, but the data was built with two
            // track chunks. A refused parse is an equally good result and is not checked further.
            EXPECT_LE(parser->tracks().size(), 2);
        }
    }
}

} // namespace
