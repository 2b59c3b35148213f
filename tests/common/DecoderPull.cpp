/*
 * Drives a decoder through readAudio and turns what comes out into data a test can compare. Packed
 * PCM is gathered either to the end of the file or for a single call, and can then be unpacked
 * into integers or set against the data chunk of a reference WAV file. Buffer sizes come from the
 * decoder's own decodeFormat, so the decoder must already have its format when a pull begins.
 * Mismatches are reported as GoogleTest failures, so these functions belong inside a running test.
 */
#include "DecoderPull.h"

#include "decoding/QBDecoder.h"
#include "TestSupport.h"

#include <bit>
#include <QtEndian>

#include <gtest/gtest.h>

namespace brisola::test {

QByteArray pullAllPCM(QBDecoder& decoder, std::uint32_t framesPerCall)
{
    const std::uint32_t bytesPerFrame = decoder.decodeFormat().mBytesPerFrame;
    std::vector<char> chunk(std::size_t(framesPerCall) * bytesPerFrame);
    QByteArray pcm;
    int emptyCalls = 0;
    for (;;) {
        // Set up anew each round: after a call mDataByteSize holds the bytes delivered, and a
        // short read would otherwise shrink the size offered to the next call.
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mData = chunk.data();
        list.mBuffers[0].mDataByteSize = std::uint32_t(chunk.size());
        const std::uint32_t frames = decoder.readAudio(&list, framesPerCall);
        EXPECT_EQ(list.mBuffers[0].mDataByteSize, frames * bytesPerFrame);
        pcm.append(chunk.data(), qsizetype(list.mBuffers[0].mDataByteSize));
        // An empty call alone is not the end, since a decoder may return nothing for a while and
        // then go on; both conditions are needed.
        if (frames == 0 && decoder.isEndOfFile())
            break;
        emptyCalls = frames == 0 ? emptyCalls + 1 : 0;
        // Two limits stop a runaway decoder: more than 100000 empty calls in a row, or more than 1
        // GiB of output. Any delivered frame sets the count back to 0.
        if (emptyCalls > 100000 || pcm.size() > (qsizetype(1) << 30)) {
            ADD_FAILURE() << decoder.className() << " does not come to an end";
            break;
        }
    }
    return pcm;
}

std::uint32_t pullFrames(QBDecoder& decoder, std::uint32_t frames)
{
    std::vector<char> scratch(std::size_t(frames) * decoder.decodeFormat().mBytesPerFrame);
    AudioBufferList list;
    list.mBuffers[0].mData = scratch.data();
    list.mBuffers[0].mDataByteSize = std::uint32_t(scratch.size());
    return decoder.readAudio(&list, frames);
}

void expectDecodeFormat(const QBDecoder& decoder, double rate, unsigned channels, unsigned bits)
{
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    if (rate > 0) {
        EXPECT_EQ(format.mSampleRate, rate);
    }
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(format.mFormatFlags, kDecoderPCMFormatFlags);
    EXPECT_EQ(format.mChannelsPerFrame, channels);
    EXPECT_EQ(format.mBitsPerChannel, bits);
    EXPECT_EQ(format.mBytesPerFrame, bits / 8 * channels);
    EXPECT_EQ(format.mBytesPerPacket, format.mBytesPerFrame);
    EXPECT_EQ(format.mFramesPerPacket, 1u);
    // A fatal assertion returns from this function, so the layout is not dereferenced when null;
    // the caller still carries on.
    ASSERT_NE(decoder.channelLayout(), nullptr);
    const AudioChannelLayout& layout = *decoder.channelLayout();
    if (channels > 2 && layout.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap) {
        // The file's own speaker set, one bit per channel.
        EXPECT_EQ(unsigned(std::popcount(layout.mChannelBitmap)), channels);
    } else {
        // Mono and stereo must carry their own tags, so a channel bitmap is accepted only above
        // two channels.
        EXPECT_EQ(layout.mChannelLayoutTag,
                  channels == 1       ? kAudioChannelLayoutTag_Mono
                      : channels == 2 ? kAudioChannelLayoutTag_Stereo
                                      : kAudioChannelLayoutTag_Unknown);
    }
}

// Trailing bytes that do not fill a sample are dropped by the integer division.
std::vector<std::int32_t> samplesFromPCM(const QByteArray& pcm, unsigned bits)
{
    const unsigned bytes = bits / 8;
    std::vector<std::int32_t> samples(std::size_t(pcm.size()) / bytes);
    const auto* p = reinterpret_cast<const std::uint8_t*>(pcm.constData());
    const unsigned shift = 32 - bits;
    for (std::size_t i = 0; i < samples.size(); ++i, p += bytes) {
        std::uint32_t value = 0;
        for (unsigned b = 0; b < bytes; ++b)
            value |= std::uint32_t(p[b]) << (8 * b);
        // Moves the sample's top bit to bit 31, then shifts back arithmetically to extend the
        // sign. At 24 bits, FF FF FF gives 0x00FFFFFF, shifted left by 8 is 0xFFFFFF00, and back
        // again is -1.
        samples[i] = std::int32_t(value << shift) >> shift;
    }
    return samples;
}

QByteArray readWavData(const QString& path)
{
    const QByteArray file = readFile(path);
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return {};
    // Chunks start after the 12 bytes of RIFF, size and WAVE.
    qsizetype pos = 12;
    while (pos + 8 <= file.size()) {
        const QByteArray id = file.mid(pos, 4);
        const auto size = qsizetype(qFromLittleEndian<quint32>(file.constData() + pos + 4));
        // A declared size larger than the file is cut to the bytes present.
        if (id == "data")
            return file.mid(pos + 8, std::min(size, file.size() - pos - 8));
        // Chunks are aligned to two bytes: one of size 5 takes 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    return {};
}

} // namespace brisola::test
