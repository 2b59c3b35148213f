#pragma once
// Fixtures for the decoder tests: short files made with the reference tools,
// the reference tools' own decode of them, and ours.

#include "decoding/QBDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace brisola::test {

// A path in this program's fixture folder.
QString fixturePath(const QString& name);

// Runs a tool that writes the fixture; fails the test when it does not.
QString makeWithSox(const QString& name, const QStringList& formatArgs, const QStringList& synth = {"whitenoise"});
QString makeWithFFmpeg(const QString& name, const QStringList& args);
QString makeWithTool(const QString& name, const QString& program, const QStringList& args);

// ffmpeg's decode of the first audio stream as raw samples ("s16le", "s24le", "s8", ...).
QByteArray referencePCM(const QString& path, const QString& rawFormat, const QStringList& extraArgs = {});

// Everything the decoder delivers through readAudio, as the encoder pulls it.
QByteArray decodedPCM(QBDecoder& decoder);

// The error-log lines written since the last call of clearLog.
void clearLog();
QStringList logLines();

} // namespace brisola::test
