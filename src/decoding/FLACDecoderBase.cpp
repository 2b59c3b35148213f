/*
 * Turns a FLAC stream into interleaved little-endian PCM by driving libFLAC, which answers through
 * static callbacks that get their object back from the client-data pointer. The constructor opens
 * the file and reads the metadata, so the format is known before audio is asked for. After that
 * fillPCMBuffer calls processSingle in a loop, and libFLAC calls writeCallback, which passes the
 * frame to appendFrame and so into m_pcmBuffer. Exceptions must not unwind through libFLAC's C
 * code: the metadata, error and write callbacks store them in m_callbackFailure, and the code that
 * called libFLAC looks there afterwards.
 */
#include "FLACDecoderBase.h"

#include "decoding/OggFileView.h"
#include "platform/ErrorLog.h"
#include "platform/Exception.h"
#include "platform/FileCloser.h"

#include <QFile>

// Also runs when the constructor throws after creating the decoder, because members already built
// are still destroyed. Finishing a decoder that was never initialized does nothing, so that case
// needs no test.
void FLACDecoderBase::StreamDecoderDeleter::operator()(FLAC__StreamDecoder* decoder) const
{
    FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
}

std::uint32_t FLACDecoderBase::channelLayoutTagForChannels(unsigned channels)
{
    // FLAC carries 1 to 8 channels; 7 and 8 have no tag here and come out as Unknown, which does
    // not fail the file.
    switch (channels) {
    case 1:
        return kAudioChannelLayoutTag_Mono;
    case 2:
        return kAudioChannelLayoutTag_Stereo;
    case 3:
        return 0x710003;
    case 4:
        return kAudioChannelLayoutTag_Quadraphonic;
    case 5:
        return 0x750005;
    case 6:
        return 0x790006;
    default:
        return kAudioChannelLayoutTag_Unknown;
    }
}

// A null init selects the Ogg path. The failures checked here are logged and end in
// DecoderCreationFailed, so a decoder that gets built has its metadata read and a nonzero frame
// size.
FLACDecoderBase::FLACDecoderBase(const QString& filename, InitFunction init, OggRange oggRange)
    : QBDecoder(filename)
    , m_oggPages(init == nullptr)
{
    const bool oggPages = m_oggPages;
    m_flac.reset(FLAC__stream_decoder_new());
    if (!m_flac) {
        ErrorLog::logMessage(QStringLiteral("Could Not Create FLAC Decoder For File: %1").arg(filename));
        throw DecoderCreationFailed{};
    }

    // The file is ours until libFLAC takes it over: it closes it when it is
    // finished with it.
    FLAC__StreamDecoderInitStatus status = FLAC__STREAM_DECODER_INIT_STATUS_ERROR_OPENING_FILE;
    if (oggPages) {
        // The checked view is no file of the system's: libFLAC reaches it
        // through callbacks, and it stays ours.
        m_oggFile = OggFileView::open(filename, oggRange, &m_pagesLostInView);
        if (m_oggFile)
            status = FLAC__stream_decoder_init_ogg_stream(m_flac.get(), readCallback, seekCallback, tellCallback,
                                                          lengthCallback, eofCallback, writeCallback, metadataCallback,
                                                          errorCallback, this);
    }
    FilePtr file = oggPages ? nullptr : FilePtr(std::fopen(QFile::encodeName(filename).constData(), "rb"));
    if (file) {
        m_readBuffer = std::make_unique<char[]>(kReadBufferBytes);
        // setvbuf is only allowed before any other operation on the stream, so it comes ahead of
        // handing the file to libFLAC.
        std::setvbuf(file.get(), m_readBuffer.get(), _IOFBF, kReadBufferBytes);
        status = init(m_flac.get(), file.release(), writeCallback, metadataCallback, errorCallback, this);
    }
    // status still holds its opening error when neither the view nor the plain file could be
    // opened, so that case ends here without any init call having been made.
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        ErrorLog::logMessage(QStringLiteral("Initialization of FLAC Decoder Failed For File: %1 Error: %2")
                                 .arg(filename)
                                 .arg(int(status)));
        throw DecoderCreationFailed{};
    }

    // libFLAC calls metadataCallback from inside this call, so the stream's length, rate, depth
    // and channels are stored when it returns. That callback returns nothing and cannot stop
    // libFLAC, hence the separate look at m_callbackFailure.
    const bool processed = FLAC__stream_decoder_process_until_end_of_metadata(m_flac.get());
    if (!processed || m_callbackFailure) {
        ErrorLog::logMessage(
            QStringLiteral("FLAC Stream Decoder Failed To Process Metadata For File: %1").arg(filename));
        throw DecoderCreationFailed{};
    }

    // metadataCallback wrote these three fields one by one; here they are handed back together as
    // one format, whose frame size is checked next.
    setDecodeFormat(m_decodeFormat.mSampleRate, m_decodeFormat.mChannelsPerFrame, m_decodeFormat.mBitsPerChannel);
    if (m_decodeFormat.mBytesPerFrame == 0) {
        ErrorLog::logMessage(QStringLiteral("Failed To Determine mBytesPerFrame."));
        throw DecoderCreationFailed{};
    }
}

// bytes goes both ways: the room in buffer on entry, the count really read on return. A short read
// still counts as success, and the end shows on the next call: with 100 bytes left, a request for
// 8192 yields 100 and CONTINUE, the one after it 0 and END_OF_STREAM.
FLAC__StreamDecoderReadStatus FLACDecoderBase::readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                            size_t* bytes, void* clientData)
{
    std::FILE* file = static_cast<FLACDecoderBase*>(clientData)->m_oggFile.get();
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = std::fread(buffer, 1, *bytes, file);
    // fread returns 0 for a read error as well as at the end, and only ferror tells them apart;
    // without it a failing disk would pass for a file that ended normally.
    if (*bytes == 0)
        return std::ferror(file) ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                                 : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus FLACDecoderBase::seekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                            void* clientData)
{
    std::FILE* file = static_cast<FLACDecoderBase*>(clientData)->m_oggFile.get();
    // A successful fseeko also clears the end-of-file flag, so eofCallback answers no again after
    // libFLAC has searched near the end and gone back.
    return fseeko(file, off_t(offset), SEEK_SET) == 0 ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                      : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus FLACDecoderBase::tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                            void* clientData)
{
    const off_t at = ftello(static_cast<FLACDecoderBase*>(clientData)->m_oggFile.get());
    if (at < 0)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = FLAC__uint64(at);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

// Finds the length by moving to the end and reading the position there. The old position has to be
// restored, since libFLAC goes on reading from where it was; if that fails, the call reports an
// error even though the length is known.
FLAC__StreamDecoderLengthStatus FLACDecoderBase::lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                                void* clientData)
{
    std::FILE* file = static_cast<FLACDecoderBase*>(clientData)->m_oggFile.get();
    const off_t at = ftello(file);
    if (at < 0 || fseeko(file, 0, SEEK_END) != 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    const off_t end = ftello(file);
    if (end < 0 || fseeko(file, at, SEEK_SET) != 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = FLAC__uint64(end);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FLACDecoderBase::eofCallback(const FLAC__StreamDecoder*, void* clientData)
{
    // feof turns true once a read has run into the end, not as soon as the position equals the
    // length.
    return std::feof(static_cast<FLACDecoderBase*>(clientData)->m_oggFile.get()) != 0;
}

void FLACDecoderBase::metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                       void* clientData)
{
    // STREAMINFO alone describes the audio format; any other block, such as tags or pictures, is
    // passed over.
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    auto* self = static_cast<FLACDecoderBase*>(clientData);
    try {
        const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
        self->setTotalSamples(info.total_samples);
        // 0: the encoder did not know the length.
        self->setSampleRate(info.sample_rate);
        self->setBitsPerChannel(info.bits_per_sample);
        self->setChannelsPerFrame(info.channels);
        self->setAudioChannelLayout(channelLayoutWithTag(channelLayoutTagForChannels(info.channels)));
    } catch (...) {
        self->m_callbackFailure = std::current_exception();
    }
}

// Notes the damage and lets decoding go on, since a damaged frame does not make the rest of the
// file unreadable. Only an exception raised while noting it is kept, and that one stops decoding
// when the caller of libFLAC finds it.
void FLACDecoderBase::errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* clientData)
{
    // libFLAC recovers from lost sync and bad frames by itself and goes on
    // with the next good frame; what it passed over is damage.
    auto* self = static_cast<FLACDecoderBase*>(clientData);
    try {
        switch (status) {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
            self->noteDamage(QStringLiteral("lost sync"));
            break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
            self->noteDamage(QStringLiteral("bad frame header"));
            break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
            self->noteDamage(QStringLiteral("CRC error"));
            break;
        default:
            self->noteDamage(QStringLiteral("unreadable stream"));
            break;
        }
    } catch (...) {
        self->m_callbackFailure = std::current_exception();
    }
}

// Runs inside libFLAC's process and seek calls, once for each decoded frame.
FLAC__StreamDecoderWriteStatus FLACDecoderBase::writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                              const FLAC__int32* const buffer[], void* clientData)
{
    auto* self = static_cast<FLACDecoderBase*>(clientData);
    try {
        self->appendFrame(frame, buffer);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    } catch (...) {
        self->m_callbackFailure = std::current_exception();
        // ABORT makes libFLAC stop instead of delivering more frames after the failed one. The
        // callers look at m_callbackFailure before the decoder's state, so the first cause is
        // raised and not the abort that followed from it.
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
}

namespace {

// libFLAC hands over one array per channel; the ring buffer takes the samples
// interleaved, little-endian, Bytes bytes each. This runs for every sample of
// every file, so the common stereo case gets a loop of its own that the
// compiler can keep in registers.
template <unsigned Bytes>
void storeSample(std::uint8_t* out, FLAC__int32 sample)
{
    // Shifting the unsigned form is well defined for negative samples and keeps their
    // two's-complement bytes: -2 at 3 bytes is 0xFFFFFFFE and is stored as FE FF FF.
    const auto value = std::uint32_t(sample);
    for (unsigned b = 0; b < Bytes; ++b)
        out[b] = std::uint8_t(value >> (8 * b));
}

// Writes channels * blockSize * Bytes bytes from out on without checking the room; appendFrame has
// to provide it first.
template <unsigned Bytes>
void interleave(const FLAC__int32* const buffer[], unsigned channels, unsigned blockSize, std::uint8_t* out)
{
    if (channels == 2) {
        const FLAC__int32* left = buffer[0];
        const FLAC__int32* right = buffer[1];
        for (unsigned i = 0; i < blockSize; ++i, out += 2 * Bytes) {
            storeSample<Bytes>(out, left[i]);
            storeSample<Bytes>(out + Bytes, right[i]);
        }
        return;
    }
    // Goes channel by channel, each starting at its own offset and stepping over the others'
    // samples. With 3 channels of 3 bytes, channel 1 starts at byte 3 and moves on by 9.
    for (unsigned c = 0; c < channels; ++c) {
        const FLAC__int32* samples = buffer[c];
        std::uint8_t* at = out + c * Bytes;
        for (unsigned i = 0; i < blockSize; ++i, at += channels * Bytes)
            storeSample<Bytes>(at, samples[i]);
    }
}

} // namespace

// Goes by the frame's own header, not by the values from STREAMINFO. What it throws is caught by
// writeCallback, which aborts the decoder.
void FLACDecoderBase::appendFrame(const FLAC__Frame* frame, const FLAC__int32* const buffer[])
{
    const unsigned bitsPerSample = frame->header.bits_per_sample;
    const unsigned channels = frame->header.channels;
    const unsigned blockSize = frame->header.blocksize;
    // Only whole-byte depths can be stored by interleave; a 12 or 20 bit stream, which FLAC
    // allows, is refused at its first frame.
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        throw BrisolaException(QStringLiteral("FLAC Does Not Support %1 Bit Files").arg(bitsPerSample),
                               QStringLiteral("IllegalInputException"));

    const std::uint32_t bytesPerSample = bitsPerSample / 8;
    const std::uint32_t bytes = bytesPerSample * channels * blockSize;
    // fillPCMBuffer judges the room by the previous frame, so a first or a larger frame can arrive
    // without enough of it. The buffer has to grow before the write pointer is taken below.
    if (m_pcmBuffer->freeSpaceAvailable() < bytes)
        m_pcmBuffer->resize(m_pcmBuffer->size() + bytes);

    std::uint8_t* out = m_pcmBuffer->exposeBufferForWriting();
    switch (bytesPerSample) {
    case 1:
        interleave<1>(buffer, channels, blockSize, out);
        break;
    case 2:
        interleave<2>(buffer, channels, blockSize, out);
        break;
    case 3:
        interleave<3>(buffer, channels, blockSize, out);
        break;
    default:
        interleave<4>(buffer, channels, blockSize, out);
        break;
    }
    m_pcmBuffer->wroteBytes(bytes);
}

// Returns false when no seek was tried, and throws when one was tried and failed. libFLAC delivers
// the samples from the target on through writeCallback during the seek itself, so they are
// appended to whatever m_pcmBuffer holds at that moment.
bool FLACDecoderBase::seekToFrame(std::int64_t frame)
{
    // Without a known length libFLAC cannot search the file.
    if (m_totalSamples == 0)
        return false;
    // Frames count from 0: of 1000 samples, 999 is the last valid target and 1000 is refused. A
    // negative frame becomes a huge unsigned number and is refused here too.
    if (FLAC__uint64(frame) >= m_totalSamples)
        throw BrisolaException(QStringLiteral("The Audio Ends Before Frame %1.").arg(frame));
    const bool ok = FLAC__stream_decoder_seek_absolute(m_flac.get(), FLAC__uint64(frame));
    if (m_callbackFailure)
        std::rethrow_exception(m_callbackFailure);
    if (!ok)
        throw BrisolaException(QStringLiteral("FLAC Decoder Could Not Seek To Frame %1.").arg(frame));
    return true;
}

void FLACDecoderBase::processSingle()
{
    // The checks after this call have an order: a stored exception is raised first as the real
    // cause, then lost pages are noted, so that they are on record even when the decoder's own
    // failure is raised last.
    const bool ok = FLAC__stream_decoder_process_single(m_flac.get());
    if (m_callbackFailure)
        std::rethrow_exception(m_callbackFailure);
    // libFLAC fills the place of a lost Ogg page with silence.
    if (m_oggPages)
        noteDamageUpTo(m_pagesLostInView.total(), QStringLiteral("lost sync"), QStringLiteral("pages"));
    // An aborted libFLAC decoder reports success without decoding anything more.
    if (!ok || FLAC__stream_decoder_get_state(m_flac.get()) == FLAC__STREAM_DECODER_ABORTED)
        throw BrisolaException(
            QStringLiteral("FLAC__stream_decoder_process_single failed: %1")
                .arg(QString::fromUtf8(FLAC__stream_decoder_get_resolved_state_string(m_flac.get()))));
}

// Decodes whole frames until another of the last size would not fit or the stream ends. With
// 16-bit stereo frames of 4096 samples, one takes 2 * 2 * 4096 = 16384 bytes: 20000 free bytes
// admit one more frame, and the 3616 left over end the call.
void FLACDecoderBase::fillPCMBuffer()
{
    // A frame that failed stays failed: later calls raise the same again.
    if (m_callbackFailure)
        std::rethrow_exception(m_callbackFailure);
    // The stream may already have ended in an earlier call; decoding further would add nothing.
    if (FLAC__stream_decoder_get_state(m_flac.get()) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        m_isEndOfFile = true;
        return;
    }
    for (;;) {
        // The next frame's size is judged by the last one's (0 before the first).
        const std::uint32_t bytes = (FLAC__stream_decoder_get_bits_per_sample(m_flac.get()) / 8)
            * FLAC__stream_decoder_get_channels(m_flac.get()) * FLAC__stream_decoder_get_blocksize(m_flac.get());
        // A buffer smaller than one frame would never have room enough, even when empty, and each
        // call would return without decoding.
        if (m_pcmBuffer->size() < bytes)
            m_pcmBuffer->resize(bytes);
        if (m_pcmBuffer->freeSpaceAvailable() < bytes)
            return;

        processSingle();
        // The end drops nothing: frames appended in earlier rounds stay in m_pcmBuffer for the
        // reader.
        if (FLAC__stream_decoder_get_state(m_flac.get()) == FLAC__STREAM_DECODER_END_OF_STREAM) {
            m_isEndOfFile = true;
            return;
        }
    }
}
