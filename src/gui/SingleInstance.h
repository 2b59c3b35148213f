#pragma once
// One desktop application per user session. The first launch listens on a
// local socket under $XDG_RUNTIME_DIR (the user's own folder), named after
// the session's display; a later launch (a terminal's "brisola FILE", a file
// manager's "Open with") hands its paths to it and exits, so that every file
// lands in the one queue.

#include <QLocalServer>
#include <QObject>
#include <QStringList>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The instance of this user's session.
    explicit SingleInstance(QObject* parent = nullptr);
    // The instance listening as name (a socket path).
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);

    // The socket of this user's session: in the user's runtime folder (or a
    // temporary one named after the user id), named after the display, so
    // that two desktops of one user each have their own window.
    // Empty when there is no safe folder for it: then every launch has a
    // window of its own.
    static QString serverName();
    // The folder of the socket: the user's runtime folder, else
    // brisola-<uid> in the temporary folder, made with mode 0700 and used
    // only when it is a folder of this user with that mode (empty otherwise,
    // with a line in the error log).
    static QString runtimeFolder();

    // Run by a launch before it opens a window. When another instance of
    // this session runs, it is handed the paths (an empty list only brings
    // its window to the front) and true comes back: this launch then exits.
    // Otherwise this instance starts listening and false comes back.
    bool handOverOrListen(const QStringList& paths);

signals:
    // Paths handed over by a later launch (on the main thread).
    void pathsReceived(const QStringList& paths);

private:
    bool handOver(const QStringList& paths) const;
    void receive();

    QString m_name;
    QLocalServer m_server;
};
