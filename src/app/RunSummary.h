#pragma once
// How a run went, in the words both faces use: the command line prints it
// when the run ends, the window shows it in its status line.
// "Converted 37 of 39 files (2 failed, 0 skipped) in 12.4 s → DIR".

#include <QElapsedTimer>
#include <QString>

class FileEncodeOperation;

class RunSummary {
public:
    enum class Outcome { Succeeded, Failed, Skipped };
    // A finished job's file: failed when any of its outputs failed.
    static Outcome outcomeOf(const FileEncodeOperation& job);

    // A run of total files starts now (the clock too).
    void start(qsizetype total, bool updatingTags);
    void count(const FileEncodeOperation& job);
    qsizetype total() const { return m_total; }
    qsizetype succeeded() const { return m_succeeded; }
    qsizetype failed() const { return m_failed; }
    qsizetype skipped() const { return m_skipped; }
    bool updatingTags() const { return m_updatingTags; }
    double seconds() const { return m_clock.isValid() ? double(m_clock.elapsed()) / 1000.0 : 0.0; }

    // The summary of this run so far; where is the output folder, if told.
    QString line(const QString& where = QString(), bool interrupted = false) const;
    // where is empty for tag updates in place. A run that was interrupted
    // says so: "Interrupted: converted 2 of 39 files ...".
    static QString line(bool updatedTags, qsizetype succeeded, qsizetype total, qsizetype failed, qsizetype skipped,
                        double seconds, const QString& where, bool interrupted = false);

private:
    qsizetype m_total = 0;
    qsizetype m_succeeded = 0;
    qsizetype m_failed = 0;
    qsizetype m_skipped = 0;
    bool m_updatingTags = false;
    QElapsedTimer m_clock;
};
