// The AIFF/WAVE/CAF chunk reader on an arbitrary file: every chunk is listed,
// found and read back.
#include "FuzzSupport.h"

#include "platform/AudioChunkReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    AudioChunkReader reader;
    if (!reader.open(fuzz::writeInput(data, size, "chunks")))
        return 0;
    for (const std::uint32_t id : reader.chunkIDs()) {
        for (std::uint32_t i = 0; i < reader.count(id); ++i) {
            const AudioChunkReader::Chunk* chunk = reader.find(id, i);
            if (!chunk || chunk->offset < 0 || chunk->size < 0 || chunk->offset + chunk->size > qint64(size))
                __builtin_trap();
            (void)reader.read(*chunk);
        }
    }
    return 0;
}
