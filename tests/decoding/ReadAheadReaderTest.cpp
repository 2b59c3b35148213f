#include "decoding/ReadAheadReader.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Counts frames 0, 1, 2, ... as 16-bit mono samples, 100 frames per fill,
// with an empty fill (no frames, not the end) every third time and, when
// asked, a failure once failAfter frames have been delivered. A stalling
// decoder never reaches its end: after its frames every read is empty.
class CountingDecoder : public QBDecoder {
public:
    CountingDecoder(std::int64_t frames, std::int64_t failAfter = -1, bool stalls = false)
        : QBDecoder(QStringLiteral("counting"))
        , m_frames(frames)
        , m_failAfter(failAfter)
        , m_stalls(stalls)
    {
        setDecodeFormat(44100, 1, 16);
    }
    const char* className() const override { return "CountingDecoder"; }

protected:
    void fillPCMBuffer() override
    {
        if (++m_fills % 3 == 0)
            return;
        if (m_failAfter >= 0 && m_made >= m_failAfter)
            throw BrisolaException(QStringLiteral("broken frame"));
        if (m_made == m_frames) {
            m_isEndOfFile = !m_stalls;
            return;
        }
        std::vector<std::int16_t> samples;
        for (int i = 0; i < 100 && m_made < m_frames; ++i)
            samples.push_back(std::int16_t(m_made++));
        const auto bytes = std::uint32_t(samples.size() * 2);
        if (m_pcmBuffer->freeSpaceAvailable() < bytes)
            m_pcmBuffer->resize(m_pcmBuffer->size() + bytes);
        std::memcpy(m_pcmBuffer->exposeBufferForWriting(), samples.data(), bytes);
        m_pcmBuffer->wroteBytes(bytes);
    }

private:
    std::int64_t m_frames;
    std::int64_t m_failAfter;
    bool m_stalls;
    std::int64_t m_made = 0;
    int m_fills = 0;
};

// Every frame next() hands out, in order; the reader's exception text, if any.
std::vector<std::int16_t> pull(QBDecoder& decoder, std::uint32_t framesPerRead, QString* failure = nullptr)
{
    std::vector<std::int16_t> all;
    ReadAheadReader reader(decoder, framesPerRead * 2, framesPerRead, [] { return false; });
    try {
        AudioBufferList list;
        while (const std::uint32_t frames = reader.next(list)) {
            EXPECT_LE(frames, framesPerRead);
            EXPECT_EQ(list.mBuffers[0].mDataByteSize, frames * 2);
            const auto* samples = static_cast<const std::int16_t*>(list.mBuffers[0].mData);
            all.insert(all.end(), samples, samples + frames);
        }
    } catch (const std::exception& e) {
        if (failure)
            *failure = QString::fromUtf8(e.what());
    }
    return all;
}

TEST(ReadAheadReader, DeliversEveryFrameInOrderAcrossEmptyReads)
{
    for (std::int64_t frames : {0, 1, 999, 4096, 10000}) {
        SCOPED_TRACE(frames);
        CountingDecoder decoder(frames);
        const auto all = pull(decoder, 256);
        ASSERT_EQ(std::int64_t(all.size()), frames);
        for (std::size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(all[i], std::int16_t(i));
    }
}

TEST(ReadAheadReader, DecoderFailureComesAfterTheChunksBeforeIt)
{
    CountingDecoder decoder(100000, 3000);
    QString failure;
    const auto all = pull(decoder, 500, &failure);
    EXPECT_EQ(failure, QStringLiteral("broken frame"));
    EXPECT_GE(all.size(), 2500u);
    EXPECT_LE(all.size(), 3000u);
}

TEST(ReadAheadReader, StopsWhenAskedAndWhenDestroyedEarly)
{
    {
        CountingDecoder endless(1 << 30);
        ReadAheadReader reader(endless, 512, 256, [] { return false; });
        AudioBufferList list;
        EXPECT_GT(reader.next(list), 0u);
    } // destroyed while its thread reads ahead: it stops and joins

    // With a stop asked, the first empty read ends the reading: a stalled
    // decoder does not keep the reader asking forever.
    CountingDecoder stalled(300, -1, true);
    ReadAheadReader reader(stalled, 512, 256, [] { return true; });
    AudioBufferList list;
    std::uint32_t total = 0;
    while (const std::uint32_t frames = reader.next(list))
        total += frames;
    EXPECT_GT(total, 0u);
    EXPECT_LE(total, 300u);
    EXPECT_EQ(reader.next(list), 0u);
}

} // namespace
