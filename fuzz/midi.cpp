// The MIDI reader on arbitrary bytes.
#include "FuzzSupport.h"

#include "metadata/QBMIDIParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    const QByteArray bytes = fuzz::bytes(data, size);
    // Bytes that yield no parser are a normal outcome; otherwise the track list is walked, which
    // touches every entry.
    if (auto parser = QBMIDIParser::initWithData(bytes)) {
        for (const QBMIDITrackPtr& track : parser->tracks())
            (void)track;
    }
    return 0;
}
