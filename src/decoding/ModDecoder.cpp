/*
 * Renders a tracker module to PCM through libmodplug. The constructor does everything that can
 * fail early: it gets the library, sets the output format, reads the whole file into memory and
 * loads the song from there. fillPCMBuffer then renders straight into the ring buffer. Both hold
 * moduleLock while they use the library.
 */
#include "ModDecoder.h"

#include "platform/ErrorLog.h"
#include "platform/FileCloser.h"

#include <QFile>

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <new>

namespace {

[[noreturn]] void fail(const char* message, const QString& path)
{
    ErrorLog::logMessage(QString::fromUtf8(message).arg(path));
    throw DecoderCreationFailed{};
}

} // namespace

std::mutex& ModDecoder::moduleLock()
{
    static std::mutex lock;
    return lock;
}

// The fraction of a frame is cut off: 1500 ms give 66150 frames, 1 ms gives 44 and not 44.1.
std::int64_t ModDecoder::framesForMilliseconds(int milliseconds)
{
    return std::int64_t(static_cast<long double>(milliseconds) / 1000 * 44100);
}

ModDecoder::ModDecoder(const QString& filename)
    : QBDecoder(filename)
{
    const ModPlugLibrary* library = ModPlugLibrary::shared();
    if (!library) {
        ErrorLog::logMessage(QStringLiteral("ModDecoder: modules cannot be decoded: %1.  File: %2")
                                 .arg(LoadedLibrary<ModPlugLibrary>::missingText(), filename));
        throw DecoderCreationFailed{};
    }
    // Held to the end of the constructor: if another decoder could change the settings between
    // setSettings and load, this song might be loaded with the wrong ones.
    std::lock_guard<std::mutex> guard(moduleLock());

    // Reading the current settings first keeps the library's values for the fields that are not
    // set below.
    library->getSettings(&settings);
    settings.mFlags = MODPLUG_ENABLE_OVERSAMPLING;
    settings.mChannels = 2;
    settings.mBits = 16;
    settings.mFrequency = 44100;
    settings.mResamplingMode = MODPLUG_RESAMPLE_FIR;
    settings.mLoopCount = 0;
    library->setSettings(&settings);

    m = std::make_unique<Module>();

    FilePtr file(std::fopen(QFile::encodeName(filename).constData(), "rb"));
    if (!file)
        fail("ModDecoder Unable To Open File: %1", filename);
    struct stat info { };
    if (fstat(fileno(file.get()), &info) != 0)
        fail("ModDecoder Unable To Stat File: %1", filename);
    // The library takes the size as an int.
    if (info.st_size < 0 || info.st_size > INT_MAX)
        fail("ModDecoder Out Of Memory!  File: %1", filename);
    try {
        m->bytes.resize(std::size_t(info.st_size));
    } catch (const std::bad_alloc&) {
        fail("ModDecoder Out Of Memory!  File: %1", filename);
    }
    // Anything short of the size fstat gave counts as a failure, so a partly read song is never
    // loaded.
    if (std::fread(m->bytes.data(), 1, m->bytes.size(), file.get()) != m->bytes.size())
        fail("ModDecoder Unable To Read File: %1", filename);

    m->file.reset(library->load(m->bytes.data(), int(m->bytes.size())));
    if (!m->file)
        fail("ModDecoder ModPlug_Load Failed!  File: %1", filename);

    // getLength answers in milliseconds, so the total is derived from the song's stated length and
    // not from counting rendered samples.
    totalSamples = framesForMilliseconds(library->getLength(m->file.get()));
    setDecodeFormat(44100, 2, 16);
    m_channelLayout = channelLayoutWithTag(kAudioChannelLayoutTag_Stereo);
}

ModDecoder::~ModDecoder() = default;

void ModDecoder::fillPCMBuffer()
{
    // Whole frames only.
    const std::uint32_t room = m_pcmBuffer->freeSpaceAvailable() / 4 * 4;
    // A frame is 2 channels of 2 bytes, so room was rounded down to a multiple of 4: 1030 free
    // bytes become 1028.
    std::uint8_t* destination = m_pcmBuffer->exposeBufferForWriting();
    int rendered = 0;
    {
        std::lock_guard<std::mutex> guard(moduleLock());
        rendered = ModPlugLibrary::shared()->read(m->file.get(), destination, int(room));
    }
    if (rendered <= 0) {
        m_isEndOfFile = true;
        return;
    }
    m_pcmBuffer->wroteBytes(std::uint32_t(rendered));
}
