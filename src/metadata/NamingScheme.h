#pragma once
// Filling in naming schemes from a metadata record, and the names that other
// file systems accept. An output format adds its own values (bitrate, sample
// rate, channels, format texts) through NamingSchemeOutput; the conversion
// layer fills that in from its encoder settings. Free of shared state apart
// from the settings store; safe from every thread.

#include <QString>
#include <QStringList>

#include <cstdint>

class AudioMetadata;

// What an output format contributes to a name.
struct NamingSchemeOutput {
    QString bitrateMethod;
    std::int64_t bitsPerSecond = 0;
    std::int64_t sampleRate = 0; // 0: the source's
    int channels = 0; // 0: the source's
    QString outputFormat;
    QString encoding;
};

// The scheme filled in from the record and the output's values (either may be
// none). With safe on, every value goes through safeFileName, so only the
// scheme's own "/" make folder levels, and the result is a relative path
// without "." or ".." levels. A missing or empty scheme is "{sourceFilename}".
QString formatRecordNamingScheme(const QString& scheme, const AudioMetadata* metadata, const NamingSchemeOutput* output,
                                 const QString& sourcePath, bool safe);

// The 36 specifier names in the order in which they are tried.
const QStringList& namingSchemeSpecifiers();

// A name with the characters that the settings forbid, and control
// characters, replaced. A name that is left made only of dots ("." or "..")
// has every dot replaced as well, so that it can never name the folder above
// or a hidden file; one left empty becomes "_".
QString safeFileName(const QString& name);

// The one way that texts from outside become a path below a folder: cue
// sheet titles and performers, tag values, the source's file and folder names
// and the naming scheme's own levels. Each level goes through safeFileName (so
// a "/" inside a value never makes a level of its own) and loses its leading
// dots; empty levels are dropped. The result is relative, never holds "." or
// ".." levels or a hidden name, and is never empty (fallbackName made safe,
// or "_").
QString safeRelativePath(const QStringList& levels, const QString& fallbackName);

// The name cut to at most maxBytes bytes of UTF-8, never inside a character.
QString shortenedFileName(const QString& name, int maxBytes);

// The text with every character of set replaced by replacement.
QString replaceCharactersInSet(const QString& text, const QString& set, const QString& replacement);

// The last component of path without its extension.
QString fileNameWithoutExtension(const QString& path);
