/*
 * Gives a test its own folder tree and runs brisola-cli in it as a child process. SetUp builds the
 * tree and the environment that start hands to the process; finish collects the exit code and both
 * output streams, and cli joins the two into one blocking call. A test that must act while the
 * program runs calls start itself. The remaining helpers make sound files to convert and look at
 * what came out.
 */
#include "CliFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>

using namespace brisola::test;

void CliFixture::SetUp()
{
    if (!haveTool("sox") || !haveTool("ffprobe") || !QFileInfo::exists(builtProgram("brisola-cli")))
        GTEST_SKIP() << "needs sox, ffprobe and brisola-cli";
    m_root = makeTempDir();
    m_in = m_root + "/in";
    m_out = m_root + "/out";
    m_tmp = m_root + "/tmp";
    for (const QString& dir : {m_in, m_out, m_tmp, m_root + "/home", m_root + "/config", m_root + "/data"})
        QDir().mkpath(dir);
    // Starts from the system's environment so that PATH and the like still hold; the entries below
    // then send settings, trash and temporary files into the test root.
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("HOME", m_root + "/home");
    m_env.insert("XDG_CONFIG_HOME", m_root + "/config");
    m_env.insert("XDG_DATA_HOME", m_root + "/data");
    m_env.insert("TMPDIR", m_tmp);
}

void CliFixture::start(QProcess& process, const QStringList& args)
{
    process.setProcessEnvironment(m_env);
    process.setWorkingDirectory(m_root);
    // With m_launcher {"a", "b"} the command becomes a b brisola-cli args; without one brisola-cli
    // is the program itself.
    if (m_launcher.isEmpty())
        process.start(builtProgram("brisola-cli"), args);
    else
        process.start(m_launcher.first(), m_launcher.mid(1) + QStringList{builtProgram("brisola-cli")} + args);
    // ASSERT_TRUE returns without a value, so start is void and the caller owns the process.
    ASSERT_TRUE(process.waitForStarted());
    // Ends standard input, so a read there meets the end of the file instead of waiting.
    process.closeWriteChannel();
}

CommandResult CliFixture::finish(QProcess& process, int timeoutMs)
{
    CommandResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // The killed process still has to be waited for before its last output is read.
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

CommandResult CliFixture::cli(const QStringList& args)
{
    QProcess process;
    start(process, args);
    return finish(process);
}

QJsonObject CliFixture::probeTags(const QString& path)
{
    const auto result = run("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "json", path});
    const QJsonObject tags = QJsonDocument::fromJson(result.out).object()["format"].toObject()["tags"].toObject();
    QJsonObject lower;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        lower[it.key().toLower()] = it.value();
    return lower;
}

QString CliFixture::tone(const QString& relative, double seconds)
{
    const QString path = m_in + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    makeFixture("sox",
                {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds), "sine", "440"});
    return path;
}

QStringList CliFixture::filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order; sorting lets tests compare with fixed lists.
    files.sort();
    return files;
}
