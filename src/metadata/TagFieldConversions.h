#pragma once
// The small conversions the tag mappings and tag writers share: TagLib text
// to the record's text and back, byte blocks, leading integers, yes/no flags,
// "3/12" pairs, and setting a record field only while it is still absent (an
// earlier tag or key wins).

#include "AudioMetadata.h"

#include <taglib/tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>
#include <taglib/tstringlist.h>

#include <QString>

#include <optional>
#include <vector>

class TagFieldConversions {
public:
    // TagLib's text through UTF-8.
    static QString text(const TagLib::String& value);

    // The record's text for a tag. A text that no Unicode encoding can hold
    // (an unpaired surrogate) becomes the empty text, which TagLib leaves
    // out of the tag, rather than a mangled one; an absent text is the empty
    // text too. (An ID3v2 frame whose text Latin-1 cannot hold is written by
    // TagLib in UTF-16 or UTF-8 instead, so no encoding choice loses text.)
    static TagLib::String tagText(const OptionalText& text);
    static TagLib::StringList tagTexts(const QStringList& texts);

    // The decimal integer at the start of the text after leading white space,
    // with an optional sign; 0 when there is none. Values beyond 64 bits are
    // clamped rather than wrapped.
    static qint64 leadingInteger(const QString& text);

    // True when the text, after white space, a sign and leading zeros, begins
    // with Y, y, T, t or a digit 1 to 9.
    static bool flag(const QString& text);

    // "n/t": number before the first "/", total after it. Without a "/" only
    // the number is known.
    struct NumberAndTotal {
        qint64 number = 0;
        std::optional<qint64> total;
    };
    static NumberAndTotal numberAndTotal(const QString& text);

    template <typename T>
    using Getter = T (AudioMetadata::*)() const;
    template <typename T>
    using Setter = void (AudioMetadata::*)(const T&);

    // Sets the field only while the record does not hold it yet.
    template <typename T>
    static void setIfAbsent(AudioMetadata* metadata, Getter<std::optional<T>> get, Setter<std::optional<T>> set,
                            const T& value)
    {
        if (!(metadata->*get)())
            (metadata->*set)(std::optional<T>(value));
    }
    static void setIfAbsent(AudioMetadata* metadata, Getter<OptionalText> get, Setter<OptionalText> set,
                            const TagLib::String& value)
    {
        setIfAbsent(metadata, get, set, text(value));
    }

    // What TagLib's generic tag interface gives: an empty text or a zero
    // number means the tag does not hold the field.
    static void setNonEmptyIfAbsent(AudioMetadata* metadata, const TagLib::String& value, Getter<OptionalText> get,
                                    Setter<OptionalText> set)
    {
        if (!value.isEmpty())
            setIfAbsent(metadata, get, set, value);
    }
    static void setNonZeroIfAbsent(AudioMetadata* metadata, qint64 value, Getter<OptionalNumber> get,
                                   Setter<OptionalNumber> set)
    {
        if (value != 0)
            setIfAbsent(metadata, get, set, value);
    }

    // The fields of TagLib's generic tag interface: album, artist, genre,
    // year (the family's mapping reads the full date before), comment (when the family takes it from there), title,
    // track.
    static void setFromGenericTag(AudioMetadata* metadata, const TagLib::Tag* tag, bool withComment);

    static QByteArray bytes(const TagLib::ByteVector& value);
    static TagLib::ByteVector byteVector(const QByteArray& value);

    // A picture as a tag holds it.
    struct TagPicture {
        QByteArray data;
        int artworkType = 3;
        QString description; // null: none
        QString originalFilename; // null: none
    };
    // The pictures of one tag become the record's artworks, only while it
    // has none (an earlier tag wins): the first front cover (or, without
    // one, the first picture) is albumArtwork, the others follow in
    // additionalArtworks in the tag's order. The MIME type comes from the
    // data; an image neither JPEG nor PNG is converted to PNG so that every
    // player shows it; an empty or undecodable picture is dropped with a
    // log line.
    static void setArtworksIfAbsent(AudioMetadata* metadata, const std::vector<TagPicture>& pictures);

    // The values of a multi-valued field as the record holds them.
    static QString joinedText(const TagLib::StringList& values);
    static QStringList texts(const TagLib::StringList& values);

    // A track or disc number a tag may hold: negative and absurdly large
    // numbers are taken for damage and dropped.
    static bool isPlausibleNumber(qint64 value);
    // A number (which may be "n/t") and a total from a tag's separate total
    // field, each set while absent; the total field wins over the total of
    // "n/t". Implausible numbers and totals of 0 are dropped.
    static void setNumberAndTotalIfAbsent(AudioMetadata* metadata, const std::optional<QString>& numberText,
                                          const std::optional<QString>& totalText, Getter<OptionalNumber> getNumber,
                                          Setter<OptionalNumber> setNumber, Getter<OptionalNumber> getTotal,
                                          Setter<OptionalNumber> setTotal);
    // A year while absent; year 0 ("0000") is no year.
    static void setYearIfAbsent(AudioMetadata* metadata, qint64 year);

    // The year of a free-form date text; nothing is set when it is no date.
    static void setYearFromDateIfAbsent(AudioMetadata* metadata, const QString& dateText);

    // A date in ISO 8601 form, "2021", "2021-05", "2021-05-04" or with a
    // time ("2021-05-04T12:30", "2021-05-04 12:30:15"), as its valid leading
    // part in that form; none when the text does not begin with a year.
    static std::optional<QString> isoDate(const QString& text);
    // The year of a date text while the record has none, and its full date
    // beside it when the text is an ISO date of more than a year (an earlier
    // tag's year wins, and with it that tag's date). Any other text gives
    // the year a date reader finds in it, or, in a field that holds a year
    // (YEAR), the number it begins with.
    static void setDateIfAbsent(AudioMetadata* metadata, const QString& dateText, bool yearField = false);
};
