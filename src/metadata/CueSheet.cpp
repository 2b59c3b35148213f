/*
 * Turns cue sheets into lists of tracks cut from audio images. Sheet files and embedded text both
 * end in tracksOfText, which parses with libcue and reads the text a second time for the remarks
 * libcue drops; a FLAC CUESHEET block bypasses it and is converted directly. Positions are
 * therefore in CD frames or in samples, and inSamples tells startFrame, frameCount and applyTo
 * which. The libcue paths need the shared CueLibrary table, and failures there give an empty list
 * and a log line.
 */
#include "CueSheet.h"

#include "platform/ErrorLog.h"
#include "platform/LibraryDiagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include "metadata/CueLibrary.h"
#include <FLAC/metadata.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/wavpackfile.h>

#include <map>
#include <memory>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("UI", text);
}

// CD frames of 1/75 s: a hidden track must last longer than two seconds.
constexpr std::int64_t kFramesPerSecond = 75;
// 2 * 75 = 150 frames; the test against it is strict, so 151 is the shortest start that yields a
// hidden track.
constexpr std::int64_t kShortestHiddenTrack = 2 * kFramesPerSecond;

// The table is used without a null test because a Cd can only come from a loaded library, and
// unique_ptr does not call its deleter for null.
struct CdDeleter {
    void operator()(Cd* cd) const { CueLibrary::shared()->cdDelete(cd); }
};
using CdPtr = std::unique_ptr<Cd, CdDeleter>;

// Null and empty both become "no value", so callers can fall back with a plain test. The QString
// is a copy and outlives the Cd that owns the characters.
OptionalText text(const char* value)
{
    if (!value || !*value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

// Takes the digits at the front and ignores the rest: "2/3" gives 2, "1999-05-01" gives 1999, "May
// 1999" gives nothing.
OptionalNumber leadingNumber(const OptionalText& value)
{
    if (!value)
        return std::nullopt;
    const auto match = QRegularExpression(QStringLiteral("^\\s*(\\d+)")).match(*value);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

// The REM lines libcue does not keep (COMMENT, DISCNUMBER, TOTALDISCS, ...)
// and CATALOG, by track: 0 for the lines before the first TRACK.
using Remarks = std::map<int, std::map<QString, QString>>;

// Removes one pair of quotes; the size test keeps a lone quote mark from counting as both ends.
QString unquoted(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// Tracks are counted by their TRACK lines, not by the number written there, which matches the
// index tracksOfText passes to remark(). Names are stored in capitals, and a repeated name within
// a track keeps its last value. REM COMMENT "Live" ahead of the first TRACK ends up as
// remarks[0]["COMMENT"] = Live.
Remarks remarksOf(const QString& sheet)
{
    Remarks remarks;
    int track = 0;
    for (const QString& rawLine : sheet.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString line = rawLine.trimmed();
        const QString word = line.section(' ', 0, 0).toUpper();
        if (word == QLatin1String("TRACK")) {
            ++track;
        } else if (word == QLatin1String("CATALOG")) {
            remarks[track][QStringLiteral("CATALOG")] = unquoted(line.section(' ', 1));
        } else if (word == QLatin1String("REM")) {
            // Trimmed again so that extra spaces after REM do not produce an empty name.
            const QString rest = line.section(' ', 1).trimmed();
            remarks[track][rest.section(' ', 0, 0).toUpper()] = unquoted(rest.section(' ', 1));
        }
    }
    return remarks;
}

// The key must be in capitals, as remarksOf stores it. An empty remark counts as absent, which
// lets the caller's fallback apply.
OptionalText remark(const Remarks& remarks, int track, const char* key)
{
    const auto t = remarks.find(track);
    if (t == remarks.end())
        return std::nullopt;
    const auto it = t->second.find(QString::fromLatin1(key));
    if (it == t->second.end() || it->second.isEmpty())
        return std::nullopt;
    return it->second;
}

// The image a FILE line names, looked for as the sheet's header says.
QString resolveImage(const QString& fileName, const QString& sheetPath, const QStringList& extensions)
{
    const QFileInfo sheet(sheetPath);
    const QDir folder = sheet.dir();
    QString named = fileName;
    // Sheets written on Windows may use backslashes, which would not separate folders elsewhere.
    named.replace('\\', '/');
    const QString direct = folder.filePath(named);
    if (!named.isEmpty() && QFileInfo(direct).isFile())
        return QFileInfo(direct).absoluteFilePath();
    // The named file may since have been converted: for "Album.wav" the base is "Album", and
    // "Album.flac" can then be found.
    const QString namedBase = QFileInfo(direct).completeBaseName();
    for (const QString& base : {namedBase, sheet.completeBaseName()}) {
        if (base.isEmpty())
            continue;
        for (const QString& extension : extensions) {
            // Without this the sheet's own base name would find the sheet itself and return it as
            // audio.
            if (extension == QLatin1String("cue"))
                continue;
            // The folder in the FILE line is tried before the sheet's folder: "disc1/Album.wav"
            // with extension flac looks for disc1/Album.flac, then for Album.flac beside the
            // sheet. The order of the extensions decides when several files exist.
            const QString candidate = QFileInfo(direct).dir().filePath(base + "." + extension);
            if (QFileInfo(candidate).isFile())
                return QFileInfo(candidate).absoluteFilePath();
            const QString beside = folder.filePath(base + "." + extension);
            if (QFileInfo(beside).isFile())
                return QFileInfo(beside).absoluteFilePath();
        }
    }
    // An empty result means not found; tracksOfText skips such a track.
    return QString();
}

} // namespace

// ---- one track ---------------------------------------------------------------

QString CueSheetTrack::displayName() const
{
    const QString name = title && !title->isEmpty() ? *title : QFileInfo(imagePath).completeBaseName();
    // The name goes in last, so a "%2" inside a title is not taken for a placeholder.
    return QStringLiteral("%1 - %2").arg(number, 2, 10, QLatin1Char('0')).arg(name);
}

std::int64_t CueSheetTrack::startFrame(double sampleRate) const
{
    if (inSamples)
        return start;
    // Multiplying before dividing keeps rates that 75 does not divide accurate: at 8000 Hz, frame
    // 3 gives 24000 / 75 = 320, while 8000 / 75 first would give 3 * 106 = 318.
    return std::int64_t(start * std::int64_t(sampleRate) / kFramesPerSecond);
}

std::int64_t CueSheetTrack::frameCount(double sampleRate) const
{
    if (end < 0)
        return -1;
    if (inSamples)
        return end - start;
    // Both ends are converted and then subtracted, so this track stops exactly where the next one
    // starts. At 8000 Hz, frames 1 to 2 give 213 - 106 = 107 samples; converting the length alone
    // would give 106 and leave a gap.
    return std::int64_t(end * std::int64_t(sampleRate) / kFramesPerSecond) - startFrame(sampleRate);
}

// Writes only values the sheet supplied, apart from the track number, which is set even when it is
// 0. The length follows from the cut: 4500 CD frames make 60 seconds. A CD-frame track without an
// end gets the image's length less its start, held at zero or above.
void CueSheetTrack::applyTo(AudioMetadata* record) const
{
    if (!record)
        return;
    record->setTrackNumber(qint64(number));
    // Zero is the default and means the total is unknown.
    if (totalTracks > 0)
        record->setTotalTracks(totalTracks);
    if (title)
        record->setTrackTitle(title);
    if (performer)
        record->setTrackArtist(performer);
    if (albumTitle)
        record->setAlbumTitle(albumTitle);
    if (albumArtist)
        record->setAlbumArtist(albumArtist);
    if (songwriter)
        record->setTrackComposer(songwriter);
    if (isrc)
        record->setISRC(isrc);
    if (genre)
        record->setTrackGenre(genre);
    if (comment)
        record->setTrackComment(comment);
    // The date is free text and the record takes a year, so "1999-05-01" is stored as 1999 and a
    // date without leading digits changes nothing.
    if (const auto year = leadingNumber(date))
        record->setTrackYear(year);
    if (discNumber)
        record->setDiscNumber(discNumber);
    if (discTotal)
        record->setDiscTotal(discTotal);
    // The record describes the track, not the whole image.
    if (end >= 0 && !inSamples)
        record->setSourceLength(double(end - start) / double(kFramesPerSecond));
    else if (end >= 0 && record->sourceSampleRate() && *record->sourceSampleRate() > 0)
        record->setSourceLength(double(end - start) / double(*record->sourceSampleRate()));
    else if (record->sourceLength() && !inSamples)
        record->setSourceLength(std::max(0.0, *record->sourceLength() - double(start) / double(kFramesPerSecond)));
}

// ---- sheets --------------------------------------------------------------------

bool CueSheet::isCueSheetPath(const QString& path)
{
    // Judged by the suffix alone, in any case; the file is not opened.
    return QFileInfo(path).suffix().compare(QLatin1String("cue"), Qt::CaseInsensitive) == 0;
}

// UTF-8 has to be tried first because it can fail: a lone 0xE9 byte is invalid there and becomes é
// in the fallback, whereas the single-byte encodings would accept real UTF-8 and garble it.
QString CueSheet::decodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (!utf8.hasError()) {
        QString result = decoded;
        // A mark left in place would stick to the first word, and a leading REM or FILE would not
        // be recognised.
        if (result.startsWith(QChar(0xFEFF)))
            result.remove(0, 1);
        return result;
    }
    // Whether Qt offers this converter depends on its build, hence the test and the Latin-1
    // fallback, which accepts any byte.
    QStringDecoder windows1252("windows-1252");
    if (windows1252.isValid())
        return windows1252.decode(bytes);
    return QString::fromLatin1(bytes);
}

QList<CueSheetTrackPtr> CueSheet::tracksOfSheetFile(const QString& path, const QStringList& audioExtensions)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ErrorLog::logMessage(tr("Could Not Read The Cue Sheet: %1.").arg(path));
        return {};
    }
    // A sheet is a few kilobytes; anything far larger is not one.
    const QByteArray bytes = file.read(4 * 1024 * 1024);
    // The empty image argument makes tracksOfText look up the FILE names, and the absolute path
    // fixes the folder they are looked up in.
    return tracksOfText(decodeText(bytes), QFileInfo(path).absoluteFilePath(), QString(), audioExtensions);
}

// Album values are read first into one template, then each track copies it and replaces what it
// has of its own. Tracks whose image is not found are left out while the others are still
// returned.
QList<CueSheetTrackPtr> CueSheet::tracksOfText(const QString& sheetText, const QString& sheetPath,
                                               const QString& embeddedImage, const QStringList& audioExtensions)
{
    QByteArray utf8 = sheetText.toUtf8();
    // libcue's grammar ends every line with its newline: without one the
    // last line (often the last INDEX) is a syntax error and the whole sheet
    // unreadable. Other readers take such a sheet; so do we.
    if (!utf8.endsWith('\n'))
        utf8 += '\n';
    // libcue's parser prints its complaints on stderr: they go to the log.
    const CueLibrary* cue = CueLibrary::shared();
    if (!cue) {
        ErrorLog::logMessage(tr("Could Not Read The Cue Sheet: %1.").arg(sheetPath) + QStringLiteral("  ")
                             + LoadedLibrary<CueLibrary>::missingText() + QLatin1Char('.'));
        return {};
    }
    // Owns the parsed sheet. The Cdtext, Rem and Track pointers below belong to it, so it must
    // live until the end of the function; their texts are copied by text().
    CdPtr cd;
    LibraryDiagnostics::withStandardErrorCaptured([&] { cd.reset(cue->parseString(utf8.constData())); });
    // A null result means the parser gave up; a sheet that parses but has no tracks is treated the
    // same way.
    if (!cd || cue->cdGetNtrack(cd.get()) <= 0) {
        ErrorLog::logMessage(tr("Could Not Read The Cue Sheet: %1.").arg(sheetPath));
        return {};
    }
    const Remarks remarks = remarksOf(sheetText);
    Cdtext* discText = cue->cdGetCdtext(cd.get());
    Rem* discRem = cue->cdGetRem(cd.get());
    const int count = cue->cdGetNtrack(cd.get());

    // The template for every track, hidden one included: whatever is set here is inherited unless
    // the track overrides it.
    CueSheetTrack album;
    album.sheetPath = sheetPath;
    album.albumTitle = text(cue->cdtextGet(PTI_TITLE, discText));
    album.albumArtist = text(cue->cdtextGet(PTI_PERFORMER, discText));
    album.genre = text(cue->cdtextGet(PTI_GENRE, discText));
    // The genre may come as CD-Text or as a REM line; CD-Text wins.
    if (!album.genre)
        album.genre = remark(remarks, 0, "GENRE");
    album.date = text(cue->remGet(REM_DATE, discRem));
    album.comment = remark(remarks, 0, "COMMENT");
    album.catalog = remark(remarks, 0, "CATALOG");
    album.discNumber = leadingNumber(remark(remarks, 0, "DISCNUMBER"));
    album.discTotal = leadingNumber(remark(remarks, 0, "TOTALDISCS"));
    // Two names are in use for the number of discs; DISCTOTAL counts only when TOTALDISCS gives no
    // number.
    if (!album.discTotal)
        album.discTotal = leadingNumber(remark(remarks, 0, "DISCTOTAL"));
    // The sheet's own count, so it includes tracks whose image is missing and leaves out a hidden
    // one.
    album.totalTracks = count;
    const std::pair<RemType, const char*> gains[] = {
        {REM_REPLAYGAIN_ALBUM_GAIN, "REPLAYGAIN_ALBUM_GAIN"},
        {REM_REPLAYGAIN_ALBUM_PEAK, "REPLAYGAIN_ALBUM_PEAK"},
    };
    // Copied into the tracks with the template, so the album gains come before a track's own in
    // its list.
    for (const auto& [type, name] : gains)
        if (const auto value = text(cue->remGet(type, discRem)))
            album.replayGain.append({QString::fromLatin1(name), *value});

    QList<CueSheetTrackPtr> tracks;
    // Stays null while all images are found. It keeps just the last missing name, so at most one
    // line is logged however many tracks are affected.
    QString missing;
    // Twelve tracks of one FILE search the disk once. A failed search is stored too, as an empty
    // path, and is not repeated.
    std::map<QString, QString> images; // FILE name -> image found
    // libcue numbers tracks from 1, and the same i selects the remarks.
    for (int i = 1; i <= count; ++i) {
        Track* track = cue->cdGetTrack(cd.get(), i);
        if (!track)
            continue;
        const QString fileName = QString::fromUtf8(cue->trackGetFilename(track) ? cue->trackGetFilename(track) : "");
        QString image = embeddedImage;
        if (image.isEmpty()) {
            auto found = images.find(fileName);
            if (found == images.end())
                found = images.emplace(fileName, resolveImage(fileName, sheetPath, audioExtensions)).first;
            image = found->second;
        }
        if (image.isEmpty()) {
            missing = fileName;
            continue;
        }

        auto entry = std::make_shared<CueSheetTrack>(album);
        entry->imagePath = image;
        entry->number = i;
        // A negative index means the track has no INDEX 01; its start is used instead, here and
        // for the next track below.
        long index1 = cue->trackGetIndex(track, 1);
        if (index1 < 0)
            index1 = cue->trackGetStart(track);
        entry->start = std::max(0L, index1);
        // To the next track's INDEX 01 when it is cut from the same image.
        if (i < count) {
            // Positions count from the start of their own FILE, so the next track's start is an
            // end for this one only if both name the same file. An embedded sheet has one image
            // for all tracks, so its FILE names are ignored.
            Track* next = cue->cdGetTrack(cd.get(), i + 1);
            const char* nextFile = next ? cue->trackGetFilename(next) : nullptr;
            if (next && (!embeddedImage.isEmpty() || QString::fromUtf8(nextFile ? nextFile : "") == fileName)) {
                long nextIndex1 = cue->trackGetIndex(next, 1);
                if (nextIndex1 < 0)
                    nextIndex1 = cue->trackGetStart(next);
                // A next start that is not later would give an empty or negative length; end then
                // stays -1. With starts 0 and 15000 the first track ends at 15000, which is 200
                // seconds.
                if (nextIndex1 > entry->start)
                    entry->end = nextIndex1;
            }
        }
        Cdtext* trackText = cue->trackGetCdtext(track);
        entry->title = text(cue->cdtextGet(PTI_TITLE, trackText));
        entry->performer = text(cue->cdtextGet(PTI_PERFORMER, trackText));
        // The disc's performer stands in, so a track lacks an artist only when the sheet names
        // neither.
        if (!entry->performer)
            entry->performer = album.albumArtist;
        entry->songwriter = text(cue->cdtextGet(PTI_SONGWRITER, trackText));
        if (!entry->songwriter)
            entry->songwriter = text(cue->cdtextGet(PTI_COMPOSER, trackText));
        entry->isrc = text(cue->trackGetIsrc(track));
        // Assigned only when present, since a plain assignment would wipe the album's value; date
        // and comment below follow the same rule.
        if (const auto genre = text(cue->cdtextGet(PTI_GENRE, trackText)))
            entry->genre = genre;
        Rem* trackRem = cue->trackGetRem(track);
        if (const auto date = text(cue->remGet(REM_DATE, trackRem)))
            entry->date = date;
        if (const auto comment = remark(remarks, i, "COMMENT"))
            entry->comment = comment;
        const std::pair<RemType, const char*> trackGains[] = {
            {REM_REPLAYGAIN_TRACK_GAIN, "REPLAYGAIN_TRACK_GAIN"},
            {REM_REPLAYGAIN_TRACK_PEAK, "REPLAYGAIN_TRACK_PEAK"},
        };
        for (const auto& [type, name] : trackGains)
            if (const auto value = text(cue->remGet(type, trackRem)))
                entry->replayGain.append({QString::fromLatin1(name), *value});

        // Audio before the first track: a hidden track when it is long enough.
        if (tracks.isEmpty() && entry->start > kShortestHiddenTrack) {
            auto hidden = std::make_shared<CueSheetTrack>(album);
            hidden->imagePath = image;
            hidden->number = 0;
            hidden->start = 0;
            hidden->end = entry->start;
            // It gets no title, so displayName uses the image's name: "00 - Album" for Album.flac.
            hidden->performer = album.albumArtist;
            tracks.append(hidden);
        }
        tracks.append(entry);
    }
    if (!missing.isNull() && tracks.isEmpty()) {
        ErrorLog::logMessage(tr("Could Not Find The Audio File \"%1\" Of The Cue Sheet: %2.").arg(missing, sheetPath));
        return {};
    }
    if (!missing.isNull())
        ErrorLog::logMessage(tr("Could Not Find The Audio File \"%1\" Of The Cue Sheet: %2.").arg(missing, sheetPath));
    return tracks;
}

// ---- sheets inside images --------------------------------------------------------

bool CueSheet::mayEmbedSheet(const QString& path)
{
    // Keep this list in step with tracksOfEmbeddedSheet, which opens anything other than flac and
    // wv as Monkey's Audio.
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("flac") || extension == QLatin1String("wv") || extension == QLatin1String("ape");
}

namespace {

using FLACBlock = std::unique_ptr<FLAC__StreamMetadata, void (*)(FLAC__StreamMetadata*)>;

// A FLAC file's embedded sheet, in one pass over its metadata blocks (their
// headers only, besides the two blocks that may hold it; no decoder and no
// tag reader): the text of a CUESHEET comment, else the CUESHEET block.
struct FLACEmbeddedSheet {
    QString text;
    // The deleter is a plain function pointer, so it has to be given even for an empty block.
    FLACBlock block{nullptr, FLAC__metadata_object_delete};
};

FLACEmbeddedSheet embeddedSheetOfFLAC(const QByteArray& name)
{
    FLACEmbeddedSheet sheet;
    const std::unique_ptr<FLAC__Metadata_SimpleIterator, void (*)(FLAC__Metadata_SimpleIterator*)> blocks(
        FLAC__metadata_simple_iterator_new(), FLAC__metadata_simple_iterator_delete);
    // Opened read-only. A file that cannot be read gives the same empty result as one without a
    // sheet.
    if (!blocks || !FLAC__metadata_simple_iterator_init(blocks.get(), name.constData(), true, false))
        return sheet;
    // The iterator already stands on the first block after init, so the body runs before the first
    // step. A continue inside still goes through the condition and moves on.
    do {
        const FLAC__MetadataType type = FLAC__metadata_simple_iterator_get_block_type(blocks.get());
        if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT && sheet.text.isEmpty()) {
            const FLACBlock comment(FLAC__metadata_simple_iterator_get_block(blocks.get()),
                                    FLAC__metadata_object_delete);
            if (!comment)
                continue;
            const FLAC__StreamMetadata_VorbisComment& fields = comment->data.vorbis_comment;
            // Field names compare without regard to case; the first one counts.
            const int at = FLAC__metadata_object_vorbiscomment_find_entry_from(comment.get(), 0, "CUESHEET");
            if (at >= 0) {
                const FLAC__StreamMetadata_VorbisComment_Entry& entry = fields.comments[at];
                // The entry carries its length, so the bytes are copied by count and not up to a
                // terminator.
                const QByteArray field(reinterpret_cast<const char*>(entry.entry), qsizetype(entry.length));
                // The entry is the whole field: in "CUESHEET=FILE ..." the equals sign is at 8 and
                // the text starts at 9.
                sheet.text = QString::fromUtf8(field.mid(field.indexOf('=') + 1));
            }
        } else if (type == FLAC__METADATA_TYPE_CUESHEET && !sheet.block) {
            // The returned block is a copy the caller must free, and the FLACBlock takes that
            // over.
            sheet.block.reset(FLAC__metadata_simple_iterator_get_block(blocks.get()));
        }
    } while (FLAC__metadata_simple_iterator_next(blocks.get()));
    return sheet;
}

} // namespace

QList<CueSheetTrackPtr> CueSheet::tracksOfEmbeddedSheet(const QString& imagePath)
{
    if (!mayEmbedSheet(imagePath))
        return {};
    const QString extension = QFileInfo(imagePath).suffix().toLower();
    const QByteArray name = QFile::encodeName(imagePath);
    QString sheet;
    FLACBlock block(nullptr, FLAC__metadata_object_delete);
    if (extension == QLatin1String("flac")) {
        FLACEmbeddedSheet found = embeddedSheetOfFLAC(name);
        sheet = found.text;
        block = std::move(found.block);
    } else {
        // The file owns the tag, so it is declared outside the branches and stays alive while the
        // tag is read.
        std::unique_ptr<TagLib::File> file;
        TagLib::APE::Tag* tag = nullptr;
        if (extension == QLatin1String("wv")) {
            auto* wavpack = new TagLib::WavPack::File(name.constData(), false);
            file.reset(wavpack);
            // Passing false asks for an existing tag and creates none, so null means there is no
            // APE tag.
            tag = wavpack->isValid() ? wavpack->APETag(false) : nullptr;
        } else {
            auto* ape = new TagLib::APE::File(name.constData(), false);
            file.reset(ape);
            tag = ape->isValid() ? ape->APETag(false) : nullptr;
        }
        if (tag) {
            const auto& items = tag->itemListMap();
            // TagLib keeps APE item keys in capitals, so this finds "Cuesheet" in any spelling of
            // case.
            const auto it = items.find("CUESHEET");
            if (it != items.end())
                sheet = QString::fromStdString(it->second.toString().to8Bit(true));
        }
    }
    // Text is preferred because it carries titles. The image serves as both sheet path and audio,
    // so no extensions are needed. If the text cannot be parsed the result is empty, and the block
    // is not tried.
    if (!sheet.trimmed().isEmpty())
        return tracksOfText(sheet, QFileInfo(imagePath).absoluteFilePath(), QFileInfo(imagePath).absoluteFilePath(),
                            {});
    // A FLAC CUESHEET block: offsets in samples, no text.
    if (!block)
        return {};
    const FLAC__StreamMetadata_CueSheet& cue = block->data.cue_sheet;
    QList<std::pair<int, std::int64_t>> starts; // track number, INDEX 01 in samples
    for (unsigned t = 0; t < cue.num_tracks; ++t) {
        const FLAC__StreamMetadata_CueSheet_Track& track = cue.tracks[t];
        if (track.number == 0 || track.number >= 100 || track.type != 0) // lead-out and data tracks
            continue;
        // An index offset is relative to its track: a track at 1000000 with INDEX 01 at 88200
        // starts at 1088200. A track without INDEX 01 adds no start, so the one before it runs on
        // through it.
        for (unsigned n = 0; n < track.num_indices; ++n)
            if (track.indices[n].number == 1)
                starts.append({int(track.number), std::int64_t(track.offset + track.indices[n].offset)});
    }
    QList<CueSheetTrackPtr> tracks;
    if (starts.size() < 2)
        return tracks; // a sheet of one track cuts nothing
    for (qsizetype i = 0; i < starts.size(); ++i) {
        auto entry = std::make_shared<CueSheetTrack>();
        entry->sheetPath = QFileInfo(imagePath).absoluteFilePath();
        entry->imagePath = entry->sheetPath;
        entry->inSamples = true;
        entry->number = starts[i].first;
        entry->start = starts[i].second;
        // The last track has no successor and runs to the image's end.
        entry->end = i + 1 < starts.size() ? starts[i + 1].second : -1;
        entry->totalTracks = starts.size();
        if (const char* catalog = cue.media_catalog_number; *catalog)
            entry->catalog = QString::fromLatin1(catalog);
        tracks.append(entry);
    }
    return tracks;
}
