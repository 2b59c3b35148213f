#pragma once
// Decodes Musepack files with libmpcdec's demultiplexer, always to 16-bit PCM.
// The library is loaded with the first Musepack file.

#include "QBDecoder.h"

#include "decoding/MusepackLibrary.h"

#include <memory>

class MusepackDecoder final : public QBDecoder {
public:
    explicit MusepackDecoder(const QString& filename);
    ~MusepackDecoder() override;

    const char* className() const override { return "MusepackDecoder"; }
    std::int64_t totalFrames() const override { return std::int64_t(si.samples); }
    // The stream states its samples and the encoder's silence at the start.
    std::int64_t lengthTolerance() const override
    {
        return std::int64_t(si.samples
                            - MusepackLibrary::shared()->streaminfoGetLengthSamples(const_cast<mpc_streaminfo*>(&si)));
    }

    // A decoded sample (nominally -1.0 … +1.0) as 16-bit: scaled by 32768,
    // truncated toward zero and clipped.
    static std::int16_t sampleFromFloat(float value);

protected:
    void fillPCMBuffer() override;

private:
    // The stdio reader lives inside the decoder: the demultiplexer keeps its address.
    struct StdioReader {
        mpc_reader reader{};
        bool isOpen = false;
        ~StdioReader();
    };
    struct DemuxCloser {
        void operator()(mpc_demux* demux) const { MusepackLibrary::shared()->demuxExit(demux); }
    };

    StdioReader reader;
    std::unique_ptr<mpc_demux, DemuxCloser> demux; // released before the reader
    mpc_streaminfo si{};
};
