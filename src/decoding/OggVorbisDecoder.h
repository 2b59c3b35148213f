#pragma once
// Decodes Ogg Vorbis through libvorbisfile, which does the paging, header
// parsing and decoding; delivers 16-bit signed little-endian interleaved PCM.

#include "decoding/OggFileView.h"
#include "decoding/OggLinkConverter.h"
#include "decoding/QBDecoder.h"
#include "platform/FileCloser.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <memory>
#include <vector>

class OggVorbisDecoder final : public QBDecoder {
public:
    // range: the link of a chained file to decode, when not the whole file.
    explicit OggVorbisDecoder(const QString& filename, OggRange range = {});
    const char* className() const override { return "OggVorbisDecoder"; }
    std::int64_t totalFrames() const override;
    // The links' granules, where the file's last page ends its stream; links
    // resampled to the first link's rate may each come out a few frames short.
    std::int64_t lengthTolerance() const override;

    // The layout of a stream in Vorbis channel order (also used for Opus).
    static AudioChannelLayoutPtr vorbisChannelLayout(std::uint32_t channels);

protected:
    void fillPCMBuffer() override;

private:
    // libvorbisfile's state of an opened file, cleared when it goes.
    struct VorbisFile {
        OggVorbis_File file{};
        bool opened = false;
        VorbisFile() = default;
        VorbisFile(const VorbisFile&) = delete;
        VorbisFile& operator=(const VorbisFile&) = delete;
        ~VorbisFile();
    };

    void fillFromLinks();
    // Sets the end of the file; a file cut off inside a page is damage.
    void endOfInput();

    // Notes the pages the file's view found lost so far.
    void noteLostPages();

    // Declared before the library state so that it is closed after ov_clear,
    // and the count its view keeps before it.
    OggPageLosses m_losses;
    FilePtr m_file;
    VorbisFile m_oggVorbisFile;
    qint64 m_fileSize = 0;
    bool m_linksDiffer = false;
    bool m_lengthStated = false;
    std::int64_t m_lastGranule = -1; // the length, where libvorbisfile's count is off
    int m_link = 0; // the link being decoded
    std::unique_ptr<OggLinkConverter> m_linkConverter; // for a link of another format
    std::vector<std::int16_t> m_converted;
};
