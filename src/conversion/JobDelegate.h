#pragma once
// What the conversion jobs and their encode operations need of the
// application: the output formats, the tagging thread, the list of outputs
// created in the current run and the overwrite dialogue. The conversion layer
// reaches the application only through this interface, so it runs under the
// desktop face, the command-line face and the tests alike.

#include "platform/TaggingThread.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class EncodeOperation;
class EncoderSettings;
class LoudnessMeter;

// What a library sync asks of one operation, decided before the run.
struct SyncInstruction {
    // Rewrite the tags of ownOutput in place (its audio stays byte for byte)
    // instead of converting.
    bool updateTagsOnly = false;
    // The output Brisola made from this source earlier (absolute; empty for
    // none): the one file at the output path that a new output may replace.
    QString ownOutput;
};

class JobDelegate {
public:
    virtual ~JobDelegate() = default;

    // The key under which the list of output formats is observed.
    static inline const QString kEncoderSettings = QStringLiteral("encoderSettings");

    // The live output formats in display order (the very objects of the list,
    // not copies), read under the controller's lock. Any thread.
    virtual QList<std::shared_ptr<EncoderSettings>> encoderSettings() const = 0;

    // The thread all tag reading and writing of jobs runs on. Any thread.
    virtual TaggingThread* taggingThread() const = 0;

    // Runs the work on the delegate's tagging thread and waits for it; without
    // a delegate or its tagging thread (a job or operation on its own), here.
    static void performOnTaggingThread(const JobDelegate* delegate, const std::function<void()>& work)
    {
        if (delegate && delegate->taggingThread())
            delegate->taggingThread()->performAndWait(work);
        else
            TaggingThread::performHere(work);
    }

    // The output paths created in the current run, asked and added to by the
    // encode operations on their threads. Any thread (the delegate guards
    // the list with a lock of its own).
    virtual bool createdOutputPathsContains(const QString& path) const = 0;
    virtual void appendCreatedOutputPath(const QString& path) = 0;
    // Whether path is the source of a job of the current run that has not
    // finished yet. Such a source counts as made in this run for every other
    // job: none replaces it or moves it to the trash before its own job has
    // read it. Any thread, as the list above.
    virtual bool sourceQueuedInThisRun(const QString& path) const
    {
        (void)path;
        return false;
    }

    // An encode operation stopped to wait for an overwrite decision. Main
    // thread; the controller decides now or later and restarts, skips or
    // renames the operation.
    virtual void waitingUserInputDidChange(const std::shared_ptr<EncodeOperation>& operation) = 0;

    // An output whose loudness was measured is in place, and its album's
    // figures are wanted: the delegate writes them into every output of the
    // album once the album's last track has finished. Any thread.
    virtual void albumTrackDidFinish(const QString& albumKey, const QString& outputPath,
                                     const std::shared_ptr<const LoudnessMeter>& loudness)
    {
        (void)albumKey;
        (void)outputPath;
        (void)loudness;
    }

    // ---- a library sync (none outside one) ----
    // The sync's instruction for the operation; none: the run's own rules.
    // Any thread.
    virtual std::optional<SyncInstruction> syncInstruction(const EncodeOperation& operation) const
    {
        (void)operation;
        return std::nullopt;
    }
    // The output's name is taken by a file the sync did not make from this
    // source: that file stays, and the output takes freeName. Any thread.
    virtual void outputNameTaken(const EncodeOperation& operation, const QString& taken, const QString& freeName)
    {
        (void)operation;
        (void)taken;
        (void)freeName;
    }
    // The operation's complete output (staged: under its hidden name) is
    // about to take the name target. False, with the reason in error, keeps
    // it from doing so: the old output stays as it was. Any thread.
    virtual bool outputWillTakePlace(EncodeOperation& operation, const QString& staged, const QString& target,
                                     QString* error)
    {
        (void)operation;
        (void)staged;
        (void)target;
        (void)error;
        return true;
    }
    // The output is in place at target. Any thread.
    virtual void outputDidTakePlace(EncodeOperation& operation, const QString& target)
    {
        (void)operation;
        (void)target;
    }
};
