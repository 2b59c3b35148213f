#pragma once
// Numbers read out of tag texts.

#include <QString>

#include <optional>

// The decimal integer at the start of the text after white space, with an
// optional sign; 0 when there is none ("12abc" gives 12, "abc" gives 0).
qint64 leadingInteger(const QString& text);

// "n/total": the leading integers before and after the first "/"; a text
// without "/" gives only the number.
struct NumberAndTotal {
    qint64 number = 0;
    std::optional<qint64> total;
};
NumberAndTotal numberAndTotal(const QString& text);
