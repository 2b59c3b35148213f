#pragma once
// Naming and path functions of the conversion path: filling in naming
// schemes, names that other file systems accept, the next free file name,
// folder creation and temporary files. Free of shared state apart from the
// file system and the settings store; safe from every thread.

#include <QString>

#include <optional>

class AudioMetadata;
class EncoderSettings;

// The scheme filled in from the record and the format (either may be none).
// With safe on, every value goes through safeFileName, so only the scheme's own
// "/" make folder levels. A missing or empty scheme is "{sourceFilename}".
QString formatNamingScheme(const QString& scheme, const AudioMetadata* metadata, const EncoderSettings* settings,
                           const QString& sourcePath, bool safe);

// The 36 specifier names in the order in which they are tried.
const QStringList& namingSchemeSpecifiers();

// A name with the characters that the settings forbid replaced. A name made
// only of dots ("." or "..") has every dot replaced as well, so that it can
// never name the folder above or a hidden file.
QString safeFileName(const QString& name);

// The text with every character of set replaced by replacement.
QString replaceCharactersInSet(const QString& text, const QString& set, const QString& replacement);

// path when nothing exists there, otherwise "base 2.ext", "base 3.ext", ...
QString uniquePath(const QString& path);

// Creates the folders of an absolute path that are missing, giving the new
// ones safe names; returns the path used, none for fewer than two components.
std::optional<QString> createFolderPath(const QString& path);

// Creates the folder with its missing parents when nothing exists at path.
void createFolderIfMissing(const QString& path);

// The path of a new, empty file in the temporary folder. Throws
// BrisolaException when no file can be made.
QString getTemporaryFilePath();

// The last component of path without its extension.
QString fileNameWithoutExtension(const QString& path);

// Whether anything (also a dangling symbolic link) is at path.
bool pathExists(const QString& path);
