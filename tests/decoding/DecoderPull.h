#pragma once
// Pulls a decoder to its end the way the encoder does and unpacks its PCM.

#include "decoding/QBDecoder.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace brisola::test {

// Every byte the decoder delivers, asking `framesPerCall` frames at a time
// until a call returns 0 with the end of the file reached. Fails the test
// (instead of hanging) when the decoder never ends.
inline QByteArray pullAll(QBDecoder& decoder, std::uint32_t framesPerCall = 4096)
{
    const std::uint32_t bytesPerFrame = decoder.decodeFormat().mBytesPerFrame;
    QByteArray chunk(int(framesPerCall * bytesPerFrame), '\0');
    QByteArray all;
    int emptyCalls = 0;
    for (;;) {
        AudioBufferList list;
        list.mBuffers[0].mDataByteSize = std::uint32_t(chunk.size());
        list.mBuffers[0].mData = chunk.data();
        const std::uint32_t frames = decoder.readAudio(&list, framesPerCall);
        EXPECT_EQ(list.mBuffers[0].mDataByteSize, frames * bytesPerFrame);
        all.append(chunk.constData(), qsizetype(list.mBuffers[0].mDataByteSize));
        if (frames == 0 && decoder.isEndOfFile())
            break;
        emptyCalls = frames == 0 ? emptyCalls + 1 : 0;
        if (emptyCalls > 100000 || all.size() > (qsizetype(1) << 30)) {
            ADD_FAILURE() << "decoder does not come to an end";
            break;
        }
    }
    return all;
}

// Interleaved signed little-endian samples of `bits` (8, 16, 24 or 32).
inline std::vector<std::int32_t> samplesFromPCM(const QByteArray& pcm, unsigned bits)
{
    const unsigned bytes = bits / 8;
    std::vector<std::int32_t> samples(std::size_t(pcm.size()) / bytes);
    const auto* p = reinterpret_cast<const std::uint8_t*>(pcm.constData());
    for (std::size_t i = 0; i < samples.size(); ++i, p += bytes) {
        std::uint32_t value = 0;
        for (unsigned b = 0; b < bytes; ++b)
            value |= std::uint32_t(p[b]) << (8 * b);
        const unsigned shift = 32 - bits;
        samples[i] = std::int32_t(value << shift) >> shift;
    }
    return samples;
}

} // namespace brisola::test
