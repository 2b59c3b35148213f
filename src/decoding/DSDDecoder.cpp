/*
 * Turns DSD files into 24-bit PCM one block at a time. The constructor opens the file with the
 * chosen decimation, makes a filter for each channel and sets up a converter from floats to the
 * decode format. Each fillPCMBuffer call that finds room and data reads a block into dsdBuffer,
 * filters the channels into interleaved floats in dsd2pcmBuffer, and has convertSamplesInBuffer
 * apply the gain and write to the ring buffer. Blocks must be filtered in file order, since the
 * filters carry the tail of one block into the next.
 */
#include "DSDDecoder.h"

#include "platform/ErrorLog.h"
#include "platform/Exception.h"
#include "platform/SettingChoices.h"
#include "platform/SettingsStore.h"

#include <algorithm>
#include <cmath>

namespace {

// Nothing here reorders channels, so the tag describes them in the order the file stores them.
// Above six channels the tag is Unknown, for which ChannelOrder falls back to the usual layout of
// the count.
std::uint32_t channelLayoutTag(std::uint32_t channels)
{
    switch (channels) {
    case 1:
        return kAudioChannelLayoutTag_Mono;
    case 2:
        return kAudioChannelLayoutTag_Stereo;
    case 3:
        return 0x710003; // MPEG 3.0 B
    case 4:
        return 0x880004; // ITU 3.1
    case 5:
        return 0x750005; // MPEG 5.0 D
    case 6:
        return 0x790006; // MPEG 5.1 D
    default:
        return kAudioChannelLayoutTag_Unknown;
    }
}

} // namespace

float DSDDecoder::gainForDecibels(double decibels)
{
    if (!(decibels > 0)) // also NaN
        return 1.0f;
    // 6 dB gives 10^0.3, about 1.995, and a setting of 12 gives the same because of the cap.
    return float(std::pow(10.0, std::min(decibels, 6.0) / 20.0));
}

DSDDecoder::DSDDecoder(const QString& filename)
    : QBDecoder(filename)
{
    const SettingsStore& defaults = SettingsStore::standardUserDefaults();
    // This one value sizes the file's blocks, selects the filter taps and sets the output rate, so
    // the three have to agree. DSDFilter treats anything but 32 and 16 as 8.
    m_decimation = SettingChoices::dsdDecimation();
    m_gain = gainForDecibels(defaults.floatForKey(kGainKey));

    VTADSDFile::Error error;
    file = VTADSDFile::initWithFilename(filename, m_decimation, &error);
    if (!file) {
        ErrorLog::logMessage(error.localizedDescription);
        throw DecoderCreationFailed{};
    }

    dsdBuffer.assign(file->blockSize(), 0x69);
    // One float per DSD byte is enough: an output sample uses decimation / 8 bytes of its channel,
    // which is 1 at decimation 8 and 4 at 32.
    dsd2pcmBuffer.assign(file->blockSize(), 0.0f);

    const bool lsbFirst = file->dsdFormat() == 1;
    dsdProc.reserve(file->channels());
    // Filters cannot be shared between channels, as each keeps the last bytes of its own stream:
    // 71 of them at decimation 32.
    for (std::uint32_t c = 0; c < file->channels(); ++c)
        dsdProc.push_back(std::make_unique<DSDFilter>(m_decimation, lsbFirst));

    // A DSD rate of 2822400 Hz at decimation 32 comes out at 88200 Hz.
    setDecodeFormat(double(file->dsdSampleRate() / m_decimation), file->channels(), 24);

    // The filter's output: interleaved 32-bit floats at the same rate.
    AudioStreamBasicDescription floats = m_decodeFormat;
    floats.mFormatFlags = kAudioFormatFlagIsFloat;
    floats.mBitsPerChannel = 32;
    floats.mBytesPerFrame = floats.mBytesPerPacket = 4 * file->channels();
    mAudioConverterRef = std::make_unique<AudioConverter>();
    if (mAudioConverterRef->create(floats, m_decodeFormat) != kAudioServicesNoError) {
        ErrorLog::logMessage(QStringLiteral("DSDDecoder Unable To Create Audio Converter: %1").arg(filename));
        // The destructor does not run when the constructor throws, so the filters are released
        // here.
        freeDSDProc();
        throw DecoderCreationFailed{};
    }

    m_channelLayout = channelLayoutWithTag(channelLayoutTag(file->channels()));
}

DSDDecoder::~DSDDecoder()
{
    freeDSDProc();
}

void DSDDecoder::freeDSDProc()
{
    // Each filter takes the DSD filter lock as it goes.
    dsdProc.clear();
}

void DSDDecoder::fillPCMBuffer()
{
    const std::uint32_t P = file->PCMSamplesPerBlock();
    const std::uint32_t need = P * m_decodeFormat.mBytesPerFrame;
    // A ring buffer smaller than one block could never pass the free-space test below, and
    // decoding would stall. With P = 1024 and 6-byte frames a block needs 6144 bytes.
    if (m_pcmBuffer->size() < need)
        m_pcmBuffer->resize(need);
    // Not the end of the file: the block stays unread until the consumer has made room.
    if (m_pcmBuffer->freeSpaceAvailable() < need)
        return;

    if (currentBlock >= file->totalBlocks()) {
        m_isEndOfFile = true;
        return;
    }

    // A file that ends early (truncated) gives its last bytes padded with DSD
    // silence rather than stale data of the previous block, and ends there.
    const std::size_t got = file->read(dsdBuffer.data(), 1, dsdBuffer.size());
    if (got == 0) {
        m_isEndOfFile = true;
        return;
    }
    std::fill(dsdBuffer.begin() + std::ptrdiff_t(got), dsdBuffer.end(), std::uint8_t(0x69));
    // Counted before n is chosen, so equality with totalBlocks below means that the block just
    // read is the last one, which may hold fewer samples.
    ++currentBlock;

    const std::uint32_t n = currentBlock == file->totalBlocks() ? file->lastBlockPCMSampleCount() : P;
    const std::uint32_t channels = file->channels();
    const bool dsf = file->dsdFormat() == 1;
    for (std::uint32_t c = 0; c < channels; ++c) {
        // In format 1 a channel's bytes lie together, DSDStride after the previous channel's.
        // Otherwise the channels alternate byte by byte, so channel 1 of a stereo file takes bytes
        // 1, 3, 5 and so on. The output is interleaved in both cases.
        const std::uint8_t* source = dsdBuffer.data() + (dsf ? std::size_t(c) * file->DSDStride() : c);
        dsdProc[c]->filter(source, dsf ? 1 : channels, dsd2pcmBuffer.data() + c, channels, n);
    }

    const OSStatus status = convertSamplesInBuffer(dsd2pcmBuffer.data(), n, *m_pcmBuffer);
    if (status != kAudioServicesNoError)
        throw BrisolaException(QStringLiteral("DSDDecoder Failed To Convert Samples With Error: %1")
                                   .arg(fourCharCodeText(std::uint32_t(status))),
                               QStringLiteral("NSInternalInconsistencyException"));
    // Makes the next call stop at the block test. Setting it earlier would make n the last block's
    // count for this block as well.
    if (got < dsdBuffer.size())
        currentBlock = file->totalBlocks();
}

OSStatus DSDDecoder::convertSamplesInBuffer(float* samples, std::uint32_t count, RingBuffer& ringBuffer)
{
    const std::uint32_t freeSpace = ringBuffer.freeSpaceAvailable();
    std::uint8_t* destination = ringBuffer.exposeBufferForWriting();
    const std::uint32_t channels = m_decodeFormat.mChannelsPerFrame;

    // The gain changes the caller's samples in place. At a gain of 1.995 a sample of 0.6 would
    // reach 1.197 and is clipped to 1.0.
    if (m_gain != 1.0f) {
        for (std::size_t i = 0; i < std::size_t(count) * channels; ++i)
            samples[i] = std::clamp(samples[i] * m_gain, -1.0f, 1.0f);
    }

    AudioBufferList output;
    output.mBuffers[0].mNumberChannels = channels;
    output.mBuffers[0].mDataByteSize = freeSpace;
    output.mBuffers[0].mData = destination;

    // The converter pulls the block's floats; each call continues where the
    // last one stopped.
    std::uint32_t supplied = 0;
    auto input = [&](std::uint32_t& packets, AudioBufferList& data) {
        // Of 1024 frames asked for in halves, the second call starts at float 512 × channels; a
        // third gets 0 packets, which tells the converter that the input is used up.
        packets = std::min(packets, count - supplied);
        data.mNumberBuffers = 1;
        data.mBuffers[0].mNumberChannels = channels;
        data.mBuffers[0].mDataByteSize = packets * channels * 4;
        data.mBuffers[0].mData = samples + std::size_t(supplied) * channels;
        supplied += packets;
        return kAudioServicesNoError;
    };
    std::uint32_t frames = count;
    const OSStatus status = mAudioConverterRef->fillComplexBuffer(input, frames, &output);
    // frames now holds what the converter produced. After an error nothing is announced, so the
    // ring buffer's fill level stays as it was.
    if (status == kAudioServicesNoError)
        ringBuffer.wroteBytes(frames * m_decodeFormat.mBytesPerFrame);
    return status;
}
