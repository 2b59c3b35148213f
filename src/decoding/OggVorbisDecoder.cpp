#include "OggVorbisDecoder.h"

#include "decoding/OggFileView.h"
#include "decoding/OggPageReader.h"
#include "platform/ErrorLog.h"
#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {
// libvorbisfile reads through stdio; the file stays ours and is closed by us.
size_t readCallback(void* ptr, size_t size, size_t count, void* source)
{
    return std::fread(ptr, size, count, static_cast<std::FILE*>(source));
}

int seekCallback(void* source, ogg_int64_t offset, int whence)
{
    return fseeko(static_cast<std::FILE*>(source), off_t(offset), whence);
}

long tellCallback(void* source)
{
    return long(ftello(static_cast<std::FILE*>(source)));
}

const ov_callbacks kFileCallbacks = {readCallback, seekCallback, nullptr, tellCallback};
} // namespace

AudioChannelLayoutPtr OggVorbisDecoder::vorbisChannelLayout(std::uint32_t channels)
{
    switch (channels) {
    case 1:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Mono);
    case 2:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Stereo);
    case 3:
        return channelLayoutWithTag(0x720003); // left, centre, right
    case 4:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Quadraphonic);
    case 5:
        return channelLayoutWithTag(0x770005);
    case 6:
        return channelLayoutWithTag(0x7B0006);
    // left, centre, right, left surround, right surround, centre surround, LFE
    case 7:
        return channelLayoutWithLabels({1, 3, 2, 5, 6, 9, 4});
    // left, centre, right, left surround, right surround, rear left, rear right, LFE
    case 8:
        return channelLayoutWithLabels({1, 3, 2, 5, 6, 33, 34, 4});
    default:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Unknown);
    }
}

OggVorbisDecoder::OggVorbisDecoder(const QString& filename, OggRange range)
    : QBDecoder(filename)
{
    m_file = OggFileView::open(filename, range, &m_losses);
    if (!m_file)
        throw BrisolaException(
            QStringLiteral("Opening Input File Failed: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))));

    OggVorbis_File* vf = &m_oggVorbisFile.file;
    if (ov_test_callbacks(m_file.get(), vf, nullptr, 0, kFileCallbacks) != 0)
        throw BrisolaException(QStringLiteral("Failed ov_test.  Not a vaild Ogg Vorbis file."));
    m_oggVorbisFile.opened = true;

    if (ov_test_open(vf) != 0) {
        // A failed ov_test_open has already cleared the library state.
        m_oggVorbisFile.opened = false;
        throw BrisolaException(QStringLiteral("Failed ov_test_open.  Could not open input file."));
    }

    const vorbis_info* info = ov_info(vf, -1);
    if (!info)
        throw BrisolaException(QStringLiteral("Failed ov_info. Unable to get Ogg Vorbis Info."));

    setDecodeFormat(double(info->rate), std::uint32_t(info->channels), 16);
    if (m_decodeFormat.mBytesPerFrame == 0) {
        ErrorLog::logMessage(QStringLiteral("Failed To Determine mBytesPerFrame."));
        throw DecoderCreationFailed{};
    }
    m_channelLayout = vorbisChannelLayout(std::uint32_t(info->channels));

    // libvorbisfile may leave a chained file positioned in a later link once
    // it has scanned the links: the decode starts from the first.
    if (ov_seekable(vf) && ov_streams(vf) > 1 && ov_raw_seek(vf, 0) != 0)
        throw BrisolaException(QStringLiteral("Failed ov_test_open.  Could not open input file."));

    // A chained file whose links differ in channels or rate is converted to
    // the first link's format, link by link.
    for (long link = 1; link < ov_streams(vf); ++link) {
        const vorbis_info* other = ov_info(vf, int(link));
        if (other && (other->channels != info->channels || other->rate != info->rate))
            m_linksDiffer = true;
    }
    m_fileSize = (range.end >= 0 ? std::min<qint64>(range.end, QFileInfo(filename).size()) : QFileInfo(filename).size())
        - range.start;
    const OggPageReader::GranuleSpan span = OggPageReader::granuleSpan(filename, range);
    m_lengthStated = ov_seekable(vf) && span.ended;
    // libvorbisfile counts a stream whose first audio page is lost from the
    // next page on: the last page's granule is the length then.
    if (m_losses.total() > 0 && ov_streams(vf) == 1)
        m_lastGranule = span.frames;
}

OggVorbisDecoder::VorbisFile::~VorbisFile()
{
    if (opened && ov_clear(&file) != 0)
        std::cerr << "ov_clear failed" << std::endl;
}

std::int64_t OggVorbisDecoder::totalFrames() const
{
    auto* vf = const_cast<OggVorbis_File*>(&m_oggVorbisFile.file);
    if (m_lastGranule > 0)
        return m_lastGranule;
    if (!m_linksDiffer)
        return ov_pcm_total(vf, -1);
    // Links of other rates are delivered at the first link's.
    std::int64_t total = 0;
    for (long link = 0; link < ov_streams(vf); ++link) {
        const vorbis_info* info = ov_info(vf, int(link));
        const ogg_int64_t frames = ov_pcm_total(vf, int(link));
        if (!info || info->rate <= 0 || frames < 0)
            return -1;
        total += std::int64_t(double(frames) * m_decodeFormat.mSampleRate / double(info->rate));
    }
    return total;
}

std::int64_t OggVorbisDecoder::lengthTolerance() const
{
    if (!m_lengthStated)
        return -1;
    return m_linksDiffer ? 4 * std::int64_t(ov_streams(const_cast<OggVorbis_File*>(&m_oggVorbisFile.file))) : 0;
}

void OggVorbisDecoder::fillPCMBuffer()
{
    if (m_isEndOfFile)
        return;
    if (m_linksDiffer) {
        fillFromLinks();
        return;
    }
    auto* dst = reinterpret_cast<char*>(m_pcmBuffer->exposeBufferForWriting());
    const std::uint32_t room = m_pcmBuffer->freeSpaceAvailable();
    // libvorbisfile refuses a request smaller than one frame; the consumer drains first.
    if (room < m_decodeFormat.mBytesPerFrame)
        return;

    std::uint32_t total = 0;
    for (;;) {
        int bitstream = 0;
        const long n = ov_read(&m_oggVorbisFile.file, dst + total, int(room - total), 0, 2, 1, &bitstream);
        noteLostPages();
        if (n == OV_HOLE)
            continue; // a page is missing (lost or damaged): decoding goes on after it
        if (n < 0)
            throw BrisolaException(QStringLiteral("ov_read Failed."));
        total += std::uint32_t(n);
        if (total >= room - std::uint32_t(n)) {
            m_pcmBuffer->wroteBytes(total);
            return;
        }
        if (n == 0) {
            m_pcmBuffer->wroteBytes(total);
            endOfInput();
            return;
        }
    }
}

void OggVorbisDecoder::fillFromLinks()
{
    char chunk[8192];
    int bitstream = 0;
    const long n = ov_read(&m_oggVorbisFile.file, chunk, int(sizeof chunk), 0, 2, 1, &bitstream);
    noteLostPages();
    if (n == OV_HOLE)
        return;
    if (n < 0)
        throw BrisolaException(QStringLiteral("ov_read Failed."));

    std::vector<std::int16_t>& converted = m_converted;
    converted.clear();
    if (n == 0 || bitstream != m_link) {
        // The end of a link: the resampler gives out what it holds.
        if (m_linkConverter)
            m_linkConverter->flush<std::int16_t>(converted);
        m_linkConverter.reset();
        m_link = bitstream;
        const vorbis_info* info = n > 0 ? ov_info(&m_oggVorbisFile.file, bitstream) : nullptr;
        if (info
            && (info->channels != int(m_decodeFormat.mChannelsPerFrame)
                || double(info->rate) != m_decodeFormat.mSampleRate))
            m_linkConverter = std::make_unique<OggLinkConverter>(
                OggLinkConverter::Samples::Int16, vorbisChannelLayout(std::uint32_t(info->channels)).get(),
                std::uint32_t(info->channels), int(info->rate), m_channelLayout.get(), m_decodeFormat.mChannelsPerFrame,
                int(m_decodeFormat.mSampleRate));
    }
    const auto* samples = reinterpret_cast<const std::int16_t*>(chunk);
    if (m_linkConverter) {
        const vorbis_info* info = ov_info(&m_oggVorbisFile.file, bitstream);
        m_linkConverter->convert(samples, int(n / 2 / info->channels), converted);
    } else {
        converted.insert(converted.end(), samples, samples + n / 2);
    }

    const auto bytes = std::uint32_t(converted.size() * sizeof(std::int16_t));
    if (m_pcmBuffer->freeSpaceAvailable() < bytes)
        m_pcmBuffer->resize(m_pcmBuffer->size() + bytes);
    qToLittleEndian<qint16>(converted.data(), qsizetype(converted.size()), m_pcmBuffer->exposeBufferForWriting());
    m_pcmBuffer->wroteBytes(bytes);
    if (n == 0)
        endOfInput();
}

void OggVorbisDecoder::noteLostPages()
{
    // Losses the opening found as it searched the file are noted where the
    // decode reaches them.
    const ogg_int64_t reached = ov_raw_tell(&m_oggVorbisFile.file);
    noteDamageUpTo(m_isEndOfFile || reached < 0 ? m_losses.total() : m_losses.before(reached),
                   QStringLiteral("hole in data"), QStringLiteral("pages"));
}

void OggVorbisDecoder::endOfInput()
{
    m_isEndOfFile = true;
    noteLostPages();
    // A file cut off inside a page: libvorbisfile stops at the last whole page.
    const ogg_int64_t consumed = ov_raw_tell(&m_oggVorbisFile.file);
    if (consumed >= 0 && consumed < m_fileSize)
        noteDamage(QStringLiteral("cut off inside a page"), 1, QStringLiteral("pages"));
}
