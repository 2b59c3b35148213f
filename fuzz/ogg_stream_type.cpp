// The Ogg stream-type detection on an arbitrary file. A file that is no Ogg
// stream raises the detection's exception; anything else is a finding.
#include "FuzzSupport.h"

#include "decoding/OggStreamType.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    try {
        (void)oggStreamType(fuzz::writeInput(data, size, "ogg"));
    } catch (const BrisolaException&) {
    }
    return 0;
}
