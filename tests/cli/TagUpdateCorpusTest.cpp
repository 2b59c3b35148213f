// A tag-only update never takes audio for a tag: over a corpus of MP3s with
// mutated tags (ID3v2 with unsynchronisation, extended headers, footers and
// overstated sizes; APE tags with and without a header, flagged or not,
// before and after ID3v1), every update keeps the MPEG frames of the file
// byte for byte, or fails and leaves the file as it was.
#include "CliFixture.h"
#include "TestSupport.h"

#include "platform/MPEGFrameWalk.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

using namespace brisola::test;

namespace {

QByteArray bigEndian(std::uint32_t value)
{
    return bytes({int(value >> 24), int(value >> 16 & 0xff), int(value >> 8 & 0xff), int(value & 0xff)});
}

QByteArray syncSafe(std::uint32_t value)
{
    return bytes({int(value >> 21 & 0x7f), int(value >> 14 & 0x7f), int(value >> 7 & 0x7f), int(value & 0x7f)});
}

QByteArray littleEndian(std::uint32_t value)
{
    return bytes({int(value & 0xff), int(value >> 8 & 0xff), int(value >> 16 & 0xff), int(value >> 24)});
}

// ID3v2 unsynchronisation: a zero after every 0xFF that a frame sync or a
// zero follows.
QByteArray unsynchronised(const QByteArray& data)
{
    QByteArray out;
    for (qsizetype i = 0; i < data.size(); ++i) {
        out += data[i];
        if (uchar(data[i]) == 0xFF && (i + 1 == data.size() || (uchar(data[i + 1]) & 0xE0) == 0xE0 || data[i + 1] == 0))
            out += '\0';
    }
    return out;
}

struct Mutation {
    int id3v2Version = 0; // 0: none, 3 or 4
    bool unsync = false;
    bool extendedHeader = false;
    bool footer = false; // ID3v2.4 only, then without padding
    int padding = 0;
    int sizeDelta = 0; // added to the size the ID3v2 header states
    enum Ape {
        NoApe,
        ApeFooterOnly,
        ApeHeaderFlagged,
        ApeHeaderNotFlagged,
        ApeHeaderMissing,
        ApeHeaderLeftBehind,
        ApeSizeOverstated,
        ApeKinds
    };
    int ape = NoApe;
    bool bigApeItem = false;
    int id3v1 = 0; // 0: none, 1: after the APE tag, 2: before it
    bool secondID3v2 = false; // a second ID3v2 tag right after the first

    std::string description() const
    {
        return "ID3v2." + std::to_string(id3v2Version) + (unsync ? " unsync" : "") + (extendedHeader ? " extended" : "")
            + (footer ? " footer" : "") + " padding " + std::to_string(padding) + " size delta "
            + std::to_string(sizeDelta) + (secondID3v2 ? " second ID3v2" : "") + ", APE kind " + std::to_string(ape)
            + (bigApeItem ? " (20 KB item)" : "") + ", ID3v1 place " + std::to_string(id3v1);
    }

    // A file whose tags say truthfully where they end: its update succeeds.
    bool wellFormed() const
    {
        return sizeDelta == 0 && ape != ApeSizeOverstated && ape != ApeHeaderMissing && !secondID3v2;
    }
};

QByteArray id3v2Frame(int version, const char* id, const QByteArray& data, bool unsync)
{
    if (version == 4) {
        const QByteArray body = unsync ? unsynchronised(data) : data;
        return QByteArray(id) + syncSafe(std::uint32_t(body.size())) + bytes({0, unsync ? 0x02 : 0}) + body;
    }
    return QByteArray(id) + bigEndian(std::uint32_t(data.size())) + bytes({0, 0}) + data;
}

QByteArray id3v2Tag(const Mutation& m, int index)
{
    const int v = m.id3v2Version;
    QByteArray frames;
    frames += id3v2Frame(v, "TIT2", "\x03" + QByteArray("Corpus ") + QByteArray::number(index), m.unsync);
    frames += id3v2Frame(v, "TPE1",
                         QByteArray("\x03"
                                    "Band"),
                         m.unsync);
    frames += id3v2Frame(v, "COMM",
                         QByteArray("\x03"
                                    "eng")
                             + '\0' + QByteArray(300 + index, 'm'),
                         m.unsync);
    // Binary data with frame-sync patterns, one of them a whole MPEG header.
    frames += id3v2Frame(v, "PRIV",
                         QByteArray("corpus") + '\0' + bytes({0xFF, 0xFB, 0x90, 0x00, 0xFF, 0xE2, 0xFF, 0x00, 0xFF}),
                         m.unsync);
    QByteArray body;
    if (m.extendedHeader)
        body +=
            v == 4 ? syncSafe(6) + bytes({1, 0}) : bigEndian(6) + bytes({0, 0}) + bigEndian(std::uint32_t(m.padding));
    body += frames;
    if (m.unsync && v == 3)
        body = unsynchronised(body);
    const bool footer = m.footer && v == 4;
    if (!footer)
        body += QByteArray(m.padding, '\0');
    const int flags = (m.unsync ? 0x80 : 0) | (m.extendedHeader ? 0x40 : 0) | (footer ? 0x10 : 0);
    const QByteArray size = syncSafe(std::uint32_t(std::max<qsizetype>(0, body.size() + m.sizeDelta)));
    QByteArray tag = "ID3" + bytes({v, 0, flags}) + size + body;
    if (footer)
        tag += "3DI" + bytes({v, 0, flags}) + size;
    return tag;
}

QByteArray apeBlock(std::uint32_t size, std::uint32_t flags)
{
    return "APETAGEX" + littleEndian(2000) + littleEndian(size) + littleEndian(2) + littleEndian(flags)
        + QByteArray(8, '\0');
}

QByteArray apeTag(const Mutation& m, int index)
{
    const auto item = [](const QByteArray& key, const QByteArray& value) {
        return littleEndian(std::uint32_t(value.size())) + littleEndian(0) + key + '\0' + value;
    };
    const QByteArray items =
        item("Title", "Ape " + QByteArray::number(index)) + item("Comment", QByteArray(m.bigApeItem ? 20000 : 40, 'c'));
    const std::uint32_t size = std::uint32_t(items.size() + 32);
    switch (m.ape) {
    case Mutation::ApeFooterOnly:
        return items + apeBlock(size, 0);
    case Mutation::ApeHeaderFlagged:
        return apeBlock(size, 0xa0000000) + items + apeBlock(size, 0x80000000);
    case Mutation::ApeHeaderNotFlagged:
        return apeBlock(size, 0xa0000000) + items + apeBlock(size, 0);
    case Mutation::ApeHeaderMissing:
        return items + apeBlock(size, 0x80000000);
    case Mutation::ApeHeaderLeftBehind:
        return apeBlock(size, 0xa0000000);
    case Mutation::ApeSizeOverstated:
        return items + apeBlock(size + 2000, 0);
    default:
        return {};
    }
}

QByteArray id3v1Tag(int index)
{
    QByteArray tag = "TAG" + QByteArray("V1 title ").append(QByteArray::number(index)).leftJustified(30, '\0')
        + QByteArray("V1 artist").leftJustified(30, '\0') + QByteArray(30, '\0') + "1999" + QByteArray(30, '\0');
    tag += char(17);
    return tag;
}

QByteArray mutatedFile(const QByteArray& audio, const Mutation& m, int index)
{
    QByteArray file;
    if (m.id3v2Version) {
        file += id3v2Tag(m, index);
        if (m.secondID3v2) {
            Mutation second = m;
            second.sizeDelta = 0;
            file += id3v2Tag(second, index + 1000);
        }
    }
    file += audio;
    if (m.id3v1 == 2)
        file += id3v1Tag(index);
    file += apeTag(m, index);
    if (m.id3v1 == 1)
        file += id3v1Tag(index);
    return file;
}

// The same mutations on every run: a fixed seed, the named cases first.
std::vector<Mutation> corpus(int count)
{
    std::vector<Mutation> out;
    Mutation issueCase; // lame 3 s, an APE header its footer does not flag, a 20 KB Comment
    issueCase.ape = Mutation::ApeHeaderNotFlagged;
    issueCase.bigApeItem = true;
    out.push_back(issueCase);
    issueCase.id3v1 = 1;
    out.push_back(issueCase);
    std::mt19937 random(27);
    const auto pick = [&random](int n) { return int(random() % std::uint32_t(n)); };
    const int sizeDeltas[] = {0, 0, 0, 0, -3, 1, 7, 300, 2000, 100000};
    while (int(out.size()) < count) {
        Mutation m;
        m.id3v2Version = std::array{0, 3, 4}[pick(3)];
        m.unsync = pick(2);
        m.extendedHeader = pick(3) == 0;
        m.footer = pick(3) == 0;
        m.padding = std::array{0, 10, 1024}[pick(3)];
        m.sizeDelta = m.id3v2Version ? sizeDeltas[pick(10)] : 0;
        m.secondID3v2 = m.id3v2Version && pick(8) == 0;
        m.ape = pick(Mutation::ApeKinds);
        m.bigApeItem = pick(2);
        m.id3v1 = pick(3);
        out.push_back(m);
    }
    return out;
}

class TagUpdateCorpus : public CliFixture { };

TEST_F(TagUpdateCorpus, EveryUpdateKeepsTheFramesOrLeavesTheFile)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    const QString wav = m_root + "/sine.wav";
    const QString plain = m_root + "/sine.mp3";
    ASSERT_EQ(
        makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine", "440"}).exitCode, 0);
    ASSERT_EQ(makeFixture("lame", {"--quiet", wav, plain}).exitCode, 0);
    // lame writes no tag here: the file is its frames.
    const QByteArray audio = readFile(plain);
    const MPEGFrameWalk frames = MPEGFrameWalk::ofBytes(audio);
    ASSERT_EQ(frames.frameCount, 117);
    ASSERT_EQ(frames.audioBytes, audio.size());

    // Two runs: one writing ID3v2 only, one writing all three kinds of tag.
    const std::vector<Mutation> mutations = corpus(300);
    const QStringList settings[2] = {{"--set", "writeMP3ApeTag=false", "--set", "writeMP3ID3v1Tag=false"},
                                     {"--set", "writeMP3ApeTag=true", "--set", "writeMP3ID3v1Tag=true"}};
    int updated = 0, refused = 0;
    for (int run = 0; run < 2; ++run) {
        const QString folder = m_in + QStringLiteral("/run%1").arg(run);
        QDir().mkpath(folder);
        std::map<QString, std::pair<QByteArray, int>> before; // name -> bytes, mutation
        for (int i = run; i < int(mutations.size()); i += 2) {
            const QString name = QStringLiteral("%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
            const QByteArray file = mutatedFile(audio, mutations[std::size_t(i)], i);
            writeFile(folder + "/" + name, file);
            before[name] = {file, i};
        }
        const CommandResult result =
            cli(QStringList{"--beside-source", "--update-tags", "-j", "4"} + settings[run] + QStringList{folder});
        for (const auto& [name, original] : before) {
            const Mutation& m = mutations[std::size_t(original.second)];
            SCOPED_TRACE("run " + std::to_string(run) + ", mutation " + std::to_string(original.second) + ": "
                         + m.description());
            const QString path = folder + "/" + name;
            const QByteArray now = readFile(path);
            const QByteArray line = "Could Not Write Metadata To: " + path.toUtf8() + ".";
            if (const qsizetype at = result.err.indexOf(line); at >= 0) {
                ++refused;
                EXPECT_FALSE(m.wellFormed()) << result.err.mid(at, result.err.indexOf('\n', at) - at).toStdString();
                EXPECT_EQ(now, original.first);
                EXPECT_EQ(result.exitCode, 1);
                continue;
            }
            ++updated;
            // The frames lame wrote, whole and in one piece, and no others.
            EXPECT_GE(now.indexOf(audio), 0);
            EXPECT_EQ(MPEGFrameWalk::ofBytes(now), frames);
        }
        EXPECT_EQ(filesBelow(folder).size(), qsizetype(before.size())) << filesBelow(folder).join(' ').toStdString();
    }
    // Most of the corpus is updated; what is refused is refused for a reason.
    EXPECT_GT(updated, 150);
    std::cout << "updated " << updated << ", refused " << refused << '\n';
}

} // namespace
