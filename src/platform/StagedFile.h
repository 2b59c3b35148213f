#pragma once
// A staging file: a copy made under a hidden name beside the place it is
// meant for, renamed into that place once complete. While it exists under
// its hidden name it is listed, so that a process that must end at once (a
// second Ctrl-C) can remove it on the way out instead of leaving it in the
// user's folder. The list is a fixed table of path buffers with an atomic
// state each: listing and unlisting take no lock, and removeAllNow() only
// reads the table and calls unlink.

#include <QByteArray>
#include <QString>

class StagedFile {
public:
    StagedFile() noexcept = default;   // lists nothing
    // Lists the file at path (as the system names it). A path too long for
    // the table, or a full table, leaves it unlisted.
    explicit StagedFile(const QByteArray& path) noexcept;
    ~StagedFile();   // unlists it; the file itself stays
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    QString path() const { return m_path; }
    // Takes it off the list: it has its final name, is gone, or must stay.
    void release() noexcept;

    // Removes every listed file, for a process about to end at once: only
    // calls that a signal handler may make.
    static void removeAllNow() noexcept;

private:
    QString m_path;
    int m_slot = -1;
};
