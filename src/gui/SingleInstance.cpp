#include "SingleInstance.h"

#include "HandOverMessage.h"
#include "platform/ErrorLog.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the receiving instance answers once it has taken the paths.
constexpr char kAcknowledgement = '1';
constexpr int kConnectMilliseconds = 2000;
// An instance that is busy (a long start-up, a modal dialog) answers late.
constexpr int kAnswerMilliseconds = 30000;

// A connection that has not sent its whole message by then is closed.
constexpr int kMessageMilliseconds = 30000;

} // namespace

QString SingleInstance::runtimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    // A folder of the shared temporary folder: anyone may have made it
    // first, so it serves only when it is a folder of this user that nobody
    // else may enter, and the socket then lives nowhere else.
    const QString folder = QDir::tempPath() + QStringLiteral("/brisola-%1").arg(getuid());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        ErrorLog::logMessage(
            QStringLiteral("Launches of Brisola do not hand their files to one window: %1 cannot be made: %2")
                .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return {};
    }
    struct stat status { };
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 07777) != 0700) {
        ErrorLog::logMessage(
            QStringLiteral(
                "Launches of Brisola do not hand their files to one window: %1 is not a folder of this user alone")
                .arg(folder));
        return {};
    }
    return folder;
}

namespace {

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
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return {};
    const QString display = sessionDisplay();
    return folder + QStringLiteral("/brisola-instance") + (display.isEmpty() ? QString() : QLatin1Char('-') + display);
}

bool SingleInstance::handOverOrListen(const QStringList& paths)
{
    if (m_name.isEmpty())
        return false; // no safe place for the socket: this launch has a window of its own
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
    socket.write(HandOverMessage::encoded(paths));
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kAnswerMilliseconds)) { }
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
        auto message = std::make_shared<HandOverMessage>();
        // One that sends nothing, or never ends its message, does not keep
        // its connection.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] {
            ErrorLog::logDebugMessage(QStringLiteral("A launch did not hand over its files in time"));
            socket->abort();
        });
        deadline->start(kMessageMilliseconds);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, message, deadline] {
            // Bytes after the message, or after garbage, are not read.
            if (message->state() != HandOverMessage::State::Incomplete) {
                socket->abort();
                return;
            }
            switch (message->append(socket->readAll())) {
            case HandOverMessage::State::Incomplete:
                return; // the rest is still coming
            case HandOverMessage::State::Malformed:
                ErrorLog::logDebugMessage(
                    QStringLiteral("A message handed to this window was not read: %1").arg(message->error()));
                socket->abort();
                return;
            case HandOverMessage::State::Complete:
                break;
            }
            deadline->stop();
            socket->write(&kAcknowledgement, 1);
            socket->flush();
            socket->disconnectFromServer();
            emit pathsReceived(message->paths());
        });
    }
}
