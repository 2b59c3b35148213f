/*
 * Finds the codec of an Ogg file from its first packet. oggStreamType reads one block, takes the
 * first page and its first packet out of it through libogg, and lets oggStreamTypeOfHeader compare
 * the packet's leading bytes with known signatures. Failures on the way throw, and the two holder
 * structs then release the descriptor and the libogg states.
 */
#include "OggStreamType.h"

#include "platform/Exception.h"

#include <QFile>

#include <ogg/ogg.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& reason)
{
    throw BrisolaException(reason, QStringLiteral("NSInternalInconsistencyException"));
}

// Reads errno, so it must be called right after the failing call, before another one can overwrite
// it.
QString systemErrorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The libogg states of one look at the file, cleared on every way out.
struct OggStates {
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    // Set once ogg_stream_init has run, so the destructor clears only a stream that was set up.
    bool streamInitialized = false;
    OggStates() { ogg_sync_init(&sync); }
    ~OggStates()
    {
        if (streamInitialized)
            ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
};

// Owns the descriptor; a value of -1 means there is nothing to close.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The bounds are tested before the comparison: "vorbis" at offset 1 needs at least 7 bytes.
bool startsWith(const unsigned char* data, long bytes, long offset, const char* text)
{
    const long length = long(std::strlen(text));
    return bytes >= offset + length && std::memcmp(data + offset, text, std::size_t(length)) == 0;
}

} // namespace

// Vorbis and FLAC put a packet type byte before their name, hence offset 1. Only Opus also has to
// begin its stream; a packet that matches nothing is reported as unknown, not as an error.
OggStreamType oggStreamTypeOfHeader(const unsigned char* data, long bytes, bool bos)
{
    if (startsWith(data, bytes, 1, "vorbis"))
        return OggStreamTypeVorbis;
    if (bytes >= 8 && startsWith(data, bytes, 0, "Speex   "))
        return OggStreamTypeSpeex;
    if (bos && bytes >= 8 && startsWith(data, bytes, 0, "OpusHead"))
        return OggStreamTypeOpus;
    if (bytes >= 9 && startsWith(data, bytes, 1, "FLAC"))
        return OggStreamTypeFLAC;
    return OggStreamTypeUnknown;
}

OggStreamType oggStreamType(const QString& path)
{
    FileDescriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        fail(QStringLiteral("Opening Input File Failed: %1.").arg(systemErrorText()));

    OggStates states;
    // There is a single read, so the whole first page has to lie within these 4096 bytes.
    constexpr long kReadSize = 4096;
    char* data = ogg_sync_buffer(&states.sync, kReadSize);
    ssize_t bytes;
    do
        bytes = ::read(file.fd, data, kReadSize);
    while (bytes < 0 && errno == EINTR);
    if (bytes < 0)
        fail(QStringLiteral("Reading Input File Failed: (%1).").arg(systemErrorText()));
    if (ogg_sync_wrote(&states.sync, long(bytes)) != 0)
        fail(QStringLiteral("ogg_sync_wrote Failed."));

    ogg_page page;
    // Only 1 means a complete page at the start of the data. An empty or short file gives 0 and
    // leading foreign bytes give -1, and both are refused.
    if (ogg_sync_pageout(&states.sync, &page) != 1)
        fail(QStringLiteral("Input does not appear to be an Ogg bitstream."));

    ogg_stream_init(&states.stream, ogg_page_serialno(&page));
    states.streamInitialized = true;
    if (ogg_stream_pagein(&states.stream, &page) != 0)
        fail(QStringLiteral("Error reading first page of Ogg bitstream data."));

    ogg_packet packet;
    if (ogg_stream_packetout(&states.stream, &packet) != 1)
        fail(QStringLiteral("Error reading initial header packet."));

    const OggStreamType type = oggStreamTypeOfHeader(packet.packet, packet.bytes, packet.b_o_s != 0);

    const int fd = file.fd;
    // Ownership is given up before closing, so that the destructor doesn't close the same
    // descriptor again when fail throws.
    file.fd = -1;
    if (::close(fd) != 0)
        fail(QStringLiteral("Closing Input File Failed: %1.").arg(systemErrorText()));
    return type;
}
