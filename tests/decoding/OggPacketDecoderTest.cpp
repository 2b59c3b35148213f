// The page and packet loop the Speex and Opus decoders share: pages of
// another stream multiplexed beside the decoded one are passed over without
// a loss, so the decode is the stream's own, frame for frame.
#include "DecoderPull.h"
#include "decoding/OggOpusDecoder.h"
#include "decoding/OggSpeexDecoder.h"
#include "TestSupport.h"
#include "XiphFixtures.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace brisola::test;

namespace {

// The pages of an Ogg file, split by their headers.
QList<QByteArray> pagesOf(const QByteArray& bytes)
{
    QList<QByteArray> pages;
    qsizetype at = 0;
    while (at + 27 <= bytes.size() && bytes.mid(at, 4) == "OggS") {
        const int segments = quint8(bytes[at + 26]);
        qsizetype length = 27 + segments;
        for (int i = 0; i < segments; ++i)
            length += quint8(bytes[at + 27 + i]);
        pages << bytes.mid(at, length);
        at += length;
    }
    EXPECT_EQ(at, bytes.size());
    return pages;
}

// The two streams' pages in one file: both first pages, then turn about,
// the decoded stream's last page last (where the length is read).
QByteArray multiplexed(const QByteArray& decoded, const QByteArray& beside)
{
    const QList<QByteArray> own = pagesOf(decoded);
    const QList<QByteArray> other = pagesOf(beside);
    EXPECT_GT(own.size(), 3);
    EXPECT_GT(other.size(), 3);
    QByteArray bytes = own.first() + other.first();
    for (qsizetype i = 1; i < std::max(own.size() - 1, other.size()); ++i) {
        if (i < own.size() - 1)
            bytes += own[i];
        if (i < other.size())
            bytes += other[i];
    }
    return bytes + own.last();
}

quint32 serialOf(const QByteArray& bytes)
{
    return qFromLittleEndian<quint32>(bytes.constData() + 14);
}

struct BesideCase {
    const char* what;
    QStringList decodedEncoder; // the program and its options, then the input and output
    QStringList besideEncoder;
    std::function<std::unique_ptr<QBDecoder>(const QString&)> decoder;
};

TEST(OggPacketDecoder, AStreamBesideTheDecodedOneIsPassedOver)
{
    const QString dir = makeTempDir();
    const QString tone = makeToneWav(dir, "tone.wav", 16000, 1, 16, 4.0, true);
    const QStringList opus{"opusenc", "--quiet", "--serial", "1", "--max-delay", "50"};
    const QStringList speex{"speexenc", "--quiet"};
    const BesideCase cases[] = {
        {"Opus beside Speex", opus, speex, [](const QString& path) { return std::make_unique<OggOpusDecoder>(path); }},
        {"Speex beside Opus", speex, opus, [](const QString& path) { return std::make_unique<OggSpeexDecoder>(path); }},
    };
    for (const BesideCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString alone = dir + "/" + c.what + ".alone.ogg";
        const QString other = dir + "/" + c.what + ".other.ogg";
        ASSERT_TRUE(runTool(c.decodedEncoder.first(), c.decodedEncoder.mid(1) + QStringList{tone, alone}));
        ASSERT_TRUE(runTool(c.besideEncoder.first(), c.besideEncoder.mid(1) + QStringList{tone, other}));
        const QByteArray aloneBytes = readFile(alone);
        const QByteArray otherBytes = readFile(other);
        ASSERT_NE(serialOf(aloneBytes), serialOf(otherBytes));
        const QString both = dir + "/" + c.what + ".both.ogg";
        writeFile(both, multiplexed(aloneBytes, otherBytes));

        const std::unique_ptr<QBDecoder> own = c.decoder(alone);
        const std::unique_ptr<QBDecoder> beside = c.decoder(both);
        EXPECT_EQ(beside->totalFrames(), own->totalFrames());
        EXPECT_EQ(beside->lengthTolerance(), own->lengthTolerance());
        const QByteArray expected = pullAllPCM(*own);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(pullAllPCM(*beside), expected);
        EXPECT_FALSE(beside->damage().isDamaged()) << beside->damage().description(16000).toStdString();
    }
}

} // namespace
