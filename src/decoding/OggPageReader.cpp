/*
 * Holds two separate things: a sequential reader that takes bytes through libogg from chunk to
 * page to packet, and two static scans, granuleSpan() and links(), that open the file for
 * themselves and share no state with it. In the reader, readPage() leaves a page in m_page,
 * followSerial() must have set up the stream state before submitPage() can accept that page, and
 * takePacket() then empties the state. A page points into the sync state's buffer, so it has to be
 * submitted before more bytes are read.
 */
#include "OggPageReader.h"

#include "decoding/OggFileView.h"
#include "platform/Exception.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// The Opus decoder looks for its identification header in the first chunk alone, so a smaller size
// could leave that page incomplete and make opening fail.
constexpr long kChunkSize = 200;
// The largest page: its header, 255 lacing values and 255 segments of 255 bytes.
constexpr qint64 kLargestPage = 27 + 255 + 255 * 255;

// The granule position of the first or of the last complete page in the
// bytes, or -1 when they hold none; ended: that page ends its stream.
std::int64_t pageGranule(const QByteArray& bytes, bool last, bool* ended = nullptr)
{
    ogg_sync_state sync{};
    ogg_sync_init(&sync);
    std::int64_t granule = -1;
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    if (buffer && !bytes.isEmpty()) {
        std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()));
        ogg_sync_wrote(&sync, long(bytes.size()));
        ogg_page page;
        int result;
        while ((result = ogg_sync_pageout(&sync, &page)) != 0) {
            if (result < 0)
                continue; // bytes skipped up to the next page
            granule = ogg_page_granulepos(&page);
            if (ended)
                *ended = ogg_page_eos(&page) != 0;
            if (!last)
                break;
        }
    }
    ogg_sync_clear(&sync);
    return granule;
}
} // namespace

OggPageReader::OggPageReader(const QString& filename, OggRange range)
{
    m_file = OggFileView::open(filename, range, &m_losses);
    if (!m_file)
        throw BrisolaException(
            QStringLiteral("Unable to open the input file (%1).").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Initialised only after the open has succeeded, because a constructor that throws never runs
    // the destructor that clears it.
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
    while ((result = ogg_sync_pageout(&m_sync, &m_page)) < 0) { }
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
        // Resetting discards whatever the stream state still holds, so the old stream's packets
        // must have been taken by now. With an unchanged serial nothing is touched.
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

OggPageReader::GranuleSpan OggPageReader::granuleSpan(const QString& filename, OggRange range)
{
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 end = range.end >= 0 ? std::min<qint64>(range.end, file.size()) : file.size();
    // The first page lies within the head; the last complete page within the
    // tail, which is long enough to hold one whole page after a partial one.
    if (!file.seek(range.start))
        return {};
    const QByteArray head = file.read(std::min<qint64>(kLargestPage, end - range.start));
    // Example: for 1000000 bytes the tail starts at 1000000 - 2 * 65307 = 869386; a range shorter
    // than two such pages is read from its start.
    const qint64 tailStart = std::max<qint64>(range.start, end - 2 * kLargestPage);
    if (!file.seek(tailStart))
        return {};
    const QByteArray tail = file.read(end - tailStart);
    const std::int64_t g0 = pageGranule(head, false);
    bool ended = false;
    const std::int64_t g1 = pageGranule(tail, true, &ended);
    if (g0 < 0 || g1 < 1)
        return {};
    // A first page at 0 and a last at 480312 give 480312. The pre-skip is still in that figure,
    // and the Opus decoder takes it off.
    return {g1 - g0, ended};
}

std::vector<OggPageReader::Link> OggPageReader::links(const QString& filename)
{
    std::vector<Link> links;
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        return links;
    const qint64 size = file.size();
    qint64 at = 0;
    bool afterBOS = false;
    while (at + 27 <= size && file.seek(at)) {
        const QByteArray head = file.read(27 + 255);
        if (head.size() < 27 || !head.startsWith("OggS"))
            break;
        const int segments = std::uint8_t(head[26]);
        if (head.size() < 27 + segments)
            break;
        qint64 body = 0;
        // The body is as long as its lacing values add up to: 255, 255 and 90 make 600 bytes, and
        // with 3 segments the next page lies 27 + 3 + 600 = 630 bytes on.
        for (int i = 0; i < segments; ++i)
            body += std::uint8_t(head[27 + i]);
        const bool bos = (std::uint8_t(head[5]) & 0x02) != 0;
        if (bos) {
            // Beginning pages in a row belong to streams side by side in one link. Only one that
            // follows another kind of page, or is the first of all, opens a new link and closes
            // the last.
            if (!afterBOS) {
                // The first page of a link.
                if (!links.empty())
                    links.back().range.end = at;
                Link link;
                link.range.start = at;
                link.serial = qFromLittleEndian<qint32>(head.constData() + 14);
                links.push_back(link);
            }
            // A beginning-of-stream page holds its stream's first header packet alone.
            Link& link = links.back();
            if (link.type == OggStreamTypeUnknown) {
                const QByteArray packet = head.mid(27 + segments, qsizetype(std::min<qint64>(body, 16)));
                QByteArray header = packet;
                // The 282 bytes read hold little of the body when the page has many segments, and
                // none at 255, so the start of the packet is then read separately.
                if (header.size() < std::min<qint64>(body, 16)) {
                    file.seek(at + 27 + segments);
                    header = file.read(std::min<qint64>(body, 16));
                }
                link.type = oggStreamTypeOfHeader(reinterpret_cast<const unsigned char*>(header.constData()),
                                                  long(header.size()), true);
                link.serial = qFromLittleEndian<qint32>(head.constData() + 14);
            }
        }
        afterBOS = bos;
        at += 27 + segments + body;
    }
    return links;
}
