#pragma once
// Decodes FLAC carried in Ogg through libFLAC.

#include "decoding/FLACDecoderBase.h"
#include "decoding/OggFileView.h"

class OggFLACDecoder final : public FLACDecoderBase {
public:
    // range: the link of a chained file to decode, when not the whole file.
    explicit OggFLACDecoder(const QString& filename, OggRange range = {});
    const char* className() const override { return "OggFLACDecoder"; }
};
