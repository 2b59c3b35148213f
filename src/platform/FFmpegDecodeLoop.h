#pragma once
// The one loop that pulls decoded audio out of FFmpeg, shared by every
// decoder built on it: packets of one stream are read from the container and
// sent to its decoder, frames are received, and at the end of the input the
// decoder gives up the frames it still holds. A packet the decoder refuses
// is damage when audio follows it (a hole in the stream): it is counted, and
// decoding goes on. Failures after the last decodable frame are not counted:
// containers pass on what follows the audio (a tag, padding, an odd byte) as
// one more packet; but a packet the container itself marks as corrupt (cut
// short) is counted wherever it is. A read error ends the input, as ffmpeg takes it; a stream
// cut short is found by its stated length, where the container states one.
//
// In a stream that states no length and whose frames FFmpeg finds by
// parsing the stream itself (raw MPEG audio of every layer, MP3 without a
// Xing/Info frame among them, AC-3, E-AC-3, ADTS AAC), a last frame shorter
// than its header states is counted, which some decoders (MPEG audio, AC-3)
// decode without complaint; in ADTS AAC, which holds nothing but its frames,
// so is any failure at the end. A file cut on a frame boundary cannot be
// told from a whole one, nor a cut frame followed by a tag the demuxer does
// not know from a whole file with that tag.

#include "platform/FFmpegHandles.h"

#include <cstdint>

class FFmpegDecodeLoop {
public:
    // Asks a decoder, before it is opened, to check the checksums its codec
    // carries (TrueAudio's and Monkey's Audio's frame CRCs, ...), so that a
    // frame that fails its checksum is an error and not noise. Where the
    // decoder would only log the mismatch and deliver its concealment, the
    // mismatch is made an error as well.
    static void requestChecksums(AVCodecContext* codec);

    // Neither the container nor the decoder is held: both outlive the loop.
    FFmpegDecodeLoop(AVFormatContext* format, AVCodecContext* codec, int streamIndex);

    // The next decoded frame (valid until the next call), or null at the end.
    AVFrame* nextFrame();

    // Packets or frames the decoder refused before audio that it decoded.
    std::int64_t errors() const { return m_errors; }
    // FFmpeg's code of the last of them (0: none).
    int lastError() const { return m_lastError; }

private:
    void failed(int code);
    // Whether the stream states no length and is framed by parsing.
    static bool endsWithItsLastFrame(const AVFormatContext& format, AVCodecID codec);
    // Whether a packet holds a whole frame: the parser of its codec, given
    // the packet and the start of a frame to follow, passes it on whole.
    bool isWholeFrame(const AVPacket& packet) const;
    void endOfInput();
    // At the end of the decode: counts a last packet that holds a frame cut
    // short.
    void checkTheLastFrame();

    AVFormatContext* m_format;
    AVCodecContext* m_codec;
    int m_streamIndex;
    AVPacketPtr m_packet;
    AVFramePtr m_frame;
    bool m_draining = false;
    std::int64_t m_errors = 0;
    std::int64_t m_pendingErrors = 0; // since the last decoded frame
    int m_lastError = 0;
    int m_failuresInARow = 0;
    bool m_countFailuresAtTheEnd = false;
    AVPacketPtr m_lastPacket; // of the stream, where its frames are parsed
    static constexpr int kMostFailuresInARow = 10000;
};
