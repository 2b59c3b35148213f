/*
 * Builds small DSF files byte by byte, writes them to the test folder and checks what
 * AudioMetadata::metadataFromFile reports for them. One helper renders an ID3v2 tag and another
 * wraps it in a complete file, which the tests use whole or with single fields overwritten. The
 * last test compares two ready-made files and is skipped where these are not present.
 */
#include "ReaderTestSupport.h"

#include "metadata/DSFFile.h"

#include <taglib/id3v2tag.h>

using namespace brisola::test;

namespace {

// Renders as version 2.3, which the reader then has to report as ID3v2.3.0. The bytes are copied
// into the result because the TagLib buffer ends with this function.
QByteArray id3v2Tag(const char* title, const char* artist)
{
    TagLib::ID3v2::Tag tag;
    tag.setTitle(title);
    tag.setArtist(artist);
    const TagLib::ByteVector rendered = tag.render(TagLib::ID3v2::v3);
    return QByteArray(rendered.data(), rendered.size());
}

// A DSF file: 2.5 seconds of DSD64 stereo silence, then the tag (if any).
QByteArray dsfFile(const QByteArray& tag)
{
    constexpr std::uint32_t rate = 2822400;
    constexpr std::uint64_t samples = rate * 5ULL / 2;
    constexpr std::uint32_t blockSize = 4096;
    // Rounds up to whole blocks per channel: 7056000 samples are 882000 bytes, or 215.3 blocks, so
    // 216 are written. The sample count in the header stays exact, so the padding does not
    // lengthen the track.
    const std::uint64_t blocks = (samples / 8 + blockSize - 1) / blockSize;
    const QByteArray audio(int(blocks * blockSize * 2), char(0x69));
    const std::uint64_t dataChunkSize = 12 + std::uint64_t(audio.size());
    // The tag follows the three chunks, so its offset is their total size. Zero means that there
    // is no tag.
    const std::uint64_t metadataOffset = tag.isEmpty() ? 0 : 28 + 52 + dataChunkSize;
    const std::uint64_t total = 28 + 52 + dataChunkSize + std::uint64_t(tag.size());

    QByteArray file = "DSD " + le64(28) + le64(total) + le64(metadataOffset);
    file += "fmt " + le64(52) + le32(1) + le32(0) + le32(2) + le32(2) + le32(rate) + le32(1) + le64(samples)
        + le32(blockSize) + le32(0);
    file += "data" + le64(dataChunkSize) + audio;
    return file + tag;
}

// Adds nothing to the shared fixture and only groups these tests under a name of their own.
class DSDReaderTest : public ReaderTest { };

TEST_F(DSDReaderTest, DSFTagAndProperties)
{
    const QString path = dir + "/song.dsf";
    writeFile(path, dsfFile(id3v2Tag("DSF Title", "DSF Artist")));
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_EQ(m->sourceKind(), text("DSD"));
    EXPECT_EQ(m->sourceFormat(), text("DSF"));
    EXPECT_EQ(m->sourceTagFormat(), text("ID3v2.3.0"));
    EXPECT_EQ(m->trackTitle(), text("DSF Title"));
    EXPECT_EQ(m->trackArtist(), text("DSF Artist"));
    EXPECT_EQ(m->sourceSampleRate(), 2822400);
    EXPECT_EQ(m->sourceChannels(), 2);
    EXPECT_EQ(m->sourceSampleSize(), 1);
    // The 2.5 seconds are cut to whole seconds. The bit rate is cut to whole thousands in the same
    // way: 2822400 * 2 channels * 1 bit is 5644800, reported as 5644000.
    EXPECT_EQ(m->sourceLength(), 2.0);
    EXPECT_EQ(m->sourceBitrate(), 5644000);
}

TEST_F(DSDReaderTest, DSFWithoutTag)
{
    const QString path = dir + "/plain.dsf";
    writeFile(path, dsfFile({}));
    const auto m = AudioMetadata::metadataFromFile(path);
    EXPECT_FALSE(m->sourceTagFormat().has_value());
    EXPECT_EQ(m->sourceSampleRate(), 2822400);
}

TEST_F(DSDReaderTest, BrokenDSFFiles)
{
    const QByteArray good = dsfFile(id3v2Tag("T", "A"));
    QByteArray oversizedTag = good;
    const qsizetype tagStart = good.lastIndexOf("ID3");
    // The tag's size field starts 6 bytes into its header and uses 7 bits of each byte, so four
    // times 7F claims 268435455 bytes, far more than the file has.
    oversizedTag.replace(tagStart + 6, 4, QByteArray("\x7F\x7F\x7F\x7F", 4));
    QByteArray offsetPastEnd = good;
    // The metadata offset comes after the 4-byte name and two 64-bit fields, at byte 20.
    offsetPastEnd.replace(20, 8, le64(0xFFFFFFFFFFFFULL));
    QByteArray noChannels = good;
    // The channel count lies 24 bytes into the second chunk, which starts at byte 28.
    noChannels.replace(28 + 24, 4, le32(0));

    struct Broken {
        const char* name;
        QByteArray bytes;
        // Whether the sample rate can still be read: damage to the tag or its offset leaves it
        // intact, while a bad or cut format chunk does not.
        bool properties;
    };
    for (const Broken& c : std::vector<Broken>{{"oversized_tag.dsf", oversizedTag, true},
                                               {"offset_past_end.dsf", offsetPastEnd, true},
                                               {"no_channels.dsf", noChannels, false},
                                               {"cut_header.dsf", good.left(40), false},
                                               {"empty.dsf", QByteArray(), false}}) {
        const QString path = dir + "/" + c.name;
        writeFile(path, c.bytes);
        const auto m = AudioMetadata::metadataFromFile(path);
        EXPECT_EQ(m->sourceKind(), text("DSD")) << c.name;
        EXPECT_EQ(m->sourceFormat(), text("DSF")) << c.name;
        EXPECT_FALSE(m->trackTitle().has_value()) << c.name;
        EXPECT_EQ(m->sourceSampleRate().has_value(), c.properties) << c.name;
    }
}

// The same 10 ms of DSD in both containers, made by another program.
TEST_F(DSDReaderTest, DSDIFFFilesHaveTheSamePropertiesAsDSFFiles)
{
    if (!haveExternalFixtures())
        GTEST_SKIP() << "no external fixtures";
    const auto dff = AudioMetadata::metadataFromFile(externalFixture("empty10ms.dff"));
    EXPECT_EQ(dff->sourceKind(), text("DSD"));
    EXPECT_EQ(dff->sourceFormat(), text("DFF"));

    const auto dsf = AudioMetadata::metadataFromFile(externalFixture("empty10ms.dsf"));
    EXPECT_EQ(dsf->sourceFormat(), text("DSF"));
    // Two absent values compare equal, so without this check the comparisons below could pass with
    // nothing read.
    ASSERT_TRUE(dsf->sourceSampleRate().has_value());
    EXPECT_EQ(dff->sourceSampleRate(), dsf->sourceSampleRate());
    EXPECT_EQ(dff->sourceChannels(), dsf->sourceChannels());
    EXPECT_EQ(dff->sourceSampleSize(), dsf->sourceSampleSize());
    EXPECT_EQ(dff->sourceLength(), dsf->sourceLength());
    EXPECT_EQ(dff->sourceBitrate(), dsf->sourceBitrate());
}

} // namespace
