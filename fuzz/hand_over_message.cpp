// The reader of the message a later launch hands to the running window, on
// arbitrary bytes arriving in pieces. The first byte sets the piece size.
// A message read whole is exactly the bytes its paths encode to.
#include "FuzzSupport.h"

#include "gui/HandOverMessage.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = std::size_t(data[0]) + 1;
    const QByteArrayView bytes(data + 1, qsizetype(size - 1));
    HandOverMessage message;
    qsizetype taken = 0;
    for (qsizetype at = 0; at < bytes.size() && message.state() == HandOverMessage::State::Incomplete;
         at += qsizetype(piece)) {
        const QByteArrayView part = bytes.sliced(at, std::min(qsizetype(piece), bytes.size() - at));
        message.append(part);
        taken = at + part.size();
    }
    if (message.state() == HandOverMessage::State::Complete) {
        if (HandOverMessage::encoded(message.paths()) != bytes.first(taken).toByteArray())
            __builtin_trap();
        for (const QString& path : message.paths())
            if (!path.startsWith(QLatin1Char('/')) || path.size() > HandOverMessage::kMaximumPathLength)
                __builtin_trap();
    }
    if (message.state() == HandOverMessage::State::Malformed
        && (message.error().isEmpty() || !message.paths().isEmpty()))
        __builtin_trap();
    return 0;
}
