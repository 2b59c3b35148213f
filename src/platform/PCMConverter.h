#pragma once
// Turns decoded samples (any FFmpeg sample format, or packed PCM of a given
// description) into packed PCM of the destination description. libswresample
// does the sample conversion; the packing (24-bit, signed 8-bit, byte order)
// is done here around it. Used by ExtAudioFile and AudioConverter.

#include "platform/AudioTypes.h"
#include "platform/FFmpegHandles.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <QByteArray>

#include <cstdint>

class PCMConverter {
public:
    // False when the destination is not a PCM format we deliver.
    bool setDestination(const AudioStreamBasicDescription& destination);

    // Converts one decoded frame and appends its bytes to out.
    bool appendFrame(const AVFrame& frame, QByteArray& out);

    // Converts packed PCM of the source description and appends it to out.
    bool appendPCM(const AudioStreamBasicDescription& source, const std::uint8_t* data, int frames, QByteArray& out);

    static bool isLinearPCM(const AudioStreamBasicDescription& format);

    // The packed sample format that the conversion runs through for a PCM
    // description, or AV_SAMPLE_FMT_NONE when the description is not one we
    // convert to or from.
    static AVSampleFormat workingFormat(const AudioStreamBasicDescription& format);

private:
    bool prepare(AVSampleFormat inFormat, const AVChannelLayout& inLayout, int rate);
    bool convert(const std::uint8_t** planes, int frames, QByteArray& out);
    // Source PCM into the working format: signed 8-bit to unsigned, 24-bit to
    // the top of 32, big-endian to native.
    void unpack(const AudioStreamBasicDescription& source, const std::uint8_t* data, int frames);
    // The working format into the destination's packing.
    void pack(int samples, QByteArray& out);

    AudioStreamBasicDescription m_destination{};
    AVSampleFormat m_outFormat = AV_SAMPLE_FMT_NONE;
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    int m_rate = 0;
    bool m_samplesAsOneChannel = false; // interleaved in: converted as one channel of samples
    SwrContextPtr m_swr;
    QByteArray m_work;
    QByteArray m_unpacked;
};
