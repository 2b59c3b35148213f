#pragma once
// What native FLAC and Ogg FLAC decoding share: a libFLAC stream decoder with
// metadata, write and error callbacks, delivering the stream's own bit depth
// (8, 16, 24 or 32 bits) interleaved. The two subclasses differ only in the
// call that starts decoding the file.

#include "decoding/QBDecoder.h"

#include "decoding/OggFileView.h"
#include "platform/FileCloser.h"

#include <FLAC/stream_decoder.h>

#include <cstdio>
#include <exception>
#include <memory>

class FLACDecoderBase : public QBDecoder {
public:
    using InitFunction = FLAC__StreamDecoderInitStatus (*)(FLAC__StreamDecoder*, FILE*,
                                                           FLAC__StreamDecoderWriteCallback,
                                                           FLAC__StreamDecoderMetadataCallback,
                                                           FLAC__StreamDecoderErrorCallback, void*);

    std::int64_t totalFrames() const override { return std::int64_t(m_totalSamples); }
    // STREAMINFO states the length (0: the encoder did not know it).
    std::int64_t lengthTolerance() const override { return 0; }

    void setTotalSamples(FLAC__uint64 totalSamples) { m_totalSamples = totalSamples; }
    void setSampleRate(double sampleRate) { m_decodeFormat.mSampleRate = sampleRate; }
    void setBitsPerChannel(std::uint32_t bits) { m_decodeFormat.mBitsPerChannel = bits; }
    void setChannelsPerFrame(std::uint32_t channels) { m_decodeFormat.mChannelsPerFrame = channels; }
    void setAudioChannelLayout(AudioChannelLayoutPtr layout) { m_channelLayout = std::move(layout); }

    // The layout for a channel count of a FLAC stream.
    static std::uint32_t channelLayoutTagForChannels(unsigned channels);

protected:
    // A native stream is opened with init; an Ogg one (init null) is read
    // from the range through a view whose pages are checked as libFLAC reads
    // them (libFLAC passes over a lost page without a word).
    FLACDecoderBase(const QString& filename, InitFunction init, OggRange oggRange = {});
    void fillPCMBuffer() override;
    // libFLAC seeks sample-exactly: its next frame starts at the sample asked for.
    bool seekToFrame(std::int64_t frame) override;

private:
    struct StreamDecoderDeleter {
        void operator()(FLAC__StreamDecoder* decoder) const;
    };

    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[], void* clientData);
    // The reading of an Ogg stream, through the checked view.
    static FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                      void* clientData);
    static FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                      void* clientData);
    static FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                      void* clientData);
    static FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                          void* clientData);
    static FLAC__bool eofCallback(const FLAC__StreamDecoder*, void* clientData);
    static void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData);
    static void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*);

    void appendFrame(const FLAC__Frame* frame, const FLAC__int32* const buffer[]);
    // Decodes one frame; an exception stored by the write callback is raised here,
    // once libFLAC's frames are no longer on the stack.
    void processSingle();

    // libFLAC asks for 8 KB at a time: the file reads through a larger buffer
    // of its own. Declared before the decoder, which closes the file when it
    // is finished, so that the buffer outlives the file.
    static constexpr std::size_t kReadBufferBytes = 256 * 1024;
    std::unique_ptr<char[]> m_readBuffer;
    // Declared before the decoder as well: the view counts into it until
    // the decoder closes the file.
    OggPageLosses m_pagesLostInView;
    FilePtr m_oggFile; // an Ogg stream's checked view, which libFLAC reads but does not close
    std::unique_ptr<FLAC__StreamDecoder, StreamDecoderDeleter> m_flac;
    FLAC__uint64 m_totalSamples = 0;
    bool m_oggPages = false;
    std::exception_ptr m_callbackFailure;
};
