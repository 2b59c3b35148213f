// The DSD file reader: block geometry of DSF and DSDIFF files and the refusal
// of everything that is not plain DSD at a supported rate.
#include "decoding/VTADSDFile.h"
#include "DecoderPull.h"
#include "decoding/DSDDecoder.h"
#include "DSDTestFiles.h"
#include "platform/Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace brisola::test;

namespace {

// Writes the bytes under a directory shared by the whole run and returns the path. A repeated name
// replaces the file, so a test that reuses one has to finish with the old content first.
QString writeFixture(const QString& name, const QByteArray& bytes)
{
    static const QString dir = makeTempDir();
    const QString path = dir + "/" + name;
    writeFile(path, bytes);
    return path;
}

// A file and what the reader must report for it. A dataStart of 0 stands for the file's own size:
// these fixtures carry no audio bytes, so their data would begin exactly where the file ends.
struct Geometry {
    const char* name;
    QByteArray file;
    std::uint32_t decimation;
    std::int32_t dsdFormat;
    std::uint32_t rate, channels, stride, blockSize, dsdSamplesPerBlock, pcmSamplesPerBlock, lastBlock;
    std::int64_t totalBlocks, totalDSDSamples, totalPCMSamples, dataStart;
};

TEST(VTADSDFile, BlockGeometry)
{
    DSFHeader tenSeconds;
    // Samples are counted per channel. 28224000 samples in blocks of 32768 make 861 full blocks
    // and 10752 samples over, hence 862 blocks; the last one yields 10752 / 32 = 336 PCM samples,
    // or 10752 / 8 = 1344 at decimation 8.
    tenSeconds.sampleCount = 2822400ull * 10;
    DSFHeader dsd256Mono;
    dsd256Mono.channels = 1;
    dsd256Mono.channelType = 1;
    dsd256Mono.rate = 11289600;
    // With no remainder the last block has to count as full, 32768 / 32 = 1024 PCM samples, and
    // not as an empty one.
    dsd256Mono.sampleCount = 8 * 4096 * 3; // exactly three full blocks
    DFFHeader dff;
    // A DSDIFF size is in bytes over all channels: 3528000 * 8 / 2 = 14112000 samples per channel.
    // That is 107 blocks of 131072 and 87296 samples over, so 108 blocks with 87296 / 32 = 2728
    // PCM samples in the last.
    dff.dataSize = 3528000;
    DFFHeader padded = dff;
    padded.oddChunks = true;
    DFFHeader dff128;
    dff128.rate = 5644800;
    dff128.channels = 6;
    // 16384 bytes for each of the six channels are 131072 samples, exactly one block.
    dff128.dataSize = 6 * 16384;

    // The headers state audio that the files do not contain, so the geometry has to come from the
    // headers alone. A DSF stride of 4096 means each channel's bytes lie together in runs of that
    // length; the DSDIFF stride of 1 means the channels alternate byte by byte. The DSF dataStart
    // of 92 is the sum of the headers: 28 + 52 + 12.
    const Geometry cases[] = {
        {"DSF DSD64 stereo 10 s", makeDSF(tenSeconds, {}), 32, 1, 2822400, 2, 4096, 8192, 32768, 1024, 336, 862,
         28224000, 882000, 92},
        {"DSF at decimation 0 (= 8)", makeDSF(tenSeconds, {}), 0, 1, 2822400, 2, 4096, 8192, 32768, 4096, 1344, 862,
         28224000, 3528000, 92},
        {"DSF DSD256 mono, full last block", makeDSF(dsd256Mono, {}), 32, 1, 11289600, 1, 4096, 4096, 32768, 1024, 1024,
         3, 98304, 3072, 92},
        {"DSDIFF stereo", makeDFF(dff, {}), 32, 0, 2822400, 2, 1, 32768, 131072, 4096, 2728, 108, 14112000, 441000, 0},
        {"DSDIFF with chunks of odd size and their pad bytes", makeDFF(padded, {}), 32, 0, 2822400, 2, 1, 32768, 131072,
         4096, 2728, 108, 14112000, 441000, 0},
        {"DSDIFF DSD128 6 channels, one block", makeDFF(dff128, {}), 32, 0, 5644800, 6, 1, 98304, 131072, 4096, 4096, 1,
         131072, 4096, 0},
    };
    for (const Geometry& c : cases) {
        SCOPED_TRACE(c.name);
        VTADSDFile::Error error;
        const auto file = VTADSDFile::initWithFilename(writeFixture("geometry", c.file), c.decimation, &error);
        ASSERT_TRUE(file) << error.localizedDescription.toStdString();
        EXPECT_EQ(file->dsdFormat(), c.dsdFormat);
        EXPECT_EQ(file->dsdSampleRate(), c.rate);
        EXPECT_EQ(file->channels(), c.channels);
        EXPECT_EQ(file->DSDStride(), c.stride);
        EXPECT_EQ(file->blockSize(), c.blockSize);
        EXPECT_EQ(file->DSDSamplesPerBlock(), c.dsdSamplesPerBlock);
        EXPECT_EQ(file->PCMSamplesPerBlock(), c.pcmSamplesPerBlock);
        EXPECT_EQ(file->lastBlockPCMSampleCount(), c.lastBlock);
        EXPECT_EQ(file->totalBlocks(), c.totalBlocks);
        EXPECT_EQ(file->totalDSDSamples(), c.totalDSDSamples);
        EXPECT_EQ(file->totalPCMSamples(), c.totalPCMSamples);
        // DSF: the three headers; DSDIFF: where the "DSD " chunk's data begins.
        EXPECT_EQ(file->dataStart(), c.dataStart ? c.dataStart : c.file.size());
    }
}

TEST(VTADSDFile, ReadsFromTheFirstSampleByte)
{
    DSFHeader h;
    h.channels = 1;
    h.sampleCount = 64;
    const auto file = VTADSDFile::initWithFilename(writeFixture("start.dsf", makeDSF(h, "\x12\x34")), 32);
    ASSERT_TRUE(file);
    char bytes[4] = {};
    // The header states 64 samples, which is 8 bytes, but only two follow it. Asking for four must
    // return the two that exist, beginning with the first byte after the headers.
    EXPECT_EQ(file->read(bytes, 1, 4), 2u);
    EXPECT_EQ(QByteArray(bytes, 2), QByteArray("\x12\x34"));
}

TEST(VTADSDFile, RefusesWhatItCannotDecode)
{
    // Builds a DSF file that is valid until change alters its header, so a refusal can be traced
    // to that alteration. The 8192 data bytes are one block of 4096 for each of two channels.
    auto dsf = [](auto change) {
        DSFHeader h;
        h.sampleCount = 8 * 4096;
        change(h);
        return makeDSF(h, QByteArray(8192, 0x69));
    };
    auto dff = [](auto change) {
        DFFHeader h;
        change(h);
        return makeDFF(h, QByteArray(4, 0x69));
    };
    QByteArray badChunkSize = dsf([](DSFHeader&) {});
    // "fmt " begins at byte 28, after the first chunk, and its little-endian size follows the four
    // letters. Replacing the low byte turns the size 52 into 4.
    badChunkSize[28 + 4] = 4; // "fmt " claims 4 bytes: less than its own header
    // Ends after the first chunk, the 12 bytes of id and size of "fmt ", and 20 of the 40 bytes
    // that follow them. The case without "data" is cut at 28 + 52 instead, right behind a complete
    // "fmt ".
    QByteArray shortFmt = dsf([](DSFHeader&) {}).left(28 + 12 + 20);

    const char* const unparsable = "DSDDecoder Unable To Parse DSD File: %1";
    // The message tells how far the reader got: too few bytes to read, no known container, or a
    // known container with contents it refuses. In the last case the literal is split after \x20
    // because the A of "AIFF" would otherwise be read as another hex digit.
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"two bytes", "DS", "DSDDecoder Unable To Read File: %1"},
        {"a WAVE file", QByteArray("RIFF") + QByteArray(40, 0), "DSDDecoder Not A Vaild DSD File: %1"},
        {"DSF with 8 bits per sample", dsf([](DSFHeader& h) { h.bitsPerSample = 8; }), unparsable},
        {"DSF of format version 2", dsf([](DSFHeader& h) { h.version = 2; }), unparsable},
        {"DSF not raw DSD", dsf([](DSFHeader& h) { h.formatID = 1; }), unparsable},
        {"DSF without channels", dsf([](DSFHeader& h) { h.channels = 0; }), unparsable},
        {"DSF at 44100 Hz", dsf([](DSFHeader& h) { h.rate = 44100; }), unparsable},
        {"DSF with empty blocks", dsf([](DSFHeader& h) { h.blockSizePerChannel = 0; }), unparsable},
        {"DSF with a 4 GiB block", dsf([](DSFHeader& h) { h.blockSizePerChannel = 0xFFFFFFFF; }), unparsable},
        // A small block of very many channels would still need a filter for each.
        {"DSF with 2^24 one-byte channels", dsf([](DSFHeader& h) {
             h.channels = 1u << 24;
             h.blockSizePerChannel = 1;
         }),
         unparsable},
        {"DSF with 1025 channels", dsf([](DSFHeader& h) {
             // At 16 bytes each these channels make a block of only 16400 bytes, less than the
             // 98304 accepted in BlockGeometry, so it is the channel count that has to cause the
             // refusal.
             h.channels = 1025;
             h.blockSizePerChannel = 16;
         }),
         unparsable},
        {"DSF chunk smaller than its header", badChunkSize, unparsable},
        {"DSF cut inside \"fmt \"", shortFmt, unparsable},
        {"DSF without \"data\"", dsf([](DSFHeader&) {}).left(28 + 52), unparsable},
        {"DSDIFF with DST compression", dff([](DFFHeader& h) { h.compression = "DST "; }), unparsable},
        {"DSDIFF at 11289600 Hz", dff([](DFFHeader& h) { h.rate = 11289600; }), unparsable},
        {"DSDIFF without \"FS  \"", dff([](DFFHeader& h) { h.withRate = false; }), unparsable},
        {"DSDIFF without channels", dff([](DFFHeader& h) { h.channels = 0; }), unparsable},
        {"DSDIFF of another form",
         QByteArray("FRM8") + QByteArray(7, 0)
             + "\x20"
               "AIFF"
             + QByteArray(32, 0),
         unparsable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFixture("refused", c.bytes);
        VTADSDFile::Error error;
        EXPECT_FALSE(VTADSDFile::initWithFilename(path, 32, &error));
        // The error names the path as it was passed in, put in place of %1.
        EXPECT_EQ(error.localizedDescription, QString::fromUtf8(c.message).arg(path));
        EXPECT_EQ(error.code, 100);
        EXPECT_EQ(error.domain, VTADSDFile::kErrorDomain);
    }

    VTADSDFile::Error error;
    EXPECT_FALSE(VTADSDFile::initWithFilename("/nonexistent/a.dsf", 32, &error));
    EXPECT_EQ(error.localizedDescription, "DSDDecoder Unable To Open File: /nonexistent/a.dsf");
    EXPECT_FALSE(VTADSDFile::initWithFilename("/nonexistent/a.dsf", 32)); // no place for the error
}

TEST(VTADSDFile, SurvivesDamagedHeaders)
{
    // Random bytes of valid headers changed: every file either opens with a
    // sane geometry and decodes to its end, or is refused; none crashes or hangs.
    DSFHeader dsf;
    // One full block and 800 samples of a second one, so the decoder also has to handle a partly
    // used last block. The data still holds both blocks whole, 8192 bytes each.
    dsf.sampleCount = 8 * 4096 + 800;
    DFFHeader dff;
    const QByteArray originals[] = {makeDSF(dsf, QByteArray(2 * 8192, 0x69)), makeDFF(dff, QByteArray(3000, 0x69))};
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // round comes back on the next run.
    std::mt19937 random(1234);
    int opened = 0;
    for (const QByteArray& original : originals) {
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes = original;
            // One to four bytes among the first 120 are replaced. A DSF file's headers end at byte
            // 92, so some changes only touch audio, and a new byte can equal the old one; a file
            // may thus stay valid.
            const int changes = 1 + int(random() % 4);
            for (int i = 0; i < changes; ++i)
                bytes[int(random() % 120)] = char(random());
            const QString path = writeFixture(QString("damaged-%1").arg(round), bytes);
            const auto file = VTADSDFile::initWithFilename(path, 32);
            // A refusal is a correct outcome here; only files that open are checked further.
            if (!file)
                continue;
            ++opened;
            EXPECT_GE(file->channels(), 1u);
            EXPECT_LE(file->blockSize(), VTADSDFile::kMaxBlockSize);
            EXPECT_GE(file->totalBlocks(), 0);
            // Channel counts the converter cannot take end in its exception.
            DSDDecoder decoder(path);
            try {
                // The ceiling of 64 MiB is far above what a few thousand data bytes can yield. It
                // catches a decoder that goes on delivering because a damaged header states a huge
                // length.
                EXPECT_LE(pullAll(decoder, 100000).size(), 64 << 20);
            } catch (const BrisolaException& e) {
                // Only a failed conversion is accepted. Another reason fails this check, and an
                // exception of another type leaves the test and fails it as well.
                EXPECT_TRUE(e.reason().startsWith("DSDDecoder Failed To Convert Samples With Error: "));
            }
        }
    }
    // Without this the test would pass with nothing checked if every damaged file were refused.
    EXPECT_GT(opened, 0);
}

TEST(VTADSDFile, ReadsRealFiles)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    for (const char* name : {"empty10ms.dsf", "empty10ms.dff"}) {
        SCOPED_TRACE(name);
        VTADSDFile::Error error;
        const auto file = VTADSDFile::initWithFilename(externalFixture(name), 32, &error);
        ASSERT_TRUE(file) << error.localizedDescription.toStdString();
        EXPECT_EQ(file->dsdSampleRate(), 2822400u);
        EXPECT_EQ(file->channels(), 2u);
        // 2822400 / 32 = 88200 Hz, so 10 ms are 882 samples; the range leaves room for a length
        // that is not exactly 10 ms.
        EXPECT_GT(file->totalPCMSamples(), 800); // 10 ms at 88.2 kHz
        EXPECT_LT(file->totalPCMSamples(), 1000);
    }
}

} // namespace
