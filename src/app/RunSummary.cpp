/*
 * Tallies the finished jobs of a run and puts the result into words. start comes before the first
 * count, since it clears the tallies and restarts the clock. count sorts each job through
 * outcomeOf, and the member line passes the tallies so far to the static line, which builds the
 * text from its arguments alone.
 */
#include "RunSummary.h"

#include "conversion/FileEncodeOperation.h"

RunSummary::Outcome RunSummary::outcomeOf(const FileEncodeOperation& job)
{
    // Failure is tested first, so a job that reports both no success and a skip counts as failed.
    if (!job.success())
        return Outcome::Failed;
    return job.skipped() ? Outcome::Skipped : Outcome::Succeeded;
}

void RunSummary::start(qsizetype total, bool updatingTags)
{
    m_total = total;
    m_succeeded = m_failed = m_skipped = 0;
    m_updatingTags = updatingTags;
    m_clock.restart();
}

void RunSummary::count(const FileEncodeOperation& job)
{
    switch (outcomeOf(job)) {
    case Outcome::Failed:
        ++m_failed;
        break;
    case Outcome::Skipped:
        ++m_skipped;
        break;
    case Outcome::Succeeded:
        ++m_succeeded;
        break;
    }
}

QString RunSummary::line(const QString& where, bool interrupted) const
{
    return line(m_updatingTags, m_succeeded, m_total, m_failed, m_skipped, seconds(),
                m_updatingTags ? QString() : where, interrupted);
}

QString RunSummary::line(bool updatedTags, qsizetype succeeded, qsizetype total, qsizetype failed, qsizetype skipped,
                         double seconds, const QString& where, bool interrupted)
{
    QString what = updatedTags ? QStringLiteral("Updated the tags of") : QStringLiteral("Converted");
    // Only the first letter is lowered, as it now stands inside the sentence: "Converted" becomes
    // "Interrupted: converted".
    if (interrupted)
        what = QStringLiteral("Interrupted: ") + what.left(1).toLower() + what.mid(1);
    QString line = QStringLiteral("%1 %2 of %3 files (%4 failed, %5 skipped) in %6 s")
                       .arg(what)
                       .arg(succeeded)
                       .arg(total)
                       .arg(failed)
                       .arg(skipped)
                       .arg(seconds, 0, 'f', 1);
    if (!where.isEmpty())
        line += QStringLiteral(" → ") + where;
    return line;
}
