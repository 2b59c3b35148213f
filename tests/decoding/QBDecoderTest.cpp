/*
 * Checks how QBDecoder serves PCM through readAudio, using a small subclass that produces frames
 * on demand and counts how often it is asked. A read goes through Reader, which builds the
 * one-buffer list, into readAudio, which calls fillPCMBuffer when the PCM buffer holds too few
 * bytes and then hands out what is there. The tests pin down short reads, the moment the end of
 * file shows, the number of fills per read, the text of parameter errors and the channel layout
 * records.
 */
#include "decoding/QBDecoder.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Delivers a given number of 4-byte frames, one block of up to blockFrames per fill.
class CountingDecoder final : public QBDecoder {
public:
    CountingDecoder(std::uint32_t frames, std::uint32_t blockFrames)
        : QBDecoder("counting")
        , m_left(frames)
        , m_block(blockFrames)
    {
        // Two channels of 16 bits make 4 bytes per frame, the factor fillPCMBuffer uses to turn
        // frames into bytes.
        setDecodeFormat(44100, 2, 16);
        setDefaultChannelLayout(2);
    }
    const char* className() const override { return "CountingDecoder"; }
    int fills = 0;

protected:
    void fillPCMBuffer() override
    {
        ++fills;
        // The end is flagged by the fill that finds nothing left, not by the one that delivers the
        // last frames, so a reader needs one more read to see it.
        if (m_left == 0) {
            m_isEndOfFile = true;
            return;
        }
        const std::uint32_t frames = std::min(m_left, m_block);
        std::uint8_t* out = pcmBuffer().exposeBufferForWriting();
        std::fill(out, out + frames * 4, std::uint8_t(0x5A));
        // Writing through the exposed pointer does not make bytes readable; this commit does, so
        // its count must match the bytes filled above.
        pcmBuffer().wroteBytes(frames * 4);
        m_left -= frames;
    }

private:
    std::uint32_t m_left;
    std::uint32_t m_block;
};

struct Reader {
    std::vector<std::uint8_t> storage = std::vector<std::uint8_t>(4096 * 4);
    AudioBufferList list;
    std::uint32_t read(QBDecoder& decoder, std::uint32_t frames, std::uint32_t capacity)
    {
        list.mNumberBuffers = 1;
        list.mBuffers[0].mData = storage.data();
        // Holds the capacity going in and the bytes delivered coming out, so it has to be set
        // again before each read.
        list.mBuffers[0].mDataByteSize = capacity;
        return decoder.readAudio(&list, frames);
    }
};

TEST(QBDecoder, BaseValuesAndDecodeFormat)
{
    CountingDecoder decoder(0, 1);
    // The qualified name calls the base class's own version, whatever a subclass may override.
    EXPECT_EQ(decoder.QBDecoder::totalFrames(), -1);
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(format.mFormatFlags, 12u);
    EXPECT_EQ(format.mBytesPerFrame, 4u);
    EXPECT_EQ(format.mBytesPerPacket, 4u);
    EXPECT_EQ(format.mFramesPerPacket, 1u);
    EXPECT_EQ(format.mReserved, 0u);
    EXPECT_EQ(decoder.channelLayout()->mChannelLayoutTag, kAudioChannelLayoutTag_Stereo);
    EXPECT_EQ(decoder.pcmBuffer().size(), 32768u);
}

TEST(QBDecoder, ShortReadAtTheEndThenZeroWithEndOfFile)
{
    CountingDecoder decoder(100, 100);
    Reader reader;
    EXPECT_EQ(reader.read(decoder, 4096, 4096 * 4), 100u);
    EXPECT_EQ(reader.list.mBuffers[0].mDataByteSize, 400u);
    EXPECT_EQ(reader.list.mBuffers[0].mNumberChannels, 2u);
    EXPECT_FALSE(decoder.isEndOfFile());
    EXPECT_EQ(reader.read(decoder, 4096, 4096 * 4), 0u);
    EXPECT_TRUE(decoder.isEndOfFile());
    EXPECT_EQ(decoder.currentFrame(), 100);
}

TEST(QBDecoder, FillsOnlyWhenTooFewBytesAndOncePerRead)
{
    CountingDecoder decoder(10000, 1000);
    Reader reader;
    EXPECT_EQ(reader.read(decoder, 600, 4096 * 4), 600u); // one fill of 1000
    EXPECT_EQ(decoder.fills, 1);
    EXPECT_EQ(reader.read(decoder, 400, 4096 * 4), 400u); // served from the buffer
    EXPECT_EQ(decoder.fills, 1);
    // The two reads before used up the first block (600 + 400), so this one starts empty, gets one
    // block of 1000 and returns short of the 4096 asked.
    EXPECT_EQ(reader.read(decoder, 4096, 4096 * 4), 1000u); // one fill per call
    EXPECT_EQ(decoder.fills, 2);
    EXPECT_EQ(decoder.currentFrame(), 2000);
}

TEST(QBDecoder, ReadAudioChecksItsParameters)
{
    CountingDecoder decoder(10, 10);
    Reader reader;
    struct Case {
        std::uint32_t frames;
        std::uint32_t capacity;
        const char* reason;
    };
    // Each row breaks one rule only: the first has room enough but asks for no frames, the second
    // needs 100 * 4 = 400 bytes and offers 399.
    const Case cases[] = {
        {0, 4096, "Invalid parameter not satisfying: 0 < frameCount"},
        {100, 399, "Invalid parameter not satisfying: bufferList->mBuffers[0].mDataByteSize >= byteCount"},
    };
    for (const Case& c : cases) {
        try {
            reader.read(decoder, c.frames, c.capacity);
            ADD_FAILURE() << c.reason;
        } catch (const BrisolaException& e) {
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
    try {
        decoder.readAudio(nullptr, 1);
        ADD_FAILURE() << "no buffer list was accepted";
    } catch (const BrisolaException& e) {
        EXPECT_EQ(e.reason(), "Invalid parameter not satisfying: NULL != bufferList");
    }
}

TEST(QBDecoder, ChannelLayoutRecords)
{
    const auto tagged = QBDecoder::channelLayoutWithTag(kAudioChannelLayoutTag_Quadraphonic);
    EXPECT_EQ(tagged->mChannelLayoutTag, 0x6C0004u);
    EXPECT_EQ(tagged->mChannelBitmap, 0u);
    EXPECT_EQ(tagged->mNumberChannelDescriptions, 0u);

    const auto labelled = QBDecoder::channelLayoutWithLabels({1, 2, 3});
    EXPECT_EQ(labelled->mChannelLayoutTag, 0u);
    ASSERT_EQ(labelled->mNumberChannelDescriptions, 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(labelled->mChannelDescriptions[i].mChannelLabel, i + 1);
        EXPECT_EQ(labelled->mChannelDescriptions[i].mChannelFlags, 0u);
    }
}

} // namespace
