// The Ogg stream-type detection on an arbitrary file.
#include "FuzzSupport.h"

#include "decoding/OggStreamType.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    (void)oggStreamType(fuzz::writeInput(data, size, "ogg"));
    return 0;
}
