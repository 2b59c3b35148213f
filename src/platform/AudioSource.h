#pragma once
// An open file of the platform's family: its container, its first audio
// stream and that stream's decoder. Behind both ExtAudioFile and AudioFile.

#include "platform/AudioServiceCodes.h"
#include "platform/FFmpegDecodeLoop.h"
#include "platform/FFmpegHandles.h"

#include <QString>

#include <cstdint>
#include <memory>

class AudioSource {
public:
    OSStatus open(const QString& path);

    AVStream* stream() const { return m_format->streams[m_streamIndex]; }
    AVFormatContext* format() const { return m_format.get(); }
    AVCodecContext* codec() const { return m_codec.get(); }
    const QString& path() const { return m_path; }

    AudioStreamBasicDescription dataFormat() const;

    // The file type code: by container, for AIFF by its form type, for MPEG-4 by its brand.
    std::uint32_t fileType() const;

    // The stream's channel layout in the platform's form: mono and stereo by
    // their tags, other speaker sets as a channel bitmap, channels of no known
    // position as descriptions with unknown labels.
    AudioChannelLayoutPtr channelLayout() const;

    // The next decoded frame of the stream, or null at the end. Packets that
    // fail to decode are passed over and counted (decodeErrors).
    AVFrame* nextFrame();

    std::int64_t decodeErrors() const { return m_loop ? m_loop->errors() : 0; }
    int lastDecodeError() const { return m_loop ? m_loop->lastError() : 0; }

    // The frames reading delivers as the container states them, without
    // decoding: exact where the container states its length (PCM data of a
    // known size, the edit list or iTunes's count of MPEG-4, the Xing/Info
    // frame of MP3 with the encoder delay and padding of its LAME extension
    // left out as reading does; the header's duration otherwise, to within
    // LengthTolerance); otherwise FFmpeg's estimate from the bit rate
    // (MP3 without a Xing frame, ADTS AAC), or -1 when there is none.
    struct Length {
        std::int64_t frames = -1;
        bool exact = false;
    };
    Length containerLength() const;

private:
    // MPEG-4 files state how many frames they hold apart from the encoder's
    // padding: the edit list gives the stream's duration (FFmpeg already
    // leaves out the encoder delay it states), and iTunes's "iTunSMPB" gives
    // the original frame count. -1 when the file states nothing.
    std::int64_t statedLength() const;
    // The frames the data chunk of a WAVE, AIFF or CAF file states it holds,
    // read from the header as written (not cut to the file's size); -1 when
    // the file states none.
    std::int64_t statedPCMFrames(int bytesPerFrame) const;
    // The stream's duration in frames of its sample rate, -1 when unknown.
    std::int64_t streamDuration() const;

    QString m_path;
    std::int64_t m_remaining = -1; // frames still to deliver, when the file states it
    AVFormatContextPtr m_format;
    AVCodecContextPtr m_codec;
    std::unique_ptr<FFmpegDecodeLoop> m_loop;
    int m_streamIndex = -1;
};
