#pragma once
// Reads a 1-bit DSD file, DSF ("DSD ", little-endian chunks) or DSDIFF
// ("FRM8", big-endian chunks): checks that it holds plain DSD at a rate we
// decode and works out the block geometry that the DSD decoder reads by. After
// a successful open the file stands at the first sample byte, so the decoder
// reads the blocks in order with read().
//
// The reader trusts nothing in the file: every size is checked before it is
// used, and the only memory it hands out for later use is bounded by
// kMaxBlockSize.

#include "platform/FileCloser.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <memory>

class VTADSDFile {
public:
    static inline const QString kErrorDomain = QStringLiteral("org.brisola.VTADSDFile");
    static constexpr int kErrorCode = 100;
    struct Error {
        QString domain;
        int code = 0;
        QString localizedDescription;
    };

    // A block (all channels) larger than this is refused: the decoder holds one
    // block of raw bytes and one of floats.
    static constexpr std::uint64_t kMaxBlockSize = 16u << 20;
    // More channels than this are refused: the decoder keeps a filter per
    // channel. It is as many as a DSDIFF block of kMaxBlockSize holds.
    static constexpr std::uint32_t kMaxChannels = 1024;

    // The reader, or null with *error (when given) saying why. A decimation of 0
    // means 8.
    static std::unique_ptr<VTADSDFile> initWithFilename(const QString& path, std::uint32_t decimation,
                                                        Error* error = nullptr);

    // A plain read from the current file position.
    std::size_t read(void* buffer, std::size_t size, std::size_t count);

    std::int32_t dsdFormat() const { return _dsdFormat; } // 1 DSF, 0 DSDIFF
    std::int64_t dataStart() const { return _dataStart; }
    std::int64_t totalBlocks() const { return _totalBlocks; }
    std::int64_t totalDSDSamples() const { return _totalDSDSamples; }
    std::uint32_t dsdSampleRate() const { return _dsdSampleRate; }
    std::int64_t totalPCMSamples() const { return _totalPCMSamples; }
    std::uint32_t channels() const { return _channels; }
    std::uint32_t DSDStride() const { return _DSDStride; }
    std::uint32_t blockSize() const { return _blockSize; }
    std::uint32_t DSDSamplesPerBlock() const { return _DSDSamplesPerBlock; }
    std::uint32_t PCMSamplesPerBlock() const { return _PCMSamplesPerBlock; }
    std::uint32_t lastBlockPCMSampleCount() const { return _lastBlockPCMSampleCount; }

private:
    VTADSDFile() = default;

    bool parseDSFFile();
    bool parseDFFFile();
    void setLastBlock(std::uint64_t bitsPerBlock, std::uint32_t fullBlockPCMSamples);

    // Chunk helpers: each returns false when the file comes short or a seek fails.
    bool readBytes(void* buffer, std::size_t count);
    bool readLE(std::uint64_t& value, int bytes);
    bool readBE(std::uint64_t& value, int bytes);
    bool readID(std::uint32_t& id);
    bool skip(std::uint64_t count);
    bool seekTo(std::int64_t offset);
    std::int64_t position();

    FilePtr _f;
    std::int32_t _dsdFormat = 0;
    std::int64_t _dataStart = 0;
    std::uint32_t _decimation = 8;
    std::int64_t _totalDSDSamples = 0;
    std::int64_t _totalPCMSamples = 0;
    std::int64_t _totalBlocks = 0;
    std::uint32_t _dsdSampleRate = 0;
    std::uint32_t _channels = 0;
    std::uint32_t _DSDStride = 0;
    std::uint32_t _blockSize = 0;
    std::uint32_t _DSDSamplesPerBlock = 0;
    std::uint32_t _PCMSamplesPerBlock = 0;
    std::uint32_t _lastBlockPCMSampleCount = 0;
};
