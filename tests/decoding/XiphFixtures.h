#pragma once
// Fixtures of the Xiph decoder tests: short signals made with sox, encoded
// and decoded by the reference tools, and small damages to Ogg files.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/AudioTypes.h"

#include <functional>
#include <string>

namespace brisola::test {

// A WAV of distinct tones per channel (and noise on the first unless
// `tonesOnly`), `seconds` long.
QString makeToneWav(const QString& dir, const QString& name, int rate, int channels, int bits, double seconds = 1.0,
                    bool tonesOnly = false);
// A WAVE_FORMAT_EXTENSIBLE mono file whose samples use only `validBits` bits.
QString makeValidBitsWav(const QString& dir, const QString& name, int validBits);

// Checks a decode format: lpcm, flags 12, the rate, channels and bits given.
void expectDecodeFormat(const AudioStreamBasicDescription& format, double rate, int channels, int bits);

// Where a reference tool writes its decode of `source` (name + suffix): a
// fresh temporary folder, never beside the source, since real files of other
// programs are read in place.
QString referenceOutputPath(const QString& source, const QString& suffix);

// Runs a reference tool; fails the test with its error output when it fails.
bool runTool(const QString& program, const QStringList& args);

// The reason of the BrisolaException that `action` raises ("" when none,
// "<DecoderCreationFailed>" when the decoder logged why it cannot decode the
// file and gave none), with the
// exception's name in front when it has one ("IllegalInputException: ...").
std::string failureOf(const std::function<void()>& action);

// Byte offsets of the Ogg pages ("OggS") of a file's bytes.
QList<qsizetype> oggPageOffsets(const QByteArray& bytes);
// The granule position of the last page of an Ogg file.
qint64 lastGranule(const QByteArray& oggBytes);

// Recomputes the checksum of the Ogg page at `offset` after its bytes changed.
void fixOggChecksum(QByteArray& bytes, qsizetype offset);

// The last line written to the error log ("" when empty).
std::string lastLogLine();

} // namespace brisola::test
