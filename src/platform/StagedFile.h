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
    StagedFile() noexcept = default; // lists nothing
    // Lists the file at path (as the system names it). A path too long for
    // the table, or a full table, leaves it unlisted.
    explicit StagedFile(const QByteArray& path) noexcept;
    ~StagedFile(); // unlists it; the file itself stays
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

    // The hidden name of a staging file in folder, for mkostemps:
    // ".STEM.brisola-PID-START-XXXXXX" and the suffix (".brisola-PID-START-
    // XXXXXX" and the suffix without a stem), PID-START naming this process.
    // A process killed while its copy exists cannot remove it; the first
    // name asked for a folder in a process therefore first sweeps that folder
    // of the copies of processes that no longer run.
    static QByteArray hiddenNamePattern(const QString& folder, const QByteArray& stem, const QByteArray& suffix);
    // Removes the staging files in folder whose process has ended (regular
    // files of this user only); returns how many went.
    static int removeLeftovers(const QString& folder);

private:
    QString m_path;
    int m_slot = -1;
};
