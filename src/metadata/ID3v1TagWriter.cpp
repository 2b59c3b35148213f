// Writes a metadata record into an ID3v1 tag.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"

#include "platform/TaggingThread.h"

#include <QHash>

#include <taglib/id3v1tag.h>

namespace {

// ID3v1 holds Latin-1 only, and TagLib leaves out a whole field with one
// character beyond it. Each such character is written as its nearest
// Latin-1 spelling instead: its letters without their accents (NFKD, so
// "ő" is "o" and "ﬁ" is "fi"), a few common letters and signs by hand, or
// else "?". "Björk ✓" becomes "Björk ?".
QString latin1Text(const QString& text)
{
    static const QHash<char32_t, QString> byHand = {
        {U'ł', "l"},  {U'Ł', "L"},   {U'đ', "d"},   {U'Đ', "D"},  {U'ħ', "h"},  {U'Ħ', "H"}, {U'ı', "i"},
        {U'œ', "oe"}, {U'Œ', "OE"},  {U'ŋ', "ng"},  {U'Ŋ', "NG"}, {U'ŧ', "t"},  {U'Ŧ', "T"}, {U'‘', "'"},
        {U'’', "'"},  {U'‚', ","},   {U'“', "\""},  {U'”', "\""}, {U'„', "\""}, {U'–', "-"}, {U'—', "-"},
        {U'‐', "-"},  {U'…', "..."}, {U'€', "EUR"}, {U'™', "TM"},
    };
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (c <= 0xFF) {
            out += QChar(char16_t(c));
            continue;
        }
        if (const auto it = byHand.constFind(c); it != byHand.constEnd()) {
            out += *it;
            continue;
        }
        QString kept;
        bool spelled = true; // every part of the character has a Latin-1 spelling
        for (const QChar d : QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD)) {
            if (d.unicode() <= 0xFF)
                kept += d;
            else if (d.category() != QChar::Mark_NonSpacing)
                spelled = false;
        }
        out += spelled && !kept.isEmpty() ? kept : QStringLiteral("?");
    }
    return out;
}

} // namespace

void AudioMetadata::fillOutID3v1Tag(TagLib::ID3v1::Tag* tag, const OptionalText& comment) const
{
    TaggingThread::assertCurrent();
    if (!tag)
        return;
    using TagLib::String;
    tag->setAlbum(String());
    tag->setArtist(String());
    tag->setComment(String());
    tag->setGenre(String());
    tag->setTitle(String());
    tag->setTrack(0);
    tag->setYear(0);

    // Handed over in Latin-1 spelling; TagLib renders them in ID3v1's own character set.
    auto utf8 = [](const OptionalText& text) {
        return TagFieldConversions::tagText(text ? OptionalText(latin1Text(*text)) : std::nullopt);
    };
    if (trackTitle())
        tag->setTitle(utf8(trackTitle()));
    if (trackArtist())
        tag->setArtist(utf8(trackArtist()));
    if (albumTitle())
        tag->setAlbum(utf8(albumTitle()));
    if (comment)
        tag->setComment(utf8(comment));
    // TagLib maps the name to a genre number; a name it does not know gives none.
    // Of several genres, the first.
    if (const QStringList genres = values(trackGenre()); !genres.isEmpty())
        tag->setGenre(utf8(genres.first()));
    if (const OptionalNumber year = trackYear(); year && *year > 0)
        tag->setYear(uint(*year));
    if (const OptionalNumber track = trackNumber(); track && *track > 0 && *track <= 255)
        tag->setTrack(uint(*track));
}
