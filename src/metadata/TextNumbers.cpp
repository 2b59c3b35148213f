/*
 * Parses leading integers and "n/total" pairs out of tag text without ever failing: unusable input
 * becomes 0.
 */
#include "metadata/TextNumbers.h"

qint64 leadingInteger(const QString& text)
{
    qsizetype begin = 0;
    while (begin < text.size() && text[begin].isSpace())
        ++begin;
    qsizetype end = begin;
    if (end < text.size() && (text[end] == u'+' || text[end] == u'-'))
        ++end;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
        ++end;
    bool ok = false;
    const qint64 value = text.mid(begin, end - begin).toLongLong(&ok);
    // A lone sign, no digits or a value beyond 64 bits all fail the conversion and give 0.
    return ok ? value : 0;
}

NumberAndTotal numberAndTotal(const QString& text)
{
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0)
        return {leadingInteger(text), std::nullopt};
    return {leadingInteger(text.left(slash)), leadingInteger(text.mid(slash + 1))};
}
