#include "AudioConverter.h"

#include "platform/PCMConverter.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Native float32 to packed little-endian 24-bit integers: the conversion a
// decoder that filters in floats needs for every block, done in one pass
// straight into the output.
bool isFloatToPacked24(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination)
{
    return PCMConverter::workingFormat(source) == AV_SAMPLE_FMT_FLT
        && !(source.mFormatFlags & kAudioFormatFlagIsBigEndian)
        && PCMConverter::workingFormat(destination) == AV_SAMPLE_FMT_S32 && destination.mBitsPerChannel == 24
        && !(destination.mFormatFlags & kAudioFormatFlagIsBigEndian);
}

// Rounds as the general path does (libswresample to 32 bits, then to 24): the
// sample times 2^31 to the nearest integer (ties to even), saturated, then
// (v + 128) >> 8, saturated at the top. Scaling by 2^31 is exact, so clamping
// the scaled float to [-2^31, 2^31 - 256] first gives the same saturation and
// keeps the rounding in range; NaN goes to the top as it does there.
void floatsToPacked24(const float* in, std::size_t samples, std::uint8_t* out)
{
    std::size_t i = 0;
    std::int32_t values[4];
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(0x1p31f), low = _mm_set1_ps(-0x1p31f), high = _mm_set1_ps(0x1p31f - 256.0f);
    const __m128i half = _mm_set1_epi32(128);
    for (; i + 4 <= samples; i += 4, out += 12) {
        const __m128 scaled = _mm_min_ps(_mm_max_ps(low, _mm_mul_ps(_mm_loadu_ps(in + i), scale)), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values),
                         _mm_srai_epi32(_mm_add_epi32(_mm_cvtps_epi32(scaled), half), 8));
        // Four 3-byte samples as one 8-byte and one 4-byte little-endian store.
        const auto sample = [&](int k) { return std::uint64_t(std::uint32_t(values[k]) & 0xFFFFFF); };
        const std::uint64_t first = sample(0) | sample(1) << 24 | sample(2) << 48;
        const auto last = std::uint32_t(sample(2) >> 16 | sample(3) << 8);
        const std::uint64_t firstBytes = qToLittleEndian(first);
        const std::uint32_t lastBytes = qToLittleEndian(last);
        std::memcpy(out, &firstBytes, 8);
        std::memcpy(out + 8, &lastBytes, 4);
    }
#endif
    for (; i < samples; ++i, out += 3) {
        float scaled = in[i] * 0x1p31f;
        scaled = scaled < 0x1p31f - 256.0f ? std::max(scaled, -0x1p31f) : 0x1p31f - 256.0f;
        values[0] = (std::int32_t(std::lrintf(scaled)) + 128) >> 8;
        out[0] = std::uint8_t(values[0]);
        out[1] = std::uint8_t(values[0] >> 8);
        out[2] = std::uint8_t(values[0] >> 16);
    }
}

} // namespace

AudioConverter::AudioConverter() = default;
AudioConverter::~AudioConverter() = default;

OSStatus AudioConverter::create(const AudioStreamBasicDescription& source,
                                const AudioStreamBasicDescription& destination)
{
    if (PCMConverter::workingFormat(source) == AV_SAMPLE_FMT_NONE || source.mSampleRate != destination.mSampleRate
        || source.mChannelsPerFrame != destination.mChannelsPerFrame)
        return kAudioConverterErr_FormatNotSupported;
    auto converter = std::make_unique<PCMConverter>();
    if (!converter->setDestination(destination))
        return kAudioConverterErr_FormatNotSupported;
    m_converter = std::move(converter);
    m_source = source;
    m_destination = destination;
    return kAudioServicesNoError;
}

OSStatus AudioConverter::fillComplexBuffer(const InputProc& input, std::uint32_t& packets, AudioBufferList* output)
{
    if (!m_converter || !output || output->mNumberBuffers < 1 || !output->mBuffers[0].mData) {
        packets = 0;
        return kAudioConverterErr_FormatNotSupported;
    }
    AudioBuffer& out = output->mBuffers[0];
    const std::uint32_t wanted = std::min(packets, out.mDataByteSize / m_destination.mBytesPerFrame);
    // Floats to 24-bit go straight into the output; anything else through
    // the general converter and a copy.
    const bool direct = isFloatToPacked24(m_source, m_destination);
    QByteArray converted;
    std::uint32_t done = 0;
    OSStatus status = kAudioServicesNoError;
    while (done < wanted) {
        std::uint32_t asked = wanted - done;
        AudioBufferList data{};
        if ((status = input(asked, data)) != kAudioServicesNoError)
            break;
        const std::uint32_t given =
            std::min({asked, wanted - done, data.mBuffers[0].mDataByteSize / m_source.mBytesPerFrame});
        if (given == 0 || !data.mBuffers[0].mData)
            break;
        if (direct) {
            floatsToPacked24(static_cast<const float*>(data.mBuffers[0].mData),
                             std::size_t(given) * m_source.mChannelsPerFrame,
                             static_cast<std::uint8_t*>(out.mData) + std::size_t(done) * m_destination.mBytesPerFrame);
        } else if (!m_converter->appendPCM(m_source, static_cast<const std::uint8_t*>(data.mBuffers[0].mData),
                                           int(given), converted)) {
            status = kAudioConverterErr_FormatNotSupported;
            break;
        }
        done += given;
    }
    if (direct) {
        out.mDataByteSize = done * m_destination.mBytesPerFrame;
    } else {
        std::memcpy(out.mData, converted.constData(), std::size_t(converted.size()));
        out.mDataByteSize = std::uint32_t(converted.size());
    }
    out.mNumberChannels = m_destination.mChannelsPerFrame;
    packets = done;
    return status;
}
