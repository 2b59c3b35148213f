#include "MP3EncodeOperation.h"

#include "conversion/EncoderSettings.h"
#include "conversion/JobDelegate.h"
#include "conversion/LoudnessMeter.h"
#include "conversion/PathFunctions.h"
#include "conversion/UtilityFunctions.h"
#include "decoding/ReadAheadReader.h"
#include "metadata/AudioMetadata.h"
#include "metadata/ReplayGainTags.h"
#include "platform/ErrorLog.h"
#include "platform/Exception.h"
#include "platform/LibraryDiagnostics.h"
#include "platform/MainThread.h"
#include "platform/MPEGAudioSpan.h"
#include "platform/SettingChoices.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <algorithm>
#include <cstring>

namespace {

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

QString tr(const char* text)
{
    return QCoreApplication::translate("UI", text);
}

[[noreturn]] void fail(const char* text)
{
    throw BrisolaException(tr(text));
}

// The same for a file call that failed, with the system's reason ("No space
// left on device"), which tells the user what to do about it.
[[noreturn]] void failWithSystemError(const char* text)
{
    const int error = errno;
    QString what = tr(text);
    if (what.endsWith(u'.'))
        what.chop(1);
    throw BrisolaException(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

// A LAME parameter call's result: LAME refuses a value with a negative one.
void checkLame(int result, const char* call)
{
    if (result < 0)
        throw BrisolaException(tr("Unable to initialize the LAME encoder (%1).").arg(QLatin1String(call)));
}

} // namespace

MP3EncodeOperation::MP3EncodeOperation(const QString& filePath, const QString& topLevelPath)
    : EncodeOperation(filePath, topLevelPath)
{
}

MP3EncodeOperation::~MP3EncodeOperation() = default;

// ---- LAME parameters and buffers -------------------------------------------

bool MP3EncodeOperation::isMP3SampleRate(std::uint32_t rate)
{
    switch (rate) {
    case 8000:
    case 11025:
    case 12000:
    case 16000:
    case 22050:
    case 24000:
    case 32000:
    case 44100:
    case 48000:
        return true;
    default:
        return false;
    }
}

void MP3EncodeOperation::applyEncoderSettings(lame_global_flags* gfp, const EncoderSettings& settings)
{
    checkLame(lame_set_bWriteVbrTag(gfp, 1), "lame_set_bWriteVbrTag");

    switch (settings.channelMode()) {
    case EncoderSettings::Stereo:
        checkLame(lame_set_mode(gfp, STEREO), "lame_set_mode");
        break;
    case EncoderSettings::JointStereo:
        checkLame(lame_set_mode(gfp, JOINT_STEREO), "lame_set_mode");
        checkLame(lame_set_force_ms(gfp, 1), "lame_set_force_ms");
        break;
    case EncoderSettings::Mono:
        checkLame(lame_set_mode(gfp, MONO), "lame_set_mode");
        break;
    default:
        checkLame(lame_set_mode(gfp, NOT_SET), "lame_set_mode");
        break;
    }

    // 0 keeps the source's rate (or lets LAME choose the nearest MP3 rate). A
    // rate that MP3 does not have is refused: the file would have another one
    // than its name says.
    const std::uint32_t rate = settings.sampleRate();
    if (rate != 0 && !isMP3SampleRate(rate))
        throw BrisolaException(tr("MP3 Does Not Support A Sample Rate Of %1 Hz.").arg(rate));
    if (rate != 0)
        checkLame(lame_set_out_samplerate(gfp, int(rate)), "lame_set_out_samplerate");

    checkLame(lame_set_quality(gfp, int(10 - settings.quality())), "lame_set_quality");

    switch (settings.bitrateMethod()) {
    case EncoderSettings::ABR:
        checkLame(lame_set_VBR(gfp, vbr_abr), "lame_set_VBR");
        checkLame(lame_set_VBR_mean_bitrate_kbps(gfp, int(settings.bitrate())), "lame_set_VBR_mean_bitrate_kbps");
        break;
    case EncoderSettings::VBR:
        checkLame(lame_set_VBR(gfp, vbr_default), "lame_set_VBR");
        checkLame(lame_set_VBR_q(gfp, int(10 - settings.vbrQuality())), "lame_set_VBR_q");
        break;
    default:
        checkLame(lame_set_brate(gfp, int(settings.bitrate())), "lame_set_brate");
        checkLame(lame_set_VBR(gfp, vbr_off), "lame_set_VBR");
        break;
    }

    checkLame(lame_set_findReplayGain(gfp, 0), "lame_set_findReplayGain");
}

std::uint32_t MP3EncodeOperation::readBufferBytes(std::uint32_t bitsPerChannel)
{
    switch (bitsPerChannel) {
    case 8:
        return 32768;
    case 16:
        return 65536;
    case 24:
        return 32768;
    case 32:
        return 131072;
    default:
        return 0;
    }
}

void MP3EncodeOperation::deinterleave16(const void* data, std::uint32_t bitsPerChannel, std::uint32_t channels,
                                        std::uint32_t channel, std::uint32_t frames, std::int16_t* out)
{
    if (bitsPerChannel == 8) {
        // Signed 8-bit samples (unsigned ones less 128) become the top byte,
        // as LAME's own reader takes them: no offset is added.
        const auto* in = static_cast<const std::int8_t*>(data) + channel;
        for (std::uint32_t i = 0; i < frames; ++i, in += channels)
            out[i] = std::int16_t(std::uint16_t(std::uint8_t(*in)) << 8);
    } else {
        const auto* in = static_cast<const std::int16_t*>(data) + channel;
        for (std::uint32_t i = 0; i < frames; ++i, in += channels)
            out[i] = *in;
    }
}

void MP3EncodeOperation::deinterleave32(const void* data, std::uint32_t bitsPerChannel, std::uint32_t channels,
                                        std::uint32_t channel, std::uint32_t frames, std::int32_t* out)
{
    if (bitsPerChannel == 24) {
        const std::size_t stride = std::size_t(channels) * 3;
        const auto* in = static_cast<const std::uint8_t*>(data) + std::size_t(channel) * 3;
        for (std::uint32_t i = 0; i < frames; ++i, in += stride)
            out[i] = std::int32_t(std::uint32_t(in[0]) << 8 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 24);
    } else {
        const auto* in = static_cast<const std::int32_t*>(data) + channel;
        for (std::uint32_t i = 0; i < frames; ++i, in += channels)
            out[i] = *in;
    }
}

void MP3EncodeOperation::sizeBuffersFor(std::uint32_t frames, std::uint32_t channels)
{
    const std::uint32_t used = std::min<std::uint32_t>(channels, 2);
    for (std::uint32_t c = 0; c < used; ++c) {
        if (m_sourceBitsPerChannel <= 16 && !m_downmix)
            m_channels16[c].resize(std::max<std::size_t>(m_channels16[c].size(), frames));
        else
            m_channels32[c].resize(std::max<std::size_t>(m_channels32[c].size(), frames));
    }
    m_mp3Buffer.resize(std::max(m_mp3Buffer.size(), mp3BufferBytes(frames, channels, m_resampleRatio)));
}

std::size_t MP3EncodeOperation::mp3BufferBytes(std::uint32_t frames, std::uint32_t channels, double resampleRatio)
{
    // LAME's bound for the worst case, in frames of its output rate: an
    // upsampling encode makes more MP3 frames from the same input.
    return std::size_t(1.25 * double(channels) * double(frames) * std::max(resampleRatio, 1.0) + 7200);
}

bool MP3EncodeOperation::closeFile(FilePtr& file)
{
    if (!file)
        return true;
    return std::fclose(file.release()) == 0;
}

// ---- the conversion, stage by stage -----------------------------------------
//
// main() runs the stages in order: the formats that need no encode, the output
// path, the decoder, LAME, the encode (ending with the LAME tag), then the tags
// and the hand-over of the file. Each stage writes its own error-log line and
// clears success; the later stages look at success. What a stage opens is
// owned by a scope guard, so that every way out of it (a failure, an
// exception, a cancel, a damaged source) closes and removes the same things in
// the same order.

void MP3EncodeOperation::main()
{
    if (finishesWithoutEncoding())
        return;
    setCurrentStatus(tr("Preparing To Encode %1").arg(settings()->outputFormatDescription()));
    if (!determineOutputPath())
        return; // completed as failed, or waiting for the user's answer

    QString damageLine;
    {
        // A failed encode leaves nothing behind in the temporary folder,
        // whichever stage failed and however it left.
        const auto temporaryFiles = qScopeGuard([this] {
            if (!success())
                removeTemporaryFiles();
        });
        std::unique_ptr<QBDecoder> decoder = openDecoder();
        if (decoder && findTrack(*decoder) && setUpLame()) {
            damageLine = encodeStage(std::move(decoder));
            if (success())
                handOver();
        }
    }
    // Only now: the output of a damaged source stays where it was put, and
    // the job fails with its line.
    if (!damageLine.isEmpty())
        logFailure(damageLine);
    finishOperation();
}

bool MP3EncodeOperation::finishesWithoutEncoding()
{
    const auto format = settings();
    const QString source = inFilePath();
    if (format->encoderAction() == EncoderSettings::UpdateMetadataOnly) {
        if (QFileInfo(source).suffix().toLower() == QLatin1String("mp3"))
            updateMetadataOnly();
        else
            failAndComplete(tr("Could Not Write Metadata To: %1.  Brisola Only Supports Writing Metadata To MP3 Files.")
                                .arg(source));
        return true;
    }
    if (format->encoderAction() == EncoderSettings::Skip) {
        setSkipped(true);
        setSuccess(true);
        finishOperation();
        return true;
    }
    // A sync whose source changed only in its tags rewrites them in the
    // output it made earlier.
    if (syncInstruction() && syncInstruction()->updateTagsOnly) {
        updateOutputTags();
        return true;
    }
    return false;
}

std::unique_ptr<QBDecoder> MP3EncodeOperation::openDecoder()
{
    const QString source = inFilePath();
    try {
        setCurrentFrame(-1);
        auto decoder = QBDecoder::decoderWithFilename(source);
        if (!decoder)
            logFailure(tr("MP3 Encode Operation Aborting. Could Not Initialize Any Decoder For File: %1.").arg(source));
        return decoder;
    } catch (const std::exception& e) {
        logFailure(tr("MP3 Encode Operation Aborting. Could Not Initialize Any Decoder For File: %1. Exception: %2")
                       .arg(source, QString::fromUtf8(e.what())));
        return nullptr;
    }
}

bool MP3EncodeOperation::findTrack(QBDecoder& decoder)
{
    if (!cueTrack())
        return true;
    const double rate = decoder.decodeFormat().mSampleRate;
    try {
        decoder.setFrameRange(cueTrack()->startFrame(rate), cueTrack()->frameCount(rate));
        return true;
    } catch (const std::exception& e) {
        logFailure(tr("MP3 Encode Operation Aborting. Could Not Find The Track In File: %1. Exception: %2")
                       .arg(inFilePath(), QString::fromUtf8(e.what())));
        return false;
    }
}

bool MP3EncodeOperation::setUpLame()
{
    m_gfp.reset(lame_init());
    if (!m_gfp) {
        logFailure(tr("Failed To Initialize LAME Encoder"));
        return false;
    }
    // LAME's own messages go to the log, not onto the terminal.
    lame_set_errorf(m_gfp.get(), LibraryDiagnostics::logFormatted);
    lame_set_debugf(m_gfp.get(), LibraryDiagnostics::logFormatted);
    lame_set_msgf(m_gfp.get(), LibraryDiagnostics::logFormatted);
    return true;
}

void MP3EncodeOperation::logEncodeFailure(const QString& reason)
{
    logFailure(tr("MP3 Encode Operation Failed To Encode File: %1.  Error:%2")
                   .arg(PathFunctions::displayName(inFilePath()), reason));
}

QString MP3EncodeOperation::encodeStage(std::unique_ptr<QBDecoder> decoder)
{
    // However the encode ends, the output files are closed (a close that
    // fails is the operation's failure) and LAME, the buffers and the
    // decoder are freed before the tags are written. The guard runs after
    // the damage line below is made from the decoder.
    const auto release = qScopeGuard([&] {
        closeOutputFiles();
        releaseEncodeResources();
        decoder.reset();
    });
    try {
        encode(*decoder);
    } catch (const std::exception& e) {
        logEncodeFailure(QString::fromUtf8(e.what()));
    }
    return damageLine(*decoder);
}

QString MP3EncodeOperation::damageLine(QBDecoder& decoder)
{
    // What the source lost: nothing at all decoded is no output; damage keeps
    // the output of what could be decoded, and the job fails with its line.
    if (!success() || isCancelled())
        return {};
    const DecodeDamage& damage = decoder.damage();
    const QString found = damage.description(decoder.decodeFormat().mSampleRate);
    if (m_framesEncoded == 0) {
        logFailure(found.isEmpty() ? tr("%1 holds no audio that could be decoded.").arg(inFilePath())
                                   : tr("%1 holds no audio that could be decoded: %2.").arg(inFilePath(), found));
        return {};
    }
    if (!damage.isDamaged())
        return {};
    setSourceDamaged(true);
    return damageReport(decoder);
}

void MP3EncodeOperation::closeOutputFiles()
{
    const bool closedOut = closeFile(m_outFile);
    const bool closedReopened = closeFile(m_reopenedFile);
    if (!closedOut || !closedReopened)
        logFailure(tr("Unable to close the output file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}

void MP3EncodeOperation::releaseEncodeResources()
{
    m_outFileBuffer.reset();
    for (auto& channel : m_channels16)
        std::vector<std::int16_t>().swap(channel);
    for (auto& channel : m_channels32)
        std::vector<std::int32_t>().swap(channel);
    std::vector<unsigned char>().swap(m_mp3Buffer);
    m_downmix.reset();
    m_audioHash.reset();
    m_gfp.reset();
}

void MP3EncodeOperation::handOver()
{
    const QString formatName = settings()->outputFormatDescription();
    try {
        deletePartiallyEncodedFileIfCancelled();
        if (defaults().boolForKey(SettingsKeys::writeMetadata)) {
            setCurrentStatus(tr("%1 - Writing Metadata").arg(formatName));
            JobDelegate::performOnTaggingThread(m_delegate, [this] { writeMetadata(); });
        }
        setCurrentStatus(tr("%1 - Moving To Output Location").arg(formatName));
        moveEncodedFileToOutputLocation();
        // A cancelled operation has no output: no artwork beside it and
        // nothing to add to a library.
        if (!isCancelled())
            finishOutput();
    } catch (const std::exception& e) {
        logEncodeFailure(QString::fromUtf8(e.what()));
    }
}

void MP3EncodeOperation::finishOutput()
{
    // The album's figures go wherever the track's went.
    if (m_loudness && m_delegate && SettingChoices::replayGain() == SettingChoices::ReplayGain::TrackAndAlbum
        && defaults().boolForKey(SettingsKeys::writeMetadata)
        && (defaults().boolForKey(SettingsKeys::writeMP3ID3v2Tag)
            || defaults().boolForKey(SettingsKeys::writeMP3ApeTag)))
        m_delegate->albumTrackDidFinish(albumKey(), outFilePath(), m_loudness);
    if (defaults().boolForKey(SettingsKeys::saveAlbumArtworkToFile))
        saveAlbumArtworkToFile();
    if (defaults().boolForKey(SettingsKeys::addToiTunesPlaylist))
        MainThread::performAndWait([this] { addToPlaylist(); });
    if (defaults().boolForKey(SettingsKeys::addToiTunesLibrary)) {
        MainThread::performAndWait([this] {
            addToiTunes();
            addToMusic();
        });
    }
}

void MP3EncodeOperation::removeTemporaryFiles()
{
    if (!tempFilePath().isEmpty())
        QFile::remove(tempFilePath());
    if (!decodeFilePath().isEmpty())
        QFile::remove(decodeFilePath());
}

// ---- the encode: LAME set up for the source, the chunks, the LAME tag -------

void MP3EncodeOperation::encode(QBDecoder& decoder)
{
    const AudioStreamBasicDescription pcm = decoder.decodeFormat();
    const std::uint32_t bufferBytes = setUpLameFor(decoder);
    openOutputFile();
    setCurrentStatus(tr("Encoding %1").arg(settings()->outputFormatDescription()));
    if (pcm.mBytesPerFrame == 0)
        fail("Invalid Audio Input (0 Bytes Per Frame)");
    encodeChunks(decoder, bufferBytes);
    if (!isCancelled())
        writeLameTag();
    m_audioHash.reset();
    setSuccess(true);
}

std::uint32_t MP3EncodeOperation::setUpLameFor(QBDecoder& decoder)
{
    const AudioStreamBasicDescription pcm = decoder.decodeFormat();
    lame_global_flags* gfp = m_gfp.get();

    applyEncoderSettings(gfp, *settings());
    m_sourceBitsPerChannel = pcm.mBitsPerChannel;
    setTotalFrames(decoder.framesInRange());
    m_framesEncoded = 0;
    // LAME takes one or two channels: more are mixed down to stereo first.
    if (pcm.mChannelsPerFrame > 2)
        m_downmix = std::make_unique<StereoDownmix>(decoder.channelLayout(), pcm.mChannelsPerFrame, pcm.mSampleRate);

    const std::uint32_t bufferBytes = readBufferBytes(pcm.mBitsPerChannel);
    if (bufferBytes == 0)
        throw BrisolaException(tr("Sample Size Of %1 bit Not Supported!  Lame Supports 8, 16, 24, and 32 Bit Sample "
                                  "Sizes.  Aborting Operation")
                                   .arg(pcm.mBitsPerChannel),
                               QStringLiteral("IllegalInputException"));
    checkLame(lame_set_num_channels(gfp, int(std::min<std::uint32_t>(pcm.mChannelsPerFrame, 2))),
              "lame_set_num_channels");
    checkLame(lame_set_in_samplerate(gfp, int(pcm.mSampleRate)), "lame_set_in_samplerate");
    if (lame_init_params(gfp) < 0)
        fail("Unable to initialize the LAME encoder.");
    m_resampleRatio = pcm.mSampleRate > 0 ? double(lame_get_out_samplerate(gfp)) / pcm.mSampleRate : 1.0;
    m_loudness.reset();
    m_audioHash.reset();
    if (syncInstruction())
        m_audioHash = std::make_unique<QCryptographicHash>(kAudioDigestAlgorithm);
    m_bytesPerFrame = pcm.mBytesPerFrame;
    if (SettingChoices::replayGain() != SettingChoices::ReplayGain::Off)
        m_loudness = std::make_shared<LoudnessMeter>(pcm.mChannelsPerFrame, pcm.mSampleRate);

    try {
        if (pcm.mBytesPerFrame)
            sizeBuffersFor(bufferBytes / pcm.mBytesPerFrame, pcm.mChannelsPerFrame);
    } catch (const std::bad_alloc&) {
        fail("Unable to allocate Buffer memory.");
    }
    return bufferBytes;
}

void MP3EncodeOperation::openOutputFile()
{
    setTempFilePath(getTemporaryFilePath());
    m_outFile.reset(std::fopen(QFile::encodeName(tempFilePath()).constData(), "w"));
    if (!m_outFile)
        failWithSystemError("Could Not Open The Output File");
    m_outFileBuffer = std::make_unique<char[]>(kOutFileBufferBytes);
    std::setvbuf(m_outFile.get(), m_outFileBuffer.get(), _IOFBF, kOutFileBufferBytes);
    // LAME's header frame, written last, goes after this tag.
    const QByteArray id3v2Tag = renderID3v2Tag();
    if (std::fwrite(id3v2Tag.constData(), 1, std::size_t(id3v2Tag.size()), m_outFile.get())
        != std::size_t(id3v2Tag.size()))
        failWithSystemError("Unable to write to the output file.");
    m_id3v2Room = std::size_t(id3v2Tag.size());
}

void MP3EncodeOperation::encodeChunks(QBDecoder& decoder, std::uint32_t bufferBytes)
{
    const QString formatName = settings()->outputFormatDescription();
    const std::uint32_t bytesPerFrame = decoder.decodeFormat().mBytesPerFrame;
    std::int64_t remaining = totalFrames();
    // The next chunk is decoded while LAME encodes this one; the reader ends
    // with this function, so that nothing decodes while the file is finished.
    std::unique_ptr<ReadAheadReader> reader;
    try {
        reader = std::make_unique<ReadAheadReader>(decoder, bufferBytes, bufferBytes / bytesPerFrame,
                                                   [this] { return isCancelled(); });
    } catch (const std::bad_alloc&) {
        fail("Unable to allocate Buffer memory.");
    }
    AudioBufferList bufferList;
    for (std::uint64_t chunk = 1;; ++chunk) {
        const std::uint32_t frames = reader->next(bufferList);
        if (frames == 0)
            break;
        encodeChunk(&bufferList, frames);
        remaining -= frames;
        m_framesEncoded += frames;

        if (chunk % 8 == 0) {
            if (isCancelled())
                break;
            setCurrentFrame(totalFrames() - remaining);
            // Without a known length there is no percentage to show.
            if (totalFrames() > 0)
                setCurrentStatus(
                    tr("Encoding %1 - %2%").arg(formatName).arg(double(fractionComplete() * 100.0f), 0, 'f', 1));
        }
    }
}

void MP3EncodeOperation::writeLameTag()
{
    finishEncode();
    // Audio in, but not one MP3 frame out, is no output.
    if (m_framesEncoded > 0 && lame_get_frameNum(m_gfp.get()) <= 0)
        fail("LAME wrote no MP3 frames.");
    if (!closeFile(m_outFile))
        failWithSystemError("Could Not Close The Output File.");
    m_reopenedFile.reset(std::fopen(QFile::encodeName(tempFilePath()).constData(), "r+"));
    if (!m_reopenedFile)
        failWithSystemError("Could Not Open The Output File");
    lame_mp3_tags_fid(m_gfp.get(), m_reopenedFile.get());
    if (m_audioHash)
        setAudioDigest(m_audioHash->result());
}

QString MP3EncodeOperation::damageReport(QBDecoder& decoder) const
{
    const DecodeDamage& damage = decoder.damage();
    const double rate = decoder.decodeFormat().mSampleRate;
    // A track of an image is measured against its own length; a source
    // against the length it stated before decoding, where it states one.
    const std::int64_t stated = cueTrack() ? decoder.framesInRange() : decoder.statedFrames();
    const auto seconds = [rate](std::int64_t frames) {
        return QString::number(rate > 0 ? double(frames) / rate : 0.0, 'f', 1);
    };
    const QString held = stated > 0 ? tr("the output holds %1 s of %2 s").arg(seconds(m_framesEncoded), seconds(stated))
                                    : tr("the output holds %1 s").arg(seconds(m_framesEncoded));
    return tr("%1 is damaged: %2; %3").arg(inFilePath(), damage.description(rate), held);
}

void MP3EncodeOperation::encodeChunk(const AudioBufferList* bufferList, std::uint32_t frameCount)
{
    const AudioBuffer& input = bufferList->mBuffers[0];
    const std::uint32_t channels = input.mNumberChannels;
    try {
        sizeBuffersFor(frameCount, channels);
    } catch (const std::bad_alloc&) {
        fail("Unable to allocate memory.");
    }
    const int mp3Bytes = int(std::min(m_mp3Buffer.size(), mp3BufferBytes(frameCount, channels, m_resampleRatio)));
    if (m_loudness)
        m_loudness->addFrames(input.mData, m_sourceBitsPerChannel, frameCount);
    if (m_audioHash)
        m_audioHash->addData(
            QByteArrayView(static_cast<const char*>(input.mData), qsizetype(frameCount) * m_bytesPerFrame));
    const bool stereo = channels == 2;

    int written = 0;
    if (m_downmix) {
        m_downmix->mix(input.mData, m_sourceBitsPerChannel, frameCount, m_channels32[0].data(), m_channels32[1].data());
        written = lame_encode_buffer_int(m_gfp.get(), m_channels32[0].data(), m_channels32[1].data(), int(frameCount),
                                         m_mp3Buffer.data(), mp3Bytes);
    } else
        switch (m_sourceBitsPerChannel) {
        case 8:
        case 16:
            deinterleave16(input.mData, m_sourceBitsPerChannel, channels, 0, frameCount, m_channels16[0].data());
            if (stereo)
                deinterleave16(input.mData, m_sourceBitsPerChannel, channels, 1, frameCount, m_channels16[1].data());
            written = lame_encode_buffer(m_gfp.get(), m_channels16[0].data(), stereo ? m_channels16[1].data() : nullptr,
                                         int(frameCount), m_mp3Buffer.data(), mp3Bytes);
            break;
        case 24:
        case 32:
            deinterleave32(input.mData, m_sourceBitsPerChannel, channels, 0, frameCount, m_channels32[0].data());
            if (stereo)
                deinterleave32(input.mData, m_sourceBitsPerChannel, channels, 1, frameCount, m_channels32[1].data());
            written =
                lame_encode_buffer_int(m_gfp.get(), m_channels32[0].data(), stereo ? m_channels32[1].data() : nullptr,
                                       int(frameCount), m_mp3Buffer.data(), mp3Bytes);
            break;
        default:
            throw BrisolaException(tr("Sample size not supported"), QStringLiteral("IllegalInputException"));
        }
    if (written < 0)
        fail("LAME encoding error.");
    if (std::fwrite(m_mp3Buffer.data(), 1, std::size_t(written), m_outFile.get()) != std::size_t(written))
        failWithSystemError("Unable to write to the output file.");
}

void MP3EncodeOperation::finishEncode()
{
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(7200);
    } catch (const std::bad_alloc&) {
        fail("Could Not Allocate LAME Buffer.");
    }
    const int flushed = lame_encode_flush(m_gfp.get(), buffer.data(), int(buffer.size()));
    if (flushed < 0)
        fail("lame_encode_flush Failed.");
    if (std::fwrite(buffer.data(), 1, std::size_t(flushed), m_outFile.get()) != std::size_t(flushed))
        fail("Could Not Write Frames To Output File.");
}

// ---- tags -------------------------------------------------------------------

ReplayGainValues MP3EncodeOperation::measuredTrackValues() const
{
    ReplayGainValues values;
    if (m_loudness) {
        values.trackGain = m_loudness->gain();
        // A silent track has no gain and so no figures at all.
        if (values.trackGain)
            values.trackPeak = m_loudness->peak();
    }
    return values;
}

ReplayGainValues MP3EncodeOperation::sheetValues() const
{
    ReplayGainValues values;
    if (!cueTrack())
        return values;
    for (const auto& [name, text] : cueTrack()->replayGain) {
        bool ok = false;
        const double number = text.section(' ', 0, 0).toDouble(&ok);
        if (!ok)
            continue;
        if (name == QLatin1String("REPLAYGAIN_TRACK_GAIN"))
            values.trackGain = number;
        else if (name == QLatin1String("REPLAYGAIN_TRACK_PEAK"))
            values.trackPeak = number;
        else if (name == QLatin1String("REPLAYGAIN_ALBUM_GAIN"))
            values.albumGain = number;
        else if (name == QLatin1String("REPLAYGAIN_ALBUM_PEAK"))
            values.albumPeak = number;
    }
    return values;
}

QString MP3EncodeOperation::albumKey()
{
    // The tracks of one album share album and album artist; untagged ones,
    // their folder. Each output format makes an album of its own outputs.
    const auto record = metadata();
    const OptionalText album = record ? record->albumTitle() : std::nullopt;
    const QString formatKey = QString::number(quintptr(settings().get()), 16);
    if (album && !album->isEmpty())
        return QStringLiteral("%1\ntag\n%2\n%3").arg(formatKey, *album, record->albumArtist().value_or(QString()));
    return QStringLiteral("%1\nfolder\n%2").arg(formatKey, QFileInfo(inFilePath()).absolutePath());
}

struct MP3EncodeOperation::TagChoices {
    int majorVersion = 4;
    int textEncoding = TagLib::String::UTF8;
    OptionalText encodedBy;
    OptionalText comment;

    TagLib::ID3v2::Version id3v2Version() const { return majorVersion == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4; }
};

MP3EncodeOperation::TagChoices MP3EncodeOperation::tagChoices()
{
    const auto record = metadata();
    const auto format = settings();
    TagChoices choices;

    // Only an encode names its encoder; a tag-only update keeps the file's own.
    if (format->encoderAction() == EncoderSettings::UpdateMetadataOnly)
        choices.encodedBy = record ? record->sourceEncodedWith() : std::nullopt;
    else if (defaults().boolForKey(SettingsKeys::writeEncodedByMetadataTag))
        choices.encodedBy = QStringLiteral("LAME %1 via Brisola %2")
                                .arg(QString::fromLatin1(get_lame_short_version()), QStringLiteral(BRISOLA_VERSION));

    if (defaults().boolForKey(SettingsKeys::writeFormatStringToComments))
        choices.comment = formatNamingScheme(defaults().stringForKey(SettingsKeys::commentsFormatString), record.get(),
                                             format.get(), inFilePath(), false);
    else if (record)
        choices.comment = record->trackComment();

    const SettingChoices::ID3v2Tag tag = SettingChoices::id3v2Tag();
    choices.majorVersion = SettingChoices::majorVersion(tag);
    switch (SettingChoices::textEncoding(tag)) {
    case SettingChoices::TextEncoding::Latin1:
        choices.textEncoding = TagLib::String::Latin1;
        break;
    case SettingChoices::TextEncoding::UTF16:
        choices.textEncoding = TagLib::String::UTF16;
        break;
    case SettingChoices::TextEncoding::UTF8:
        choices.textEncoding = TagLib::String::UTF8;
        break;
    }
    return choices;
}

QByteArray MP3EncodeOperation::renderID3v2Tag()
{
    QByteArray rendered;
    const auto record = metadata();
    if (!record || !defaults().boolForKey(SettingsKeys::writeMetadata)
        || !defaults().boolForKey(SettingsKeys::writeMP3ID3v2Tag))
        return rendered;
    // The writer changes TagLib's process-wide default encoding: tagging thread only.
    JobDelegate::performOnTaggingThread(m_delegate, [&] {
        const TagChoices choices = tagChoices();
        TagLib::ID3v2::Tag tag;
        record->fillOutID3v2Tag(&tag, choices.majorVersion, choices.textEncoding, choices.encodedBy, choices.comment);
        AudioMetadata::addKeptFrames(&tag, keptID3v2Frames(QString()));
        if (tag.isEmpty())
            return;
        const TagLib::ByteVector bytes = tag.render(choices.id3v2Version());
        rendered = QByteArray(bytes.data(), qsizetype(bytes.size()));
    });
    return rendered;
}

bool MP3EncodeOperation::updatesTagsOnly()
{
    return settings()->encoderAction() == EncoderSettings::UpdateMetadataOnly;
}

AudioMetadata::KeptID3v2Frames MP3EncodeOperation::keptID3v2Frames(const QString& path)
{
    const auto record = metadata();
    const bool update = updatesTagsOnly();
    const QString from = update ? path : inFilePath();
    // The frames of a whole MP3 image are no track's.
    if (!record || from.isEmpty() || (!update && (cueTrack() || QFileInfo(from).suffix().toLower() != "mp3")))
        return {};
    TagLib::MPEG::File old(QFile::encodeName(from).constData(), false);
    if (!old.isValid() || !old.hasID3v2Tag())
        return {};
    return record->framesToKeep(old.ID3v2Tag(), !update);
}

QByteArray MP3EncodeOperation::tagDigest()
{
    // What the output's tags are made of: the ID3v2 tag as rendered from the
    // record (with the choices of the run), the record's fields for the
    // other tags, and what a cue sheet adds to its track.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(renderID3v2Tag());
    if (const auto record = metadata()) {
        const QVariantMap fields = record->dictionary();
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            hash.addData(it.key().toUtf8() + '\0');
            if (const auto artwork = it.value().value<AlbumArtworkPtr>())
                hash.addData(artwork->data());
            else
                hash.addData(it.value().toString().toUtf8());
            hash.addData(QByteArrayView("\0", 1));
        }
    }
    if (cueTrack()) {
        for (const auto& [name, text] : cueTrack()->replayGain)
            hash.addData((name + '=' + text + '\n').toUtf8());
        hash.addData(cueTrack()->catalog.value_or(QString()).toUtf8());
    }
    return hash.result();
}

bool MP3EncodeOperation::stripOldTags(const QString& path, bool keepID3v2)
{
    // The trailing tags (APE and ID3v1, in any order) go by cutting the file
    // where its audio ends. TagLib's own strip takes an APE header that its
    // footer does not flag for another footer and cuts audio with it, and it
    // sees an ID3v1 tag before an APE tag only once the APE tag is gone.
    if (const auto audio = MPEGAudioSpan::ofFile(path)) {
        QFile file(path);
        const std::int64_t audioEnd = audio->offset + audio->length;
        if (audioEnd < file.size() && !file.resize(audioEnd))
            return false;
    }
    if (keepID3v2)
        return true;
    // A file may lead with more than one ID3v2 tag; TagLib sees one at a time.
    for (int pass = 0; pass < 4; ++pass) {
        TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
        if (!file.isValid() || !file.hasID3v2Tag())
            return true; // no MP3 to strip is the caller's to find out
        if (!file.strip(TagLib::MPEG::File::ID3v2))
            return false;
    }
    return true;
}

void MP3EncodeOperation::writeMetadata()
{
    TaggingThread::assertCurrent();
    const QString path = tempFilePath();
    if (path.isEmpty() || !pathExists(path))
        return;

    const auto record = metadata();
    const bool writeID3v2 = record && defaults().boolForKey(SettingsKeys::writeMP3ID3v2Tag);
    const bool keepWrittenID3v2 = writeID3v2 && m_id3v2Room > 0;
    // The frames of the old ID3v2 tag that the record does not manage, read
    // before the old tags go.
    const AudioMetadata::KeptID3v2Frames kept = writeID3v2 ? keptID3v2Frames(path) : AudioMetadata::KeptID3v2Frames();
    // Old tags of every kind go, also kinds that are not written again. The
    // ID3v2 tag written before the encoded stream stays: it is rebuilt from
    // the record below, in the room it already takes.
    if (!stripOldTags(path, keepWrittenID3v2))
        fail("Unable to write the tags into the output file.");

    auto file = std::make_unique<TagLib::MPEG::File>(QFile::encodeName(path).constData(), false,
                                                     TagLib::AudioProperties::Average);
    if (!file->isValid() || !record)
        return;

    const TagChoices choices = tagChoices();
    const OptionalText& encodedBy = choices.encodedBy;
    const OptionalText& comment = choices.comment;
    // TagLib does not tell a write that failed (a full disk): each save is
    // checked, and the file is read again to see every tag it should hold.
    const auto saved = [](bool result) {
        if (!result)
            fail("Unable to write the tags into the output file.");
    };
    const bool writeID3v1 = defaults().boolForKey(SettingsKeys::writeMP3ID3v1Tag);
    const bool writeAPE = defaults().boolForKey(SettingsKeys::writeMP3ApeTag);
    // A tag-only update writes no title that the file did not have: one
    // taken from its name stays out of its tags.
    const bool titleFromName =
        updatesTagsOnly() && record->fileNameTitle() && record->trackTitle() == record->fileNameTitle();
    if (writeID3v2) {
        record->fillOutID3v2Tag(file->ID3v2Tag(true), choices.majorVersion, choices.textEncoding, encodedBy, comment);
        AudioMetadata::addKeptFrames(file->ID3v2Tag(), kept);
        if (titleFromName)
            file->ID3v2Tag()->removeFrames("TIT2");
        if (m_loudness) {
            ReplayGainTags::removeAll(file->ID3v2Tag());
            ReplayGainTags::apply(file->ID3v2Tag(), measuredTrackValues());
        } else if (cueTrack()) {
            ReplayGainTags::apply(file->ID3v2Tag(), sheetValues());
        }
        if (cueTrack() && cueTrack()->catalog)
            ReplayGainTags::setUserText(file->ID3v2Tag(), QStringLiteral("BARCODE"), *cueTrack()->catalog);
        saved(file->save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, choices.id3v2Version(),
                         TagLib::File::DoNotDuplicate));
    }
    if (writeID3v1) {
        // The comment goes into one tag: readers that merge ID3v1 into ID3v2
        // would otherwise show it twice.
        record->fillOutID3v1Tag(file->ID3v1Tag(true), writeID3v2 ? OptionalText() : comment);
        if (titleFromName)
            file->ID3v1Tag()->setTitle(TagLib::String());
        saved(file->save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone, TagLib::ID3v2::v4,
                         TagLib::File::DoNotDuplicate));
    }
    if (writeAPE) {
        record->fillOutAPETag(file->APETag(true), encodedBy, comment);
        if (titleFromName)
            file->APETag()->removeItem("TITLE");
        if (m_loudness) {
            ReplayGainTags::removeAll(file->APETag());
            ReplayGainTags::apply(file->APETag(), measuredTrackValues());
        } else if (cueTrack()) {
            ReplayGainTags::apply(file->APETag(), sheetValues());
        }
        saved(file->save(TagLib::MPEG::File::APE, TagLib::File::StripNone, TagLib::ID3v2::v4,
                         TagLib::File::DoNotDuplicate));
    }
    const bool hadID3v2 = writeID3v2 && file->hasID3v2Tag();
    const bool hadID3v1 = writeID3v1 && file->hasID3v1Tag();
    const bool hadAPE = writeAPE && file->hasAPETag();
    file.reset(); // closed, so that what it wrote is on disk
    TagLib::MPEG::File written(QFile::encodeName(path).constData(), false, TagLib::AudioProperties::Average);
    if (!written.isValid() || (hadID3v2 && !written.hasID3v2Tag()) || (hadID3v1 && !written.hasID3v1Tag())
        || (hadAPE && !written.hasAPETag()))
        fail("Unable to write the tags into the output file.");
}
