#pragma once
// The message a later launch hands to the running instance: its paths, in
// the form QDataStream gives a QStringList (a 32-bit big-endian count, then
// each path as a 32-bit byte length and its UTF-16 big-endian code units).
//
// The receiving side reads it as it arrives, each byte once, within limits
// that are checked before anything is allocated for them: so many paths,
// each no longer than a path can be, so many bytes in all. Anything else
// (a length that is odd or too long, a path that is not absolute or holds a
// zero, bytes after the last path) is garbage, and the connection is closed.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

class HandOverMessage {
public:
    static constexpr qsizetype kMaximumPaths = 65536;
    // In UTF-16 code units; the system's paths are at most 4095 bytes.
    static constexpr qsizetype kMaximumPathLength = 4096;
    static constexpr qsizetype kMaximumBytes = 16 * 1024 * 1024;

    enum class State { Incomplete, Complete, Malformed };

    // The message that hands over paths.
    static QByteArray encoded(const QStringList& paths);

    // Takes the next bytes that arrived and reads as far as they go.
    State append(QByteArrayView bytes);
    State state() const { return m_state; }
    // The paths, once Complete.
    const QStringList& paths() const { return m_paths; }
    // Why the message is Malformed.
    const QString& error() const { return m_error; }

private:
    State fail(const QString& why);
    // Reads a 32-bit big-endian number at m_offset; false when it has not all arrived.
    bool readNumber(quint32* number);

    QByteArray m_buffer; // the bytes not read yet start at m_offset
    qsizetype m_offset = 0;
    qsizetype m_received = 0;
    qint64 m_count = -1; // -1: not read yet
    QStringList m_paths;
    State m_state = State::Incomplete;
    QString m_error;
};
