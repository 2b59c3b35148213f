// Every format of the format table, damaged the two ways a collection meets
// it: a copy cut to 40 % of its bytes, and a copy with 2,000 random bytes in
// the middle. brisola-cli converts them all with originals deleted; each
// ends as a failure with a line that names the file (for damage the line
// with the held and stated lengths, the output kept), the source left as it
// was, or as "done" only where nothing was provably lost: the reference
// decoder, checking every checksum the codec has, finds nothing wrong and
// gives the same audio (bit for bit for lossless codecs). A cut file of a
// format that states its length always fails.
//
// The rows come from FormatTable itself: a format added to the table is in
// this test at once, and fails it until it can be made here (with Debian's
// tools, in the test, or from the external fixtures).
#include "CliFixture.h"
#include "DSDTestFiles.h"
#include "TestSupport.h"

#include "decoding/FormatTable.h"
#include "decoding/QBDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace brisola::test;

namespace {

// How a file of one extension is made: a tool whose arguments name the
// source as <in> (<speech> for a speech codec) and the file as <out>, or an
// external fixture read in place.
struct Maker {
    const char* tool = nullptr;
    QStringList args;
    bool lossless = false; // decoded bit for bit like the reference decoder
    const char* fixture = nullptr;
};

QStringList ffmpegArgs(const QStringList& codec)
{
    return QStringList{"-v", "error", "-y", "-i", "<in>"} + codec + QStringList{"<out>"};
}

// The formats Debian's tools make, by extension; Monkey's Audio and the
// modules come from the external fixtures, DSD is written by the test.
const std::map<QString, Maker>& makers()
{
    static const std::map<QString, Maker> kMakers = [] {
        const QStringList aacMP4 = {"-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart"};
        std::map<QString, Maker> m;
        m["mp3"] = {"lame", {"--quiet", "-b", "128", "<in>", "<out>"}};
        m["flac"] = {"flac", {"-s", "-f", "<in>", "-o", "<out>"}, true};
        m["mpc"] = {"mpcenc", {"--silent", "--overwrite", "<in>", "<out>"}};
        m["wv"] = {"wavpack", {"-q", "-y", "<in>", "-o", "<out>"}, true};
        m["rm"] = {"ffmpeg", ffmpegArgs({"-c:a", "ac3"})};
        m["ra"] = {"ffmpeg", ffmpegArgs({"-c:a", "ac3", "-f", "rm"})};
        m["mpg"] = {"ffmpeg", ffmpegArgs({"-c:a", "mp2", "-f", "mpeg"})};
        m["mpeg"] = m["mpg"];
        m["avi"] = {"ffmpeg", ffmpegArgs({"-c:a", "pcm_s16le"}), true};
        m["mov"] = {"ffmpeg", ffmpegArgs({"-c:a", "alac", "-movflags", "+faststart"}), true};
        m["wma"] = {"ffmpeg", ffmpegArgs({"-c:a", "wmav2"})};
        m["wmv"] = {"ffmpeg", ffmpegArgs({"-c:a", "wmav2", "-f", "asf"})};
        m["asf"] = m["wmv"];
        m["ogg"] = {"oggenc", {"-Q", "<in>", "-o", "<out>"}};
        m["oga"] = {"flac", {"-s", "-f", "--ogg", "<in>", "-o", "<out>"}, true};
        m["oggflac"] = m["oga"];
        m["spx"] = {"speexenc", {"--quiet", "<speech>", "<out>"}};
        m["opus"] = {"opusenc", {"--quiet", "<in>", "<out>"}};
        m["aif"] = {"sox", {"<in>", "<out>"}, true};
        m["aiff"] = m["aif"];
        m["aifc"] = {"ffmpeg", ffmpegArgs({"-c:a", "pcm_s16be", "-f", "aiff"}), true};
        m["wav"] = {"sox", {"<in>", "<out>"}, true};
        m["wave"] = {"ffmpeg", ffmpegArgs({"-c:a", "pcm_s16le", "-f", "wav"}), true};
        m["m4a"] = {"ffmpeg", ffmpegArgs(aacMP4)};
        m["mp4"] = m["m4a"];
        m["m4b"] = {"ffmpeg", ffmpegArgs(aacMP4 + QStringList{"-f", "ipod"})};
        m["m4r"] = m["m4b"];
        m["mp2"] = {"ffmpeg", ffmpegArgs({"-c:a", "mp2"})};
        m["aac"] = {"ffmpeg", ffmpegArgs({"-c:a", "aac", "-f", "adts"})};
        m["aacp"] = m["aac"];
        for (const char* extension : {"3ga", "3gp", "3gpp", "3gs"})
            m[extension] = {"ffmpeg", ffmpegArgs(aacMP4 + QStringList{"-f", "3gp"})};
        m["3g2"] = {"ffmpeg", ffmpegArgs(aacMP4 + QStringList{"-f", "3g2"})};
        m["caf"] = {"ffmpeg", ffmpegArgs({"-c:a", "pcm_s16be"}), true};
        m["snd"] = {"sox", {"<in>", "<out>"}, true};
        m["au"] = m["snd"];
        m["tta"] = {"ffmpeg", ffmpegArgs({"-c:a", "tta"}), true};
        m["ape"] = {nullptr, {}, true, "mac-399.ape"};
        // The other module fixtures are too small to damage in the middle.
        m["mod"] = {nullptr, {}, false, "test.mod"};
        m["xm"] = {nullptr, {}, false, "test.xm"};
        m["dsf"] = {};
        m["dff"] = {};
        return m;
    }();
    return kMakers;
}

constexpr double kSeconds = 4.0;

// Silence as DSD (the idle pattern), stereo at 64 times 44.1 kHz.
QByteArray dsdFile(bool dsf)
{
    constexpr std::uint32_t kRate = 2822400;
    const auto bytesPerChannel = std::uint64_t(kSeconds * kRate / 8);
    if (dsf) {
        DSFHeader header;
        header.sampleCount = bytesPerChannel * 8;
        const std::uint64_t blocks = (bytesPerChannel + 4095) / 4096;
        return makeDSF(header, QByteArray(qsizetype(blocks * 4096 * 2), char(0x69)));
    }
    return makeDFF(DFFHeader{}, QByteArray(qsizetype(bytesPerChannel * 2), char(0x69)));
}

struct Damaged {
    QString path; // in the source folder, as brisola-cli gets it
    QString reference; // a copy beside it, for the reference decoder
    QByteArray md5;
    bool cut = false;
    bool lengthStated = false; // the intact file states its length
    bool lossless = false;
};

class FormatDamage : public CliFixture { };

// ffmpeg's decode with every checksum checked: its samples, and whether it
// found anything wrong.
struct Reference {
    QByteArray pcm;
    bool clean = false;
};

Reference referenceDecode(const QString& path, const AudioStreamBasicDescription& format, bool sameFormat)
{
    const std::uint32_t bits = format.mBitsPerChannel;
    const QString raw = bits == 8 ? "s8" : bits == 24 ? "s24le" : bits == 32 ? "s32le" : "s16le";
    QStringList args = {"-v", "error", "-err_detect", "crccheck", "-i", path};
    if (!sameFormat)
        args += {"-ar", QString::number(format.mSampleRate), "-ac", QString::number(format.mChannelsPerFrame)};
    args += {"-f", raw, "-"};
    const CommandResult result = run("ffmpeg", args);
    return {result.out, result.exitCode == 0 && result.err.trimmed().isEmpty()};
}

QByteArray ourDecode(const QString& path, AudioStreamBasicDescription& format, bool& damaged)
{
    auto decoder = QBDecoder::decoderWithFilename(path);
    if (!decoder)
        return {};
    format = decoder->decodeFormat();
    QByteArray pcm;
    std::vector<char> chunk(4096 * std::size_t(format.mBytesPerFrame));
    for (;;) {
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mData = chunk.data();
        list.mBuffers[0].mDataByteSize = std::uint32_t(chunk.size());
        if (decoder->readAudio(&list, 4096) == 0)
            break;
        pcm.append(chunk.data(), list.mBuffers[0].mDataByteSize);
    }
    damaged = decoder->damage().isDamaged();
    return pcm;
}

// Each row of the table is a test of its own, so that they run side by side.
class EveryFormat : public FormatDamage, public ::testing::WithParamInterface<size_t> { };

TEST_P(EveryFormat, CutOrWithNoiseFailsOrLostNothing)
{
    const FormatTable::Row& row = FormatTable::rows().at(GetParam());
    const QString wav = m_root + "/source.wav";
    const QString speech = m_root + "/speech.wav";
    ASSERT_EQ(makeFixture("sox",
                          {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", QString::number(kSeconds), "sine",
                           "440", "sine", "660", "gain", "-3"})
                  .exitCode,
              0);
    ASSERT_EQ(makeFixture("sox",
                          {"-n", "-r", "16000", "-c", "1", "-b", "16", speech, "synth", QString::number(kSeconds),
                           "sine", "440", "gain", "-3"})
                  .exitCode,
              0);
    const QString intactFolder = m_root + "/intact";
    const QString referenceFolder = m_root + "/reference";
    QDir().mkpath(intactFolder);
    QDir().mkpath(referenceFolder);

    std::vector<Damaged> damaged;
    bool covered = false;
    for (const QString& extension : row.extensions) {
        const auto found = makers().find(extension);
        if (found == makers().end())
            continue;
        const Maker& maker = found->second;
        QString intact = intactFolder + "/" + extension + "." + extension;
        if (maker.fixture) {
            if (!haveExternalFixtures())
                continue;
            intact = externalFixture(maker.fixture);
        } else if (maker.tool) {
            QStringList args = maker.args;
            args.replaceInStrings("<in>", wav).replaceInStrings("<speech>", speech).replaceInStrings("<out>", intact);
            const CommandResult made = makeFixture(maker.tool, args);
            ASSERT_EQ(made.exitCode, 0) << maker.tool << " " << extension.toStdString() << ": "
                                        << made.err.toStdString();
        } else {
            writeFile(intact, dsdFile(extension == "dsf"));
        }
        covered = true;

        bool lengthStated = false;
        if (auto decoder = QBDecoder::decoderWithFilename(intact))
            lengthStated = decoder->lengthTolerance() >= 0 && decoder->totalFrames() > 0;

        const QByteArray bytes = readFile(intact);
        ASSERT_GT(bytes.size(), 1000) << extension.toStdString();
        // 2,000 bytes, or a quarter of a file too small for them (a module),
        // the same bytes for an extension in every run.
        QRandomGenerator random(quint32(qHash(extension)));
        const qsizetype noise = std::min<qsizetype>(2000, bytes.size() / 4);
        QByteArray noisy = bytes;
        for (qsizetype i = 0; i < noise; ++i)
            noisy[noisy.size() / 2 - noise / 2 + i] = char(random.bounded(256));
        for (const bool cut : {true, false}) {
            const QString name = extension + (cut ? "-cut." : "-noise.") + extension;
            Damaged d;
            d.path = m_in + "/" + name;
            d.reference = referenceFolder + "/" + name;
            const QByteArray content = cut ? bytes.left(bytes.size() * 4 / 10) : noisy;
            writeFile(d.path, content);
            writeFile(d.reference, content);
            d.md5 = md5OfFile(d.path);
            d.cut = cut;
            d.lengthStated = lengthStated;
            d.lossless = maker.lossless;
            damaged.push_back(d);
        }
    }
    // A row that nothing here can make is a format this test does not walk.
    EXPECT_TRUE(covered) << "no way to make a file of " << row.extensions.join(", ").toStdString();
    if (damaged.empty())
        return;

    const auto result = cli({"--output", m_out, "-j", "4", "--set", "deleteOriginal=1", m_in});
    // The run fails when a file of it does (damaged modules may all be done).
    EXPECT_EQ(result.exitCode, result.err.contains("\nfailed: ") || result.err.startsWith("failed: ") ? 1 : 0)
        << result.err.toStdString();
    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.path.toStdString());
        const QStringList lines = linesContaining(result.err, d.path);
        const QString output = m_out + "/" + QFileInfo(d.path).completeBaseName() + ".mp3";
        const QStringList failures =
            lines.filter(QRegularExpression("^failed: " + QRegularExpression::escape(d.path) + ": .+"));
        if (!failures.isEmpty()) {
            // A failure: said in a line of its own, the source untouched.
            EXPECT_TRUE(QFileInfo::exists(d.path));
            EXPECT_EQ(md5OfFile(d.path), d.md5);
            const QStringList damageLines = failures.filter(QStringLiteral(" is damaged: "));
            if (!damageLines.isEmpty()) {
                EXPECT_TRUE(damageLines.first().contains(
                    QRegularExpression("; the output holds \\d+\\.\\d s( of \\d+\\.\\d s)?$")))
                    << damageLines.first().toStdString();
                // What could be decoded is kept.
                EXPECT_TRUE(QFileInfo::exists(output)) << result.err.toStdString();
            }
            continue;
        }
        ASSERT_TRUE(lines.contains("done: " + d.path)) << result.err.toStdString();
        // A cut source of a format that states its length has lost the rest.
        EXPECT_FALSE(d.cut && d.lengthStated) << "a cut file that states its length is done";
        // Done: nothing was lost that the reference decoder could find.
        AudioStreamBasicDescription format{};
        bool ourDamage = true;
        const QByteArray ours = ourDecode(d.reference, format, ourDamage);
        EXPECT_FALSE(ourDamage);
        ASSERT_GT(format.mBytesPerFrame, 0u);
        const Reference reference = referenceDecode(d.reference, format, d.lossless);
        EXPECT_TRUE(reference.clean) << "the reference decoder finds damage in a file that is done";
        if (d.lossless) {
            EXPECT_TRUE(ours == reference.pcm) << ours.size() << " bytes against " << reference.pcm.size();
        } else {
            const double rate = format.mSampleRate * format.mBytesPerFrame;
            EXPECT_NEAR(double(ours.size()) / rate, double(reference.pcm.size()) / rate, 0.05);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FormatDamage, EveryFormat, ::testing::Range(size_t(0), FormatTable::rows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // A row by its first extension.
                             return FormatTable::rows().at(info.param).extensions.first().toStdString();
                         });

} // namespace
