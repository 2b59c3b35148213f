/*
 * Resolves tag field names between families by linear search through one constant table, and uses
 * the answer to decide which source fields become extra fields of a record. A lookup starts from
 * one family's spelling, finds the row and hands out a pointer to it, and the row then gives the
 * Vorbis name. Rows are tried from the top and the first match wins, so row order matters wherever
 * two rows share a spelling. The pointers refer to static data, so callers neither free them nor
 * need to copy the row.
 */
#include "TagFieldTable.h"

#include <iterator>

namespace {

// A macro, because adjacent string literals are joined only when both are literals. The prefix
// belongs to one spelling, not to the whole cell, so it is repeated after a "|" as in the KEY row;
// the second spelling of ISRC is deliberately the bare atom name.
#define ITUNES "----:com.apple.iTunes:"

// name, multi, in record, APE, MP4, ASF, ID3v2
const std::vector<TagFieldTable::Field> kFields = {
    {"TITLE", false, true, "Title", "\251nam", "Title", "TIT2"},
    {"ARTIST", true, true, "Artist", "\251ART|\251art", "Author", "TPE1"},
    {"AUTHOR", true, true, "", "", "", ""},
    {"ALBUMARTIST", true, true, "Album Artist|AlbumArtist|ALBUMARTIST", "aART", "WM/AlbumArtist", "TPE2"},
    {"ALBUM", false, true, "Album", "\251alb", "WM/AlbumTitle", "TALB"},
    {"TRACKNUMBER", false, true, "Track|TRACKNUMBER|TRACKNUM", "trkn", "WM/TrackNumber|WM/Track", "TRCK"},
    {"TRACKNUM", false, true, "", "", "", ""},
    {"TRACKTOTAL", false, true, "TRACKTOTAL|TOTALTRACKS", "", "WM/TrackTotal", ""},
    {"TOTALTRACKS", false, true, "", "", "", ""},
    {"DISCNUMBER", false, true, "Disc|DISCNUMBER|DISCNUM", "disk", "WM/PartOfSet", "TPOS"},
    {"DISCNUM", false, true, "", "", "", ""},
    {"DISCTOTAL", false, true, "DISCTOTAL|TOTALDISCS", "", "WM/DiscTotal", ""},
    {"TOTALDISCS", false, true, "", "", "", ""},
    {"DATE", false, true, "Year|DATE", "\251day", "WM/Year", "TDRC"},
    {"YEAR", false, true, "", "", "", "TYER"},
    {"ORIGINALDATE", false, false, "Original Date|ORIGINALDATE", ITUNES "ORIGINALDATE", "WM/OriginalReleaseYear",
     "TDOR"},
    {"GENRE", true, true, "Genre", "\251gen|gnre", "WM/Genre", "TCON"},
    {"COMPOSER", true, true, "Composer", "\251wrt", "WM/Composer", "TCOM"},
    {"LYRICIST", false, false, "Lyricist", ITUNES "LYRICIST", "WM/Writer", "TEXT"},
    {"CONDUCTOR", false, false, "Conductor", ITUNES "CONDUCTOR", "WM/Conductor", "TPE3"},
    {"REMIXER", false, false, "MixArtist|REMIXER", ITUNES "REMIXER", "WM/ModifiedBy", "TPE4"},
    {"GROUPING", false, true, "Grouping", "\251grp", "WM/ContentGroupDescription", "TIT1"},
    {"COMMENT", false, true, "Comment", "\251cmt", "Description", "COMM"},
    {"DESCRIPTION", false, true, "", "", "", ""},
    {"LYRICS", false, true, "Lyrics|UNSYNCEDLYRICS", "\251lyr", "WM/Lyrics", "USLT"},
    {"UNSYNCEDLYRICS", false, true, "", "", "", ""},
    {"COMPILATION", false, true, "Compilation", "cpil", "WM/IsCompilation", "TCMP"},
    {"BPM", false, true, "BPM", "tmpo", "WM/BeatsPerMinute|WM/BPM", "TBPM"},
    {"KEY", false, true, "Key", ITUNES "initialkey|" ITUNES "KEY", "WM/InitialKey", "TKEY"},
    {"ISRC", false, true, "ISRC", ITUNES "ISRC|ISRC", "WM/ISRC", "TSRC"},
    {"LABEL", false, false, "Label", ITUNES "LABEL", "WM/Publisher", "TPUB"},
    {"CATALOGNUMBER", false, false, "CatalogNumber", ITUNES "CATALOGNUMBER", "WM/CatalogNo", "TXXX:CATALOGNUMBER"},
    {"BARCODE", false, false, "Barcode", ITUNES "BARCODE", "WM/Barcode", "TXXX:BARCODE"},
    {"MEDIA", false, false, "Media", ITUNES "MEDIA", "WM/Media", "TMED"},
    {"COPYRIGHT", false, true, "Copyright", "cprt", "Copyright", "TCOP"},
    {"ENCODEDBY", false, true, "EncodedBy|ENCODED BY|ENCODER", "\251too", "WM/EncodedBy", "TENC"},
    {"ENCODED BY", false, true, "", "", "", ""},
    {"ENCODER", false, true, "", "", "", ""},
    {"TITLESORT", false, false, "TitleSort", "sonm", "WM/TitleSortOrder", "TSOT"},
    {"ARTISTSORT", false, false, "ArtistSort", "soar", "WM/ArtistSortOrder", "TSOP"},
    {"ALBUMARTISTSORT", false, false, "AlbumArtistSort", "soaa", "WM/AlbumArtistSortOrder", "TSO2"},
    {"ALBUMSORT", false, false, "AlbumSort", "soal", "WM/AlbumSortOrder", "TSOA"},
    {"COMPOSERSORT", false, false, "ComposerSort", "soco", "WM/ComposerSortOrder", "TSOC"},
    {"REPLAYGAIN_TRACK_GAIN", false, false, "REPLAYGAIN_TRACK_GAIN", ITUNES "replaygain_track_gain",
     "REPLAYGAIN_TRACK_GAIN", "TXXX:REPLAYGAIN_TRACK_GAIN"},
    {"REPLAYGAIN_TRACK_PEAK", false, false, "REPLAYGAIN_TRACK_PEAK", ITUNES "replaygain_track_peak",
     "REPLAYGAIN_TRACK_PEAK", "TXXX:REPLAYGAIN_TRACK_PEAK"},
    {"REPLAYGAIN_ALBUM_GAIN", false, false, "REPLAYGAIN_ALBUM_GAIN", ITUNES "replaygain_album_gain",
     "REPLAYGAIN_ALBUM_GAIN", "TXXX:REPLAYGAIN_ALBUM_GAIN"},
    {"REPLAYGAIN_ALBUM_PEAK", false, false, "REPLAYGAIN_ALBUM_PEAK", ITUNES "replaygain_album_peak",
     "REPLAYGAIN_ALBUM_PEAK", "TXXX:REPLAYGAIN_ALBUM_PEAK"},
    {"MUSICBRAINZ_TRACKID", false, false, "MUSICBRAINZ_TRACKID", ITUNES "MusicBrainz Track Id", "MusicBrainz/Track Id",
     "UFID:http://musicbrainz.org"},
    {"MUSICBRAINZ_RELEASETRACKID", false, false, "MUSICBRAINZ_RELEASETRACKID", ITUNES "MusicBrainz Release Track Id",
     "MusicBrainz/Release Track Id", "TXXX:MusicBrainz Release Track Id"},
    {"MUSICBRAINZ_ALBUMID", false, false, "MUSICBRAINZ_ALBUMID", ITUNES "MusicBrainz Album Id", "MusicBrainz/Album Id",
     "TXXX:MusicBrainz Album Id"},
    {"MUSICBRAINZ_ARTISTID", true, false, "MUSICBRAINZ_ARTISTID", ITUNES "MusicBrainz Artist Id",
     "MusicBrainz/Artist Id", "TXXX:MusicBrainz Artist Id"},
    {"MUSICBRAINZ_ALBUMARTISTID", true, false, "MUSICBRAINZ_ALBUMARTISTID", ITUNES "MusicBrainz Album Artist Id",
     "MusicBrainz/Album Artist Id", "TXXX:MusicBrainz Album Artist Id"},
    {"MUSICBRAINZ_RELEASEGROUPID", false, false, "MUSICBRAINZ_RELEASEGROUPID", ITUNES "MusicBrainz Release Group Id",
     "MusicBrainz/Release Group Id", "TXXX:MusicBrainz Release Group Id"},
};

#undef ITUNES

// Whole names, compared without regard to case. addExtraField asks this list before the table, so
// an entry here is dropped even when a table row also spells it, as with WM/TRACK.
const QStringList kTechnicalNames = {
    "METADATA_BLOCK_PICTURE",
    "COVERART",
    "COVERARTMIME",
    "COVER ART (FRONT)",
    "COVER ART (BACK)",
    "APIC",
    "ITUNSMPB",
    "ITUNNORM",
    "ITUNPGAP",
    "ENCODING",
    "ENCODERSETTINGS",
    "ENCODER_OPTIONS",
    "ENCODINGTIME",
    "TAGGINGDATE",
    "FILETYPE",
    "R128_TRACK_GAIN",
    "R128_ALBUM_GAIN",
    "WAVEFORMATEXTENSIBLE_CHANNEL_MASK",
    "CUESHEET",
    "WM/TOOLNAME",
    "WM/TOOLVERSION",
    "WMFSDKVERSION",
    "WMFSDKNEEDED",
    "ISVBR",
    "WM/ENCODINGSETTINGS",
    "WM/ENCODINGTIME",
    "DEVICECONFORMANCETEMPLATE",
    "WM/PICTURE",
    "WM/MEDIACLASSPRIMARYID",
    "WM/MEDIACLASSSECONDARYID",
    "WM/WMCONTENTID",
    "WM/WMCOLLECTIONID",
    "WM/WMCOLLECTIONGROUPID",
    "WM/PROVIDER",
    "WM/UNIQUEFILEIDENTIFIER",
    "WM/TRACK",
};

// The picture types of ID3v2 and FLAC, as APE cover items name them.
const char* const kCoverNames[] = {
    "Other",
    "Icon",
    "Other Icon",
    "Front",
    "Back",
    "Leaflet",
    "Media",
    "Lead Artist",
    "Artist",
    "Conductor",
    "Band",
    "Composer",
    "Lyricist",
    "Recording Location",
    "During Recording",
    "During Performance",
    "Video Capture",
    "Fish",
    "Illustration",
    "Band Logotype",
    "Publisher Logotype",
};

// Gives the row's whole cell, still joined by "|", so callers must split it. The MP4 cell has to
// go through Latin-1: the single byte \251 is not valid UTF-8 and would be replaced, and then no
// atom name would match.
QString familyNames(const TagFieldTable::Field& field, TagFieldTable::Family family)
{
    switch (family) {
    case TagFieldTable::Vorbis:
        return QString::fromLatin1(field.name);
    case TagFieldTable::APE:
        return QString::fromUtf8(field.ape);
    case TagFieldTable::MP4:
        return QString::fromLatin1(field.mp4); // "\251" is the Latin-1 "©"
    case TagFieldTable::ASF:
        return QString::fromUtf8(field.asf);
    case TagFieldTable::ID3v2:
        return QString::fromLatin1(field.id3v2);
    }
    // Reached only for a value outside the enumerators; the empty cell then matches no name.
    return QString();
}

} // namespace

const std::vector<TagFieldTable::Field>& TagFieldTable::fields()
{
    return kFields;
}

// Searches the family's own spellings in all rows before it falls back to Vorbis names, and gives
// nullptr when neither fits. The order decides conflicts: the ASF name "Author" finds the ARTIST
// row by its spelling, while a search by Vorbis name would end at the AUTHOR row.
const TagFieldTable::Field* TagFieldTable::fieldForName(Family family, const QString& name)
{
    for (const Field& field : kFields) {
        // Skipping empty parts makes an empty cell yield no names at all, so an empty name cannot
        // match a row that has no spelling in this family.
        const QStringList names = familyNames(field, family).split(u'|', Qt::SkipEmptyParts);
        if (names.contains(name, Qt::CaseInsensitive))
            return &field;
    }
    // APE tags and Windows Media attributes also use the Vorbis names.
    if (family == APE || family == ASF) {
        // For example "BARCODE" in a Windows Media file is not the listed "WM/Barcode", but still
        // finds the BARCODE row here.
        for (const Field& field : kFields) {
            if (name.compare(QLatin1String(field.name), Qt::CaseInsensitive) == 0)
                return &field;
        }
    }
    return nullptr;
}

// Looks through the TXXX rows first, since their descriptions may differ from the Vorbis name:
// "MusicBrainz Album Id" finds MUSICBRAINZ_ALBUMID.
const TagFieldTable::Field* TagFieldTable::fieldForUserTextDescription(const QString& description)
{
    for (const Field& field : kFields) {
        const QString frame = QString::fromLatin1(field.id3v2);
        // The 5 is the length of "TXXX:", which leaves just the description to compare.
        if (frame.startsWith(QLatin1String("TXXX:")) && frame.mid(5).compare(description, Qt::CaseInsensitive) == 0)
            return &field;
    }
    // Catches fields whose own frame is not TXXX: a description "LABEL" finds the row written to
    // TPUB.
    return fieldForName(Vorbis, description);
}

// Compares the whole cell and, unlike the name lookups, with regard to case. "TYER" gives YEAR and
// "TDRC" gives DATE, but a bare "TXXX" gives nullptr because those cells also carry a description.
const TagFieldTable::Field* TagFieldTable::fieldForFrameID(const QString& frameID)
{
    for (const Field& field : kFields) {
        if (frameID == QLatin1String(field.id3v2))
            return &field;
    }
    return nullptr;
}

QString TagFieldTable::apeCoverKey(int artworkType)
{
    const int count = int(std::size(kCoverNames));
    // The artwork type is the index into the names, so their order must not change. A type outside
    // 0 to 20 falls back to index 0, "Cover Art (Other)", instead of reading past the array.
    return QStringLiteral("Cover Art (%1)")
        .arg(QLatin1String(kCoverNames[artworkType >= 0 && artworkType < count ? artworkType : 0]));
}

// The inverse of apeCoverKey, which it calls for each type so that both directions keep the same
// spelling.
int TagFieldTable::apeCoverType(const QString& key)
{
    // An item named like the ID3v2 picture frame carries no type of its own and counts as a front
    // cover.
    if (key.compare(QLatin1String("APIC"), Qt::CaseInsensitive) == 0)
        return 3;
    for (int type = 0; type < int(std::size(kCoverNames)); ++type) {
        if (key.compare(apeCoverKey(type), Qt::CaseInsensitive) == 0)
            return type;
    }
    return -1;
}

bool TagFieldTable::isTechnicalName(const QString& name)
{
    return kTechnicalNames.contains(name, Qt::CaseInsensitive);
}

// Filters and renames one field before it is merged into the extra fields; metadata must not be
// null. Tags have to be passed in order of priority, since the first one to give a key keeps it.
void TagFieldTable::addExtraField(AudioMetadata* metadata, Family family, const QString& name,
                                  const QStringList& values)
{
    if (name.isEmpty() || isTechnicalName(name))
        return;
    QString key = name;
    // A field of the record itself is left to the mapping that sets it and would otherwise be held
    // twice. Any other known field takes its Vorbis name, so "WM/Publisher" and the APE key
    // "Label" both end up as LABEL; an unknown name stays as it is.
    if (const Field* field = fieldForName(family, name)) {
        if (field->inRecord)
            return;
        key = QString::fromLatin1(field->name);
    }
    QStringList kept;
    for (const QString& value : values) {
        if (!value.isEmpty())
            kept.append(value);
    }
    // Returning before the insert keeps a field with only empty values from occupying the key, so
    // a later tag can still supply it.
    if (kept.isEmpty())
        return;
    // Works on a copy, empty when the record has no extra fields yet; the record changes only
    // through setExtraFields at the end.
    TagFields extra = metadata->extraFields().value_or(TagFields());
    // Unknown names keep the spelling of their source, so "Mood" from one tag and "MOOD" from the
    // next must be recognised as the same key. An exact key lookup would keep both.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return; // an earlier tag gave it
    }
    extra.insert(key, kept);
    metadata->setExtraFields(extra);
}
