/*
 * Feeds damaged, mislabelled and foreign audio files to the decoder factory and checks that each
 * attempt ends in a defined way. outcome() reduces an attempt to one string. The first test builds
 * its files from freshly encoded sources and expects an exact string for each; the second runs
 * over external files and asks only that the string is not empty.
 */
#include "DecodingFixtures.h"
#include "TestSupport.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>

using namespace brisola::test;

namespace {

QString withBytes(const QString& name, const QByteArray& bytes)
{
    const QString path = fixturePath(name);
    writeFile(path, bytes);
    return path;
}

// What the factory made of a file: no decoder with a reason in the log, or a
// decoder that decodes to its end; never a crash or a hang. Returns the
// decoder's class, "none", or the exception's reason.
QString outcome(const QString& path)
{
    // Log lines found below must come from this file, not from an earlier one.
    clearLog();
    try {
        auto decoder = QBDecoder::decoderWithFilename(path);
        if (!decoder) {
            EXPECT_FALSE(logLines().isEmpty()) << "no decoder and no reason for " << path.toStdString();
            return "none";
        }
        const QByteArray pcm = decodedPCM(*decoder);
        EXPECT_TRUE(decoder->isEndOfFile());
        // A cut file may end inside a frame, yet the decoder must hand out whole frames only.
        const std::uint32_t bytesPerFrame = decoder->decodeFormat().mBytesPerFrame;
        EXPECT_GT(bytesPerFrame, 0u);
        EXPECT_EQ(pcm.size() % bytesPerFrame, 0);
        // The header of a truncated file may promise more than is there; for this decoder the
        // frame count must match what was really decoded.
        if (QString(decoder->className()) == "CoreAudioDecoder") {
            EXPECT_EQ(decoder->totalFrames(), pcm.size() / bytesPerFrame) << path.toStdString();
        }
        return decoder->className();
    } catch (const BrisolaException& e) {
        return e.reason();
    }
}

TEST(BadInput, EveryFileEndsInADecoderOrAReason)
{
    const QString wav = makeWithSox("bad-source.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    const QString mp3 = makeWithTool("bad-source.mp3", "lame", {"--quiet", wav, fixturePath("bad-source.mp3")});
    const QString flac =
        makeWithTool("bad-source.flac", "flac", {"--silent", "-f", wav, "-o", fixturePath("bad-source.flac")});
    // The faststart flag puts the index before the audio, so half of this file can still be
    // decoded, while its first 200 bytes cannot.
    const QString m4a = makeWithFFmpeg("bad-source.m4a", {"-i", wav, "-c:a", "aac", "-movflags", "+faststart"});
    const QByteArray wavBytes = readFile(wav);
    const QByteArray mp3Bytes = readFile(mp3);
    const QByteArray m4aBytes = readFile(m4a);

    struct Case {
        QString path;
        QString expected;
    };
    // The extra byte in "truncated.wav" makes the cut fall inside a 16-bit sample.
    const Case cases[] = {
        {withBytes("empty.wav", {}), "none"},
        {withBytes("empty.m4a", {}), "none"},
        {withBytes("words.mp3", "no audio in here, only words\n"), "none"},
        {withBytes("header-only.wav", wavBytes.left(44)), "CoreAudioDecoder"},
        {withBytes("truncated.wav", wavBytes.left(wavBytes.size() / 2 + 1)), "CoreAudioDecoder"},
        {withBytes("truncated.mp3", mp3Bytes.left(mp3Bytes.size() / 2)), "CoreAudioDecoder"},
        {withBytes("truncated.m4a", m4aBytes.left(m4aBytes.size() / 2)), "CoreAudioDecoder"},
        {withBytes("cut-header.m4a", m4aBytes.left(200)), "none"},
        // Another format under an accepted extension.
        {withBytes("mp3-inside.wav", mp3Bytes), "CoreAudioDecoder"},
        {withBytes("flac-inside.wav", readFile(flac)), "FFMPEGDecoder"},
        {withBytes("zeros.aiff", QByteArray(5000, '\0')), "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.path), c.expected) << c.path.toStdString();
}

// Real files of other programs that reach the platform and FFmpeg decoders.
TEST(BadInput, ExternalFilesNeverCrashOrHang)
{
    if (!haveExternalFixtures())
        GTEST_SKIP() << "no external fixtures";
    // The empty string admits files without an extension.
    static const QStringList kExtensions = {"wav", "aif", "aiff", "aifc", "m4a", "mp4", "m4v", "3g2", "mp3",
                                            "aac", "wma", "mka",  "webm", "mkv", "caf", "id3", "xx",  ""};
    const QDir folder(externalFixture(QString()));
    int tried = 0;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name)) {
        // Each file is decoded whole, so the limit of 8 MiB bounds the running time.
        if (!kExtensions.contains(file.suffix().toLower()) || file.size() > 8 * 1024 * 1024)
            continue;
        ++tried;
        const QString result = outcome(file.filePath());
        EXPECT_FALSE(result.isEmpty()) << file.fileName().toStdString();
    }
    // Without this the test would pass on a folder where nothing matched.
    EXPECT_GT(tried, 0);
}

} // namespace
