/*
 * Converts between the values of TagLib tags and the fields of an AudioMetadata record. The small
 * conversions parse or re-encode one value, and the setters build on them. A setter leaves a field
 * alone that already has a value, so the order in which tags are read decides which one wins.
 * Numbers are taken from the leading digits and then checked for their range; dates are cut back
 * to their longest valid beginning.
 */
#include "TagFieldConversions.h"

#include "DateReader.h"

#include "platform/ErrorLog.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringEncoder>

#include <limits>

namespace {

// Index of the first character after leading white space and an optional sign.
qsizetype skipSpaceAndSign(const QString& text, bool* negative)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    *negative = false;
    // At most one sign is taken. In "--5" the second minus is left for the caller, where it ends
    // the number before any digit.
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        *negative = text.at(i) == u'-';
        ++i;
    }
    return i;
}

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit would accept digits of other scripts too, and subtracting '0' from those
    // gives no digit value.
    return c >= u'0' && c <= u'9';
}

} // namespace

TagLib::String TagFieldConversions::tagText(const OptionalText& text)
{
    if (!text)
        return TagLib::String();
    // Unpaired surrogates have no form in any Unicode encoding.
    QStringEncoder encoder(QStringConverter::Utf8);
    const QByteArray utf8 = encoder.encode(*text);
    // A single bad character drops the whole text, so no replacement characters get into a tag.
    if (encoder.hasError())
        return TagLib::String();
    return TagLib::String(utf8.toStdString(), TagLib::String::UTF8);
}

TagLib::StringList TagFieldConversions::tagTexts(const QStringList& texts)
{
    TagLib::StringList list;
    for (const QString& text : texts) {
        const TagLib::String converted = tagText(text);
        // Texts that are empty or could not be encoded are left out, so the result can be shorter
        // than the input.
        if (!converted.isEmpty())
            list.append(converted);
    }
    return list;
}

QStringList TagFieldConversions::texts(const TagLib::StringList& values)
{
    QStringList list;
    for (const TagLib::String& value : values) {
        const QString converted = text(value);
        // Repeated values are dropped, and the first occurrence sets the order.
        if (!converted.isEmpty() && !list.contains(converted))
            list.append(converted);
    }
    return list;
}

QString TagFieldConversions::joinedText(const TagLib::StringList& values)
{
    return AudioMetadata::joinedValues(texts(values));
}

QString TagFieldConversions::text(const TagLib::String& value)
{
    // The argument asks for UTF-8, which is what fromStdString expects; the default would be
    // Latin-1.
    return QString::fromStdString(value.to8Bit(true));
}

// Reads "-12abc" as -12 and "abc" as 0, so a result of 0 can also mean that there was no number.
qint64 TagFieldConversions::leadingInteger(const QString& text)
{
    bool negative = false;
    qsizetype i = skipSpaceAndSign(text, &negative);
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < text.size() && isAsciiDigit(text.at(i)); ++i) {
        const int digit = text.at(i).unicode() - u'0';
        // Tested before multiplying, so that value * 10 + digit cannot overflow. Longer numbers
        // stop at the largest qint64, or at its negative after a minus sign.
        if (value > (kMax - digit) / 10) {
            value = kMax;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool TagFieldConversions::flag(const QString& text)
{
    bool negative = false;
    qsizetype i = skipSpaceAndSign(text, &negative);
    // Leading zeros do not decide anything: "01" is true, while "0" and "000" run out of text and
    // are false.
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    // One character decides: "yes", "True" and "2" are true, "no" and "off" are false.
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

TagFieldConversions::NumberAndTotal TagFieldConversions::numberAndTotal(const QString& text)
{
    NumberAndTotal result;
    // "3/12" gives 3 and 12. Without a slash the total stays none, whereas "3/" gives a total of
    // 0, which setNumberAndTotalIfAbsent ignores.
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0) {
        result.number = leadingInteger(text);
        return result;
    }
    result.number = leadingInteger(text.left(slash));
    result.total = leadingInteger(text.mid(slash + 1));
    return result;
}

QByteArray TagFieldConversions::bytes(const TagLib::ByteVector& value)
{
    // The size is passed along, so zero bytes within the data do not cut it short.
    return QByteArray(value.data(), qsizetype(value.size()));
}

TagLib::ByteVector TagFieldConversions::byteVector(const QByteArray& value)
{
    return TagLib::ByteVector(value.constData(), uint(value.size()));
}

void TagFieldConversions::setArtworksIfAbsent(AudioMetadata* metadata, const std::vector<TagPicture>& pictures)
{
    // All or nothing: with an album artwork in the record, none of these pictures is used, not
    // even as an additional one.
    if (metadata->albumArtwork() || pictures.empty())
        return;
    AlbumArtworkPtr front;
    AlbumArtworkList others;
    for (const TagPicture& picture : pictures) {
        QString reason;
        auto artwork = AlbumArtwork::artworkForPlayers(picture.data, &reason);
        // An unusable picture is logged and passed over; the rest are still taken.
        if (!artwork) {
            ErrorLog::logMessage(
                QStringLiteral("A Picture Of Type %1 Was Dropped: %2").arg(picture.artworkType).arg(reason));
            continue;
        }
        // Picture types run from 0 to 20; anything else is "other".
        artwork->setArtworkType(picture.artworkType >= 0 && picture.artworkType <= 20 ? picture.artworkType : 0);
        // Only a null text means that none was given; an empty one is still handed on.
        if (!picture.description.isNull())
            artwork->setComments(picture.description);
        if (!picture.originalFilename.isNull())
            artwork->setOriginalFilename(picture.originalFilename);
        // Type 3 is the front cover. The first one is used as such, and further ones join the
        // other pictures.
        if (!front && artwork->artworkType() == 3)
            front = artwork;
        else
            others.append(artwork);
    }
    // Without a front cover the first usable picture takes that place. It leaves the list, so it
    // is not stored a second time as an additional artwork.
    if (!front && !others.isEmpty())
        front = others.takeFirst();
    if (!front)
        return;
    metadata->setAlbumArtwork(front);
    if (!others.isEmpty())
        metadata->setAdditionalArtworks(others);
}

bool TagFieldConversions::isPlausibleNumber(qint64 value)
{
    // The range of an unsigned 16-bit number. Zero passes, so a caller that needs a real count has
    // to exclude it.
    return value >= 0 && value <= 65535;
}

void TagFieldConversions::setNumberAndTotalIfAbsent(AudioMetadata* metadata, const std::optional<QString>& numberText,
                                                    const std::optional<QString>& totalText,
                                                    Getter<OptionalNumber> getNumber, Setter<OptionalNumber> setNumber,
                                                    Getter<OptionalNumber> getTotal, Setter<OptionalNumber> setTotal)
{
    // The separate total goes first and so beats the one behind the slash: "3/12" with a total of
    // "10" stores 10. If it is zero or out of range, the slash total gets its chance.
    if (totalText) {
        const qint64 total = leadingInteger(*totalText);
        if (total > 0 && isPlausibleNumber(total))
            setIfAbsent(metadata, getTotal, setTotal, total);
    }
    if (!numberText)
        return;
    const NumberAndTotal pair = numberAndTotal(*numberText);
    // A number of 0 is let through here, while a total has to be above 0.
    if (isPlausibleNumber(pair.number))
        setIfAbsent(metadata, getNumber, setNumber, pair.number);
    if (pair.total && *pair.total > 0 && isPlausibleNumber(*pair.total))
        setIfAbsent(metadata, getTotal, setTotal, *pair.total);
}

void TagFieldConversions::setYearIfAbsent(AudioMetadata* metadata, qint64 year)
{
    // TagLib reports a missing year as 0, which must not occupy the field.
    if (year > 0)
        setIfAbsent(metadata, &AudioMetadata::trackYear, &AudioMetadata::setTrackYear, year);
}

void TagFieldConversions::setYearFromDateIfAbsent(AudioMetadata* metadata, const QString& dateText)
{
    // Spares the parsing when the year is already known.
    if (metadata->trackYear())
        return;
    if (const auto year = DateReader::yearFromText(dateText))
        setYearIfAbsent(metadata, qint64(*year));
}

std::optional<QString> TagFieldConversions::isoDate(const QString& text)
{
    // Each part is nested in the one before it, so a day cannot match without a month. The
    // look-ahead refuses a longer number such as "20045", and text after the last matching part is
    // ignored.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})(?!\\d)(?:-(\\d{2})(?:-(\\d{2})(?:[T ](\\d{2})(?::(\\d{2})(?::(\\d{2}))?)?)?)?)?"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch() || match.captured(1).toInt() <= 0)
        return std::nullopt;
    const int year = match.captured(1).toInt();
    QString date = match.captured(1);
    // Each part only while the parts before it make a valid date or time.
    const auto part = [&match](int n) { return match.captured(n).isEmpty() ? -1 : match.captured(n).toInt(); };
    // A part that did not match is -1, so the range tests below turn away missing and impossible
    // values alike.
    const int month = part(2), day = part(3), hour = part(4), minute = part(5), second = part(6);
    if (month < 1 || month > 12)
        return date;
    date += QStringLiteral("-%1").arg(month, 2, 10, QLatin1Char('0'));
    // QDate knows the length of each month, so "2023-02-30T10:00" is cut back to "2023-02".
    if (day < 1 || !QDate(year, month, day).isValid())
        return date;
    date += QStringLiteral("-%1").arg(day, 2, 10, QLatin1Char('0'));
    // An hour may stand without minutes: "2004-05-17 08" becomes "2004-05-17T08".
    if (hour < 0 || hour > 23)
        return date;
    date += QStringLiteral("T%1").arg(hour, 2, 10, QLatin1Char('0'));
    if (minute < 0 || minute > 59)
        return date;
    date += QStringLiteral(":%1").arg(minute, 2, 10, QLatin1Char('0'));
    if (second < 0 || second > 59)
        return date;
    return date + QStringLiteral(":%1").arg(second, 2, 10, QLatin1Char('0'));
}

void TagFieldConversions::setDateIfAbsent(AudioMetadata* metadata, const QString& dateText, bool yearField)
{
    const std::optional<QString> date = isoDate(dateText);
    // Text in another form can still give a year: a year field through its leading number, any
    // other date through DateReader.
    if (!date) {
        if (yearField)
            setYearIfAbsent(metadata, leadingInteger(dateText));
        else
            setYearFromDateIfAbsent(metadata, dateText);
        return;
    }
    const qint64 year = date->left(4).toLongLong();
    setYearIfAbsent(metadata, year);
    // The date is stored only when it says more than the year and agrees with the record's year,
    // which may come from an earlier source. With 1999 already there, "2004-05-17" is not stored.
    if (date->size() > 4 && metadata->trackYear() == year && !metadata->trackDate())
        metadata->setTrackDate(*date);
}

// tag is used without a test, so it must not be null.
void TagFieldConversions::setFromGenericTag(AudioMetadata* metadata, const TagLib::Tag* tag, bool withComment)
{
    using M = AudioMetadata;
    setNonEmptyIfAbsent(metadata, tag->album(), &M::albumTitle, &M::setAlbumTitle);
    setNonEmptyIfAbsent(metadata, tag->artist(), &M::trackArtist, &M::setTrackArtist);
    setNonEmptyIfAbsent(metadata, tag->genre(), &M::trackGenre, &M::setTrackGenre);
    setYearIfAbsent(metadata, tag->year());
    if (withComment)
        setNonEmptyIfAbsent(metadata, tag->comment(), &M::trackComment, &M::setTrackComment);
    setNonEmptyIfAbsent(metadata, tag->title(), &M::trackTitle, &M::setTrackTitle);
    // TagLib gives 0 for a missing track number, which setNonZeroIfAbsent keeps out; the test here
    // refuses numbers above 65535.
    if (isPlausibleNumber(tag->track()))
        setNonZeroIfAbsent(metadata, tag->track(), &M::trackNumber, &M::setTrackNumber);
}
