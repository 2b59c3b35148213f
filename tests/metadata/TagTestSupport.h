#pragma once
// Helpers for the tag mapping and tag writer tests: small audio files made
// with the reference tools, writing a record into an MP3 the way an encode
// operation does, and reading tags back with ffprobe (a reader not our own).

#include "metadata/AudioMetadata.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <string>

namespace brisola::test {

// A fresh copy of a short untagged MP3 (a sox tone encoded by lame).
QString makeToneMp3();
// A short tone WAV to feed other encoders.
QString toneWav();

// PNG bytes of a small image.
QByteArray pngImage(int width, int height);

// A record with every tag field set; the title is Greek (outside Latin-1),
// the artist Latin-1 with an accent, the artwork a PNG of the given type
// with a description.
AudioMetadataPtr fullRecord(int artworkType = 3);

enum TagKind { kID3v2 = 1, kID3v1 = 2, kAPE = 4 };

// Strips every tag from the MP3, then writes and saves each kind asked for
// on its own: ID3v2 (with the version and encoding of the given setting
// value, 1 to 5), ID3v1, APE.
void writeTags(const QString& mp3Path, const AudioMetadata& metadata, int kinds, int id3v2Setting = 1,
               const OptionalText& encodedBy = std::nullopt, const OptionalText& comment = std::nullopt);

// ffprobe's view of the file: "format" and "streams".
QJsonObject ffprobe(const QString& path);
// The container-level tags ffprobe reports, keys in lower case.
QJsonObject ffprobeTags(const QString& path);

// The unsigned little-endian 32-bit number at the offset.
quint32 littleEndian32(const QByteArray& bytes, qsizetype offset);

// ffprobe does not look for APE tags in MP3 files, so the APE tag at the end
// of the MP3 is put behind a small WavPack file, whose reader does; then
// ffprobe's view of that file. Empty when the MP3 ends in no APE tag.
QJsonObject ffprobeAPETag(const QString& mp3Path);

// The fields of a record as text, for comparing with a table of expected
// fields: each present field of the dictionary form by its key, the artwork as
// "MIME WIDTHxHEIGHT".
using RecordFields = std::map<std::string, std::string>;
RecordFields recordFields(const AudioMetadata& metadata);

} // namespace brisola::test
