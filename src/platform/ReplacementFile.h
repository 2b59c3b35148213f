#pragma once
// A copy of a file made beside it, changed, then put in the file's place by
// one rename: at every moment (also when the process dies) the file holds its
// old content or its new content, never a half-written one. The copy keeps
// the file's permissions, its owner where the process may set it, and its
// extended attributes. Hard links to the old file keep the old content.

#include <QString>

class ReplacementFile {
public:
    explicit ReplacementFile(const QString& target);
    ~ReplacementFile();   // removes the copy unless it was committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the copy; false with the reason in error() when it cannot.
    bool open();
    // The copy, to be changed in place (empty before open).
    QString path() const { return m_copy; }
    // Flushes the copy to disk and renames it over the target.
    bool commit();
    QString error() const { return m_error; }

private:
    bool fail(const QString& what);

    QString m_target;
    QString m_copy;
    QString m_error;
    bool m_committed = false;
};
