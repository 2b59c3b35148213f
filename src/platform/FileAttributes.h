#pragma once
// On Linux: the xattr calls of the C library stand in for the platform's file attribute calls.
// Extended attributes of finished outputs: removing the quarantine attribute
// that marks files as downloaded, so that outputs open without a warning.

#include <QString>

class FileAttributes {
public:
    // Do not follow a symbolic link at the path: act on the link itself.
    static constexpr int kNoFollow = 0x0001;

    static inline const QString kQuarantineAttribute = QStringLiteral("com.apple.quarantine");

    // Removes the quarantine attribute from path without following a link
    // and, for a folder, from everything below it. Failures are ignored.
    static void releaseFromQuarantine(const QString& path);

    // Removes one attribute: 0 on success, -1 with errno set otherwise (EDOM
    // for a path that has no file-system form). A name without a namespace
    // ("user.", "trusted.", "security.", "system.") is taken as a user
    // attribute, the form such names have on this system.
    static int removeXAttr(const QString& name, const QString& path, int options);
};
