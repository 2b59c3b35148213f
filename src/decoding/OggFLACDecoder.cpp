/*
 * Passes the file and byte range to the FLAC base class, which does the decoding.
 */
#include "OggFLACDecoder.h"

OggFLACDecoder::OggFLACDecoder(const QString& filename, OggRange range)
    : FLACDecoderBase(filename, nullptr, range)
{
}
