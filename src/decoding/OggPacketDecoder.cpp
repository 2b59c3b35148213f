#include "OggPacketDecoder.h"

#include "platform/Exception.h"

OggPacketDecoder::OggPacketDecoder(const QString& filename, OggRange range)
    : QBDecoder(filename)
    , m_granuleSpan(OggPageReader::granuleSpan(filename, range))
    , m_reader(filename, range)
    , m_totalSamples(m_granuleSpan.frames)
{
}

bool OggPacketDecoder::takePacket(ogg_packet& packet)
{
    int result;
    // A page is missing (lost or damaged): the decode goes on after the
    // hole, as speexdec and opusdec do.
    while ((result = m_reader.takePacket(packet)) < 0) { }
    return result == 1;
}

bool OggPacketDecoder::readNextPage()
{
    for (;;) {
        // No page is left when the stream's last page is in or the file
        // ends before the stream does.
        const bool more = m_reader.readPage();
        noteDamageUpTo(m_reader.lostPages(), QStringLiteral("hole in data"), QStringLiteral("pages"));
        if (!more) {
            if (m_reader.endsInsidePage())
                noteDamage(QStringLiteral("cut off inside a page"), 1, QStringLiteral("pages"));
            return false;
        }
        const int serial = ogg_page_serialno(&m_reader.page());
        if (serial != m_reader.streamSerial()) {
            // Once the stream has ended, a new one begins the next link of a
            // chained file; other pages belong to streams beside ours.
            if (!m_reader.streamHasEnded() || !ogg_page_bos(&m_reader.page()))
                continue;
            m_reader.followSerial(serial);
        }
        if (!m_reader.submitPage())
            throw BrisolaException(QStringLiteral("Error reading Ogg page."));
        return true;
    }
}
