/*
 * Checks the byte bookkeeping of RingBuffer: how the read and write offsets, the stored bytes and
 * the free space change as data is exposed, committed, read, normalized and resized. Writing takes
 * two steps, exposeBufferForWriting for the address and wroteBytes to advance the write offset,
 * and getData consumes from the read offset. Most tests store a counting byte pattern, so a lost
 * or reordered byte shows up in the comparison. Some call wroteBytes alone to bring about offsets
 * that the usual sequence would not reach.
 */
#include "decoding/RingBuffer.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

std::vector<std::uint8_t> pattern(std::size_t count, std::uint8_t start = 0)
{
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

void put(RingBuffer& buffer, const std::vector<std::uint8_t>& bytes)
{
    // Exposing comes before the space check because it moves unread bytes to the front, which
    // leaves the free space in one piece behind them.
    std::uint8_t* out = buffer.exposeBufferForWriting();
    ASSERT_LE(bytes.size(), buffer.freeSpaceAvailable());
    std::copy(bytes.begin(), bytes.end(), out);
    buffer.wroteBytes(std::uint32_t(bytes.size()));
}

TEST(RingBuffer, NewBufferIsEmptyAndWritesAtTheStart)
{
    RingBuffer buffer;
    EXPECT_EQ(buffer.size(), 32768u);
    EXPECT_EQ(buffer.bytesAvailable(), 0u);
    EXPECT_EQ(buffer.freeSpaceAvailable(), 32768u);
    // Exposing reserves nothing: without a commit in between, the second call gives the same
    // address.
    EXPECT_EQ(buffer.exposeBufferForWriting(), buffer.exposeBufferForWriting());
    EXPECT_EQ(buffer.writeOffset(), 0u);
}

TEST(RingBuffer, FullBufferLeavesTheWritePositionAtTheEnd)
{
    RingBuffer buffer;
    buffer.exposeBufferForWriting();
    buffer.wroteBytes(32768);
    // The offset stays at 32768 rather than folding to 0, where a full buffer would look like the
    // new, empty one.
    EXPECT_EQ(buffer.writeOffset(), 32768u);
    EXPECT_EQ(buffer.bytesAvailable(), 32768u);
    EXPECT_EQ(buffer.freeSpaceAvailable(), 0u);
    EXPECT_EQ(buffer.contiguousFreeSpaceAvailable(), 0u);
}

TEST(RingBuffer, ExposingMovesTheRemainderToTheFront)
{
    RingBuffer buffer;
    const auto bytes = pattern(3000);
    put(buffer, bytes);
    std::vector<std::uint8_t> out(1000);
    EXPECT_EQ(buffer.getData(out.data(), 1000), 1000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin()));

    const std::uint8_t* write = buffer.exposeBufferForWriting();
    EXPECT_EQ(buffer.readOffset(), 0u);
    // 3000 bytes written less 1000 read leaves 2000, now at offsets 0 to 1999.
    EXPECT_EQ(buffer.writeOffset(), 2000u);
    EXPECT_EQ(buffer.freeSpaceAvailable(), 32768u - 2000u);
    EXPECT_EQ(buffer.contiguousFreeSpaceAvailable(), buffer.freeSpaceAvailable());
    std::vector<std::uint8_t> rest(2000);
    buffer.getData(rest.data(), 2000);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), bytes.begin() + 1000));
    EXPECT_NE(write, nullptr);
}

TEST(RingBuffer, GetDataCopiesAtMostWhatIsStored)
{
    RingBuffer buffer;
    put(buffer, pattern(3000));
    std::vector<std::uint8_t> out(5000);
    EXPECT_EQ(buffer.getData(out.data(), 0), 0u);
    EXPECT_EQ(buffer.bytesAvailable(), 3000u);
    EXPECT_EQ(buffer.getData(out.data(), 5000), 3000u);
    EXPECT_EQ(buffer.bytesAvailable(), 0u);
}

TEST(RingBuffer, ReadsAcrossTheEndOfStorage)
{
    // Wrap by hand: fill, read most, then commit bytes at the start.
    RingBuffer buffer(16);
    put(buffer, pattern(16));
    std::vector<std::uint8_t> out(16);
    buffer.getData(out.data(), 12);
    EXPECT_EQ(buffer.writeOffset(), 16u); // not folded back when the end is reached
    EXPECT_EQ(buffer.contiguousBytesAvailable(), 4u);
    // The write position passes the end and goes to the start.
    buffer.wroteBytes(1);
    EXPECT_EQ(buffer.writeOffset(), 0u);
    EXPECT_EQ(buffer.bytesAvailable(), 4u);
}

TEST(RingBuffer, NormalizingAWrappedBufferKeepsTheOrder)
{
    RingBuffer buffer(8);
    put(buffer, pattern(8, 10)); // 10..17
    std::vector<std::uint8_t> out(8);
    buffer.getData(out.data(), 6); // 16, 17 remain at offsets 6, 7
    // exposeBufferForWriting is not used here, as it would move 16 and 17 to the front and undo
    // the wrap.
    buffer.wroteBytes(1); // passes the end: write position at the start
    // Bytes [start, write) now follow the tail: fake three of them.
    buffer.wroteBytes(3); // write offset 3: 16 17 | 10 11 12 (stale head)
    // Two bytes up to the end of storage plus three from its start. The three are the old 10, 11,
    // 12, since wroteBytes moves the offset and leaves the contents alone.
    EXPECT_EQ(buffer.bytesAvailable(), 5u);
    buffer.normalizeBuffer();
    EXPECT_EQ(buffer.readOffset(), 0u);
    EXPECT_EQ(buffer.writeOffset(), 5u);
    std::vector<std::uint8_t> all(5);
    EXPECT_EQ(buffer.getData(all.data(), 5), 5u);
    EXPECT_EQ(all, (std::vector<std::uint8_t>{16, 17, 10, 11, 12}));
}

TEST(RingBuffer, ResizeGrowsOnlyAndKeepsTheBytes)
{
    RingBuffer buffer(100);
    const auto bytes = pattern(80);
    put(buffer, bytes);
    std::vector<std::uint8_t> skip(30);
    buffer.getData(skip.data(), 30);

    // Neither a smaller size nor the present one changes anything, even though 50 bytes would hold
    // all that is unread.
    for (std::uint32_t smaller : {50u, 100u}) {
        buffer.resize(smaller);
        EXPECT_EQ(buffer.size(), 100u);
        EXPECT_EQ(buffer.bytesAvailable(), 50u);
    }
    buffer.resize(1000);
    EXPECT_EQ(buffer.size(), 1000u);
    EXPECT_EQ(buffer.bytesAvailable(), 50u);
    EXPECT_EQ(buffer.freeSpaceAvailable(), 950u);
    std::vector<std::uint8_t> out(50);
    // The first 30 bytes were consumed before the resize, so the pattern goes on from byte 30.
    EXPECT_EQ(buffer.getData(out.data(), 50), 50u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 30));
}

TEST(RingBuffer, FailedPreconditionsRaise)
{
    try {
        RingBuffer buffer(0);
        FAIL() << "a buffer of size 0 was made";
    } catch (const BrisolaException& e) {
        EXPECT_EQ(e.reason(), "Invalid parameter not satisfying: 0 < size");
    }
    RingBuffer buffer;
    try {
        // The buffer is empty, yet the null destination still raises: the check does not depend on
        // there being bytes to copy.
        buffer.getData(nullptr, 1);
        FAIL() << "no destination was accepted";
    } catch (const BrisolaException& e) {
        EXPECT_EQ(e.reason(), "Invalid parameter not satisfying: NULL != buf");
    }
}

} // namespace
