#pragma once
// Naming and path functions of the conversion path: filling in naming
// schemes with an output format's values, the next free file name, folder
// creation and temporary files (the record's part of the naming schemes and
// the names that other file systems accept are metadata/NamingScheme). Free of
// shared state apart from the file system and the settings store; safe from
// every thread.

#include "metadata/NamingScheme.h"

#include <QString>

#include <functional>
#include <optional>

class AudioMetadata;
class EncoderSettings;

// The scheme filled in from the record and the format (either may be none).
// With safe on, every value goes through safeFileName, so only the scheme's own
// "/" make folder levels. A missing or empty scheme is "{sourceFilename}".
QString formatNamingScheme(const QString& scheme, const AudioMetadata* metadata, const EncoderSettings* settings,
                           const QString& sourcePath, bool safe);

// path when nothing exists there, otherwise "base 2.ext", "base 3.ext", ...
QString uniquePath(const QString& path);
// The same with taken telling which names are not free.
QString uniquePath(const QString& path, const std::function<bool(const QString&)>& taken);

// Creates the folders of an absolute path that are missing, giving the new
// ones safe names; returns the path used, none for fewer than two components.
std::optional<QString> createFolderPath(const QString& path);

// Creates the folder with its missing parents when nothing exists at path.
void createFolderIfMissing(const QString& path);

// The path of a new, empty file in the temporary folder. Throws
// BrisolaException when no file can be made.
QString getTemporaryFilePath();

// Whether anything (also a dangling symbolic link) is at path.
bool pathExists(const QString& path);
