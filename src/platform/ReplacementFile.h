#pragma once
// A copy of a file made beside it, changed, then put in the file's place by
// one rename: at every moment (also when the process dies) the file holds its
// old content or its new content, never a half-written one. The copy keeps
// the file's permissions, its owner where the process may set it, and its
// extended attributes. A symbolic link is followed: the file it names is the
// one replaced, and the link stays. A file with several hard links keeps its
// identity, so that every name of it sees the new content: the complete copy
// is written over it in place, with the room reserved first so that a full
// disk stops it before anything changes; only a process dying during that
// write can leave it mixed, and then the complete copy stays beside it.
// While the copy is only a copy it is listed as a staging file, so that a
// process that quits at once removes it.

#include "platform/StagedFile.h"

#include <QString>

class ReplacementFile {
public:
    explicit ReplacementFile(const QString& target);
    ~ReplacementFile(); // removes the copy unless it was committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the copy; false with the reason in error() when it cannot.
    bool open();
    // The copy, to be changed in place (empty before open).
    QString path() const { return m_copy; }
    // Flushes the copy to disk and renames it over the target.
    bool commit();
    // Removes the copy now (the destructor does so too, later), unless a
    // failed write in place left the copy as the only complete content.
    void discard();
    QString error() const { return m_error; }
    // The file that is replaced: the target with its links followed.
    QString target() const { return m_target; }

private:
    bool fail(const QString& what);
    bool writeInPlace();

    QString m_target;
    QString m_copy;
    StagedFile m_listed; // the copy, until it replaces the file or goes
    QString m_error;
    bool m_committed = false;
    bool m_copyIsTheOnlyWholeContent = false; // a write in place failed partway
};
