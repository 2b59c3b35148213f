#pragma once
// Our stand-in for the desktop platform's audio-file services, built on
// FFmpeg: the extended audio file (any supported file read as PCM in a chosen
// client format), the audio file (a file's properties, information dictionary
// and user-data chunks), the PCM-to-PCM audio converter and the display names
// of file types and data formats.
//
// Every operation returns a status: 0 on success, otherwise a four-character
// code that messages show as text (fourCharCodeText).
//
// The services read the file types of the platform's own family: WAVE, AIFF
// and AIFC, CAF, NeXT/Sun, MP3 (and layers 1 and 2), MPEG-4 and 3GPP (AAC,
// Apple Lossless, ...), ADTS AAC, AMR and AC-3. Anything else is refused with
// kAudioFileUnsupportedFileTypeError, so that callers fall back to the general
// FFmpeg decoder.

#include "platform/AudioTypes.h"
#include "platform/FourCharCode.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using OSStatus = std::int32_t;

constexpr OSStatus kAudioServicesNoError = 0;
constexpr OSStatus kAudioFileUnspecifiedError = OSStatus(fourCharCode("wht?"));
constexpr OSStatus kAudioFileUnsupportedFileTypeError = OSStatus(fourCharCode("typ?"));
constexpr OSStatus kAudioFileUnsupportedDataFormatError = OSStatus(fourCharCode("fmt?"));
constexpr OSStatus kAudioFileUnsupportedPropertyError = OSStatus(fourCharCode("pty?"));
constexpr OSStatus kAudioFilePermissionsError = OSStatus(fourCharCode("prm?"));
constexpr OSStatus kAudioFileNotOpenError = OSStatus(fourCharCode("opn?"));
constexpr OSStatus kAudioFileFileNotFoundError = OSStatus(fourCharCode("fnf?"));
constexpr OSStatus kAudioFileInvalidChunkError = OSStatus(fourCharCode("chk?"));
constexpr OSStatus kAudioFileEndOfFileError = OSStatus(fourCharCode("eof?"));
constexpr OSStatus kAudioConverterErr_FormatNotSupported = OSStatus(fourCharCode("fmt!"));
constexpr OSStatus kAudioConverterErr_InvalidInputSize = OSStatus(fourCharCode("insz"));
constexpr OSStatus kAudioFormatUnknownFormatError = OSStatus(fourCharCode("!fmt"));

// Data format codes the services report (mFormatID).
constexpr std::uint32_t kAudioFormatMPEGLayer1 = fourCharCode(".mp1");
constexpr std::uint32_t kAudioFormatMPEGLayer2 = fourCharCode(".mp2");
constexpr std::uint32_t kAudioFormatMPEGLayer3 = fourCharCode(".mp3");
constexpr std::uint32_t kAudioFormatMPEG4AAC = fourCharCode("aac ");
constexpr std::uint32_t kAudioFormatMPEG4AAC_HE = fourCharCode("aach");
constexpr std::uint32_t kAudioFormatAppleLossless = fourCharCode("alac");
constexpr std::uint32_t kAudioFormatAMR = fourCharCode("samr");
constexpr std::uint32_t kAudioFormatAMR_WB = fourCharCode("sawb");
constexpr std::uint32_t kAudioFormatAC3 = fourCharCode("ac-3");
constexpr std::uint32_t kAudioFormatEnhancedAC3 = fourCharCode("ec-3");
constexpr std::uint32_t kAudioFormatAppleIMA4 = fourCharCode("ima4");
constexpr std::uint32_t kAudioFormatALaw = fourCharCode("alaw");
constexpr std::uint32_t kAudioFormatULaw = fourCharCode("ulaw");
constexpr std::uint32_t kAudioFormatFLAC = fourCharCode("flac");
constexpr std::uint32_t kAudioFormatOpus = fourCharCode("opus");
constexpr std::uint32_t kAudioFormatiLBC = fourCharCode("ilbc");
constexpr std::uint32_t kAudioFormatQDesign2 = fourCharCode("QDM2");
constexpr std::uint32_t kAudioFormatMicrosoftADPCM = 0x6D730002;        // 'ms', 2
constexpr std::uint32_t kAudioFormatMicrosoftIMAADPCM = 0x6D730011;     // 'ms', 17
constexpr std::uint32_t kAudioFormatMicrosoftGSM = 0x6D730031;          // 'ms', 49

// File type codes (AudioFile::fileType).
constexpr std::uint32_t kAudioFileWAVEType = fourCharCode("WAVE");
constexpr std::uint32_t kAudioFileAIFFType = fourCharCode("AIFF");
constexpr std::uint32_t kAudioFileAIFCType = fourCharCode("AIFC");
constexpr std::uint32_t kAudioFileCAFType = fourCharCode("caff");
constexpr std::uint32_t kAudioFileNextType = fourCharCode("NeXT");
constexpr std::uint32_t kAudioFileMP1Type = fourCharCode("MPG1");
constexpr std::uint32_t kAudioFileMP2Type = fourCharCode("MPG2");
constexpr std::uint32_t kAudioFileMP3Type = fourCharCode("MPG3");
constexpr std::uint32_t kAudioFileM4AType = fourCharCode("m4af");
constexpr std::uint32_t kAudioFileMPEG4Type = fourCharCode("mp4f");
constexpr std::uint32_t kAudioFile3GPType = fourCharCode("3gpp");
constexpr std::uint32_t kAudioFile3GP2Type = fourCharCode("3gp2");
constexpr std::uint32_t kAudioFileAMRType = fourCharCode("amrf");
constexpr std::uint32_t kAudioFileAAC_ADTSType = fourCharCode("adts");
constexpr std::uint32_t kAudioFileAC3Type = fourCharCode("ac-3");

constexpr std::uint32_t kAudioChannelLayoutTag_UseChannelBitmap = 0x10000;
constexpr std::uint32_t kAudioChannelLabel_Unknown = 0xFFFFFFFF;

class AudioChunkReader;
class AudioSource;   // the open container and decoder behind both file classes
class PCMConverter;  // sample conversion and packing between two PCM formats

// A file read as PCM in a client format of the caller's choice.
class ExtAudioFile {
public:
    ExtAudioFile();
    ~ExtAudioFile();
    ExtAudioFile(const ExtAudioFile&) = delete;
    ExtAudioFile& operator=(const ExtAudioFile&) = delete;

    OSStatus open(const QString& path);
    // The file's own data format; mBitsPerChannel 0 for compressed data.
    OSStatus fileDataFormat(AudioStreamBasicDescription& format) const;
    // Later reads deliver this format: linear PCM, interleaved and packed,
    // signed integer of 8, 16, 24 or 32 bits or float of 32 or 64 bits, either
    // byte order, at the file's rate and channel count.
    OSStatus setClientFormat(const AudioStreamBasicDescription& format);
    OSStatus clientFormat(AudioStreamBasicDescription& format) const;
    OSStatus channelLayout(AudioChannelLayoutPtr& layout) const;
    // Exactly the number of frames that reading yields: for compressed data the
    // encoder delay and padding the file states are left out, as in reading.
    OSStatus lengthInFrames(std::int64_t& frames) const;
    // Reads up to frames frames into the first buffer (capacity mDataByteSize);
    // lowers frames and mDataByteSize to what was read; 0 frames at the end.
    OSStatus read(std::uint32_t& frames, AudioBufferList* bufferList);

private:
    std::unique_ptr<AudioSource> m_source;
    std::unique_ptr<PCMConverter> m_converter;
    AudioStreamBasicDescription m_clientFormat{};
    QByteArray m_pending;               // converted bytes not yet handed out
    mutable std::int64_t m_lengthInFrames = -1;
    bool m_atEnd = false;
};

// A file's properties and user-data chunks.
class AudioFile {
public:
    AudioFile();
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    OSStatus open(const QString& path);

    OSStatus fileType(std::uint32_t& type) const;                            // "ffmt"
    OSStatus dataFormat(AudioStreamBasicDescription& format) const;          // "dfmt"
    OSStatus estimatedDuration(double& seconds) const;                       // "edur"
    OSStatus bitRate(std::uint32_t& bitsPerSecond) const;                    // "brat"
    OSStatus channelLayout(AudioChannelLayoutPtr& layout) const;             // "cmap"
    OSStatus chunkIDs(std::vector<std::uint32_t>& ids) const;                // "chid"
    // "info": the keys "artist", "album", "title", "genre", "comments",
    // "year", "track number", "composer", "copyright", "tempo",
    // "key signature", "encoding application", "ISRC", ... as present.
    OSStatus infoDictionary(QMap<QString, QString>& info) const;

    OSStatus countUserData(std::uint32_t chunkID, std::uint32_t& count) const;
    OSStatus userDataSize(std::uint32_t chunkID, std::uint32_t index, std::uint32_t& size) const;
    OSStatus userData(std::uint32_t chunkID, std::uint32_t index, QByteArray& bytes) const;

    // The display name of a file type code ("ftnm").
    static OSStatus fileTypeName(std::uint32_t fileType, QString& name);

private:
    // The chunk directory, read on first use; null for files without one.
    AudioChunkReader* chunks() const;

    std::unique_ptr<AudioSource> m_source;
    QString m_path;
    mutable std::unique_ptr<AudioChunkReader> m_chunks;
    mutable bool m_chunksRead = false;
};

// Format information.
class AudioFormat {
public:
    // The display name of a data format ("fnam"); only mFormatID and
    // mFormatFlags are looked at.
    static OSStatus formatName(const AudioStreamBasicDescription& format, QString& name);
};

// Converts linear PCM to linear PCM of the same rate and channel count (for
// example interleaved float32 to 24-bit packed signed integer).
class AudioConverter {
public:
    // Asked for input packets (frames): sets packets to the number supplied
    // (0 at the end of input) and points the first buffer at them.
    using InputProc = std::function<OSStatus(std::uint32_t& packets, AudioBufferList& data)>;

    AudioConverter();
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    OSStatus create(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination);
    // Writes up to packets packets into the first output buffer, pulling input
    // through the callback; lowers packets to those written.
    OSStatus fillComplexBuffer(const InputProc& input, std::uint32_t& packets, AudioBufferList* output);

private:
    std::unique_ptr<PCMConverter> m_converter;
    AudioStreamBasicDescription m_source{};
    AudioStreamBasicDescription m_destination{};
};
