#pragma once
// Decodes native FLAC files through libFLAC.

#include "decoding/FLACDecoderBase.h"

class FLACDecoder final : public FLACDecoderBase {
public:
    explicit FLACDecoder(const QString& filename);
    const char* className() const override { return "FLACDecoder"; }
};
