#include "TagFieldConversions.h"

#include "DateReader.h"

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
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        *negative = text.at(i) == u'-';
        ++i;
    }
    return i;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

TagLib::String TagFieldConversions::tagText(const OptionalText& text, TagLib::String::Type encoding)
{
    if (!text)
        return TagLib::String();
    if (encoding == TagLib::String::Latin1) {
        for (QChar c : *text) {
            if (c.unicode() > 0xFF)
                return TagLib::String();
        }
        return TagLib::String(text->toLatin1().toStdString(), TagLib::String::Latin1);
    }
    // Unpaired surrogates have no form in any Unicode encoding.
    QStringEncoder encoder(QStringConverter::Utf8);
    const QByteArray utf8 = encoder.encode(*text);
    if (encoder.hasError())
        return TagLib::String();
    return TagLib::String(utf8.toStdString(), TagLib::String::UTF8);
}

QString TagFieldConversions::text(const TagLib::String& value)
{
    return QString::fromStdString(value.to8Bit(true));
}

qint64 TagFieldConversions::leadingInteger(const QString& text)
{
    bool negative = false;
    qsizetype i = skipSpaceAndSign(text, &negative);
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < text.size() && isAsciiDigit(text.at(i)); ++i) {
        const int digit = text.at(i).unicode() - u'0';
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
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

TagFieldConversions::NumberAndTotal TagFieldConversions::numberAndTotal(const QString& text)
{
    NumberAndTotal result;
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
    return QByteArray(value.data(), qsizetype(value.size()));
}

TagLib::ByteVector TagFieldConversions::byteVector(const QByteArray& value)
{
    return TagLib::ByteVector(value.constData(), uint(value.size()));
}

void TagFieldConversions::setArtworkIfAbsent(AudioMetadata* metadata, const QByteArray& data, int artworkType,
                                             const QString& description, const OptionalText& mimeType,
                                             const QString& originalFilename)
{
    if (metadata->albumArtwork())
        return;
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setData(data);
    artwork->setArtworkType(artworkType);
    if (!description.isNull())
        artwork->setComments(description);
    if (mimeType)
        artwork->setMimeType(*mimeType);
    if (!originalFilename.isNull())
        artwork->setOriginalFilename(originalFilename);
    metadata->setAlbumArtwork(artwork);
}

void TagFieldConversions::setYearFromDateIfAbsent(AudioMetadata* metadata, const QString& dateText)
{
    if (metadata->trackYear())
        return;
    if (const auto year = DateReader::yearFromText(dateText))
        metadata->setTrackYear(qint64(*year));
}

void TagFieldConversions::setFromGenericTag(AudioMetadata* metadata, const TagLib::Tag* tag, bool withComment)
{
    using M = AudioMetadata;
    setNonEmptyIfAbsent(metadata, tag->album(), &M::albumTitle, &M::setAlbumTitle);
    setNonEmptyIfAbsent(metadata, tag->artist(), &M::trackArtist, &M::setTrackArtist);
    setNonEmptyIfAbsent(metadata, tag->genre(), &M::trackGenre, &M::setTrackGenre);
    setNonZeroIfAbsent(metadata, tag->year(), &M::trackYear, &M::setTrackYear);
    if (withComment)
        setNonEmptyIfAbsent(metadata, tag->comment(), &M::trackComment, &M::setTrackComment);
    setNonEmptyIfAbsent(metadata, tag->title(), &M::trackTitle, &M::setTrackTitle);
    setNonZeroIfAbsent(metadata, tag->track(), &M::trackNumber, &M::setTrackNumber);
}
