#pragma once
// How near the length a container states is to the frames decoding delivers,
// for the decoders built on FFmpeg: a duration in the container's units is
// rounded to one of them, and a lossy codec's encoder delay and padding may
// be counted differently by the container and the decoder, by up to two
// codec frames. A lossless codec delivers exactly the samples encoded.

#include <cstdint>

struct AVCodecContext;
struct AVStream;

class LengthTolerance {
public:
    // The frames a complete decode may end short of the stated length. The
    // size of a codec frame is the one the codec states, or the largest
    // frame decoded so far (many codecs state theirs nowhere before they
    // decode), never less than 1,024: a codec's first frames may be short,
    // as Vorbis's and Opus's are.
    static std::int64_t ofStatedLength(const AVStream& stream, const AVCodecContext& codec, std::int64_t largestFrame);
};
