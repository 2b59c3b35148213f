/*
 * Covers what the metadata readers share, whatever the format: choosing a reader, the location,
 * size and date of the source, the title taken from the file name, and artwork found beside the
 * source. Most tests go through AudioMetadata::metadataFromFile with real files; where a file
 * cannot carry the wanted state, a prepared record goes straight to MetadataReader::addCommonInfo.
 * The settings that steer these steps are shared by the process, so a test sets those it depends
 * on before reading. Two tests look at side effects: how files are opened, and reading from
 * several threads.
 */
#include "ReaderTestSupport.h"

#include "decoding/QBDecoder.h"
#include "metadata/MetadataReader.h"

#include <QDir>
#include <QMap>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace brisola::test;

namespace {

class MetadataReaderTest : public ReaderTest {
protected:
    std::vector<const char*> requiredTools() const override { return {"sox", "flac", "opusenc", "lame"}; }
};

TEST_F(MetadataReaderTest, ExtensionsChooseTheReaderWhateverTheirCase)
{
    const QString wav = makeTone(dir, "tone.wav");
    const QString flac = dir + "/Song.FLAC";
    mustRun("flac", {"-s", "-o", flac, wav});
    // An Opus stream under the extension of Speex: the kind is expected to follow the content, not
    // the name.
    const QString opusInSpx = dir + "/song.spx";
    mustRun("opusenc", {"--quiet", wav, opusInSpx});
    const QString mp3 = dir + "/song.MP3";
    mustRun("lame", {"--quiet", wav, mp3});
    const QString mid = dir + "/song.mid";
    // The length is given because the data has zero bytes in it. The 14 bytes are a complete MIDI
    // header chunk: 4 of name, 4 of length and 6 of content.
    writeFile(mid, QByteArray("MThd\0\0\0\6\0\0\0\1\0\x60", 14));

    struct Route {
        QString path;
        OptionalText kind;
    };
    // The missing files have no content to look at, so their kind can come from the extension
    // alone. The MIDI file does exist but must end up without a kind.
    for (const Route& r : std::vector<Route>{{flac, text("FLAC")},
                                             {opusInSpx, text("Ogg Opus")},
                                             {dir + "/missing.tta", text("True Audio")},
                                             {dir + "/missing.dsf", text("DSD")},
                                             {dir + "/missing.xm", text("Module File")},
                                             {dir + "/missing.ape", text("Monkey's Audio")},
                                             {dir + "/missing.mpc", text("Musepack")},
                                             {dir + "/missing.wv", text("WavPack")},
                                             {dir + "/missing.wav", text("WAVE")},
                                             {mid, std::nullopt}}) {
        EXPECT_EQ(AudioMetadata::metadataFromFile(r.path)->sourceKind(), r.kind) << r.path.toStdString();
    }
    // The platform reads MP3 files' kind and properties.
    const auto fromMP3 = AudioMetadata::metadataFromFile(mp3);
    EXPECT_TRUE(fromMP3->sourceKind().has_value());
    EXPECT_EQ(fromMP3->sourceSampleRate(), 44100);
    // Everything else goes to the platform alone, also without an extension.
    const QString bare = dir + "/noextension";
    QFile::copy(wav, bare);
    const auto fromBare = AudioMetadata::metadataFromFile(bare);
    EXPECT_EQ(fromBare->sourceSampleRate(), 44100);
    EXPECT_FALSE(fromBare->sourceTagFormat().has_value());
}

// Reading a source's tags, and opening its decoder, opens it for reading only:
// a watcher of the folder never sees it written.
TEST_F(MetadataReaderTest, ReadingASourceNeverOpensItForWriting)
{
    const QString wav = makeTone(dir, "tone.wav");
    const QString flac = dir + "/song.flac";
    mustRun("flac", {"-s", "-o", flac, wav});
    const QString opus = dir + "/song.opus";
    mustRun("opusenc", {"--quiet", wav, opus});
    const QString mp3 = dir + "/song.mp3";
    mustRun("lame", {"--quiet", wav, mp3});

    // Each file gets its own watcher, so an event can be traced to the file that caused it.
    for (const QString& path : {wav, flac, opus, mp3}) {
        SCOPED_TRACE(path.toStdString());
        // Without IN_NONBLOCK the loop below would hang: once the queue is empty, read has to fail
        // instead of waiting for another event.
        const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watcher, 0);
        // The watch starts after the encoders are done, so their own writing is not counted.
        // IN_CLOSE_WRITE is reported when a file opened for writing is closed, even if nothing was
        // written, so opening for reading and writing would be caught too.
        ASSERT_GE(inotify_add_watch(watcher, QFile::encodeName(path).constData(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE),
                  0);
        EXPECT_TRUE(AudioMetadata::metadataFromFile(path)->sourceKind().has_value());
        EXPECT_NE(QBDecoder::decoderWithFilename(path), nullptr);

        bool closedAfterReading = false, closedAfterWriting = false;
        // The buffer is read through inotify_event pointers and needs the alignment of that type,
        // which a char array does not have by itself.
        alignas(inotify_event) char events[4096];
        for (ssize_t length; (length = read(watcher, events, sizeof events)) > 0;) {
            for (char* at = events; at < events + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                closedAfterReading |= (event->mask & IN_CLOSE_NOWRITE) != 0;
                closedAfterWriting |= (event->mask & IN_CLOSE_WRITE) != 0;
                // Events vary in size: a name of len bytes may follow the fixed part, so the step
                // has to include it.
                at += sizeof(inotify_event) + event->len;
            }
        }
        close(watcher);
        // Guards the next expectation, which would also hold if no event had arrived at all.
        EXPECT_TRUE(closedAfterReading);
        EXPECT_FALSE(closedAfterWriting);
    }
}

TEST_F(MetadataReaderTest, MissingFileGetsItsLocationButNoSizeOrDate)
{
    const QString path = dir + "/gone.flac";
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceLocation(), path);
    // The size is missing and not 0, which keeps a file that is gone apart from an empty one.
    EXPECT_FALSE(m->sourceFileSize().has_value());
    EXPECT_FALSE(m->sourceDateModified().has_value());
    EXPECT_EQ(m->sourceKind(), text("FLAC"));
}

TEST_F(MetadataReaderTest, AnEmptyTitleIsATitle)
{
    SettingsStore::standardUserDefaults().setBool(true, "fallbackOnFilenameWhenTitleIsMissing");
    // Tag files cannot carry an empty title through TagLib, so the common
    // steps are given a record that has one.
    AudioMetadata empty;
    empty.setTrackTitle(QString(""));
    // No file of this name is written; the record and the path are enough here. With the fallback
    // on, a missing title would become "01 Song", so the empty result shows that a present but
    // empty title counts.
    MetadataReader::addCommonInfo(dir + "/01 Song.flac", &empty);
    EXPECT_EQ(empty.trackTitle(), text(""));

    // The counterpart: this file has no title tag, so the same setting fills in its name without
    // the extension.
    const QString untitled = dir + "/02 Other.flac";
    mustRun("flac", {"-s", "-o", untitled, makeTone(dir, "tone.wav")});
    EXPECT_EQ(AudioMetadata::metadataFromFile(untitled)->trackTitle(), text("02 Other"));
}

TEST_F(MetadataReaderTest, ArtworkBesideTheSourceUnlessOneIsEmbedded)
{
    SettingsStore& settings = SettingsStore::standardUserDefaults();
    settings.setBool(true, "readAlbumArtworkFromFile");
    // The pattern is in lower case and the file is called "Cover.PNG", so matching must ignore
    // case.
    settings.setObject(QStringLiteral("cover.*"), "readAlbumArtworkFileName");
    const QByteArray cover = imageBytes(8, 8);
    writeFile(dir + "/Cover.PNG", cover);

    const QString plain = dir + "/plain.flac";
    mustRun("flac", {"-s", "-o", plain, makeTone(dir, "tone.wav")});
    const auto m = AudioMetadata::metadataFromFile(plain);
    ASSERT_TRUE(m->albumArtwork());
    EXPECT_EQ(m->albumArtwork()->data(), cover);

    const QString embedded = dir + "/embedded.flac";
    // The copy lies in the same folder as the cover, so both sources of artwork are available to
    // it. The embedded picture is a JPEG, and the MIME type tells which one was taken.
    QFile::copy(plain, embedded);
    const QString picture = dir + "/front.jpg";
    writeFile(picture, imageBytes(3, 3, "JPG"));
    mustRun("metaflac", {"--import-picture-from=" + picture, embedded});
    const auto e = AudioMetadata::metadataFromFile(embedded);
    ASSERT_TRUE(e->albumArtwork());
    EXPECT_EQ(e->albumArtwork()->mimeType(), QStringLiteral("image/jpeg"));

    // The same file had artwork a moment ago, so the picture beside it must have come from this
    // setting.
    settings.setBool(false, "readAlbumArtworkFromFile");
    EXPECT_FALSE(AudioMetadata::metadataFromFile(plain)->albumArtwork());
}

// Several artwork patterns separated by ";": the first pattern that finds an
// image wins, whatever the order of the files; a match that is no image does
// not stop the search.
TEST_F(MetadataReaderTest, ArtworkFilePatternsInTheirOrder)
{
    struct Case {
        const char* patterns;
        QStringList files; // images, except names ending in ".txt"
        const char* chosen; // nullptr: no artwork
    };
    // Each case isolates one rule. "cover.aaa.txt" matches the pattern but is no image, so the
    // search has to go on to "cover.png". In the case with {albumTitle} the title is "A;B": its
    // semicolon must not split the pattern, so the list has to be separated before the title is
    // put in. The last case has an image that no pattern matches.
    const Case cases[] = {
        {"cover.*;folder.*;front.*", {"folder.jpg"}, "folder.jpg"},
        {"cover.*;folder.*;front.*", {"front.png", "folder.jpg"}, "folder.jpg"},
        {"cover.*;folder.*;front.*", {"Folder.JPG", "cover.png"}, "cover.png"},
        {"front.*; cover.*", {"cover.png", "front.png"}, "front.png"},
        {"cover.*", {"cover.aaa.txt", "cover.png"}, "cover.png"},
        {"{albumTitle}.*;cover.*", {"A;B.png", "cover.png"}, "A;B.png"},
        {"cover.*;folder.*", {"back.png"}, nullptr},
    };
    SettingsStore& settings = SettingsStore::standardUserDefaults();
    settings.setBool(true, "readAlbumArtworkFromFile");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns);
        // A folder of its own keeps the images of earlier cases out of the search.
        const QString folder = dir + QStringLiteral("/case%1").arg(n++);
        QDir().mkpath(folder);
        // Every file raises the size, so images in one folder differ in their bytes, and comparing
        // the data shows which file was chosen.
        int size = 2;
        QMap<QString, QByteArray> written;
        for (const QString& file : c.files) {
            written[file] = file.endsWith(".txt") ? QByteArray("not an image") : imageBytes(size, size);
            ++size;
            writeFile(folder + "/" + file, written[file]);
        }
        settings.setObject(QString::fromUtf8(c.patterns), "readAlbumArtworkFileName");
        // The record carries the album title that the placeholder needs. The song itself is not
        // written, since the search works on its folder.
        AudioMetadata record;
        record.setAlbumTitle(QStringLiteral("A;B"));
        MetadataReader::addCommonInfo(folder + "/Song.flac", &record);
        if (!c.chosen) {
            EXPECT_FALSE(record.albumArtwork());
            // Goes on to the next case; the assertion below would end the whole test for a case
            // that expects no artwork.
            continue;
        }
        ASSERT_TRUE(record.albumArtwork());
        EXPECT_EQ(record.albumArtwork()->data(), written[QString::fromUtf8(c.chosen)]);
    }
}

TEST_F(MetadataReaderTest, ReadsManyFilesAtOnce)
{
    const QString flac = dir + "/song.flac";
    mustRun("flac", {"-s", "--tag=TITLE=Same", "-o", flac, makeTone(dir, "tone.wav")});
    std::vector<std::thread> threads;
    // All threads count into this one variable, so it must be atomic or increments could be lost.
    std::atomic<int> matches{0};
    for (int i = 0; i < 8; ++i) {
        // The threads use the path and the counter by reference, which is valid because they are
        // joined before the test returns.
        threads.emplace_back([&] {
            for (int n = 0; n < 10; ++n)
                if (AudioMetadata::metadataFromFile(flac)->trackTitle() == text("Same"))
                    ++matches;
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 8 threads read 10 times each. A lower count means that some read returned another title or
    // none.
    EXPECT_EQ(matches, 80);
}

} // namespace
