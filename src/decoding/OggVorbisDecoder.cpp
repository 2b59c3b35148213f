#include "OggVorbisDecoder.h"

#include "platform/ErrorLog.h"
#include "platform/Exception.h"

#include <QFile>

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
    case 1: return channelLayoutWithTag(kAudioChannelLayoutTag_Mono);
    case 2: return channelLayoutWithTag(kAudioChannelLayoutTag_Stereo);
    case 3: return channelLayoutWithTag(0x710003);
    case 4: return channelLayoutWithTag(kAudioChannelLayoutTag_Quadraphonic);
    case 5: return channelLayoutWithTag(0x770005);
    case 6: return channelLayoutWithTag(0x7B0006);
    // left, centre, right, left surround, right surround, centre surround, LFE
    case 7: return channelLayoutWithLabels({1, 3, 2, 5, 6, 9, 4});
    // left, centre, right, left surround, right surround, rear left, rear right, LFE
    case 8: return channelLayoutWithLabels({1, 3, 2, 5, 6, 33, 34, 4});
    default: return channelLayoutWithTag(kAudioChannelLayoutTag_Unknown);
    }
}

OggVorbisDecoder::OggVorbisDecoder(const QString& filename)
    : QBDecoder(filename)
{
    m_file.reset(std::fopen(QFile::encodeName(filename).constData(), "rb"));
    if (!m_file)
        throw BrisolaException(QStringLiteral("Opening Input File Failed: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))));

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
}

OggVorbisDecoder::VorbisFile::~VorbisFile()
{
    if (opened && ov_clear(&file) != 0)
        std::cerr << "ov_clear failed" << std::endl;
}

std::int64_t OggVorbisDecoder::totalFrames() const
{
    return ov_pcm_total(const_cast<OggVorbis_File*>(&m_oggVorbisFile.file), -1);
}

void OggVorbisDecoder::fillPCMBuffer()
{
    auto* dst = reinterpret_cast<char*>(m_pcmBuffer->exposeBufferForWriting());
    const std::uint32_t room = m_pcmBuffer->freeSpaceAvailable();
    // libvorbisfile refuses a request smaller than one frame; the consumer drains first.
    if (room < m_decodeFormat.mBytesPerFrame)
        return;

    std::uint32_t total = 0;
    for (;;) {
        int bitstream = 0;
        const long n = ov_read(&m_oggVorbisFile.file, dst + total, int(room - total), 0, 2, 1, &bitstream);
        if (n < 0)
            throw BrisolaException(QStringLiteral("ov_read Failed."));
        total += std::uint32_t(n);
        if (total >= room - std::uint32_t(n)) {
            m_pcmBuffer->wroteBytes(total);
            return;
        }
        if (n == 0) {
            m_isEndOfFile = true;
            m_pcmBuffer->wroteBytes(total);
            return;
        }
    }
}
