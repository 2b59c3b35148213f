/*
 * Reads DSF files for TagLib: stream properties from the two leading chunks and an ID3v2 tag from
 * the offset the first one gives. Both constructors pass an open file to read(), which does all
 * the parsing, and the accessors then hand out what it stored. A malformed chunk makes the file
 * invalid, while a missing or unusable tag just leaves tag() null.
 */
#include "metadata/DSFFile.h"

#include <taglib/id3v2header.h>

namespace {

// Sizes of the chunks that begin every DSF file.
constexpr unsigned kDSDChunkSize = 28;
constexpr unsigned kFmtChunkSize = 52;

} // namespace

DSFFile::Properties::Properties(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                                std::uint64_t sampleCount, ReadStyle style)
    : TagLib::AudioProperties(style)
    , m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_bitsPerSample(bitsPerSample)
    , m_sampleCount(sampleCount)
{
}

// Whole seconds, rounded down: 28224000 samples at 2822400 Hz give 10. A zero rate gives 0 instead
// of a division by zero.
int DSFFile::Properties::length() const
{
    return m_sampleRate ? int(m_sampleCount / m_sampleRate) : 0;
}

int DSFFile::Properties::bitrate() const
{
    // Kilobits per second, widened to 64 bits before multiplying: 2822400 * 1 * 2 / 1000 gives
    // 5644.
    return int(std::uint64_t(m_sampleRate) * m_bitsPerSample * m_channels / 1000);
}

int DSFFile::Properties::sampleRate() const
{
    return int(m_sampleRate);
}
int DSFFile::Properties::channels() const
{
    return int(m_channels);
}
int DSFFile::Properties::bitsPerSample() const
{
    return int(m_bitsPerSample);
}
std::uint64_t DSFFile::Properties::sampleCount() const
{
    return m_sampleCount;
}

DSFFile::DSFFile(TagLib::FileName file, bool readProperties, TagLib::AudioProperties::ReadStyle style)
    : TagLib::File(file)
{
    if (isOpen())
        read(readProperties, style);
}

DSFFile::DSFFile(TagLib::IOStream* stream, bool readProperties, TagLib::AudioProperties::ReadStyle style)
    : TagLib::File(stream)
{
    if (isOpen())
        read(readProperties, style);
}

DSFFile::~DSFFile() = default;

TagLib::ID3v2::Tag* DSFFile::tag() const
{
    return m_tag.get();
}

// Null when properties were not requested or the file is invalid. The object belongs to this file.
DSFFile::Properties* DSFFile::audioProperties() const
{
    return m_properties.get();
}

void DSFFile::read(bool readProperties, TagLib::AudioProperties::ReadStyle style)
{
    // "DSD " chunk: identifier, chunk size, total file size, offset of the
    // metadata chunk (0 when there is none); all little-endian.
    seek(0);
    const TagLib::ByteVector dsd = readBlock(kDSDChunkSize);
    if (dsd.size() != kDSDChunkSize || !dsd.startsWith("DSD ")) {
        setValid(false);
        return;
    }
    const unsigned long long dsdChunkSize = dsd.toLongLong(4, false);
    const unsigned long long metadataOffset = dsd.toLongLong(20, false);

    // "fmt " chunk right after it.
    const long long fileLength = length();
    // A size below 28 would place the next chunk inside this one. A negative size turns into a
    // huge unsigned value and fails the upper bound.
    if (dsdChunkSize < kDSDChunkSize || dsdChunkSize > static_cast<unsigned long long>(fileLength)) {
        setValid(false);
        return;
    }
    seek(static_cast<long>(dsdChunkSize));
    const TagLib::ByteVector fmt = readBlock(kFmtChunkSize);
    if (fmt.size() != kFmtChunkSize || !fmt.startsWith("fmt ")) {
        setValid(false);
        return;
    }
    const std::uint32_t channels = fmt.toUInt(24, false);
    const std::uint32_t sampleRate = fmt.toUInt(28, false);
    const std::uint32_t bitsPerSample = fmt.toUInt(32, false);
    const std::uint64_t sampleCount = static_cast<std::uint64_t>(fmt.toLongLong(36, false));
    // Checked even when properties are not wanted, so validity does not depend on readProperties.
    if (channels == 0 || sampleRate == 0) {
        setValid(false);
        return;
    }
    if (readProperties)
        m_properties = std::make_unique<Properties>(sampleRate, channels, bitsPerSample, sampleCount, style);

    // The tag is only read when its header says it fits inside the file, so a
    // broken size never makes TagLib read (or allocate) past the end.
    if (metadataOffset == 0 || metadataOffset >= static_cast<unsigned long long>(fileLength))
        return;
    seek(static_cast<long>(metadataOffset));
    const TagLib::ByteVector headerBytes = readBlock(TagLib::ID3v2::Header::size());
    if (headerBytes.size() != TagLib::ID3v2::Header::size()
        || !headerBytes.startsWith(TagLib::ID3v2::Header::fileIdentifier()))
        return;
    const TagLib::ID3v2::Header header(headerBytes);
    // The offset is already known to be below the file length, so the subtraction cannot wrap. In
    // a file of 1000 bytes with the tag at 900, a tag of 128 exceeds the 100 left and is ignored.
    if (header.completeTagSize() > static_cast<unsigned long long>(fileLength) - metadataOffset)
        return;
    m_tag = std::make_unique<TagLib::ID3v2::Tag>(this, static_cast<long>(metadataOffset));
}
