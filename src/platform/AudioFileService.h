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
//
// One class per header; this header brings them all.

#include "platform/AudioConverter.h"
#include "platform/AudioFile.h"
#include "platform/AudioFormat.h"
#include "platform/AudioServiceCodes.h"
#include "platform/ExtAudioFile.h"
