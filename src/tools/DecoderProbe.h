#pragma once
// What brisola-probe does with a decoder: pull all of its PCM the way the
// encoder does, and describe its decode format.

#include "decoding/QBDecoder.h"

#include <QByteArray>
#include <QString>

#include <functional>

class DecoderProbe {
public:
    // Every byte the decoder delivers through readAudio, asked for in chunks
    // of framesPerRead frames until a call returns 0 at the end of file.
    static QByteArray pullPCM(QBDecoder& decoder, std::uint32_t framesPerRead = 4096);
    // The same, handing each chunk to the sink; stops early when it returns false.
    using Sink = std::function<bool(const char* data, qsizetype size)>;
    static bool pullPCM(QBDecoder& decoder, const Sink& sink, std::uint32_t framesPerRead = 4096);

    // {"decoder":..,"sampleRate":..,"channels":..,"bitsPerChannel":..,
    //  "bytesPerFrame":..,"formatFlags":..,"totalFrames":..,"lengthTolerance":..}
    static QByteArray formatJSON(QBDecoder& decoder);
};
