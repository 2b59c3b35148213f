// The OpusHead parser on arbitrary packets.
#include "FuzzSupport.h"

#include "decoding/OpusHead.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's size, so that any read past it is caught.
    const std::vector<unsigned char> packet(data, data + size);
    if (const auto head = OpusHead::parse(packet.data(), packet.size())) {
        if (head->channels < 1 || head->channels > 255 || head->nbStreams < 1 || head->nbCoupled > head->nbStreams)
            __builtin_trap();
    }
    return 0;
}
