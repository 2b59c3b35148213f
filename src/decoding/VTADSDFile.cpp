/*
 * Parses the chunk headers of a DSD file and derives the sizes a block reader needs.
 * initWithFilename picks the parser by the first four bytes; both parsers fill the same fields,
 * counting one PCM sample per byte of a channel, and the PCM counts are divided by the decimation
 * afterwards. The helpers all work on the one file position, so the order of reads is the order of
 * fields in the file. On success the position is at _dataStart, where read() carries on.
 */
#include "VTADSDFile.h"

#include "platform/FourCharCode.h"

#include <QFile>

#include <limits>

namespace {

constexpr std::uint32_t kDSDID = fourCharCode("DSD ");
constexpr std::uint32_t kFRM8ID = fourCharCode("FRM8");

// DSDIFF blocks are 16384 bytes of each channel, interleaved byte by byte.
constexpr std::uint32_t kDFFBytesPerChannelBlock = 16384;
// Keeps 8 × sample bytes and every offset inside 64-bit signed arithmetic.
constexpr std::uint64_t kMaxSampleBytes = std::uint64_t(1) << 56;

} // namespace

std::unique_ptr<VTADSDFile> VTADSDFile::initWithFilename(const QString& path, std::uint32_t decimation, Error* error)
{
    // Fills *error only if the caller passed one. Returning null also destroys the partly built
    // reader.
    auto bail = [&](const char* message) -> std::unique_ptr<VTADSDFile> {
        if (error)
            *error = {kErrorDomain, kErrorCode, QString::fromUtf8(message).arg(path)};
        return nullptr;
    };

    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<VTADSDFile> file(new VTADSDFile);
    // Decimations below one byte per sample are taken as 8 (one byte).
    file->_decimation = decimation < 8 ? 8 : decimation;
    file->_f.reset(std::fopen(QFile::encodeName(path).constData(), "rb"));
    if (!file->_f)
        return bail("DSDDecoder Unable To Open File: %1");

    std::uint32_t magic = 0;
    if (!file->readID(magic))
        return bail("DSDDecoder Unable To Read File: %1");

    bool parsed = false;
    if (magic == kDSDID) {
        file->_dsdFormat = 1;
        parsed = file->parseDSFFile();
    } else if (magic == kFRM8ID) {
        file->_dsdFormat = 0;
        parsed = file->parseDFFFile();
    } else {
        return bail("DSDDecoder Not A Vaild DSD File: %1");
    }
    if (!parsed || !file->seekTo(file->_dataStart))
        return bail("DSDDecoder Unable To Parse DSD File: %1");

    // A decimation of 64 takes 8 bytes of a channel for each PCM sample: a full block of 4096
    // bytes per channel gives 512 samples, and a last block of 100 bytes gives 12, the division
    // rounding down. The block and DSD counts stay as parsed.
    const std::uint32_t bytesPerSample = file->_decimation / 8;
    file->_totalPCMSamples /= bytesPerSample;
    file->_PCMSamplesPerBlock /= bytesPerSample;
    file->_lastBlockPCMSampleCount /= bytesPerSample;
    return file;
}

// As with fread, the result counts whole items of the given size, not bytes, and is short at the
// end of the file.
std::size_t VTADSDFile::read(void* buffer, std::size_t size, std::size_t count)
{
    return std::fread(buffer, size, count, _f.get());
}

bool VTADSDFile::parseDSFFile()
{
    // "DSD " chunk: its size, the total file size and the metadata offset.
    std::uint64_t chunkSize = 0, unused = 0;
    // Identifier, chunk size and two more 8-byte fields make 28 bytes, all counted in chunkSize.
    // The check against 28 comes before the subtraction, which would otherwise wrap.
    if (!readLE(chunkSize, 8) || chunkSize < 28 || !readLE(unused, 8) || !readLE(unused, 8) || !skip(chunkSize - 28))
        return false;
    const std::int64_t firstChunk = position();
    if (firstChunk < 0)
        return false;

    // Finds the chunk with the identifier, leaving the file behind its header;
    // DSF chunk sizes count their own 12-byte header.
    auto findChunk = [this, firstChunk](std::uint32_t wanted) {
        // Each search starts again at the first chunk, so the order of chunks in the file does not
        // matter.
        if (!seekTo(firstChunk))
            return false;
        for (;;) {
            std::uint32_t id = 0;
            std::uint64_t size = 0;
            // Refusing sizes under 12 keeps size - 12 from wrapping and makes each round move
            // forward. The loop ends at the latest when a header can no longer be read in full.
            if (!readID(id) || !readLE(size, 8) || size < 12)
                return false;
            if (id == wanted)
                return true;
            if (!skip(size - 12))
                return false;
        }
    };

    if (!findChunk(fourCharCode("fmt ")))
        return false;
    std::uint64_t version, formatID, channelType, channels, rate, bits, sampleCount, blockSizePerChannel;
    if (!readLE(version, 4) || !readLE(formatID, 4) || !readLE(channelType, 4) || !readLE(channels, 4)
        || !readLE(rate, 4) || !readLE(bits, 4) || !readLE(sampleCount, 8) || !readLE(blockSizePerChannel, 4))
        return false;
    if (version != 1 || formatID != 0 || channels < 1 || channels > kMaxChannels || bits != 1)
        return false;
    // 64, 128 and 256 times 44100 Hz.
    if (rate != 2822400 && rate != 5644800 && rate != 11289600)
        return false;
    // A block must hold at least one byte of each channel and stay bounded.
    if (blockSizePerChannel < 1 || channels * blockSizePerChannel > kMaxBlockSize || sampleCount / 8 > kMaxSampleBytes)
        return false;

    if (!findChunk(fourCharCode("data")))
        return false;
    _dataStart = position();
    if (_dataStart < 0)
        return false;

    // For stereo with b = 4096, a block is 8192 bytes and holds 32768 DSD samples of each channel.
    // The stride is the distance from one channel's bytes to the next channel's: b here, where
    // each channel has its own run, and 1 in DSDIFF.
    const std::uint32_t b = std::uint32_t(blockSizePerChannel);
    _dsdSampleRate = std::uint32_t(rate);
    _channels = std::uint32_t(channels);
    _DSDStride = b;
    _blockSize = _channels * b;
    _DSDSamplesPerBlock = 8 * b;
    _PCMSamplesPerBlock = b;
    _totalDSDSamples = std::int64_t(sampleCount);
    _totalPCMSamples = std::int64_t(sampleCount / 8);
    // sampleCount is per channel. With b = 4096, 100000 samples make 3 full blocks of 32768 and
    // leave 1696 bits, so setLastBlock records 212 bytes and raises the total to 4.
    _totalBlocks = std::int64_t(sampleCount / (8 * std::uint64_t(b)));
    setLastBlock(sampleCount % (8 * std::uint64_t(b)), b);
    return true;
}

bool VTADSDFile::parseDFFFile()
{
    std::uint64_t formSize = 0;
    std::uint32_t formType = 0;
    if (!readBE(formSize, 8) || formSize < 16 || !readID(formType) || formType != kDSDID)
        return false;
    // Taken after the form type, which is also "DSD ", so that a search for the sample chunk
    // cannot stop at it.
    const std::int64_t firstChunk = position();
    if (firstChunk < 0)
        return false;

    // DSDIFF chunk sizes do not count the 12-byte header, nor the pad byte
    // that follows a chunk of odd size.
    auto findChunk = [this, firstChunk](std::uint32_t wanted, std::uint64_t& size) {
        if (!seekTo(firstChunk))
            return false;
        for (;;) {
            std::uint32_t id = 0;
            if (!readID(id) || !readBE(size, 8))
                return false;
            if (id == wanted)
                return true;
            // A chunk of 5 bytes is skipped as 6. The largest 64-bit value is odd, and adding its
            // pad byte would wrap to 0, so it is refused.
            if (size > std::numeric_limits<std::uint64_t>::max() - 1 || !skip(size + (size & 1)))
                return false;
        }
    };

    std::uint64_t propSize = 0;
    std::uint32_t propType = 0;
    if (!findChunk(fourCharCode("PROP"), propSize) || propSize < 5 || !readID(propType)
        || propType != fourCharCode("SND "))
        return false;

    std::uint64_t rate = 0, channels = 0;
    bool haveRate = false, haveChannels = false;
    // Starts at 4 because propSize includes the property type just read. Each inner chunk adds its
    // 12-byte header, its size and a pad byte if that size is odd: an "FS  " chunk of 4 bytes
    // moves the count from 4 to 20. The size limit below keeps the sum from overflowing.
    for (std::uint64_t consumed = 4; consumed < propSize;) {
        std::uint32_t id = 0;
        std::uint64_t size = 0;
        if (!readID(id) || !readBE(size, 8) || size > kMaxSampleBytes)
            return false;
        consumed += 12 + size;
        if (id == fourCharCode("FS  ")) {
            if (size < 4 || !readBE(rate, 4) || !skip(size - 4))
                return false;
            if (rate != 2822400 && rate != 5644800)
                return false;
            haveRate = true;
        } else if (id == fourCharCode("CHNL")) {
            // Only the channel count is kept; the rest of the chunk is stepped over.
            if (size < 2 || !readBE(channels, 2) || !skip(size - 2) || channels < 1)
                return false;
            haveChannels = true;
        } else if (id == fourCharCode("CMPR")) {
            // Only uncompressed data, marked "DSD ", is accepted.
            std::uint32_t compression = 0;
            if (size < 4 || !readID(compression) || compression != kDSDID || !skip(size - 4))
                return false;
        } else if (!skip(size)) {
            return false;
        }
        if (size & 1) {
            if (!skip(1))
                return false;
            consumed += 1;
        }
    }
    // The count was read from two bytes, so the 64-bit product cannot overflow. The limit works
    // out at 16777216 / 16384 = 1024 channels.
    if (!haveRate || !haveChannels || channels * kDFFBytesPerChannelBlock > kMaxBlockSize)
        return false;

    std::uint64_t dataSize = 0;
    if (!findChunk(kDSDID, dataSize) || dataSize > kMaxSampleBytes)
        return false;
    _dataStart = position();
    if (_dataStart < 0)
        return false;

    _dsdSampleRate = std::uint32_t(rate);
    _channels = std::uint32_t(channels);
    _DSDStride = 1;
    _blockSize = _channels * kDFFBytesPerChannelBlock;
    _DSDSamplesPerBlock = 8 * kDFFBytesPerChannelBlock;
    _PCMSamplesPerBlock = kDFFBytesPerChannelBlock;
    // dataSize covers all channels together. For stereo, 100000 bytes are 400000 bits per channel:
    // 3 blocks of 131072 and a remainder of 6784 bits, or 848 bytes, which makes a fourth block.
    _totalDSDSamples = std::int64_t(8 * dataSize / _channels);
    _totalPCMSamples = std::int64_t(dataSize / _channels);
    _totalBlocks = _totalDSDSamples / _DSDSamplesPerBlock;
    setLastBlock(std::uint64_t(_totalDSDSamples % _DSDSamplesPerBlock), kDFFBytesPerChannelBlock);
    return true;
}

// A remainder of at least one byte per channel makes a last, partial block.
void VTADSDFile::setLastBlock(std::uint64_t remainderBits, std::uint32_t fullBlockPCMSamples)
{
    // _totalBlocks must already hold the number of full blocks, since it is only incremented here.
    // With fewer than 8 bits left over, no block is added and the last one counts as full.
    if (remainderBits / 8 > 0) {
        _lastBlockPCMSampleCount = std::uint32_t(remainderBits / 8);
        ++_totalBlocks;
    } else {
        _lastBlockPCMSampleCount = fullBlockPCMSamples;
    }
}

bool VTADSDFile::readBytes(void* buffer, std::size_t count)
{
    return std::fread(buffer, 1, count, _f.get()) == count;
}

bool VTADSDFile::readLE(std::uint64_t& value, int bytes)
{
    // Room for the widest field; callers must not ask for more than 8 bytes. On a short read,
    // value is left as it was.
    std::uint8_t raw[8];
    if (!readBytes(raw, std::size_t(bytes)))
        return false;
    value = 0;
    // Starts from the last byte, the most significant: 1C 00 00 00 becomes 28.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | raw[i];
    return true;
}

bool VTADSDFile::readBE(std::uint64_t& value, int bytes)
{
    std::uint8_t raw[8];
    if (!readBytes(raw, std::size_t(bytes)))
        return false;
    value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | raw[i];
    return true;
}

bool VTADSDFile::readID(std::uint32_t& id)
{
    // Identifiers are text, so they are read first byte highest in both formats, even in DSF,
    // whose numbers are little-endian.
    std::uint64_t value = 0;
    if (!readBE(value, 4))
        return false;
    id = std::uint32_t(value);
    return true;
}

bool VTADSDFile::skip(std::uint64_t count)
{
    const std::int64_t here = position();
    // Guards the addition below against overflow. Seeking beyond the end of the file is not an
    // error in itself; the next read then comes short.
    if (here < 0 || count > std::uint64_t(std::numeric_limits<std::int64_t>::max() - here))
        return false;
    return seekTo(here + std::int64_t(count));
}

bool VTADSDFile::seekTo(std::int64_t offset)
{
    return fseeko(_f.get(), off_t(offset), SEEK_SET) == 0;
}

std::int64_t VTADSDFile::position()
{
    // Negative when ftello fails, which callers have to check.
    return std::int64_t(ftello(_f.get()));
}
