/*
 * Turns a count of seconds into bracketed clock text and reads colon-separated numbers back into a
 * count. Both directions work in base 60, and a value that is no number gives empty text.
 */
#include "SecondsFormatter.h"

#include "platform/SettingsStore.h"

#include <cstdint>

QString SecondsFormatter::stringForObjectValue(const QVariant& value) const
{
    if (!numberValue(value))
        return {};
    // A value of -1 wraps to UINT32_MAX here and so counts as unknown too.
    const auto seconds = std::uint32_t(SettingsStore::integerFromValue(value));
    // The largest value stands for an unknown length.
    if (seconds == UINT32_MAX)
        return {};
    if (seconds < 3600)
        return QString::asprintf("(%u:%.2u)", seconds / 60, seconds % 60);
    // 3723 gives "(1:2:03)": only the seconds are padded.
    return QString::asprintf("(%u:%u:%.2u)", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

bool SecondsFormatter::getObjectValue(QVariant& value, const QString& text, QString* errorDescription) const
{
    std::uint64_t total = 0;
    int integersRead = 0;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && text[i].isSpace())
            ++i;
    };
    for (;;) {
        skipBlanks();
        if (i >= text.size() || !text[i].isDigit())
            break;
        std::uint64_t number = 0;
        for (; i < text.size() && text[i].isDigit(); ++i)
            number = number * 10 + std::uint64_t(text[i].digitValue());
        // "1:02:03" runs 1, 62, 3723.
        total = total * 60 + number;
        ++integersRead;
        skipBlanks();
        // Reading ends at the first character that is no colon; what follows is ignored.
        if (i >= text.size() || text[i] != u':')
            break;
        ++i;
    }
    if (integersRead == 0) {
        if (errorDescription)
            *errorDescription = QStringLiteral("Couldn't convert to seconds");
        return false;
    }
    value = QVariant::fromValue(uint(total));
    return true;
}
