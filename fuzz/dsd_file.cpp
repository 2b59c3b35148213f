// The DSD file reader on arbitrary bytes, as a DSF file and as a DSDIFF file
// (the first input byte chooses), read block by block to its end.
#include "FuzzSupport.h"

#include "decoding/VTADSDFile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    if (size < 1)
        return 0;
    const QString path = fuzz::writeInput(data + 1, size - 1, (data[0] & 1) ? "dsf" : "dff");
    const std::uint32_t decimations[] = {8, 16, 32};
    auto file = VTADSDFile::initWithFilename(path, decimations[(data[0] >> 1) % 3]);
    if (!file)
        return 0;
    // One block holds every channel; the reader promises it stays bounded.
    if (file->blockSize() == 0 || file->blockSize() > VTADSDFile::kMaxBlockSize)
        __builtin_trap();
    std::vector<unsigned char> block(file->blockSize());
    // A reader that never ends would hang here; the file has at most `size` bytes.
    for (std::size_t reads = 0; reads <= size + 1; ++reads)
        if (file->read(block.data(), 1, block.size()) == 0)
            break;
    return 0;
}
