/*
 * Gives the audio services one shared set of numbers for results, data formats, file types and
 * channel labels. Nearly all are four characters packed into 32 bits, so a code can be shown as
 * readable text. Statuses are signed and the other codes unsigned. AudioSource picks among these
 * codes, and AudioFormat turns the data format codes into names.
 */
#pragma once
// The status codes, data format codes and file type codes of the audio-file
// services (ExtAudioFile, AudioFile, AudioFormat, AudioConverter). Every
// operation returns a status: 0 on success, otherwise a four-character code
// that messages show as text (fourCharCodeText).

#include "platform/AudioTypes.h"
#include "platform/FourCharCode.h"

#include <cstdint>

using OSStatus = std::int32_t;

constexpr OSStatus kAudioServicesNoError = 0;
constexpr OSStatus kAudioFileUnspecifiedError = OSStatus(fourCharCode("wht?"));
// Means the container itself is refused; a known container holding a codec the services don't list
// gives kAudioFileUnsupportedDataFormatError instead.
constexpr OSStatus kAudioFileUnsupportedFileTypeError = OSStatus(fourCharCode("typ?"));
constexpr OSStatus kAudioFileUnsupportedDataFormatError = OSStatus(fourCharCode("fmt?"));
constexpr OSStatus kAudioFileUnsupportedPropertyError = OSStatus(fourCharCode("pty?"));
// AudioSource::open also returns this for a path that exists but isn't a regular file, such as a
// directory.
constexpr OSStatus kAudioFilePermissionsError = OSStatus(fourCharCode("prm?"));
constexpr OSStatus kAudioFileNotOpenError = OSStatus(fourCharCode("opn?"));
constexpr OSStatus kAudioFileFileNotFoundError = OSStatus(fourCharCode("fnf?"));
constexpr OSStatus kAudioFileInvalidChunkError = OSStatus(fourCharCode("chk?"));
constexpr OSStatus kAudioFileEndOfFileError = OSStatus(fourCharCode("eof?"));
constexpr OSStatus kAudioConverterErr_FormatNotSupported = OSStatus(fourCharCode("fmt!"));
constexpr OSStatus kAudioConverterErr_InvalidInputSize = OSStatus(fourCharCode("insz"));
// Differs from "fmt?" and "fmt!" only in its punctuation, so compare statuses by constant and not
// by how the text looks.
constexpr OSStatus kAudioFormatUnknownFormatError = OSStatus(fourCharCode("!fmt"));

// Data format codes the services report (mFormatID).
constexpr std::uint32_t kAudioFormatMPEGLayer1 = fourCharCode(".mp1");
constexpr std::uint32_t kAudioFormatMPEGLayer2 = fourCharCode(".mp2");
constexpr std::uint32_t kAudioFormatMPEGLayer3 = fourCharCode(".mp3");
// The trailing space is part of the code: it fills the fourth character.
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
// The upper 16 bits are the letters 'ms' (0x6D73) and the lower 16 bits are the WAVE format tag,
// so this code can't be written as four printable characters.
constexpr std::uint32_t kAudioFormatMicrosoftADPCM = 0x6D730002; // 'ms', 2
constexpr std::uint32_t kAudioFormatMicrosoftIMAADPCM = 0x6D730011; // 'ms', 17
constexpr std::uint32_t kAudioFormatMicrosoftGSM = 0x6D730031; // 'ms', 49

// File type codes (AudioFile::fileType).
constexpr std::uint32_t kAudioFileWAVEType = fourCharCode("WAVE");
constexpr std::uint32_t kAudioFileAIFFType = fourCharCode("AIFF");
constexpr std::uint32_t kAudioFileAIFCType = fourCharCode("AIFC");
constexpr std::uint32_t kAudioFileCAFType = fourCharCode("caff");
constexpr std::uint32_t kAudioFileNextType = fourCharCode("NeXT");
// The digit is the audio layer, not the MPEG version: AudioSource::fileType picks among these
// three by the stream's codec.
constexpr std::uint32_t kAudioFileMP1Type = fourCharCode("MPG1");
constexpr std::uint32_t kAudioFileMP2Type = fourCharCode("MPG2");
constexpr std::uint32_t kAudioFileMP3Type = fourCharCode("MPG3");
constexpr std::uint32_t kAudioFileM4AType = fourCharCode("m4af");
constexpr std::uint32_t kAudioFileMPEG4Type = fourCharCode("mp4f");
constexpr std::uint32_t kAudioFile3GPType = fourCharCode("3gpp");
constexpr std::uint32_t kAudioFile3GP2Type = fourCharCode("3gp2");
constexpr std::uint32_t kAudioFileAMRType = fourCharCode("amrf");
constexpr std::uint32_t kAudioFileAAC_ADTSType = fourCharCode("adts");
// The same value as kAudioFormatAC3. File types and data formats are separate sets of codes, so a
// bare number doesn't tell which of the two is meant.
constexpr std::uint32_t kAudioFileAC3Type = fourCharCode("ac-3");

constexpr std::uint32_t kAudioChannelLabel_Unknown = 0xFFFFFFFF;
