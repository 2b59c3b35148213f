#pragma once
// The Ogg page and packet reader of the Speex and Opus decoders: the source
// file read 200 bytes at a time into a libogg sync state, the current page,
// and one stream state for the logical stream being decoded.

#include "decoding/OggFileView.h"
#include "decoding/OggStreamType.h"
#include "platform/FileCloser.h"

#include <QString>

#include <ogg/ogg.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class OggPageReader {
public:
    // Opens the file; raises "Unable to open the input file (%s)." when it cannot.
    explicit OggPageReader(const QString& filename, OggRange range = {});
    ~OggPageReader();
    OggPageReader(const OggPageReader&) = delete;
    OggPageReader& operator=(const OggPageReader&) = delete;

    // Reads up to 200 bytes into the sync state; 0 at the end of the file.
    // Raises "Ogg decoding error (ogg_sync_wrote)." when libogg refuses them.
    std::size_t readChunk();
    // Takes the next complete page from the bytes read so far, reading nothing.
    bool takePage();
    // Takes the next page, reading more of the file whenever none is complete;
    // false once the file is exhausted without one.
    bool readPage();

    // Points the stream state at a serial number: initialises it the first
    // time, resets it when the number differs.
    void followSerial(int serial);
    // Submits the current page to the stream state; false when it is refused.
    bool submitPage();
    // ogg_stream_packetout: 1 a packet, 0 none, -1 a gap.
    int takePacket(ogg_packet& packet);

    ogg_page& page() { return m_page; }
    ogg_stream_state& stream() { return m_stream; }
    int streamSerial() const { return m_stream.serialno; }
    bool streamHasEnded() { return m_streamInitialised && ogg_stream_eos(&m_stream); }
    // Once the file is exhausted: true when bytes of a page that never
    // completed are left over (a file cut off inside a page).
    bool endsInsidePage() const { return m_sync.fill > m_sync.returned; }

    // The length an Ogg file states: the granule position of its last page less
    // that of its first, or -1 when it cannot be told. The pages are found and
    // checked by libogg; a search for the capture pattern alone can miss the
    // last page or take bytes inside a packet for one. The span is the
    // file's promise only when its last page ends its stream (ended): the
    // last page of a file cut short states where the cut is, not where the
    // stream ended.
    struct GranuleSpan {
        std::int64_t frames = -1;
        bool ended = false;
    };
    static GranuleSpan granuleSpan(const QString& filename, OggRange range = {});

    // The links of a chained file, in order: a link begins with the
    // beginning-of-stream pages of its streams, and ends where the next
    // link's begin (streams that share a serial number are links of their
    // own all the same). type: the codec of its first stream we know. Found
    // by walking the page headers; where the walk meets bytes that are no
    // page, the rest of the file belongs to the last link found.
    struct Link {
        OggRange range;
        OggStreamType type = OggStreamTypeUnknown;
        int serial = 0;
    };
    static std::vector<Link> links(const QString& filename);

    // Pages lost so far in what was read: pages that failed their checksum,
    // and gaps in a stream's page numbers.
    std::int64_t lostPages() const { return m_losses.total(); }

private:
    OggPageLosses m_losses; // found by the file's view, which it outlives
    FilePtr m_file;
    ogg_sync_state m_sync{};
    ogg_page m_page{};
    ogg_stream_state m_stream{};
    bool m_streamInitialised = false;
};
