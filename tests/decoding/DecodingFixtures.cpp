/*
 * Makes short audio files with command-line tools and collects what a decoder or the error log
 * gives back for them. The sox and ffmpeg helpers add the output path to the arguments and hand
 * over to makeWithTool, which runs the program only while that file does not exist. clearLog and
 * logLines share one start index, so clearLog has to come before the step whose lines a test
 * wants.
 */
#include "DecodingFixtures.h"

#include "platform/ErrorLog.h"
#include "TestSupport.h"
#include "tools/DecoderProbe.h"

#include <gtest/gtest.h>
#include <QFileInfo>

namespace brisola::test {

QString fixturePath(const QString& name)
{
    static const QString folder = makeTempDir();
    return folder + "/" + name;
}

QString makeWithTool(const QString& name, const QString& program, const QStringList& args)
{
    const QString path = fixturePath(name);
    // Only the name is compared, so a second call with other arguments under a used name gets the
    // first file back.
    if (!QFileInfo::exists(path)) {
        const CommandResult result = makeFixture(program, args);
        EXPECT_EQ(result.exitCode, 0) << program.toStdString() << " " << args.join(' ').toStdString() << "\n"
                                      << result.err.toStdString();
    }
    return path;
}

QString makeWithSox(const QString& name, const QStringList& formatArgs, const QStringList& synth)
{
    return makeWithTool(name, "sox",
                        QStringList{"-n"} + formatArgs + QStringList{fixturePath(name), "synth", "1.5"} + synth);
}

QString makeWithFFmpeg(const QString& name, const QStringList& args)
{
    return makeWithTool(name, "ffmpeg", QStringList{"-v", "error", "-y"} + args + QStringList{fixturePath(name)});
}

QByteArray referencePCM(const QString& path, const QString& rawFormat, const QStringList& extraArgs)
{
    const CommandResult result =
        run("ffmpeg",
            QStringList{"-v", "error", "-i", path} + extraArgs + QStringList{"-map", "0:a:0", "-f", rawFormat, "-"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.out;
}

QByteArray decodedPCM(QBDecoder& decoder)
{
    return DecoderProbe::pullPCM(decoder);
}

namespace {
qsizetype& logStart()
{
    // An index into the log, which itself is not emptied here: lines of earlier steps stay in it
    // and logLines skips them.
    static qsizetype start = 0;
    return start;
}
} // namespace

void clearLog()
{
    logStart() = ErrorLog::sharedLog().count();
}

QStringList logLines()
{
    QStringList lines;
    const auto entries = ErrorLog::sharedLog().errorLog();
    for (qsizetype i = logStart(); i < entries.size(); ++i)
        lines << entries[i].log;
    return lines;
}

} // namespace brisola::test
