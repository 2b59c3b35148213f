#pragma once
// The base of the decoders that run their own page and packet loop over
// libogg (Speex, Opus): the page reader of the file or of one link of a
// chained file, the length the file states, and the one loop that takes
// the packets of the stream being decoded, reads pages as the stream state
// runs dry, follows the next link of a chained file once the stream has
// ended, and notes the pages lost to damage or to a cut.

#include "decoding/OggPageReader.h"
#include "decoding/QBDecoder.h"

#include <ogg/ogg.h>

#include <cstdint>

class OggPacketDecoder : public QBDecoder {
public:
    std::int64_t totalFrames() const override { return m_totalSamples; }
    // The last page's granule, where that page ends the stream.
    std::int64_t lengthTolerance() const override { return m_granuleSpan.ended ? 0 : -1; }

protected:
    // Opens the file (or the link of a chained file that range names);
    // raises "Unable to open the input file (%s)." when it cannot.
    OggPacketDecoder(const QString& filename, OggRange range);

    // The next packet in the stream state, passing over the gaps of lost
    // pages (the reader counts them); false when none is left and a page is
    // needed.
    bool takePacket(ogg_packet& packet);
    // Reads pages up to the next one of the stream being decoded and submits
    // it to the stream state: pages of streams beside it are passed over, and
    // a stream that begins after the decoded one has ended is the next link
    // of a chained file, followed from its first page. Notes the pages lost
    // so far and a file cut off inside a page; false at the end of the file.
    // Raises "Error reading Ogg page." when the stream state refuses a page.
    bool readNextPage();

    const OggPageReader::GranuleSpan m_granuleSpan; // as the file states it when opened
    OggPageReader m_reader;
    std::int64_t m_totalSamples = -1;
};
