#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <vector>

namespace brisola::test {

namespace {
std::vector<std::unique_ptr<QTemporaryDir>>& tempDirs()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    return dirs;
}
} // namespace

void isolateUserFolders()
{
    static QTemporaryDir home(QDir::tempPath() + "/brisola-test-home-XXXXXX");
    const QString root = home.path();
    for (const char* sub : {"config", "data", "cache", "Music"})
        QDir().mkpath(root + "/" + sub);
    setenv("HOME", root.toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit().constData(), 1);
}

QString externalFixture(const QString& name)
{
    return QStringLiteral(BRISOLA_SOURCE_DIR) + "/../shared/fixtures/external/" + name;
}

bool haveExternalFixtures()
{
    return QFileInfo(externalFixture(QString())).isDir();
}

QString makeTempDir()
{
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/brisola-test-XXXXXX");
    QString path = dir->path();
    tempDirs().push_back(std::move(dir));
    return path;
}

CommandResult run(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess process;
    process.start(program, args);
    CommandResult result;
    if (!process.waitForStarted(timeoutMs))
        return result;
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool haveTool(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray md5OfFile(const QString& path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Md5).toHex();
}

QString builtProgram(const QString& name)
{
    return QStringLiteral(BRISOLA_BINARY_DIR) + "/bin/" + name;
}

} // namespace brisola::test
