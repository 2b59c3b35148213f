#pragma once
// Pulling a decoder's whole output the way the encoder does, unpacking its
// samples, and the PCM of reference WAV files written by other programs.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class QBDecoder;

namespace brisola::test {

// Calls readAudio, `framesPerCall` frames at a time, until a call returns 0
// frames with isEndOfFile set; returns every byte delivered. Fails the test
// (instead of hanging) when the decoder never comes to an end.
QByteArray pullAllPCM(QBDecoder& decoder, std::uint32_t framesPerCall = 4096);
inline QByteArray pullAll(QBDecoder& decoder, std::uint32_t framesPerCall = 4096)
{
    return pullAllPCM(decoder, framesPerCall);
}

// One readAudio call for `frames` frames into a scratch buffer (so at most one
// fillPCMBuffer); returns the frames delivered.
std::uint32_t pullFrames(QBDecoder& decoder, std::uint32_t frames);

// Checks the decode format every decoder publishes: the file's rate (0: not
// checked), channels and bits, and the layout by channel count (mono, stereo,
// else unknown).
void expectDecodeFormat(const QBDecoder& decoder, double rate, unsigned channels, unsigned bits);

// Interleaved signed little-endian samples of `bits` (8, 16, 24 or 32).
std::vector<std::int32_t> samplesFromPCM(const QByteArray& pcm, unsigned bits);

// The bytes of the "data" chunk of a RIFF WAVE file (empty when there is none).
QByteArray readWavData(const QString& path);

} // namespace brisola::test
