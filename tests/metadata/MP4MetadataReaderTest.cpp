/*
 * Encodes tones with ffmpeg into MP4 and raw AAC files and checks the tags and sound properties
 * that AudioMetadata::metadataFromFile returns. Damaged copies of a good file follow, for which
 * just the location has to come back.
 */
#include "ReaderTestSupport.h"

using namespace brisola::test;

namespace {

class MP4ReaderTest : public ReaderTest {
protected:
    std::vector<const char*> requiredTools() const override { return {"sox", "ffmpeg"}; }

    QString encode(const QString& name, const QStringList& options)
    {
        // The output name is part of the tone's name, which keeps the source apart from the file
        // encoded from it.
        const QString wav = makeTone(dir, name + ".wav", {"-r", "44100", "-c", "2", "-b", "16"}, "1.5");
        const QString out = dir + "/" + name;
        mustRun("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + options + QStringList{out});
        return out;
    }
};

TEST_F(MP4ReaderTest, AACInMP4TagsAndPlatformProperties)
{
    // The track goes in as "4/10" and must come back as two numbers, 4 and 10.
    const QString path = encode("song.m4a",
                                {"-c:a", "aac", "-b:a", "128k", "-metadata", "title=MP4 Title", "-metadata",
                                 "artist=MP4 Artist", "-metadata", "album=MP4 Album", "-metadata", "track=4/10"});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceTagFormat(), text("MP4 Metadata"));
    EXPECT_EQ(m->trackTitle(), text("MP4 Title"));
    EXPECT_EQ(m->trackArtist(), text("MP4 Artist"));
    EXPECT_EQ(m->albumTitle(), text("MP4 Album"));
    EXPECT_EQ(m->trackNumber(), 4);
    EXPECT_EQ(m->totalTracks(), 10);
    EXPECT_TRUE(m->sourceKind().has_value());
    EXPECT_TRUE(m->sourceFormat().has_value());
    EXPECT_EQ(m->sourceSampleRate(), 44100);
    EXPECT_EQ(m->sourceChannels(), 2);
    EXPECT_NEAR(m->sourceLength().value_or(0), 1.5, 0.1);
}

TEST_F(MP4ReaderTest, AppleLosslessSampleSizeFromItsFlags)
{
    // The tone has 16 bits and the sample format given to the encoder has 32, so the expected 24
    // can come from neither: it has to be read from the ALAC data in the file.
    const QString path = encode("lossless.m4a", {"-c:a", "alac", "-sample_fmt", "s32p"});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceSampleSize(), 24);
}

TEST_F(MP4ReaderTest, RawAACGoesToTheMP4ReaderAndGetsPlatformProperties)
{
    // A title is passed in to show that it does not come back, while the rate and the kind are
    // still found.
    const QString path = encode("song.aac", {"-c:a", "aac", "-metadata", "title=Lost"});
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_FALSE(m->sourceTagFormat().has_value()); // not an MP4 file for TagLib
    EXPECT_FALSE(m->trackTitle().has_value());
    EXPECT_EQ(m->sourceSampleRate(), 44100);
    EXPECT_TRUE(m->sourceKind().has_value());
}

TEST_F(MP4ReaderTest, BrokenAtomsAndTruncatedFiles)
{
    const QString good = encode("good.m4a", {"-c:a", "aac", "-metadata", "title=T"});
    const QByteArray bytes = readFile(good);
    QByteArray hugeAtom = bytes;
    const qsizetype moov = hugeAtom.indexOf("moov");
    // Guards the subtraction below: without a match indexOf gives -1, and the offset of the size
    // would be negative.
    ASSERT_GT(moov, 4);
    // An atom starts with its size in 4 big-endian bytes, followed by its name, so the size lies
    // right before "moov". The new value is 4,294,967,280, far more than the file holds.
    hugeAtom.replace(moov - 4, 4, QByteArray("\xFF\xFF\xFF\xF0", 4));
    // ffmpeg writes moov after the sound data unless told otherwise, so the half file has lost it.
    // The first 12 bytes end inside the opening ftyp atom.
    for (const auto& [name, content] : std::vector<std::pair<QString, QByteArray>>{
             {"huge.m4a", hugeAtom}, {"cut.m4a", bytes.left(bytes.size() / 2)}, {"tiny.m4a", bytes.left(12)}}) {
        const QString path = dir + "/" + name;
        writeFile(path, content);
        const auto m = AudioMetadata::metadataFromFile(path);
        EXPECT_EQ(m->sourceLocation(), path);
    }
}

} // namespace
