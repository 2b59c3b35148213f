/*
 * Tests the message that carries a list of paths as a byte stream, written by one side and parsed
 * piece by piece by the other. Valid lists must survive any way of splitting the bytes, and a
 * message that is cut short must stay incomplete. Bytes that break the format or exceed its limits
 * must turn the state to malformed, which is final and leaves no paths behind.
 */
#include "gui/HandOverMessage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QDataStream>
#include <QIODevice>

#include <algorithm>

using namespace brisola::test;

namespace {

using State = HandOverMessage::State;

// The message read as it arrives in pieces of the given size.
HandOverMessage readInPieces(const QByteArray& bytes, qsizetype piece)
{
    // The piece size must be above zero or the loop would not advance. The last piece is shortened
    // to what is left.
    HandOverMessage message;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        message.append(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    return message;
}

TEST(HandOverMessageTest, PathsComeBackAsTheyWereSentHoweverTheBytesArrive)
{
    const QList<QStringList> lists = {
        {},
        {"/music/a.flac"},
        {"/music/Album/01 First Song.flac", "/Ünïcödé – 東京.ogg", "/🎵/𝄞.wav", "/"},
        QStringList(500, "/music/" + QString(3000, u'x')),
    };
    // The last list is the heavy one: 500 paths of 3007 UTF-16 units take 6014 bytes each plus a
    // 4-byte length, 3,009,004 bytes with the count. In pieces of one byte that is about three
    // million appends.
    for (const QStringList& paths : lists) {
        const QByteArray bytes = HandOverMessage::encoded(paths);
        // The form QDataStream gives a list, as launches of earlier versions sent it.
        QByteArray streamed;
        QDataStream stream(&streamed, QIODevice::WriteOnly);
        stream << paths;
        EXPECT_EQ(bytes, streamed);
        for (qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(4096), bytes.size()}) {
            const HandOverMessage message = readInPieces(bytes, piece);
            ASSERT_EQ(message.state(), State::Complete) << message.error().toStdString();
            EXPECT_EQ(message.paths(), paths);
        }
        // One byte short is incomplete, not malformed, even for the empty list, of which three of
        // the four count bytes are left.
        EXPECT_EQ(readInPieces(bytes.left(bytes.size() - 1), 7).state(), State::Incomplete);
    }
}

// Bytes that are no message, with the path list that precedes them.
struct Garbage {
    const char* name;
    QByteArray bytes;
};

TEST(HandOverMessageTest, GarbageIsRefusedAsSoonAsItIsSeen)
{
    const QByteArray onePath = HandOverMessage::encoded({"/a"});
    // The leading slash plus the filler make exactly the longest path allowed, which must still be
    // accepted.
    const QByteArray longest = HandOverMessage::encoded({"/" + QString(HandOverMessage::kMaximumPathLength - 1, u'x')});
    // Most cases break one field of a valid layout: a 4-byte count, then for each path a 4-byte
    // length in bytes and its UTF-16 units. The count 0, 1, 0, 1 is 65537, and the length 0x2002
    // is 8194 bytes or 4097 units, so an extra unit is appended to match it.
    const Garbage cases[] = {
        {"a huge count", bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {"one path too many", HandOverMessage::encoded(QStringList(1, "/a")).replace(0, 4, bytes({0, 1, 0, 1}))},
        {"a null path", bytes({0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"an empty path", bytes({0, 0, 0, 1, 0, 0, 0, 0})},
        {"an odd length", bytes({0, 0, 0, 1, 0, 0, 0, 3, 0, '/', 0})},
        {"a huge length", bytes({0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFE})},
        {"a path one unit too long", longest.left(4) + bytes({0, 0, 0x20, 0x02}) + longest.mid(8) + bytes({0, 'x'})},
        {"a relative path", HandOverMessage::encoded({"music/a.flac"})},
        {"a zero in a path", HandOverMessage::encoded({QString("/a") + QChar(0) + "b"})},
        {"bytes after the last path", onePath + "x"},
        {"text", QByteArray("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")},
    };
    EXPECT_EQ(readInPieces(longest, 5).state(), State::Complete);
    for (const Garbage& garbage : cases) {
        SCOPED_TRACE(garbage.name);
        // Refused on the piece that shows it, whatever follows.
        HandOverMessage message;
        State state = State::Incomplete;
        // Single bytes show that the refusal needs nothing beyond the garbage itself.
        for (qsizetype at = 0; at < garbage.bytes.size() && state != State::Malformed; ++at)
            state = message.append(QByteArrayView(garbage.bytes).sliced(at, 1));
        EXPECT_EQ(state, State::Malformed);
        EXPECT_FALSE(message.error().isEmpty());
        // Once malformed, further bytes cannot revive the message.
        EXPECT_EQ(message.append("/more"), State::Malformed);
        EXPECT_TRUE(message.paths().isEmpty());
    }
}

TEST(HandOverMessageTest, AnEndlessStreamIsRefusedAtTheByteLimit)
{
    // As many paths as allowed, each as long as allowed: more bytes than a
    // message may have, sent in pieces for ever.
    HandOverMessage message;
    // The count 65536 is accepted here, while 65537 is refused in the garbage test.
    ASSERT_EQ(message.append(bytes({0, 1, 0, 0})), State::Incomplete);
    // Dropping the first four bytes removes the count and leaves one path with its length, ready
    // to be repeated.
    const QByteArray path =
        HandOverMessage::encoded({"/" + QString(HandOverMessage::kMaximumPathLength - 1, u'x')}).mid(4);
    qint64 sent = 4;
    State state = State::Incomplete;
    // The second condition ends the loop even if the message were never refused.
    while (state == State::Incomplete && sent <= 2 * HandOverMessage::kMaximumBytes) {
        state = message.append(path);
        sent += path.size();
    }
    EXPECT_EQ(state, State::Malformed);
    // The refusal may come no later than the append that crosses the limit, so at most one path's
    // bytes go beyond it.
    EXPECT_LE(sent, HandOverMessage::kMaximumBytes + path.size());
    EXPECT_TRUE(message.paths().isEmpty());
}

} // namespace
