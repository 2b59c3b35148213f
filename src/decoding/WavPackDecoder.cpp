/*
 * Decodes WavPack files through the function table of WavPackLibrary. The constructor opens the
 * file into wpc, and from its properties sets the decode format, the scale for float samples and,
 * where the file names its speakers, the channel layout. Each fillPCMBuffer call then unpacks a
 * batch into 32-bit integers, one per sample, and writes them to m_pcmBuffer as little-endian
 * bytes at the width of the format.
 */
#include "WavPackDecoder.h"

#include "platform/Exception.h"

#include <QFile>

#include "decoding/WavPackLibrary.h"
#include "platform/ErrorLog.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

// Samples (all channels together) unpacked per call.
constexpr std::uint32_t kSamplesPerCall = 1024;

// A float sample (the bit pattern the library hands out) as a 32-bit integer,
// rounded and clipped; NaN becomes 0.
std::int32_t integerFromFloatBits(std::int32_t bits, double scale)
{
    // With a scale of 2^31, 0.5 becomes 1073741824, while 1.0 becomes 2147483648, one too many,
    // and is clipped to 2147483647.
    const double scaled = std::nearbyint(double(std::bit_cast<float>(bits)) * scale);
    // Only NaN differs from itself. It has to be caught before the cast, as clamp would let it
    // through and converting it to an integer is undefined.
    if (!(scaled == scaled))
        return 0;
    return std::int32_t(std::clamp(scaled, double(std::numeric_limits<std::int32_t>::min()),
                                   double(std::numeric_limits<std::int32_t>::max())));
}

} // namespace

void WavPackDecoder::ContextCloser::operator()(WavpackContext* context) const
{
    // No null check on the table: a context can only have come from a library that was loaded.
    WavPackLibrary::shared()->closeFile(context);
}

WavPackDecoder::WavPackDecoder(const QString& filename)
    : QBDecoder(filename)
{
    const WavPackLibrary* wavpack = WavPackLibrary::shared();
    if (!wavpack) {
        ErrorLog::logMessage(QStringLiteral("WavPackDecoder: WavPack files cannot be decoded: %1.  File: %2")
                                 .arg(LoadedLibrary<WavPackLibrary>::missingText(), filename));
        throw DecoderCreationFailed{};
    }
    char error[80] = {};
    // OPEN_WVC also uses the correction file when there is one, and OPEN_DSD_AS_PCM has DSD
    // content delivered as PCM, so the code below deals with PCM only.
    wpc.reset(wavpack->openFileInput(QFile::encodeName(filename).constData(), error, OPEN_WVC | OPEN_DSD_AS_PCM, 0));
    if (!wpc)
        throw BrisolaException(QStringLiteral("can't open file: %1.").arg(QString::fromLocal8Bit(error)),
                               QStringLiteral("NSInternalInconsistencyException"));

    // A negative value would turn into a huge unsigned one; it becomes 0 instead.
    const std::uint32_t channels = std::uint32_t(std::max(0, WavPackLibrary::shared()->getNumChannels(wpc.get())));
    const std::uint32_t bits = std::uint32_t(std::max(0, WavPackLibrary::shared()->getBitsPerSample(wpc.get())));
    setDecodeFormat(double(WavPackLibrary::shared()->getSampleRate(wpc.get())), channels, bits);
    checkBytesPerFrame();

    // Floating-point samples come as their bit patterns; they are scaled to
    // 32-bit integers rather than passed on as if they were integers.
    m_isFloat = (WavPackLibrary::shared()->getMode(wpc.get()) & MODE_FLOAT) != 0;
    // The norm exponent tells which float magnitude is full scale. At 127 that is 1.0 and the
    // scale is 2^31; at 150 it is 2^23 and the scale is 2^8, so both reach the same 32-bit range.
    if (m_isFloat)
        m_floatScale = std::ldexp(1.0, 31 + 127 - WavPackLibrary::shared()->getFloatNormExp(wpc.get()));
    setDefaultChannelLayout(channels);
    // More than two channels keep the file's speaker set (a WAVE channel
    // mask), for the downmix.
    const int mask = WavPackLibrary::shared()->getChannelMask(wpc.get());
    // The mask is used only if it names exactly one speaker per channel: 0x3F has six bits set and
    // fits six channels. Otherwise the default layout stays.
    if (channels > 2 && mask > 0 && std::uint32_t(std::popcount(std::uint32_t(mask))) == channels) {
        m_channelLayout = channelLayoutWithTag(kAudioChannelLayoutTag_UseChannelBitmap);
        m_channelLayout->mChannelBitmap = std::uint32_t(mask);
    }
}

WavPackDecoder::~WavPackDecoder() = default;

std::int64_t WavPackDecoder::totalFrames() const
{
    // -1 when the file does not state its length.
    return WavPackLibrary::shared()->getNumSamples64(wpc.get());
}

void WavPackDecoder::fillPCMBuffer()
{
    const std::uint32_t bits = m_decodeFormat.mBitsPerChannel;
    const std::uint32_t channels = m_decodeFormat.mChannelsPerFrame;
    // Returns before anything is unpacked, so no samples are lost and the end is not flagged; a
    // later call carries on from here.
    if (m_pcmBuffer->freeSpaceAvailable() < (bits / 8) * kSamplesPerCall)
        return;

    std::int32_t buffer[kSamplesPerCall];
    // The library counts frames, while the buffer holds samples of all channels. Six channels give
    // 1024 / 6 = 170 frames, or 1020 samples, which fits.
    const std::uint32_t frames = WavPackLibrary::shared()->unpackSamples(wpc.get(), buffer, kSamplesPerCall / channels);
    // Blocks that fail their check are passed over by the library (or
    // decoded as silence); it counts them.
    noteDamageUpTo(WavPackLibrary::shared()->getNumErrors(wpc.get()), QStringLiteral("missing data or CRC error"),
                   QStringLiteral("blocks"));
    if (frames == 0) {
        m_isEndOfFile = true;
        return;
    }

    const std::uint32_t count = frames * channels;
    std::uint8_t* out = m_pcmBuffer->exposeBufferForWriting();
    // Samples narrower than 32 bits sit in the low bytes of each integer, so the upper bytes are
    // simply dropped: -2 in 24 bits is written as FE FF FF.
    switch (bits) {
    case 8:
        for (std::uint32_t i = 0; i < count; ++i)
            out[i] = std::uint8_t(buffer[i]);
        break;
    case 16:
        for (std::uint32_t i = 0; i < count; ++i, out += 2) {
            out[0] = std::uint8_t(buffer[i]);
            out[1] = std::uint8_t(buffer[i] >> 8);
        }
        break;
    case 24:
        for (std::uint32_t i = 0; i < count; ++i, out += 3) {
            out[0] = std::uint8_t(buffer[i]);
            out[1] = std::uint8_t(buffer[i] >> 8);
            out[2] = std::uint8_t(buffer[i] >> 16);
        }
        break;
    case 32:
        for (std::uint32_t i = 0; i < count; ++i, out += 4) {
            const std::int32_t value = m_isFloat ? integerFromFloatBits(buffer[i], m_floatScale) : buffer[i];
            out[0] = std::uint8_t(value);
            out[1] = std::uint8_t(value >> 8);
            out[2] = std::uint8_t(value >> 16);
            out[3] = std::uint8_t(value >> 24);
        }
        break;
    default:
        throw BrisolaException(QStringLiteral("WavPack Does Not Support %1 Bit Files").arg(bits),
                               QStringLiteral("IllegalInputException"));
    }
    // Commits what the loop wrote; 512 frames of 24-bit stereo are 512 × 6 = 3072 bytes.
    m_pcmBuffer->wroteBytes(frames * m_decodeFormat.mBytesPerFrame);
}
