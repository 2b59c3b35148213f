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
    // A decoder of the class for the file. When the class cannot open it (it
    // logged why, or raised its reason, which is logged here; an Ogg file of
    // unknown content raises "The Ogg File's Data Format Is Unknown."), the
    // FFmpeg decoder is tried after a log line; null when that fails too.
    // The FFmpeg decoder itself has no fall-back. BrisolaException from the
    // platform or the FFmpeg decoder passes through.
    static std::unique_ptr<QBDecoder> decoderOfClass(FormatTable::Decoder decoder, const QString& filename);
};
