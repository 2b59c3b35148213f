#pragma once
// Reads the year out of a date text written in one of the common forms tags
// use: "2004", "2004-05-01", "2004/05/01", "01.05.2004", "05/01/2004",
// "May 1, 2004", "1 May 2004", full ISO timestamps, mail-style dates. Month
// names are read in English and in the user's language.

#include <QString>

#include <optional>

class DateReader {
public:
    // The year of the date the text names; none when the text is no date.
    static std::optional<int> yearFromText(const QString& text);
};
