#pragma once
// The small conversions the tag mappings and tag writers share: TagLib text
// to the record's text and back, byte blocks, leading integers, yes/no flags,
// "3/12" pairs, and setting a record field only while it is still absent (an
// earlier tag or key wins).

#include "AudioMetadata.h"

#include <taglib/tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <QString>

#include <optional>

class TagFieldConversions {
public:
    // TagLib's text through UTF-8.
    static QString text(const TagLib::String& value);

    // The record's text for a tag that stores it in the given encoding.
    // Strict: a text the encoding cannot hold whole becomes the empty text
    // (which TagLib leaves out of the tag) rather than a mangled one. Latin-1
    // holds only ISO 8859-1; UTF-8 and UTF-16 hold any well-formed text.
    // An absent text is the empty text too.
    static TagLib::String tagText(const OptionalText& text, TagLib::String::Type encoding);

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
    static void setIfAbsent(AudioMetadata* metadata, Getter<std::optional<T>> get,
                            Setter<std::optional<T>> set, const T& value)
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
    // year, comment (when the family takes it from there), title, track.
    static void setFromGenericTag(AudioMetadata* metadata, const TagLib::Tag* tag, bool withComment);

    static QByteArray bytes(const TagLib::ByteVector& value);
    static TagLib::ByteVector byteVector(const QByteArray& value);

    // A picture found in a tag becomes the record's artwork only while it has
    // none. The MIME type, when the tag gives one, replaces the guess made
    // from the data; a null description means none.
    static void setArtworkIfAbsent(AudioMetadata* metadata, const QByteArray& data, int artworkType,
                                   const QString& description = QString(),
                                   const OptionalText& mimeType = std::nullopt,
                                   const QString& originalFilename = QString());

    // The year of a free-form date text; nothing is set when it is no date.
    static void setYearFromDateIfAbsent(AudioMetadata* metadata, const QString& dateText);
};
