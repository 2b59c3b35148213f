// The DSD decoder: a sine made by our own sigma-delta modulator comes back at
// the right rate, frequency and level with a clean audio band; block-by-block
// delivery, gain, decimation, real files and damaged input.
#include "decoding/DSDDecoder.h"
#include "DecoderPull.h"
#include "DecodingFixtures.h"
#include "DSDTestFiles.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QFileInfo>

#include <thread>

using namespace brisola::test;

namespace {

class DSDDecoderTest : public testing::Test {
protected:
    // Gain and decimation live in process-wide settings, and the tests that change them do not put
    // them back. Without this reset their values would carry over into later tests.
    void SetUp() override { SettingsStore::standardUserDefaults().resetAll(); }

    // The directory is made once per process and shared, so a name used again overwrites the
    // earlier file. Loops that reuse a name rely on the previous decoder being gone by then.
    static QString fixture(const QString& name, const QByteArray& bytes)
    {
        static const QString dir = makeTempDir();
        const QString path = dir + "/" + name;
        writeFile(path, bytes);
        return path;
    }

    // Channel 0: 1 kHz at -6 dBFS, channel 1: 1 kHz at -12 dBFS.
    static std::vector<std::vector<std::uint8_t>> sineBits(double rate, double seconds)
    {
        std::vector<std::vector<std::uint8_t>> channels;
        // The two levels differ so that swapped or mixed channels show up in the measured
        // amplitude.
        for (double amplitude : {0.5, 0.25}) {
            SigmaDeltaModulator modulator;
            channels.push_back(modulator.modulate(
                [amplitude](double t) { return amplitude * std::sin(2 * std::numbers::pi * 1000 * t); }, rate,
                std::size_t(rate * seconds)));
            EXPECT_TRUE(modulator.stable);
        }
        return channels;
    }

    // The sine files in both containers, made once per rate.
    static QString sineFile(double rate, bool dsf)
    {
        // QString::arg writes the rate with six significant digits, so 2822400 becomes 2.8224e+06
        // in the file name. Rates equal in their first six digits would share one cached file.
        const QString path = fixturePath(QString("sine%1.%2").arg(rate).arg(dsf ? "dsf" : "dff"));
        if (!QFileInfo::exists(path)) {
            const auto bits = sineBits(rate, 0.15);
            DSFHeader dsfHeader;
            dsfHeader.rate = std::uint32_t(rate);
            // One element of bits is one 1-bit sample. At DSD64, 0.15 s gives 423360 samples or
            // 52920 bytes per channel, which do not fill whole 4096-byte blocks, so the header has
            // to state where the sound ends.
            dsfHeader.sampleCount = bits[0].size();
            DFFHeader dffHeader;
            dffHeader.rate = std::uint32_t(rate);
            writeFile(path,
                      dsf ? makeDSF(dsfHeader, dsfSampleData(bits, 4096)) : makeDFF(dffHeader, dffSampleData(bits)));
        }
        return path;
    }
    static QString sineDSF(double rate) { return sineFile(rate, true); }
    static QString sineDFF(double rate) { return sineFile(rate, false); }

    // The channel's samples as fractions of full scale, from `skip` seconds on, for `seconds`.
    static std::vector<double> channel(const std::vector<std::int32_t>& samples, unsigned channels, unsigned c,
                                       double rate, double skip, double seconds)
    {
        // Samples are interleaved, so channel c of frame i is at i * channels + c. If the decode
        // came out short, the result is shorter too instead of reading past the end. The divisor
        // is 2^23, full scale for 24 bits: 4194304 becomes 0.5.
        std::vector<double> out;
        const auto first = std::size_t(skip * rate), count = std::size_t(seconds * rate);
        for (std::size_t i = first; i < first + count && (i * channels + c) < samples.size(); ++i)
            out.push_back(samples[i * channels + c] / 8388608.0);
        return out;
    }
};

TEST_F(DSDDecoderTest, DecodesASineCleanly)
{
    // With no decimation set the decoder uses 32: 2822400 / 32 = 88200 and 5644800 / 32 = 176400.
    struct Case {
        const char* name;
        QString path;
        double pcmRate;
    } cases[] = {
        {"DSF DSD64", sineDSF(2822400), 88200},
        {"DSF DSD128", sineDSF(5644800), 176400},
        {"DSDIFF DSD64", sineDFF(2822400), 88200},
        {"DSDIFF DSD128", sineDFF(5644800), 176400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DSDDecoder decoder(c.path);
        expectDecodeFormat(decoder, c.pcmRate, 2, 24);

        const auto samples = samplesFromPCM(pullAll(decoder), 24);
        EXPECT_EQ(std::int64_t(samples.size() / 2), decoder.totalFrames());
        EXPECT_EQ(decoder.totalFrames(), std::int64_t(c.pcmRate * 0.15));
        // 0.1 s after the start-up of modulator and filter: 100 whole periods.
        for (unsigned ch : {0u, 1u}) {
            // Sigma-delta modulation pushes its quantisation noise above the audio band, so the
            // noise is judged only between 20 Hz and 20 kHz.
            const auto m = measureSine(channel(samples, 2, ch, c.pcmRate, 0.04, 0.1), c.pcmRate, 1000, 20, 20000);
            // Amplitudes 0.5 and 0.25 are 20 * log10 of themselves in decibels: -6.02 and -12.04.
            EXPECT_NEAR(20 * std::log10(m.amplitude), ch == 0 ? -6.02 : -12.04, 0.05) << ch;
            EXPECT_GE(m.snrDb, 90) << ch;
        }
    }
}

TEST_F(DSDDecoderTest, DecimationSetting)
{
    const QString path = sineDSF(2822400);
    // The output rate is 2822400 divided by the decimation, so 8 gives 352800. The unsupported 12
    // falls back to 32. The case without a setting must stay first, since nothing clears the
    // setting between cases.
    struct Case {
        QVariant setting;
        std::uint32_t decimation;
        double rate;
    } cases[] = {{QVariant(), 32, 88200}, {32, 32, 88200}, {16, 16, 176400}, {8, 8, 352800}, {12, 32, 88200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toString().toStdString());
        if (c.setting.isValid())
            SettingsStore::standardUserDefaults().setObject(c.setting, SettingsKeys::dsd_decimation);
        DSDDecoder decoder(path);
        EXPECT_EQ(decoder.decimation(), c.decimation);
        EXPECT_EQ(decoder.decodeFormat().mSampleRate, c.rate);
        const auto samples = samplesFromPCM(pullAll(decoder), 24);
        EXPECT_EQ(std::int64_t(samples.size() / 2), decoder.totalFrames());
        const auto fit = fitSine(channel(samples, 2, 0, c.rate, 0.04, 0.1), c.rate, 1000);
        EXPECT_NEAR(20 * std::log10(fit.amplitude()), -6.02, 0.05);
    }
}

TEST_F(DSDDecoderTest, GainIsClampedAndClips)
{
    // Gain is held between 0 and 6 dB: -3 dB gives 1.0, and 10 dB gives the same 10^(6/20) =
    // 1.99526 as 6 dB does.
    struct Case {
        double decibels;
        float gain;
    } cases[] = {{0, 1.0f}, {-3, 1.0f}, {6, 1.99526f}, {10, 1.99526f}, {3, 1.41254f}};
    for (const Case& c : cases)
        EXPECT_NEAR(DSDDecoder::gainForDecibels(c.decibels), c.gain, 1e-5) << c.decibels;

    // A constant bit density of 3/4 is +0.5; at +6 dB it is about +1.0; full
    // density (+1.0) at +6 dB is clipped to full scale.
    struct Level {
        // 0xEE has six of eight bits set, so its mean is 2 * 0.75 - 1 = 0.5, or 4194304 of 2^23;
        // times 1.99526 that is about 8368728. 0xFF would reach nearly twice full scale and must
        // stop at exactly 8388607, hence no tolerance. 0x69 has four bits set and averages to
        // zero. Bit order within the byte does not alter these means.
        char pattern;
        double decibels;
        std::int32_t expected;
        std::int32_t tolerance;
    } levels[] = {{char(0xEE), 0, 4194304, 64},
                  {char(0xEE), 6, 8368728, 128},
                  {char(0xFF), 6, 8388607, 0},
                  {char(0x69), 6, 0, 64}};
    for (const Level& l : levels) {
        SCOPED_TRACE(l.decibels);
        // The setting has to be stored before the decoder is made for this level to use it.
        SettingsStore::standardUserDefaults().setObject(l.decibels, DSDDecoder::kGainKey);
        DSFHeader h;
        h.channels = 1;
        // Two blocks of 4096 bytes hold 65536 one-bit samples, which decimation by 32 turns into
        // the 2048 frames checked below.
        h.sampleCount = 8 * 4096 * 2;
        DSDDecoder decoder(fixture("level.dsf", makeDSF(h, QByteArray(8192, l.pattern))));
        const auto samples = samplesFromPCM(pullAll(decoder), 24);
        ASSERT_EQ(samples.size(), 2048u);
        // The filter starts on silence and takes some outputs to settle: its 576 taps at
        // decimation 32 span 18 frames, so frame 100 is well past that.
        for (std::size_t i = 100; i < samples.size(); ++i)
            ASSERT_NEAR(samples[i], l.expected, l.tolerance) << i;
    }
}

TEST_F(DSDDecoderTest, OneBlockPerCall)
{
    // 6-channel DSD128 DSDIFF: 4096 frames of 18 bytes need a larger ring buffer.
    DFFHeader dff;
    dff.rate = 5644800;
    dff.channels = 6;
    DSFHeader dsf;
    dsf.sampleCount = 8 * (4096 * 2 + 1000); // two full blocks and one of 1000 bytes
    struct Case {
        const char* name;
        QString path;
        // A DSF block of 4096 bytes per channel gives 4096 * 8 / 32 = 1024 frames, and the last
        // 1000 bytes give 250. A DSDIFF block of 16384 bytes per channel gives 4096 frames, and
        // 4096 * 18 = 73728 bytes is the enlarged buffer.
        std::uint32_t framesPerBlock, lastBlockFrames, blocks, bufferSize;
    } cases[] = {
        {"DSF stereo", fixture("blocks.dsf", makeDSF(dsf, QByteArray(3 * 8192, 0x69))), 1024, 250, 3, 32768},
        {"DSDIFF 6 channels", fixture("blocks.dff", makeDFF(dff, QByteArray(6 * 16384 * 2, 0x69))), 4096, 4096, 2,
         73728},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DSDDecoder decoder(c.path);
        const std::uint32_t bytesPerFrame = decoder.decodeFormat().mBytesPerFrame;
        // Asking for one frame makes the decoder fill its buffer once, and what is left shows how
        // much that fill decoded: 1023 frames for a full DSF block. The rest is then drained by
        // hand so that the next request needs a new block.
        for (std::uint32_t block = 0; block < c.blocks; ++block) {
            ASSERT_EQ(pullFrames(decoder, 1), 1u);
            const std::uint32_t frames = block + 1 == c.blocks ? c.lastBlockFrames : c.framesPerBlock;
            EXPECT_EQ(decoder.pcmBuffer().bytesAvailable(), (frames - 1) * bytesPerFrame) << block;
            EXPECT_EQ(decoder.pcmBuffer().size(), c.bufferSize);
            std::vector<char> rest(decoder.pcmBuffer().bytesAvailable());
            decoder.pcmBuffer().getData(rest.data(), std::uint32_t(rest.size()));
            // Even with the last block drained the end is not reported yet; it takes the further
            // pull below, which finds nothing.
            EXPECT_FALSE(decoder.isEndOfFile());
        }
        EXPECT_EQ(pullFrames(decoder, 1), 0u);
        EXPECT_TRUE(decoder.isEndOfFile());
    }
}

TEST_F(DSDDecoderTest, ChannelLayouts)
{
    // Indexed by channel count minus one. The low 16 bits of the first six tags repeat that count;
    // seven channels get the tag for an unknown layout.
    const std::uint32_t tags[] = {0x640001, 0x650002, 0x710003, 0x880004, 0x750005, 0x790006, 0xFFFF0000};
    for (std::uint16_t channels = 1; channels <= 7; ++channels) {
        DFFHeader h;
        h.channels = channels;
        DSDDecoder decoder(fixture("layout.dff", makeDFF(h, QByteArray(channels * 64, 0x69))));
        EXPECT_EQ(decoder.channelLayout()->mChannelLayoutTag, tags[channels - 1]) << channels;
        EXPECT_EQ(decoder.decodeFormat().mBytesPerFrame, 3u * channels);
    }
}

TEST_F(DSDDecoderTest, DecodesRealFiles)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    // The same 441 Hz tone in both containers: the two decode alike, at the
    // level FFmpeg's own DSD decoder finds.
    std::vector<std::vector<std::int32_t>> decoded;
    for (const char* name : {"empty10ms.dsf", "empty10ms.dff"}) {
        SCOPED_TRACE(name);
        DSDDecoder decoder(externalFixture(name));
        EXPECT_EQ(decoder.decodeFormat().mSampleRate, 88200);
        decoded.push_back(samplesFromPCM(pullAll(decoder), 24));
        EXPECT_EQ(std::int64_t(decoded.back().size() / 2), decoder.totalFrames());
    }
    ASSERT_EQ(decoded[0].size(), decoded[1].size());
    // The index counts interleaved stereo samples, so 40 is frame 20, just past the 18 frames in
    // which the filter still reaches into its starting silence.
    for (std::size_t i = 40; i < decoded[0].size(); ++i)
        ASSERT_NEAR(decoded[0][i], decoded[1][i], 8) << i;

    // Checked only now so that the comparison of the two containers above also runs where ffmpeg
    // is missing.
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    // ffmpeg's output is resampled to our rate so that both sums below cover the same stretch of
    // time.
    const QByteArray reference = referencePCM(externalFixture("empty10ms.dsf"), "f32le", {"-af", "aresample=88200"});
    const auto* floats = reinterpret_cast<const float*>(reference.constData());
    const std::size_t count = std::min(std::size_t(reference.size()) / 4, decoded[0].size());
    double ours = 0, theirs = 0;
    for (std::size_t i = 200; i < count; ++i) {
        ours += std::pow(decoded[0][i] / 8388608.0, 2);
        theirs += double(floats[i]) * floats[i];
    }
    // The ratio of energies compares level alone, so a different filter delay in the two decoders
    // does not matter as it would sample by sample.
    EXPECT_NEAR(10 * std::log10(ours / theirs), 0, 0.2);
}

TEST_F(DSDDecoderTest, DecodersOnSeveralThreadsDecodeAlike)
{
    // Filters share their tables process-wide; decoders made, run and
    // destroyed at once on several threads still decode exactly as one alone.
    const QString dsf = sineDSF(2822400), dff = sineDFF(2822400);
    // The expected bytes come from decoders run one at a time, before any thread starts. Both
    // files already exist by then, so the threads only read them.
    DSDDecoder aloneDSF(dsf), aloneDFF(dff);
    const QByteArray expected[2] = {pullAll(aloneDSF), pullAll(aloneDFF)};

    // Sized up front, so each thread writes an element of its own with no lock and nothing is
    // moved while they run.
    std::vector<QByteArray> results(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            DSDDecoder decoder(i % 2 ? dff : dsf);
            results[i] = pullAll(decoder);
        });
    // The threads hold references to locals of this test, and their results may be read only once
    // they have finished.
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_TRUE(results[i] == expected[i % 2]) << i;
}

TEST_F(DSDDecoderTest, DamagedFiles)
{
    // A DSF whose data chunk promises ten blocks but holds two and a half: the
    // decoder delivers what is there, padded with silence, and ends.
    DSFHeader h;
    h.sampleCount = 8 * 4096 * 10;
    // The DSF header takes 92 bytes. After two blocks for both channels, only the first channel's
    // 4096 bytes of the third remain, because DSF stores a whole block of one channel before the
    // next channel's.
    QByteArray truncated = makeDSF(h, QByteArray(8192 * 10, char(0xEE))).left(92 + 8192 * 2 + 4096);
    DSDDecoder decoder(fixture("truncated.dsf", truncated));
    // The length still comes from the header: ten blocks of 1024 frames, although fewer will be
    // delivered.
    EXPECT_EQ(decoder.totalFrames(), 10240);
    const auto samples = samplesFromPCM(pullAll(decoder), 24);
    // Two channels times three blocks of 1024 frames: the incomplete third block is delivered at
    // full length.
    EXPECT_EQ(samples.size(), 2u * 3 * 1024);

    // Files the reader refuses: its message goes to the error log, no decoder.
    DSFHeader eightBit;
    eightBit.bitsPerSample = 8;
    DFFHeader dst;
    dst.compression = "DST ";
    for (const QString& path :
         {fixture("8bit.dsf", makeDSF(eightBit, QByteArray(8192, 0))), fixture("dst.dff", makeDFF(dst, "abcd"))}) {
        clearLog();
        // The braces matter: with parentheses the statement would declare a new variable called
        // path instead of opening the file.
        EXPECT_THROW(DSDDecoder{path}, DecoderCreationFailed);
        EXPECT_EQ(logLines(), QStringList{"DSDDecoder Unable To Parse DSD File: " + path});
    }
}

} // namespace
