/*
 * Allows for one container time unit of rounding and, unless the codec is purely lossless, two
 * codec frames more.
 */
#include "LengthTolerance.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

std::int64_t LengthTolerance::ofStatedLength(const AVStream& stream, const AVCodecContext& codec,
                                             std::int64_t largestFrame)
{
    // With a 1/1000 time base at 44,100 Hz, one unit rescales to 44 samples, giving 45.
    const std::int64_t rounding =
        codec.sample_rate > 0 ? av_rescale_q(1, stream.time_base, AVRational{1, codec.sample_rate}) + 1 : 1;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec.codec_id);
    if (descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) && !(descriptor->props & AV_CODEC_PROP_LOSSY))
        return rounding;
    return rounding + 2 * std::max<std::int64_t>({codec.frame_size, largestFrame, 1024});
}
