#pragma once
// Decodes FLAC carried in Ogg through libFLAC.

#include "decoding/FLACDecoderBase.h"

class OggFLACDecoder final : public FLACDecoderBase {
public:
    explicit OggFLACDecoder(const QString& filename);
    const char* className() const override { return "OggFLACDecoder"; }
};
