/*
 * Checks the table that maps a file extension to a decoder and a metadata reader. One test walks
 * the list of accepted extensions for form and duplicates, the other asks formatOfFile about
 * sample paths and compares both halves of the answer. No fixtures are needed, as the paths are
 * only names.
 */
#include "decoding/FormatTable.h"

#include <gtest/gtest.h>
#include <QSet>

namespace {

// An extension listed twice would silently take the later row's decoder and
// reader; one with capitals would never match, since names are looked up
// lower-cased.
TEST(FormatTable, EachExtensionIsListedOnceInLowerCase)
{
    const QStringList& extensions = FormatTable::acceptedFileExtensions();
    ASSERT_FALSE(extensions.isEmpty());
    QSet<QString> seen;
    for (const QString& extension : extensions) {
        SCOPED_TRACE(extension.toStdString());
        EXPECT_EQ(extension, extension.toLower());
        EXPECT_FALSE(extension.isEmpty());
        // Has to come before the insert, after which the extension would be found in any case.
        EXPECT_FALSE(seen.contains(extension));
        seen.insert(extension);
    }
}

TEST(FormatTable, ExtensionDecidesWhateverItsCaseAndTheRestGoesToThePlatform)
{
    using Decoder = FormatTable::Decoder;
    using Reader = FormatTable::Reader;
    // Decoder and reader are stated separately because they can differ for one file: .asf decodes
    // through FFmpeg but is read by the platform, while .mp3 is the reverse, with its own reader.
    struct Case {
        const char* path;
        Decoder decoder;
        Reader reader;
    };
    // None of these files exists: only the Ogg family looks inside.
    const Case cases[] = {
        {"/music/Song.FLAC", Decoder::FLAC, Reader::FLAC},
        {"/music/song.wma", Decoder::FFmpeg, Reader::WMA},
        {"/music/clip.asf", Decoder::FFmpeg, Reader::Platform},
        {"/music/song.rm", Decoder::FFmpeg, Reader::FFmpeg},
        {"/music/song.mp3", Decoder::Platform, Reader::MP3},
        {"/music/song.M4A", Decoder::Platform, Reader::MP4},
        {"/music/song.aifc", Decoder::Platform, Reader::Platform},
        {"/music/tune.xm", Decoder::Module, Reader::Module},
        {"/music/song.dff", Decoder::DSD, Reader::DSD},
        {"/music/song", Decoder::Platform, Reader::Platform},
        {"/music/song.unknown", Decoder::Platform, Reader::Platform},
        {"/music/folder.flac/song", Decoder::Platform, Reader::Platform},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The last sample path has its dot in a folder name, so only the part after the last slash
        // may supply the extension.
        const FormatTable::Format format = FormatTable::formatOfFile(QString::fromUtf8(c.path));
        EXPECT_EQ(format.decoder, c.decoder);
        EXPECT_EQ(format.reader, c.reader);
    }
}

} // namespace
