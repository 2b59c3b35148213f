#include "SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

namespace {

// What the receiving instance answers once it has taken the paths.
constexpr char kAcknowledgement = '1';
constexpr int kConnectMilliseconds = 2000;
// An instance that is busy (a long start-up, a modal dialog) answers late.
constexpr int kAnswerMilliseconds = 30000;

QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/brisola-%1").arg(getuid());
    QDir().mkpath(folder);
    return folder;
}

// The display this launch opens its window on, as a file-name part:
// "wayland-0", ":0" and the like ("" where there is none).
QString sessionDisplay()
{
    QStringList displays;
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const QString display = qEnvironmentVariable(variable);
        if (!display.isEmpty())
            displays << display;
    }
    QString name = displays.join(QLatin1Char('+'));
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('.') && c != QLatin1Char(':')
            && c != QLatin1Char('+'))
            c = QLatin1Char('_');
    return name;
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : SingleInstance(serverName(), parent)
{
}

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::receive);
}

QString SingleInstance::serverName()
{
    const QString display = sessionDisplay();
    return runtimeFolder() + QStringLiteral("/brisola-instance") + (display.isEmpty() ? QString() : QLatin1Char('-') + display);
}

bool SingleInstance::handOverOrListen(const QStringList& paths)
{
    // Two launches at the same moment: the lock lets one of them become the
    // instance and the other hand over to it.
    QLockFile lock(m_name + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    lock.tryLock(kAnswerMilliseconds);
    if (handOver(paths))
        return true;
    // No instance answers: a socket left by one that ended is stale.
    QLocalServer::removeServer(m_name);
    if (!m_server.listen(m_name))
        std::fprintf(stderr, "brisola: cannot listen on %s: %s\n", qPrintable(m_name),
                     qPrintable(m_server.errorString()));
    return false;
}

bool SingleInstance::handOver(const QStringList& paths) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kConnectMilliseconds))
        return false;
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << paths;
    socket.write(message);
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kAnswerMilliseconds)) {
    }
    if (!socket.waitForReadyRead(kAnswerMilliseconds) || !socket.read(1).startsWith(kAcknowledgement)) {
        // An instance runs but did not take the paths: a second window
        // would compete with it, so this launch only says so.
        std::fprintf(stderr, "brisola: the running Brisola did not answer; the files were not added\n");
    }
    return true;
}

void SingleInstance::receive()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream stream(socket);
            stream.startTransaction();
            QStringList paths;
            stream >> paths;
            if (!stream.commitTransaction())
                return;   // the rest is still coming
            socket->write(&kAcknowledgement, 1);
            socket->flush();
            socket->disconnectFromServer();
            emit pathsReceived(paths);
        });
    }
}
