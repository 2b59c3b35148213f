#pragma once
// Putting finished files in place without ever replacing a file by accident:
// a copy made under a hidden name in the destination folder, then given its
// name by a rename that fails when the name is taken. Also the test for a
// regular file, which never opens (and so never blocks on) a FIFO or device.

#include "platform/StagedFile.h"

#include <QString>

#include <optional>

class FilePlacement {
public:
    // Renames from to to, failing with EEXIST (error "exists") when to is
    // taken, also when another process makes it at the same moment.
    static bool renameWithoutReplacing(const QString& from, const QString& to, QString* error = nullptr,
                                       bool* exists = nullptr);
    // A complete copy of file in folder under a hidden name
    // (".brisola-PID-START-XXXXXX" and the suffix), on disk and with mode 0644; none
    // with the reason in error. It is listed from the moment it exists until
    // the StagedFile returned goes, so that a quick exit removes it.
    static std::optional<StagedFile> stagingCopy(const QString& file, const QString& folder, const QString& suffix,
                                                 QString* error = nullptr);
    // Whether path (followed through links) is a regular file; stat only.
    static bool isRegularFile(const QString& path);
};
