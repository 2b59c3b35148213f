/*
 * Maps a file's extension to its decoder and metadata reader. One static table is the source of
 * everything here: rowByExtension indexes it for lookup, and acceptedFileExtensions flattens it
 * into a list. formatOfFile goes through the index and opens the file's content only for rows
 * marked oggByContent, which it hands to oggFormat. Each structure is built on first use and stays
 * unchanged.
 */
#include "FormatTable.h"

#include "decoding/OggStreamType.h"

#include <QFileInfo>
#include <QHash>

#include <vector>

namespace {

using Decoder = FormatTable::Decoder;
using Reader = FormatTable::Reader;

using Row = FormatTable::Row;

// The order is the order of acceptedFileExtensions.
const std::vector<Row>& tableRows()
{
    // rowByExtension keeps pointers to these rows, so the vector must not change once it is built.
    static const std::vector<Row> kRows = {
        {{"mp3"}, Decoder::Platform, Reader::MP3},
        {{"flac"}, Decoder::FLAC, Reader::FLAC},
        {{"ape"}, Decoder::MonkeysAudio, Reader::MonkeysAudio},
        {{"mpc"}, Decoder::Musepack, Reader::Musepack},
        {{"wv"}, Decoder::WavPack, Reader::WavPack},
        {{"ra", "rm", "rmf", "rmj"}, Decoder::FFmpeg, Reader::FFmpeg},
        {{"mpg", "mpeg", "avi", "mov"}, Decoder::FFmpeg, Reader::Platform},
        {{"wma"}, Decoder::FFmpeg, Reader::WMA},
        {{"wmv", "asf"}, Decoder::FFmpeg, Reader::Platform},
        {{"ogg", "oga", "oggflac", "spx", "opus"}, Decoder::UnknownOgg, Reader::UnknownOgg, true},
        {{"aif", "aiff"}, Decoder::Platform, Reader::AIFF},
        {{"aifc"}, Decoder::Platform, Reader::Platform},
        {{"wav", "wave"}, Decoder::Platform, Reader::WAVE},
        {{"m4a"}, Decoder::Platform, Reader::MP4},
        {{"m4b", "m4r"}, Decoder::Platform, Reader::Platform},
        {{"mp4"}, Decoder::Platform, Reader::MP4},
        {{"mp2"}, Decoder::Platform, Reader::Platform},
        {{"aac"}, Decoder::Platform, Reader::MP4},
        {{"aacp", "sd2", "3ga", "3gp", "3gpp", "3gs", "3g2", "caf", "snd", "au", "amr", "sdir"},
         Decoder::Platform,
         Reader::Platform},
        {{"tta"}, Decoder::TrueAudio, Reader::TrueAudio},
        {{"mod", "s3m", "xm",  "it",  "669", "amf", "ams", "dbm", "dmf", "dsm", "far",
          "mdl", "med", "mtm", "okt", "ptm", "stm", "ult", "umx", "mt2", "psm", "abc"},
         Decoder::Module,
         Reader::Module},
        {{"dff", "dsf"}, Decoder::DSD, Reader::DSD},
    };
    return kRows;
}

const QHash<QString, const Row*>& rowByExtension()
{
    static const QHash<QString, const Row*> kIndex = [] {
        QHash<QString, const Row*> index;
        // The row has to be taken by reference, as its address goes into the index. An extension
        // listed in two rows would end up with the later one, since insert replaces.
        for (const Row& row : tableRows())
            for (const QString& extension : row.extensions)
                index.insert(extension, &row);
        return index;
    }();
    return kIndex;
}

// Tells apart by codec the files that share the Ogg extensions: an .ogg holding Opus gets the Opus
// pair. A stream of no known codec is returned as UnknownOgg, not as an error.
FormatTable::Format oggFormat(const QString& path)
{
    switch (oggStreamType(path)) {
    case OggStreamTypeVorbis:
        return {Decoder::OggVorbis, Reader::OggVorbis};
    case OggStreamTypeFLAC:
        return {Decoder::OggFLAC, Reader::OggFLAC};
    case OggStreamTypeSpeex:
        return {Decoder::OggSpeex, Reader::OggSpeex};
    case OggStreamTypeOpus:
        return {Decoder::OggOpus, Reader::OggOpus};
    case OggStreamTypeUnknown:
        break;
    }
    return {Decoder::UnknownOgg, Reader::UnknownOgg};
}

} // namespace

const std::vector<FormatTable::Row>& FormatTable::rows()
{
    return tableRows();
}

FormatTable::Format FormatTable::formatOfFile(const QString& path)
{
    // value gives a null pointer for an extension not in the index. "Song.live.FLAC" is looked up
    // as "flac"; a name without a dot gives an empty suffix, which has no row.
    const Row* row = rowByExtension().value(QFileInfo(path).suffix().toLower());
    if (!row)
        return {Decoder::Platform, Reader::Platform};
    if (row->oggByContent)
        return oggFormat(path);
    return {row->decoder, row->reader};
}

const QStringList& FormatTable::acceptedFileExtensions()
{
    static const QStringList kExtensions = [] {
        QStringList extensions;
        for (const Row& row : tableRows())
            extensions += row.extensions;
        return extensions;
    }();
    return kExtensions;
}
