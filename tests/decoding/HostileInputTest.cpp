// Damaged and hostile files of every source family, run through the decoder
// factory, the pull loop and the metadata reader in a child process
// (brisola-probe) with a time and memory limit: each ends with decoded audio
// or a reason on the error stream, never a crash, a hang or memory without
// bound. Also the inputs that fuzzing found, kept as regression tests.
#include "DecoderPull.h"
#include "DecodingFixtures.h"
#include "DSDTestFiles.h"
#include "TestSupport.h"
#include "XiphFixtures.h"

#include "decoding/QBDecoder.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <future>
#include <vector>

using namespace brisola::test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// brisola-probe in a child with at most 3 GiB of address space (under
// AddressSanitizer, which reserves far more, a 2 GiB resident limit instead)
// and three minutes of wall time (a sanitizer build on a busy machine is
// slow). exitCode -1: killed by a signal or the timeout.
CommandResult probeBounded(const QStringList& args)
{
    const QString limit = kAddressSanitizer ? QStringLiteral("unlimited") : QStringLiteral("3145728");
    const QString script =
        QStringLiteral("ulimit -v \"$1\"; shift; export "
                       "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=2048\"; exec \"$@\"");
    return run("bash", QStringList{"-c", script, "bounded", limit, builtProgram("brisola-probe")} + args, 180000);
}

struct Outcome {
    CommandResult pcm;
    CommandResult metadata;
};

Outcome probeFile(const QString& path)
{
    return {probeBounded({"--pcm", path + ".out.wav", path}), probeBounded({"--metadata", path})};
}

void setLE32(QByteArray& bytes, qsizetype at, std::uint32_t value)
{
    if (at + 4 <= bytes.size())
        qToLittleEndian(value, bytes.data() + at);
}

void setBE32(QByteArray& bytes, qsizetype at, std::uint32_t value)
{
    if (at + 4 <= bytes.size())
        qToBigEndian(value, bytes.data() + at);
}

// An MP4 file whose "moov" holds `depth` nested container atoms, each of the
// size that reaches exactly to the end of the file.
QByteArray nestedAtoms(int depth)
{
    QByteArray ftyp("\0\0\0\x14"
                    "ftypM4A \0\0\0\0M4A ",
                    20);
    QByteArray inner;
    for (int i = 0; i < depth; ++i) {
        QByteArray atom(8, '\0');
        setBE32(atom, 0, std::uint32_t(8 + inner.size()));
        atom.replace(4, 4, i % 2 ? "trak" : "moov");
        inner = atom + inner;
    }
    return ftyp + inner;
}

// A "midi" user-data chunk inside an AIFF file, with the given body.
QByteArray aiffWithMidi(const QByteArray& aiff, const QByteArray& midi)
{
    QByteArray chunk("midi");
    QByteArray size(4, '\0');
    setBE32(size, 0, std::uint32_t(midi.size()));
    chunk += size + midi;
    if (midi.size() & 1)
        chunk += '\0';
    QByteArray out = aiff + chunk;
    setBE32(out, 4, std::uint32_t(out.size() - 8));
    return out;
}

struct Family {
    QString name; // file name, extension chooses the route
    QByteArray bytes;
};

std::vector<Family> families()
{
    const QString dir = fixturePath("hostile");
    QDir().mkpath(dir);
    auto tool = [&dir](const QString& name, const QString& program, const QStringList& args) {
        const QString path = dir + "/" + name;
        runTool(program, QStringList(args).replaceInStrings("<out>", path).replaceInStrings("<dir>", dir));
        return readFile(path);
    };
    const QString wav = dir + "/source.wav";
    runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "0.2", "sine", "440"});
    const QStringList ff{"-v", "error", "-y", "-i", wav};

    std::vector<Family> out{
        {"a.wav", readFile(wav)},
        {"a.aiff", tool("a.aiff", "sox", {wav, "<out>"})},
        {"a.caf", tool("a.caf", "ffmpeg", ff + QStringList{"<out>"})},
        {"a.au", tool("a.au", "sox", {wav, "<out>"})},
        {"a.flac", tool("a.flac", "flac", {"--silent", "-f", wav, "-o", "<out>"})},
        {"a.oga", tool("a.oga", "flac", {"--silent", "--ogg", "-f", wav, "-o", "<out>"})},
        {"a.ogg", tool("a.ogg", "oggenc", {"--quiet", "-o", "<out>", wav})},
        {"a.opus", tool("a.opus", "opusenc", {"--quiet", wav, "<out>"})},
        {"a.spx", tool("a.spx", "speexenc", {wav, "<out>"})},
        {"a.mp3", tool("a.mp3", "lame", {"--quiet", wav, "<out>"})},
        {"a.m4a", tool("a.m4a", "ffmpeg", ff + QStringList{"-c:a", "aac", "<out>"})},
        {"a.wv", tool("a.wv", "wavpack", {"-q", "-y", wav, "-o", "<out>"})},
        {"a.tta", tool("a.tta", "ffmpeg", ff + QStringList{"<out>"})},
        {"a.wma", tool("a.wma", "ffmpeg", ff + QStringList{"-c:a", "wmav2", "<out>"})},
        {"a.mpc", tool("a.mpc", "mpcenc", {"--silent", "--overwrite", wav, "<out>"})},
    };
    const QByteArray dsd(8192, char(0x69));
    out.push_back({"a.dsf", makeDSF(DSFHeader{.sampleCount = 8 * 4096}, dsd)});
    out.push_back({"a.dff", makeDFF(DFFHeader{}, dsd)});
    return out;
}

struct Mutation {
    const char* name;
    QByteArray (*apply)(const QByteArray&);
};

const Mutation kMutations[] = {
    {"empty", [](const QByteArray&) { return QByteArray(); }},
    {"header-only", [](const QByteArray& b) { return b.left(12); }},
    {"half", [](const QByteArray& b) { return b.left(b.size() / 2); }},
    {"wrong-magic", [](const QByteArray& b) { return QByteArray("\x01\x02\x03\x04", 4) + b.mid(4); }},
    {"huge-first-size",
     [](const QByteArray& b) {
         QByteArray c = b;
         setLE32(c, 4, 0xFFFFFFF0u);
         return c;
     }},
    {"huge-sizes-everywhere",
     [](const QByteArray& b) {
         QByteArray c = b;
         for (qsizetype at = 16; at + 4 <= c.size() && at < 512; at += 24)
             setBE32(c, at, 0x7FFFFFF0u);
         return c;
     }},
    {"damaged-body",
     [](const QByteArray& b) {
         QByteArray c = b;
         for (qsizetype at = c.size() / 3; at < c.size(); at += 37)
             c[at] = char(~c[at]);
         return c;
     }},
    {"zeroed-header",
     [](const QByteArray& b) {
         QByteArray c = b;
         c.replace(8, 64, QByteArray(64, '\0'));
         return c.left(b.size());
     }},
};

// Files of one source family with one fault each, named after the fault.
struct Special {
    QString name;
    QByteArray bytes;
};

std::vector<Special> specialCases(const std::vector<Family>& base)
{
    auto bytesOf = [&base](const QString& name) {
        for (const Family& f : base)
            if (f.name == name)
                return f.bytes;
        return QByteArray();
    };
    std::vector<Special> out;
    auto patched = [&](const QString& name, const QString& from, auto change) {
        QByteArray b = bytesOf(from);
        change(b);
        out.push_back({name, b});
    };
    // WAVE: the fmt chunk's channels (offset 22) and rate (24) of the generated file.
    patched("zero-channels.wav", "a.wav", [](QByteArray& b) {
        b[22] = 0;
        b[23] = 0;
    });
    patched("zero-rate.wav", "a.wav", [](QByteArray& b) { setLE32(b, 24, 0); });
    patched("many-channels.wav", "a.wav", [](QByteArray& b) {
        b[22] = char(0xFF);
        b[23] = char(0xFF);
    });
    patched("huge-fmt.wav", "a.wav", [](QByteArray& b) { setLE32(b, 16, 0xFFFFFFF0u); });
    patched("huge-data.wav", "a.wav", [](QByteArray& b) { setLE32(b, 40, 0xFFFFFFF0u); });
    // DSF and DSDIFF.
    const QByteArray dsd(8192, char(0x69));
    out.push_back({"zero-channels.dsf", makeDSF(DSFHeader{.channels = 0, .sampleCount = 8 * 4096}, dsd)});
    out.push_back({"many-channels.dsf", makeDSF(DSFHeader{.channels = 0xFFFF, .sampleCount = 8 * 4096}, dsd)});
    out.push_back({"zero-block.dsf", makeDSF(DSFHeader{.sampleCount = 8 * 4096, .blockSizePerChannel = 0}, dsd)});
    out.push_back({"huge-count.dsf", makeDSF(DSFHeader{.sampleCount = ~std::uint64_t(0)}, dsd)});
    out.push_back({"zero-rate.dsf", makeDSF(DSFHeader{.rate = 0, .sampleCount = 8 * 4096}, dsd)});
    out.push_back({"zero-channels.dff", makeDFF(DFFHeader{.channels = 0}, dsd)});
    out.push_back({"zero-rate.dff", makeDFF(DFFHeader{.rate = 0}, dsd)});
    out.push_back({"huge-data.dff", makeDFF(DFFHeader{.dataSize = ~std::uint64_t(0) >> 1}, dsd)});
    // MP4: atoms nested deeply, an atom of 64-bit size past the end, one shorter than its header.
    out.push_back({"nested.m4a", nestedAtoms(20000)});
    out.push_back({"atom-past-end.m4a",
                   QByteArray("\0\0\0\x14"
                              "ftypM4A \0\0\0\0M4A "
                              "\0\0\0\x01moov\x7f\xff\xff\xff\xff\xff\xff\xff",
                              36)});
    out.push_back({"atom-too-small.m4a",
                   QByteArray("\0\0\0\x14"
                              "ftypM4A \0\0\0\0M4A "
                              "\0\0\0\x04moov\0\0\0\x04trak",
                              36)});
    // MP3: an ID3v2 tag that claims far more than the file holds.
    out.push_back({"huge-id3.mp3", QByteArray("ID3\x04\0\0\x7f\x7f\x7f\x7f", 10) + bytesOf("a.mp3").left(2000)});
    // Ogg: an Opus head of no channels and one that maps channels to no stream.
    auto opusWithHead = [&](const QByteArray& head) {
        QByteArray b = bytesOf("a.opus");
        const qsizetype at = b.indexOf("OpusHead");
        if (at < 0)
            return b;
        b.replace(at, head.size(), head);
        fixOggChecksum(b, oggPageOffsets(b).value(0));
        return b;
    };
    out.push_back({"zero-channels.opus", opusWithHead(QByteArray("OpusHead\x01\x00", 10))});
    out.push_back(
        {"no-streams.opus", opusWithHead(QByteArray("OpusHead\x01\x02\x38\x01\x80\xbb\0\0\0\0\x01\x00\x00", 21))});
    // An embedded MIDI chunk of many announced tracks, each longer than the data.
    QByteArray midi("MThd\0\0\0\x06\0\x01\xff\xff\0\x60"
                    "MTrk\x7f\xff\xff\xff\x00\xff\x51\x03",
                    26);
    out.push_back({"midi-chunk.aiff", aiffWithMidi(bytesOf("a.aiff"), midi)});
    // Tracker module extensions with bytes of no module.
    for (const char* ext : {"mod", "xm", "it", "s3m"})
        out.push_back({QStringLiteral("noise.") + ext, QByteArray(3000, char(0x5a))});
    return out;
}

// What a bounded run must show: an exit of its own (0 or 1), and a reason on
// the error stream whenever the decode failed.
void expectContained(const QString& label, const Outcome& o)
{
    const std::string what = label.toStdString();
    EXPECT_TRUE(o.pcm.exitCode == 0 || o.pcm.exitCode == 1) << what << ": decode crashed or hung\n"
                                                            << o.pcm.err.toStdString();
    if (o.pcm.exitCode == 1) {
        EXPECT_FALSE(o.pcm.err.trimmed().isEmpty()) << what << ": failed without a reason";
    }
    EXPECT_EQ(o.metadata.exitCode, 0) << what << ": metadata read crashed or hung\n" << o.metadata.err.toStdString();
}

// Runs each job in a child of its own, a few at a time, and checks each outcome.
void checkAll(const std::vector<std::pair<QString, std::function<Outcome()>>>& jobs)
{
    for (std::size_t start = 0; start < jobs.size(); start += 4) {
        std::vector<std::future<Outcome>> pending;
        const std::size_t end = std::min(jobs.size(), start + 4);
        for (std::size_t i = start; i < end; ++i)
            pending.push_back(std::async(std::launch::async, jobs[i].second));
        for (std::size_t i = start; i < end; ++i)
            expectContained(jobs[i].first, pending[i - start].get());
    }
}

// Writes every file and probes it.
void probeAll(const std::vector<std::pair<QString, QByteArray>>& files)
{
    const QString dir = fixturePath("hostile-cases");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    std::vector<std::pair<QString, std::function<Outcome()>>> jobs;
    for (const auto& [name, bytes] : files) {
        const QString path = dir + "/" + name;
        writeFile(path, bytes);
        jobs.emplace_back(name, [path] { return probeFile(path); });
    }
    checkAll(jobs);
}

// One test per damage, so that they run side by side.
class DamagedFiles : public ::testing::TestWithParam<Mutation> { };

TEST_P(DamagedFiles, OfEveryFamilyEndInAudioOrAReason)
{
    std::vector<std::pair<QString, QByteArray>> files;
    for (const Family& family : families()) {
        ASSERT_FALSE(family.bytes.isEmpty()) << family.name.toStdString();
        files.emplace_back(QString::fromLatin1(GetParam().name) + "-" + family.name, GetParam().apply(family.bytes));
    }
    probeAll(files);
}

INSTANTIATE_TEST_SUITE_P(HostileInput, DamagedFiles, ::testing::ValuesIn(kMutations),
                         [](const ::testing::TestParamInfo<Mutation>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(HostileInput, FilesOfOneFamilyWithOneFaultEndInAudioOrAReason)
{
    const std::vector<Family> base = families();
    std::vector<std::pair<QString, QByteArray>> files;
    for (const Special& s : specialCases(base))
        files.emplace_back(s.name, s.bytes);
    probeAll(files);
}

TEST(HostileInput, SpecificFaultsGiveTheirReasons)
{
    const QString dir = fixturePath("hostile-reasons");
    QDir().mkpath(dir);
    const QByteArray dsd(8192, char(0x69));
    struct Case {
        QString name;
        QByteArray bytes;
        QByteArray reason;
    };
    const Case cases[] = {
        {"not-dsd.dsf", QByteArray("RIFF\0\0\0\0WAVE", 12) + dsd, "DSDDecoder Not A Vaild DSD File"},
        {"zero-channels.dsf", makeDSF(DSFHeader{.channels = 0, .sampleCount = 8 * 4096}, dsd),
         "DSDDecoder Unable To Parse DSD File"},
        {"not-ogg.ogg", QByteArray(5000, 'x'), "Input does not appear to be an Ogg bitstream."},
    };
    for (const Case& c : cases) {
        const QString path = dir + "/" + c.name;
        writeFile(path, c.bytes);
        const CommandResult result = probeBounded({"--pcm", path + ".out.wav", path});
        EXPECT_EQ(result.exitCode, 1) << c.name.toStdString();
        EXPECT_TRUE(result.err.contains(c.reason)) << c.name.toStdString() << ": " << result.err.toStdString();
    }
}

// Real files of other programs under the extensions their content suggests,
// in four tests of every fourth file, so that they run side by side.
constexpr int kExternalParts = 4;

class ExternalFiles : public ::testing::TestWithParam<int> { };

TEST_P(ExternalFiles, EndInAudioOrAReason)
{
    if (!haveExternalFixtures())
        GTEST_SKIP() << "no external fixtures";
    std::vector<std::pair<QString, std::function<Outcome()>>> jobs;
    const QDir folder(externalFixture(QString()));
    int index = 0;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name)) {
        if (file.size() > 4 * 1024 * 1024 || index++ % kExternalParts != GetParam())
            continue;
        const QString path = file.filePath();
        const QString out = fixturePath("external-probe-" + file.fileName() + ".wav");
        jobs.emplace_back(file.fileName(), [path, out] {
            return Outcome{probeBounded({"--pcm", out, path}), probeBounded({"--metadata", path})};
        });
    }
    checkAll(jobs);
}

INSTANTIATE_TEST_SUITE_P(HostileInput, ExternalFiles, ::testing::Range(0, kExternalParts),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "part_" + std::to_string(info.param + 1) + "_of_" + std::to_string(kExternalParts);
                         });

// Found by fuzzing: an Opus stream whose last granule position lies near the
// top of the 64-bit range overflowed the frame count.
TEST(HostileInput, OpusGranuleNearTheTopOfTheRange)
{
    const QString wav = fixturePath("granule.wav");
    runTool("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "0.1", "sine", "440"});
    const QString opus = fixturePath("granule.opus");
    runTool("opusenc", {"--quiet", wav, opus});
    QByteArray bytes = readFile(opus);
    const QList<qsizetype> pages = oggPageOffsets(bytes);
    ASSERT_FALSE(pages.isEmpty());
    qToLittleEndian<qint64>(0x0A00000000000000LL, bytes.data() + pages.last() + 6);
    fixOggChecksum(bytes, pages.last());
    const QString path = fixturePath("huge-granule.opus");
    writeFile(path, bytes);

    auto decoder = QBDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    EXPECT_GE(decoder->totalFrames(), 0);
    pullAllPCM(*decoder);
    EXPECT_TRUE(decoder->isEndOfFile());
}

} // namespace
