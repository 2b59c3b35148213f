#include "DateReader.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Day and month order does not matter for the year, so both slash orders are
// listed; the first that reads wins.
const QStringList& dateFormats()
{
    static const QStringList formats = {
        QStringLiteral("yyyy-M-d"),          QStringLiteral("yyyy/M/d"),    QStringLiteral("yyyy.M.d"),
        QStringLiteral("d.M.yyyy"),          QStringLiteral("M/d/yyyy"),    QStringLiteral("d/M/yyyy"),
        QStringLiteral("d-M-yyyy"),          QStringLiteral("yyyy-M"),      QStringLiteral("MMMM d, yyyy"),
        QStringLiteral("MMM d, yyyy"),       QStringLiteral("MMMM d yyyy"), QStringLiteral("MMM d yyyy"),
        QStringLiteral("d MMMM yyyy"),       QStringLiteral("d MMM yyyy"),  QStringLiteral("d. MMMM yyyy"),
        QStringLiteral("MMMM yyyy"),         QStringLiteral("MMM yyyy"),    QStringLiteral("dddd, MMMM d, yyyy"),
        QStringLiteral("dddd, d MMMM yyyy"),
    };
    return formats;
}

std::optional<int> yearOf(const QDate& date)
{
    return date.isValid() ? std::optional<int>(date.year()) : std::nullopt;
}

} // namespace

std::optional<int> DateReader::yearFromText(const QString& rawText)
{
    const QString text = rawText.simplified();
    if (text.isEmpty())
        return std::nullopt;

    // A year on its own; "0000" is what some programs write for none.
    static const QRegularExpression yearOnly(QStringLiteral("^[0-9]{4}$"));
    if (yearOnly.match(text).hasMatch())
        return text.toInt() > 0 ? std::optional<int>(text.toInt()) : std::nullopt;
    // The first year of a span ("1999-2000"), a year with a remark ("1999
    // (remaster 2010)") and a date without separators ("20040501").
    static const QRegularExpression leadingYear(QStringLiteral(
        "^([0-9]{4})(?:\\s*[-/\u2013]\\s*[0-9]{4}|\\s*[(\\[].*|(?:0[1-9]|1[0-2])(?:0[1-9]|[12][0-9]|3[01]))$"));
    if (const QRegularExpressionMatch match = leadingYear.match(text); match.hasMatch()) {
        const int year = match.captured(1).toInt();
        return year > 0 ? std::optional<int>(year) : std::nullopt;
    }

    for (Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate, Qt::RFC2822Date}) {
        const QDateTime timestamp = QDateTime::fromString(text, format);
        if (timestamp.isValid())
            return timestamp.date().year();
        if (auto year = yearOf(QDate::fromString(text, format)))
            return year;
    }

    const QLocale locales[] = {QLocale::c(), QLocale::system()};
    for (const QString& format : dateFormats()) {
        for (const QLocale& locale : locales) {
            if (auto year = yearOf(locale.toDate(text, format)))
                return year;
        }
    }
    return std::nullopt;
}
