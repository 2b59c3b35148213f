/*
 * Writes a list of paths as one byte message and reads it back from pieces cut at arbitrary
 * places. append() takes first the count, then path after path, and returns Incomplete whenever
 * the next item has not fully arrived; m_offset marks how far the buffer has been consumed. A
 * failure is final: the paths read so far are dropped and later calls change nothing.
 */
#include "HandOverMessage.h"

#include <QtEndian>

namespace {

constexpr quint32 kNumberSize = 4;

void appendNumber(QByteArray* to, quint32 number)
{
    char bytes[kNumberSize];
    qToBigEndian(number, bytes);
    to->append(bytes, kNumberSize);
}

} // namespace

QByteArray HandOverMessage::encoded(const QStringList& paths)
{
    QByteArray message;
    appendNumber(&message, quint32(paths.size()));
    for (const QString& path : paths) {
        // The length counts bytes, two for each code unit: "/a" is sent as length 4, then 00 2F 00
        // 61.
        appendNumber(&message, quint32(path.size() * 2));
        for (const QChar c : path) {
            char unit[2];
            qToBigEndian(c.unicode(), unit);
            message.append(unit, 2);
        }
    }
    return message;
}

HandOverMessage::State HandOverMessage::fail(const QString& why)
{
    m_state = State::Malformed;
    m_error = why;
    m_buffer.clear();
    m_paths.clear();
    return m_state;
}

bool HandOverMessage::readNumber(quint32* number)
{
    // On a short buffer m_offset stays put, so the number is read from its start next time.
    if (m_buffer.size() - m_offset < qsizetype(kNumberSize))
        return false;
    *number = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    m_offset += kNumberSize;
    return true;
}

HandOverMessage::State HandOverMessage::append(QByteArrayView bytes)
{
    if (m_state == State::Malformed || bytes.isEmpty())
        return m_state;
    if (m_state == State::Complete)
        return fail(QStringLiteral("bytes after the last path"));
    // m_received never exceeds the limit, so the subtraction cannot go negative, and no sum can
    // overflow.
    if (bytes.size() > kMaximumBytes - m_received)
        return fail(QStringLiteral("more than %1 bytes").arg(kMaximumBytes));
    m_received += bytes.size();
    // What was read is dropped before the buffer grows, so that every byte
    // is copied a bounded number of times however the message is cut.
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());

    if (m_count < 0) {
        quint32 count = 0;
        if (!readNumber(&count))
            return m_state;
        // A count of 0 is accepted: the loop below is skipped and the message is complete with no
        // paths.
        if (count > quint32(kMaximumPaths))
            return fail(QStringLiteral("%1 paths").arg(count));
        m_count = count;
    }
    while (m_paths.size() < m_count) {
        const qsizetype start = m_offset;
        quint32 length = 0;
        if (!readNumber(&length))
            return m_state;
        if (length == 0 || length % 2 != 0 || length > quint32(2 * kMaximumPathLength))
            return fail(QStringLiteral("a path of %1 bytes").arg(length));
        // If the length says 4 but only 2 bytes have followed, stepping back to the length lets
        // the next call read both together.
        if (m_buffer.size() - m_offset < qsizetype(length)) {
            m_offset = start; // read again once the whole path is here
            return m_state;
        }
        QString path(qsizetype(length / 2), Qt::Uninitialized);
        const char* units = m_buffer.constData() + m_offset;
        for (qsizetype i = 0; i < path.size(); ++i)
            path[i] = QChar(qFromBigEndian<char16_t>(units + 2 * i));
        m_offset += length;
        if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
            return fail(QStringLiteral("a path that is not absolute"));
        m_paths << path;
    }
    if (m_offset != m_buffer.size())
        return fail(QStringLiteral("bytes after the last path"));
    m_buffer.clear();
    m_offset = 0;
    m_state = State::Complete;
    return m_state;
}
