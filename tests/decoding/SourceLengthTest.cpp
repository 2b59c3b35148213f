// The length a decoder states before it decodes (for progress, a track's
// range and the damage report) comes from the container, and equals the
// frames reading delivers: gapless MP3 and AAC without their encoder delay
// and padding, other lossy codecs to within the allowance the decoder states
// (lengthTolerance). Where a container states no length, an estimate stands
// until the end, and then the frames delivered.
//
// The same table, at short odd lengths, holds the promise the damage report
// rests on: a whole file is never damaged, and a file cut short is, wherever
// its container states its length, or cut inside a frame, wherever the
// frames are found by parsing a stream that states no length.

#include "DecodingFixtures.h"
#include "TestSupport.h"

#include "decoding/QBDecoderFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

using namespace brisola::test;

namespace {

// Exact: stated as the frames decoding delivers. Stated: to within the
// decoder's lengthTolerance(). Estimate: the container states no length.
// Parsed: no length stated either, the frames found by their headers in a
// stream of nothing else (raw MPEG audio, AC-3, E-AC-3, ADTS AAC).
enum class Length { Exact, Stated, Estimate, Parsed };

bool statesNoLength(Length length)
{
    return length == Length::Estimate || length == Length::Parsed;
}

struct LengthCase {
    const char* name;
    // Makes the file from the WAVE source; null: ffmpeg with ffmpegArgs.
    QString (*make)(const QString& wav, const QString& path);
    FormatTable::Decoder decoder;
    const char* className;
    Length length;
    const char* ffmpegArgs = nullptr; // separated by spaces
};

void PrintTo(const LengthCase& c, std::ostream* os)
{
    *os << c.name;
}

void PrintTo(const std::tuple<LengthCase, const char*>& c, std::ostream* os)
{
    *os << std::get<0>(c).name << " of " << std::get<1>(c) << " s";
}

// Runs a tool whose last argument is the file it makes (once per build).
QString tool(const QString& program, const QStringList& args)
{
    const CommandResult result = makeFixture(program, args);
    EXPECT_EQ(result.exitCode, 0) << program.toStdString() << ": " << result.err.toStdString();
    return args.last();
}

// Where each packet of the audio stream lies in the file (first byte, one
// past the last), as ffprobe finds them.
std::vector<std::pair<qsizetype, qsizetype>> packetSpans(const QString& path)
{
    const CommandResult probe =
        run("ffprobe",
            {"-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos,size", "-of", "csv=p=0", path});
    EXPECT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (const QByteArray& line : probe.out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool sizeOK = false, posOK = false;
        const qsizetype size = fields.value(0).toLongLong(&sizeOK);
        const qsizetype pos = fields.value(1).toLongLong(&posOK);
        if (sizeOK && posOK)
            spans.emplace_back(pos, pos + size);
    }
    return spans;
}

QString ffmpeg(const QString& wav, const QStringList& args, const QString& path)
{
    return tool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + args + QStringList{path});
}

// 1.5 s of a plucked string (not a whole number of codec frames), stereo.
const QString& source44k()
{
    static const QString path = makeWithSox("length-44k.wav", {"-r", "44100", "-c", "2", "-b", "16"}, {"pluck", "C3"});
    return path;
}

using Decoder = FormatTable::Decoder;

const LengthCase kCases[] = {
    {"pcm.wav",
     [](const QString& w, const QString& p) {
         return tool("sox", {w, p});
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Exact},
    {"pcm.aiff",
     [](const QString& w, const QString& p) {
         return tool("sox", {w, p});
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Exact},
    {"pcm.caf",
     [](const QString& w, const QString& p) {
         return ffmpeg(w, {"-c:a", "pcm_s16be"}, p);
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Exact},
    {"pcm.au",
     [](const QString& w, const QString& p) {
         return tool("sox", {w, p});
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Exact},
    {"cbr.mp3",
     [](const QString& w, const QString& p) {
         return tool("lame", {"--quiet", "-b", "192", w, p});
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Exact},
    {"vbr.mp3",
     [](const QString& w, const QString& p) {
         return tool("lame", {"--quiet", "-V", "2", w, p});
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Exact},
    {"tagged.mp3",
     [](const QString& w, const QString& p) {
         return tool("lame", {"--quiet", "--id3v2-only", "--tt", "A Title", "--pad-id3v2-size", "3000", w, p});
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Exact},
    {"mono-22k.mp3",
     [](const QString& w, const QString& p) {
         return tool("lame", {"--quiet", "-m", "m", "-b", "64", "--resample", "22.05", w, p});
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Exact},
    {"ffmpeg.mp3",
     [](const QString& w, const QString& p) {
         return ffmpeg(w, {"-c:a", "libmp3lame", "-b:a", "128k"}, p);
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Exact},
    {"aac.m4a",
     [](const QString& w, const QString& p) {
         return ffmpeg(w, {"-c:a", "aac", "-b:a", "128k"}, p);
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Exact},
    {"alac.m4a",
     [](const QString& w, const QString& p) {
         return ffmpeg(w, {"-c:a", "alac"}, p);
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Exact},
    {"libopus.opus",
     [](const QString& w, const QString& p) {
         return ffmpeg(w, {"-c:a", "libopus"}, p);
     },
     Decoder::UnknownOgg, "OggOpusDecoder", Length::Exact},
    {"vorbis.ogg",
     [](const QString& w, const QString& p) {
         return ffmpeg(w, {"-c:a", "libvorbis"}, p);
     },
     Decoder::UnknownOgg, "OggVorbisDecoder", Length::Exact},
    {"ffmpeg.flac",
     [](const QString& w, const QString& p) {
         return tool("flac", {"--silent", "-f", w, "-o", p});
     },
     Decoder::FFmpeg, "FFMPEGDecoder", Length::Exact},
    {"wmav2.wma",
     [](const QString& w, const QString& p) {
         return ffmpeg(w, {"-c:a", "wmav2"}, p);
     },
     Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated},
    {"wmav1.wma",
     [](const QString& w, const QString& p) {
         return ffmpeg(w, {"-c:a", "wmav1"}, p);
     },
     Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated},
    // No Xing frame: FFmpeg estimates from the bit rate.
    {"cbr-no-xing.mp3",
     [](const QString& w, const QString& p) {
         return tool("lame", {"--quiet", "-t", "-b", "192", w, p});
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Parsed},
    {"vbr-no-xing.mp3",
     [](const QString& w, const QString& p) {
         return tool("lame", {"--quiet", "-t", "-V", "2", w, p});
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Parsed},
    {"adts.aac",
     [](const QString& w, const QString& p) {
         return ffmpeg(w, {"-c:a", "aac"}, p);
     },
     Decoder::Platform, "CoreAudioDecoder", Length::Parsed},
    // What else FFmpeg writes, through the decoder that serves it: the
    // platform's for the containers of its family, FFMPEGDecoder for the
    // rest (Matroska and WebM, codecs the platform does not read).
    {"faststart-aac.m4a", nullptr, Decoder::Platform, "CoreAudioDecoder", Length::Exact,
     "-c:a aac -movflags +faststart"},
    {"faststart-alac.m4a", nullptr, Decoder::Platform, "CoreAudioDecoder", Length::Exact,
     "-c:a alac -movflags +faststart"},
    {"ac3.ac3", nullptr, Decoder::Platform, "CoreAudioDecoder", Length::Parsed, "-c:a ac3"},
    {"eac3.eac3", nullptr, Decoder::Platform, "CoreAudioDecoder", Length::Parsed, "-c:a eac3"},
    {"mp2.mp2", nullptr, Decoder::Platform, "CoreAudioDecoder", Length::Parsed, "-c:a mp2"},
    {"alaw.wav", nullptr, Decoder::Platform, "CoreAudioDecoder", Length::Stated, "-c:a pcm_alaw"},
    {"mulaw.wav", nullptr, Decoder::Platform, "CoreAudioDecoder", Length::Stated, "-c:a pcm_mulaw"},
    {"adpcm-ms.wav", nullptr, Decoder::Platform, "CoreAudioDecoder", Length::Stated, "-c:a adpcm_ms"},
    {"adpcm-ima.wav", nullptr, Decoder::Platform, "CoreAudioDecoder", Length::Stated, "-c:a adpcm_ima_wav"},
    {"gsm-ms.wav", nullptr, Decoder::Platform, "CoreAudioDecoder", Length::Stated, "-c:a libgsm_ms -ar 8000 -ac 1"},
    {"s24.w64", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Estimate, "-c:a pcm_s24le"},
    {"adpcm-yamaha.wav", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated, "-c:a adpcm_yamaha"},
    {"g722.wav", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated, "-c:a g722 -ar 16000 -ac 1"},
    {"g726.wav", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated, "-c:a g726 -ar 8000 -ac 1"},
    {"gsm.gsm", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Estimate, "-c:a libgsm -ar 8000 -ac 1"},
    {"aac.mka", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated, "-c:a aac"},
    {"ac3.mka", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated, "-c:a ac3"},
    {"mp2.mka", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated, "-c:a mp2"},
    {"opus.mka", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated, "-c:a libopus"},
    {"opus.webm", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated, "-c:a libopus"},
    {"vorbis.mka", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated, "-c:a libvorbis"},
    {"flac.mka", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated, "-c:a flac"},
    {"pcm.mka", nullptr, Decoder::FFmpeg, "FFMPEGDecoder", Length::Stated, "-c:a pcm_s16le"},
    {"ffmpeg.tta", nullptr, Decoder::TrueAudio, "TrueAudioDecoder", Length::Exact, "-c:a tta"},
    {"ffmpeg.wv", nullptr, Decoder::WavPack, "WavPackDecoder", Length::Exact, "-c:a wavpack"},
};

// The row's decoder for a file (with the factory's fall-backs).
std::unique_ptr<QBDecoder> openAs(const LengthCase& c, const QString& path)
{
    const FormatTable::Decoder decoder =
        c.decoder == Decoder::UnknownOgg ? FormatTable::formatOfFile(path).decoder : c.decoder;
    return QBDecoderFactory::decoderOfClass(decoder, path);
}

QString makeCase(const LengthCase& c, const QString& wav, const QString& path)
{
    return c.make ? c.make(wav, path) : ffmpeg(wav, QString::fromLatin1(c.ffmpegArgs).split(' '), path);
}

class SourceLength : public ::testing::TestWithParam<LengthCase> { };

TEST_P(SourceLength, StatedBeforeDecodingIsWhatDecodingDelivers)
{
    const LengthCase& c = GetParam();
    const QString path = makeCase(c, source44k(), fixturePath(QStringLiteral("length-") + c.name));
    auto made = openAs(c, path);
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->className(), c.className);
    const std::int64_t before = made->totalFrames();
    const QByteArray pcm = decodedPCM(*made);
    const std::int64_t delivered = pcm.size() / made->decodeFormat().mBytesPerFrame;
    ASSERT_GT(delivered, 0);
    if (c.length == Length::Exact) {
        EXPECT_EQ(before, delivered);
    } else if (c.length == Length::Stated) {
        EXPECT_GE(made->lengthTolerance(), 0);
        EXPECT_LE(std::abs(before - delivered), made->lengthTolerance()) << before << " against " << delivered;
    } else {
        // An estimate from the bit rate: near, and never unknown.
        EXPECT_GT(before, 0);
        EXPECT_LT(std::abs(before - delivered), delivered / 4) << before << " against " << delivered;
    }
    EXPECT_EQ(made->totalFrames(), delivered);
}

INSTANTIATE_TEST_SUITE_P(Formats, SourceLength, ::testing::ValuesIn(kCases), [](const auto& info) {
    QString name = info.param.name;
    return name.replace('.', '_').replace('-', '_').toStdString();
});

// Whole and cut to 60 % of its bytes, at lengths that are no whole number
// of codec frames: the whole file decodes without damage, and the cut one
// is damaged (or gives no audio) unless its container states no length.
// At 48 kHz, where ASF states a WMA file's length a frame and a millisecond
// past its decode.
class StatedLengthPromise : public ::testing::TestWithParam<std::tuple<LengthCase, const char*>> { };

TEST_P(StatedLengthPromise, WholeIsNeverDamagedAndCutIsWhereStated)
{
    const auto& [c, seconds] = GetParam();
    const QString stem = QStringLiteral("promise-%1s-").arg(seconds);
    const QString wav = makeWithTool(stem + "source.wav", "sox",
                                     {"-n", "-r", "48000", "-c", "2", "-b", "16", fixturePath(stem + "source.wav"),
                                      "synth", seconds, "sine", "440", "sine", "660", "gain", "-3"});
    const QString whole = makeCase(c, wav, fixturePath(stem + c.name));
    const QString cut = fixturePath(stem + "cut-" + c.name);
    const QByteArray bytes = readFile(whole);
    ASSERT_GT(bytes.size(), 0);
    qsizetype cutAt = bytes.size() * 6 / 10;
    // Where the frames are parsed, the cut falls inside one: the end of the
    // frame it falls in is the boundary, a cut there passes for whole.
    qsizetype boundary = -1;
    if (c.length == Length::Parsed) {
        for (const auto& [start, end] : packetSpans(whole)) {
            if (start <= cutAt && cutAt < end) {
                if (cutAt == start)
                    cutAt = start + (end - start) / 2;
                boundary = end;
                break;
            }
        }
        ASSERT_GT(boundary, cutAt) << "no frame holds byte " << cutAt;
    }
    writeFile(cut, bytes.left(cutAt));

    auto decoder = openAs(c, whole);
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->className(), c.className);
    EXPECT_EQ(decoder->lengthTolerance() >= 0, !statesNoLength(c.length)) << decoder->lengthTolerance();
    const std::int64_t stated = decoder->totalFrames();
    decodedPCM(*decoder);
    EXPECT_FALSE(decoder->damage().isDamaged())
        << decoder->damage().description(decoder->decodeFormat().mSampleRate).toStdString() << "; stated " << stated
        << ", delivered " << decoder->totalFrames() << ", allowed " << decoder->lengthTolerance();

    // Old taggers put a Lyrics3 block before the ID3v1 tag of an MP3; the
    // demuxer passes it on as packets that do not decode. They are not damage.
    if (c.length == Length::Parsed && (QString(c.name).endsWith(".mp3") || QString(c.name).endsWith(".mp2"))) {
        const QByteArray lyrics = "LYRICSBEGININD00003110LYR00011hello world";
        QByteArray id3v1 = "TAG" + QByteArray("Title").leftJustified(30, '\0')
            + QByteArray("Artist").leftJustified(30, '\0') + QByteArray("Album").leftJustified(30, '\0') + "2001"
            + QByteArray(30, '\0') + '\x0c';
        const QString tagged = fixturePath(stem + "lyrics3-" + c.name);
        writeFile(tagged,
                  bytes + lyrics + QByteArray::number(lyrics.size()).rightJustified(6, '0') + "LYRICS200" + id3v1);
        auto taggedDecoder = openAs(c, tagged);
        ASSERT_TRUE(taggedDecoder);
        EXPECT_FALSE(decodedPCM(*taggedDecoder).isEmpty());
        EXPECT_FALSE(taggedDecoder->damage().isDamaged())
            << taggedDecoder->damage().description(taggedDecoder->decodeFormat().mSampleRate).toStdString();
    }

    // A cut file that no decoder opens, or that gives no audio, fails too;
    // one that gives audio must not pass for whole where its length is
    // stated.
    auto cutDecoder = openAs(c, cut);
    if (!cutDecoder || decodedPCM(*cutDecoder).isEmpty())
        return;
    if (!statesNoLength(c.length)) {
        EXPECT_TRUE(cutDecoder->damage().isDamaged()) << "a cut file that states its length passes for whole";
    }
    if (c.length == Length::Parsed) {
        EXPECT_TRUE(cutDecoder->damage().isDamaged()) << "a last frame cut short passes for whole";
        const QString onBoundary = fixturePath(stem + "boundary-" + c.name);
        writeFile(onBoundary, bytes.left(boundary));
        auto boundaryDecoder = openAs(c, onBoundary);
        ASSERT_TRUE(boundaryDecoder);
        EXPECT_FALSE(decodedPCM(*boundaryDecoder).isEmpty());
        EXPECT_FALSE(boundaryDecoder->damage().isDamaged())
            << boundaryDecoder->damage().description(boundaryDecoder->decodeFormat().mSampleRate).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StatedLengthPromise,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values("0.3", "2", "7.77")),
                         [](const auto& info) {
                             QString name =
                                 QStringLiteral("%1_%2s").arg(std::get<0>(info.param).name, std::get<1>(info.param));
                             return name.replace('.', '_').replace('-', '_').toStdString();
                         });

// A gapless MP3 states its length in its Xing/Info frame: a file cut short
// still states its whole length until reading finds where it ends.
TEST(SourceLength, ACutMP3StatesItsWholeLengthUntilItsEnd)
{
    const QString whole = tool("lame", {"--quiet", "-b", "128", source44k(), fixturePath("length-whole.mp3")});
    const QString cut = fixturePath("length-cut.mp3");
    const QByteArray bytes = readFile(whole);
    writeFile(cut, bytes.left(bytes.size() / 2));
    auto decoder = QBDecoderFactory::decoderOfClass(Decoder::Platform, cut);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->totalFrames(), 66150);
    const std::int64_t delivered = decodedPCM(*decoder).size() / decoder->decodeFormat().mBytesPerFrame;
    EXPECT_LT(delivered, 66150 * 3 / 4);
    EXPECT_EQ(decoder->totalFrames(), delivered);
}

} // namespace
