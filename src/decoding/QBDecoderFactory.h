#pragma once
// The decoder factory: the one place that makes a decoder of a given class.
// QBDecoder::decoderWithFilename asks the format table which class serves a
// file and has it made here.

#include "decoding/FormatTable.h"
#include "decoding/QBDecoder.h"

#include <QString>

#include <memory>

class QBDecoderFactory {
public:
    // A decoder of the class for the file. Null when a decoder that logs its
    // failure cannot be made; the platform decoder falls back to the FFmpeg
    // decoder first. An Ogg file of unknown content raises "The Ogg File's
    // Data Format Is Unknown."; BrisolaException from a constructor passes
    // through.
    static std::unique_ptr<QBDecoder> decoderOfClass(FormatTable::Decoder decoder, const QString& filename);
};
