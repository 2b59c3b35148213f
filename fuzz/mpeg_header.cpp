// The MPEG audio frame header and the Xing/Info rule on arbitrary frames.
#include "FuzzSupport.h"

#include "platform/MPEGFrameHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    const QByteArray frame = fuzz::bytes(data, size);
    if (const auto header = MPEGFrameHeader::parse(frame)) {
        (void)header->xingHeaderOffset();
        (void)header->formatName();
        (void)header->channelModeName();
    }
    (void)MPEGFrameHeader::bitrateModeOfFrame(frame);
    return 0;
}
