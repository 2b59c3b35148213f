/*
 * Reads AIFF and WAVE files through metadataFromFile and checks which source fills which field.
 * Each test makes a tone with sox and then adds to it: an ID3v2 tag written with TagLib, an INFO
 * list written by ffmpeg, or raw chunks and damage applied to the bytes. The ID3v2 tag ranks above
 * the INFO list, which fills the gaps it leaves. A broken file still has to yield a record with
 * its location.
 */
#include "ReaderTestSupport.h"

#include <taglib/aifffile.h>
#include <taglib/wavfile.h>

using namespace brisola::test;

namespace {

class RIFFReaderTest : public ReaderTest { };

// The accessor is a parameter because the two TagLib classes name it differently: tag for AIFF,
// ID3v2Tag for WAV. Title and artist are set and nothing else, which leaves the album free for
// other sources to fill.
template <class File>
void addID3v2Title(const QString& path, const char* title, TagLib::ID3v2::Tag* (File::*tag)() const)
{
    // The false skips reading the audio properties, which writing a tag does not need. The file
    // closes when the function returns, before the reader opens it.
    File file(QFile::encodeName(path).constData(), false);
    (file.*tag)()->setTitle(title);
    (file.*tag)()->setArtist("RIFF Artist");
    ASSERT_TRUE(file.save());
}

TEST_F(RIFFReaderTest, AIFFWithID3v2Tag)
{
    const QString path = makeTone(dir, "song.aif", {"-r", "48000", "-c", "1", "-b", "24"});
    addID3v2Title<TagLib::RIFF::AIFF::File>(path, "AIFF Title", &TagLib::RIFF::AIFF::File::tag);
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->trackTitle(), text("AIFF Title"));
    EXPECT_EQ(m->trackArtist(), text("RIFF Artist"));
    // TagLib saves ID3v2 tags as version 2.4 unless told otherwise, which is where this text comes
    // from.
    EXPECT_EQ(m->sourceTagFormat(), text("ID3v2.4.0"));
    EXPECT_EQ(m->sourceSampleRate(), 48000);
    EXPECT_EQ(m->sourceChannels(), 1);
    EXPECT_EQ(m->sourceSampleSize(), 24);
    EXPECT_EQ(m->sourceChannelMode(), text("Mono"));
    EXPECT_TRUE(m->sourceKind().has_value());
    EXPECT_TRUE(m->userData().has_value());
}

TEST_F(RIFFReaderTest, WAVEWithID3v2TagAndWithout)
{
    const QString tagged = makeTone(dir, "tagged.wav");
    addID3v2Title<TagLib::RIFF::WAV::File>(tagged, "WAVE Title", &TagLib::RIFF::WAV::File::ID3v2Tag);
    const auto m = AudioMetadata::metadataFromFile(tagged);
    EXPECT_EQ(m->trackTitle(), text("WAVE Title"));
    EXPECT_EQ(m->sourceTagFormat(), text("ID3v2.4.0"));
    EXPECT_EQ(m->sourceSampleRate(), 44100);
    EXPECT_EQ(m->sourceChannels(), 2);
    EXPECT_EQ(m->sourceSampleSize(), 16);

    const QString wave = dir + "/plain.wave";
    // sox chooses its output format by extension, so the tone is made as ".wav" and then copied to
    // the longer one. Without a tag the tag format must be absent, while the audio properties are
    // still there.
    ASSERT_TRUE(QFile::copy(makeTone(dir, "plain.wav"), wave));
    const auto plain = AudioMetadata::metadataFromFile(wave);
    EXPECT_FALSE(plain->sourceTagFormat().has_value());
    EXPECT_EQ(plain->sourceSampleRate(), 44100);
}

TEST_F(RIFFReaderTest, WAVEInfoChunkFillsWhatTheID3v2TagLacks)
{
    const QString path = dir + "/info.wav";
    mustRun("ffmpeg",
            {"-v",
             "error",
             "-y",
             "-i",
             makeTone(dir, "plain-info.wav"),
             "-metadata",
             "title=Info Title",
             "-metadata",
             "artist=Info Artist",
             "-metadata",
             "album=Info Album",
             "-metadata",
             "comment=Info Comment",
             "-metadata",
             "genre=Jazz",
             "-metadata",
             "copyright=(c) Info",
             "-c:a",
             "copy",
             path});
    // Makes sure that ffmpeg did write the list; otherwise the checks below would blame the reader
    // for a missing fixture.
    ASSERT_TRUE(readFile(path).contains("INFO"));
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->trackTitle(), text("Info Title"));
    EXPECT_EQ(m->trackArtist(), text("Info Artist"));
    EXPECT_EQ(m->albumTitle(), text("Info Album"));
    EXPECT_EQ(m->trackComment(), text("Info Comment"));
    EXPECT_EQ(m->trackGenre(), text("Jazz"));
    EXPECT_EQ(m->trackCopyright(), text("(c) Info"));

    // The ID3v2 tag wins where both hold a field.
    addID3v2Title<TagLib::RIFF::WAV::File>(path, "ID3 Title", &TagLib::RIFF::WAV::File::ID3v2Tag);
    const auto both = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(both->trackTitle(), text("ID3 Title"));
    // The new tag has no album, so this value still comes from the INFO list although the title no
    // longer does.
    EXPECT_EQ(both->albumTitle(), text("Info Album"));
}

// An AIFF chunk: four-character code, big-endian size, body padded to even length.
QByteArray aiffChunk(const char* id, const QByteArray& body)
{
    // Exactly four characters are taken, so a shorter code needs its trailing space, as in "(c) ".
    QByteArray chunk(id, 4);
    char size[4];
    qToBigEndian(quint32(body.size()), size);
    chunk.append(size, 4).append(body);
    // The pad byte is not part of the stated size: "Chunk Title" has 11 characters, so the size
    // says 11 while 12 bytes follow it.
    if (body.size() % 2)
        chunk.append('\0');
    return chunk;
}

// The chunks appended to the FORM of an AIFF file made by sox.
void appendAIFFChunks(const QString& path, const QByteArray& chunks)
{
    QByteArray bytes = readFile(path);
    ASSERT_TRUE(bytes.startsWith("FORM"));
    bytes.append(chunks);
    char size[4];
    // Counts the file without the 8 bytes of FORM and size, and has to be worked out after the
    // append; otherwise the new chunks would lie outside the FORM.
    qToBigEndian(quint32(bytes.size() - 8), size);
    bytes.replace(4, 4, QByteArray(size, 4));
    writeFile(path, bytes);
}

// The file has no ID3v2 tag, so the four fields can come from the text chunks alone.
TEST_F(RIFFReaderTest, AIFFTextChunks)
{
    const QString path = makeTone(dir, "text.aif");
    appendAIFFChunks(path,
                     aiffChunk("NAME", "Chunk Title") + aiffChunk("AUTH", "Chunk Author")
                         + aiffChunk("ANNO", "Chunk Comment") + aiffChunk("(c) ", "(c) Chunk"));
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->trackTitle(), text("Chunk Title"));
    EXPECT_EQ(m->trackArtist(), text("Chunk Author"));
    EXPECT_EQ(m->trackComment(), text("Chunk Comment"));
    EXPECT_EQ(m->trackCopyright(), text("(c) Chunk"));
}

TEST_F(RIFFReaderTest, BrokenRIFFFilesKeepWhatCouldBeRead)
{
    const QByteArray bytes = readFile(makeTone(dir, "good.wav"));
    QByteArray hugeChunk = bytes;
    // Offset 16 follows RIFF, the file size, WAVE and the chunk's own name, 4 bytes each. The
    // bytes are little-endian and make 0x7FFFFFFF, far more than the file holds.
    hugeChunk.replace(16, 4, QByteArray("\xFF\xFF\xFF\x7F", 4)); // "fmt " chunk size
    // Cutting at 30 bytes ends the file 10 bytes into the body of the format chunk. The junk file
    // has no RIFF structure at all, and the last one is empty.
    for (const auto& [name, content] : std::vector<std::pair<QString, QByteArray>>{{"huge.wav", hugeChunk},
                                                                                   {"cut.wav", bytes.left(30)},
                                                                                   {"junk.wav", QByteArray(100, 'j')},
                                                                                   {"empty.aiff", {}}}) {
        const QString path = dir + "/" + name;
        writeFile(path, content);
        const auto m = AudioMetadata::metadataFromFile(path);
        EXPECT_EQ(m->sourceLocation(), path);
        // This includes the file of 100 equal letters, so the kind cannot depend on a readable
        // header.
        if (name.endsWith(".wav")) {
            EXPECT_TRUE(m->sourceKind().has_value()); // "WAVE" at least
        }
    }
}

} // namespace
