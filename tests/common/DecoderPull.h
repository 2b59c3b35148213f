#pragma once
// Pulling a decoder's whole output the way the encoder does, and the PCM of
// reference WAV files written by other programs.

#include <QByteArray>
#include <QString>

class QBDecoder;

namespace brisola::test {

// Calls readAudio until it returns 0 frames with isEndOfFile set; returns all
// bytes delivered. Fails the test (and stops) when the decoder makes no progress.
QByteArray pullAllPCM(QBDecoder& decoder);

// The bytes of the "data" chunk of a RIFF WAVE file (empty when there is none).
QByteArray readWavData(const QString& path);

} // namespace brisola::test
