#pragma once
// Decodes a chained Ogg file whose links one codec's decoder cannot follow
// alone: links of different codecs (Vorbis, Opus, Speex, FLAC), or links
// that share a serial number (speexenc gives files made in the same second
// the same one, so that `cat` of them makes such a chain). Each link is
// decoded in order by its codec's own decoder from the link's bytes, and
// delivered in the first link's format: converted by speaker, resampled, and
// brought to the first link's bit depth.

#include "decoding/OggLinkConverter.h"
#include "decoding/OggPageReader.h"
#include "decoding/QBDecoder.h"

#include <memory>
#include <vector>

class OggChainDecoder final : public QBDecoder {
public:
    // The decoder of such a chain, or null when the file is none (one link,
    // or links the codec's own decoder follows).
    static std::unique_ptr<QBDecoder> forChain(const QString& filename);

    OggChainDecoder(const QString& filename, std::vector<OggPageReader::Link> links);
    ~OggChainDecoder() override;
    const char* className() const override { return "OggChainDecoder"; }
    // The links' lengths at the first link's rate.
    std::int64_t totalFrames() const override { return m_totalFrames; }
    std::int64_t lengthTolerance() const override { return m_lengthTolerance; }
    void cancel() override;

protected:
    void fillPCMBuffer() override;

private:
    // The decoder of a link; throws what its constructor throws.
    std::unique_ptr<QBDecoder> linkDecoder(const OggPageReader::Link& link) const;
    // Starts the next link; a link that cannot be decoded is noted as damage
    // and passed over.
    void startNextLink();
    void endLink();
    // Notes the damage the link's decoder found since the last call.
    void noteLinkDamage();
    // Appends frames of the current link's format, converted where it differs.
    void append(const std::uint8_t* data, std::uint32_t frames);
    void appendConverted(const std::vector<float>& samples);

    std::vector<OggPageReader::Link> m_links;
    std::size_t m_nextLink = 0;
    std::unique_ptr<QBDecoder> m_link;
    AudioStreamBasicDescription m_linkFormat{};
    std::int64_t m_linkDamageNoted = 0;
    std::unique_ptr<OggLinkConverter> m_converter; // for a link of another format
    std::int64_t m_totalFrames = -1;
    std::int64_t m_lengthTolerance = -1;
    std::vector<std::uint8_t> m_chunk;
    std::vector<float> m_samples;
    std::vector<float> m_converted;
};
