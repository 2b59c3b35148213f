#pragma once
// The FFmpeg plumbing of the decoders that drive one of FFmpeg's decoders
// behind their own class (TrueAudio, Monkey's Audio): opens a file with a
// given demuxer, decodes its first audio stream packet by packet, and hands
// out interleaved signed little-endian PCM in the file's own bit depth,
// keeping whatever part of a decoded frame did not fit for the next read.

#include "platform/FFmpegDecodeLoop.h"
#include "platform/FFmpegHandles.h"

#include <QString>

#include <cstdint>
#include <memory>

class FFmpegAudioStream {
public:
    enum class OpenResult { Opened, CannotOpenFile, NotDecodable };

    FFmpegAudioStream();
    ~FFmpegAudioStream();
    FFmpegAudioStream(const FFmpegAudioStream&) = delete;
    FFmpegAudioStream& operator=(const FFmpegAudioStream&) = delete;

    // Opens the file with the named demuxer ("tta", "ape") and its first audio
    // stream's decoder. NotDecodable: not that format, no audio stream, or a
    // sample format other than 8-, 16- or 32-bit integer.
    OpenResult open(const QString& path, const char* formatName);

    std::uint32_t sampleRate() const { return m_sampleRate; }
    std::uint32_t channels() const { return m_channels; }
    // The file's bit depth, rounded up to whole bytes (8, 16, 24 or 32).
    std::uint32_t bitsPerSample() const { return m_bitsPerSample; }
    // Frames the stream states it holds, -1 when it does not say.
    std::int64_t totalFrames() const { return m_totalFrames; }

    // Writes up to maxFrames frames at out (bitsPerSample() / 8 bytes per
    // sample; 8-bit samples signed). Returns the frames written, 0 at the end
    // of the stream, or a negative FFmpeg error code for a frame that cannot
    // be packed. Packets that fail to decode are passed over and counted.
    std::int64_t read(std::uint8_t* out, std::uint32_t maxFrames);

    std::int64_t decodeErrors() const { return m_loop ? m_loop->errors() : 0; }
    int lastDecodeError() const { return m_loop ? m_loop->lastError() : 0; }

private:
    int nextFrame(); // 1: a frame, 0: the end, < 0: an error
    void pack(std::uint8_t* out, int first, int count) const;

    AVFormatContextPtr m_format;
    AVCodecContextPtr m_codec;
    std::unique_ptr<FFmpegDecodeLoop> m_loop;
    const AVFrame* m_frame = nullptr; // the loop's, until its next frame
    int m_streamIndex = -1;
    int m_frameOffset = 0; // frames of m_frame already handed out
    std::uint32_t m_sampleRate = 0;
    std::uint32_t m_channels = 0;
    std::uint32_t m_bitsPerSample = 0;
    std::int64_t m_totalFrames = -1;
};
