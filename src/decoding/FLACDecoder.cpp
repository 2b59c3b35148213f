/*
 * Starts native FLAC decoding by giving the shared base libFLAC's FILE-based init call.
 */
#include "FLACDecoder.h"

FLACDecoder::FLACDecoder(const QString& filename)
    : FLACDecoderBase(filename, FLAC__stream_decoder_init_FILE)
{
}
