#pragma once
// On Linux: FFmpeg's demuxers and decoders read a file of the platform's family
// as PCM in a client format of the caller's choice (the extended audio file
// service).

#include "platform/AudioServiceCodes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class AudioSource; // the open container and decoder behind both file classes
class PCMConverter; // sample conversion and packing between two PCM formats

// A file read as PCM in a client format of the caller's choice.
class ExtAudioFile {
public:
    ExtAudioFile();
    ~ExtAudioFile();
    ExtAudioFile(const ExtAudioFile&) = delete;
    ExtAudioFile& operator=(const ExtAudioFile&) = delete;

    OSStatus open(const QString& path);
    // The file's own data format; mBitsPerChannel 0 for compressed data.
    OSStatus fileDataFormat(AudioStreamBasicDescription& format) const;
    // Later reads deliver this format: linear PCM, interleaved and packed,
    // signed integer of 8, 16, 24 or 32 bits or float of 32 or 64 bits, either
    // byte order, at the file's rate and channel count.
    OSStatus setClientFormat(const AudioStreamBasicDescription& format);
    OSStatus clientFormat(AudioStreamBasicDescription& format) const;
    OSStatus channelLayout(AudioChannelLayoutPtr& layout) const;
    // The number of frames that reading yields, as the container states it
    // (for compressed data without the encoder delay and padding the file
    // states, as in reading). Exact where the container states its length;
    // where it does not (MP3 without a Xing frame, ADTS AAC) FFmpeg's
    // estimate, or 0 without one. Once reading has reached the end, exactly
    // the frames it delivered.
    OSStatus lengthInFrames(std::int64_t& frames) const;
    // Reads up to frames frames into the first buffer (capacity mDataByteSize);
    // lowers frames and mDataByteSize to what was read; 0 frames at the end.
    OSStatus read(std::uint32_t& frames, AudioBufferList* bufferList);

    // Beyond the platform's service, what reading found wrong so far: packets
    // that could not be decoded (and were passed over).
    std::int64_t decodeErrors() const;
    int lastDecodeError() const; // FFmpeg's code of the last of them
    // How far short of lengthInFrames (before reading) a complete read may
    // end: 0 for PCM data of a stated size, LengthTolerance's allowance for
    // compressed data whose length the container states (encoder delay and
    // padding that the container and the decoder account for differently),
    // -1 where the length is an estimate.
    std::int64_t lengthTolerance() const;

private:
    std::unique_ptr<AudioSource> m_source;
    std::unique_ptr<PCMConverter> m_converter;
    AudioStreamBasicDescription m_clientFormat{};
    QByteArray m_pending; // converted bytes not yet handed out
    mutable std::optional<std::int64_t> m_containerLength; // asked of the container once
    std::int64_t m_framesRead = 0; // from the source, in all
    std::int64_t m_largestFrame = 0; // the most samples a decoded frame held
    bool m_atEnd = false;
};
