#include "OggFLACDecoder.h"

OggFLACDecoder::OggFLACDecoder(const QString& filename)
    : FLACDecoderBase(filename, FLAC__stream_decoder_init_ogg_FILE, true)
{
}
