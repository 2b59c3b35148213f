#include "OggPageReader.h"

#include "platform/Exception.h"

#include <QFile>

#include <taglib/oggfile.h>
#include <taglib/oggpageheader.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr long kChunkSize = 200;
}

OggPageReader::OggPageReader(const QString& filename)
{
    m_file.reset(std::fopen(QFile::encodeName(filename).constData(), "rb"));
    if (!m_file)
        throw BrisolaException(QStringLiteral("Unable to open the input file (%1).").arg(QString::fromLocal8Bit(std::strerror(errno))));
    ogg_sync_init(&m_sync);
}

OggPageReader::~OggPageReader()
{
    if (m_streamInitialised)
        ogg_stream_clear(&m_stream);
    ogg_sync_clear(&m_sync);
}

std::size_t OggPageReader::readChunk()
{
    char* data = ogg_sync_buffer(&m_sync, kChunkSize);
    if (!data)
        throw BrisolaException(QStringLiteral("Ogg decoding error (ogg_sync_wrote)."));
    const std::size_t bytes = std::fread(data, 1, kChunkSize, m_file.get());
    if (ogg_sync_wrote(&m_sync, long(bytes)) != 0)
        throw BrisolaException(QStringLiteral("Ogg decoding error (ogg_sync_wrote)."));
    return bytes;
}

bool OggPageReader::takePage()
{
    // A negative result only reports skipped bytes; the next call goes on.
    int result;
    while ((result = ogg_sync_pageout(&m_sync, &m_page)) < 0) {
    }
    return result == 1;
}

bool OggPageReader::readPage()
{
    while (!takePage()) {
        if (readChunk() == 0)
            return false;
    }
    return true;
}

void OggPageReader::followSerial(int serial)
{
    if (!m_streamInitialised) {
        ogg_stream_init(&m_stream, serial);
        m_streamInitialised = true;
    } else if (serial != m_stream.serialno) {
        ogg_stream_reset_serialno(&m_stream, serial);
    }
}

bool OggPageReader::submitPage()
{
    return m_streamInitialised && ogg_stream_pagein(&m_stream, &m_page) == 0;
}

int OggPageReader::takePacket(ogg_packet& packet)
{
    return m_streamInitialised ? ogg_stream_packetout(&m_stream, &packet) : 0;
}

std::int64_t OggPageReader::granuleSpan(TagLib::Ogg::File& file)
{
    if (!file.isValid())
        return -1;
    const TagLib::Ogg::PageHeader* first = file.firstPageHeader();
    const TagLib::Ogg::PageHeader* last = file.lastPageHeader();
    if (!first || !last)
        return -1;
    const long long g0 = first->absoluteGranularPosition();
    const long long g1 = last->absoluteGranularPosition();
    return g0 >= 0 && g1 >= 1 ? g1 - g0 : -1;
}
