/*
 * Checks which decoder a path is given: by its extension, by the content of an Ogg stream, or by
 * falling back to FFmpeg when the first choice refuses the file. One WAV is the source of the
 * shared fixtures, and copyAs puts them under other names so that name and content can disagree.
 * The tests pass such paths to `QBDecoder::decoderWithFilename` and compare the class name of the
 * result, or call `oggStreamType` for the Ogg classification alone. Where a fallback is expected,
 * the log is cleared just before the call, since its lines are compared by position.
 */
#include "DecodingFixtures.h"
#include "TestSupport.h"

#include "decoding/OggStreamType.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace brisola::test;

namespace {

// `QFile::copy` refuses to overwrite, so a copy left by an earlier run is removed first. A failed
// copy is recorded but does not stop the test; the path is returned all the same.
QString copyAs(const QString& source, const QString& name)
{
    const QString path = fixturePath(name);
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(source, path));
    return path;
}

// Members are initialised in the order of their declaration. `wav` must stay first, because every
// other member is encoded from it.
struct Sources {
    QString wav = makeWithSox("route.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    QString flac = makeWithTool("route.flac", "flac", {"--silent", "-f", wav, "-o", fixturePath("route.flac")});
    QString vorbis =
        makeWithTool("route-vorbis.ogg", "oggenc", {"--quiet", wav, "-o", fixturePath("route-vorbis.ogg")});
    QString opus = makeWithTool("route.opus", "opusenc", {"--quiet", wav, fixturePath("route.opus")});
    QString speex = makeWithTool("route.spx", "speexenc", {"--quiet", wav, fixturePath("route.spx")});
    QString oggFlac =
        makeWithTool("route.oga", "flac", {"--silent", "--ogg", "-f", wav, "-o", fixturePath("route.oga")});
    QString wavpack = makeWithTool("route.wv", "wavpack", {"-q", "-y", wav, "-o", fixturePath("route.wv")});
    QString wma = makeWithFFmpeg("route.wma", {"-i", wav, "-c:a", "wmav2"});
    QString avi = makeWithFFmpeg("route.avi", {"-i", wav, "-c:a", "pcm_s16le"});
    QString mp3 = makeWithTool("route.mp3", "lame", {"--quiet", wav, fixturePath("route.mp3")});
};

const Sources& sources()
{
    // Built on the first call and kept for the rest of the process, so the encoders run once
    // however many tests use the files. Tests work on copies or only read, which keeps the shared
    // files as they were.
    static const Sources s;
    return s;
}

TEST(QBDecoderFactory, RoutesByExtensionAndOggContent)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    const Sources& s = sources();
    struct Case {
        QString path;
        const char* decoder;
    };
    // Upper-case and mixed-case extensions (`Song.FLAC`, `song.APE`, `tune.XM`) must route like
    // lower-case ones, and a name without an extension goes to CoreAudioDecoder. In the Ogg rows
    // the extension names another codec or none in particular, so a choice made by extension alone
    // would fail them.
    const Case cases[] = {
        {copyAs(s.flac, "Song.FLAC"), "FLACDecoder"},
        {copyAs(s.flac, "song.flac"), "FLACDecoder"},
        {copyAs(s.wav, "song"), "CoreAudioDecoder"},
        {copyAs(s.wav, "song.wav"), "CoreAudioDecoder"},
        {copyAs(s.mp3, "song.mp3"), "CoreAudioDecoder"},
        {copyAs(s.avi, "clip.AVI"), "FFMPEGDecoder"},
        {copyAs(s.avi, "clip.mov"), "FFMPEGDecoder"},
        {copyAs(s.wma, "song.wma"), "FFMPEGDecoder"},
        {copyAs(s.wma, "song.asf"), "FFMPEGDecoder"},
        {copyAs(s.wma, "clip.wmv"), "FFMPEGDecoder"},
        {copyAs(s.avi, "clip.mpg"), "FFMPEGDecoder"},
        {copyAs(s.wavpack, "song.wv"), "WavPackDecoder"},
        {copyAs(externalFixture("mac-399.ape"), "song.APE"), "MonkeysAudioDecoder"},
        {copyAs(externalFixture("click.mpc"), "song.mpc"), "MusepackDecoder"},
        {copyAs(externalFixture("tagged.tta"), "song.tta"), "TrueAudioDecoder"},
        {copyAs(externalFixture("test.xm"), "tune.XM"), "ModDecoder"},
        {copyAs(externalFixture("test.s3m"), "tune.s3m"), "ModDecoder"},
        {copyAs(externalFixture("empty10ms.dsf"), "song.dsf"), "DSDDecoder"},
        {copyAs(externalFixture("empty10ms.dff"), "song.DFF"), "DSDDecoder"},
        // Ogg files by their content, whatever the extension says.
        {copyAs(s.opus, "opus-inside.spx"), "OggOpusDecoder"},
        {copyAs(s.opus, "opus-inside.ogg"), "OggOpusDecoder"},
        {copyAs(s.vorbis, "vorbis-inside.opus"), "OggVorbisDecoder"},
        {copyAs(s.speex, "speex-inside.oga"), "OggSpeexDecoder"},
        {copyAs(s.oggFlac, "flac-inside.ogg"), "OggFLACDecoder"},
        // The platform decoder cannot open a Windows Media file: FFmpeg takes it.
        {copyAs(s.wma, "not-really.m4a"), "FFMPEGDecoder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto decoder = QBDecoder::decoderWithFilename(c.path);
        // The next line dereferences the decoder, so a null one has to end the test.
        ASSERT_NE(decoder, nullptr);
        EXPECT_STREQ(decoder->className(), c.decoder);
    }
}

TEST(QBDecoderFactory, FallBackToFFmpegIsLogged)
{
    const QString path = copyAs(sources().wma, "fallback.m4a");
    // Cleared after the fixtures are made, so that the log holds only what the factory call
    // writes.
    clearLog();
    const auto decoder = QBDecoder::decoderWithFilename(path);
    ASSERT_NE(decoder, nullptr);
    EXPECT_STREQ(decoder->className(), "FFMPEGDecoder");
    // The whole list is compared: an additional line or another order fails as well. The
    // platform's error has to come before the notice of the fallback.
    EXPECT_EQ(logLines(),
              (QStringList{"ExtAudioFileOpenURL Failed With Error: typ?",
                           "Failed To Create Core Audio Decoder.  Attempting To Fall Back To FFMPEG Decoder"}));
}

// Theora is a valid Ogg stream of a codec the classifier does not name. It must return
// OggStreamTypeUnknown, whereas input that is no Ogg stream raises an exception, as the next test
// shows.
TEST(OggStreamType, ClassifiesTheFirstPacket)
{
    const Sources& s = sources();
    const std::pair<QString, OggStreamType> cases[] = {
        {s.vorbis, OggStreamTypeVorbis},
        {s.opus, OggStreamTypeOpus},
        {s.speex, OggStreamTypeSpeex},
        {s.oggFlac, OggStreamTypeFLAC},
        {makeWithFFmpeg("theora.ogg", {"-f", "lavfi", "-i", "testsrc=duration=0.5:size=64x48", "-c:v", "libtheora"}),
         OggStreamTypeUnknown},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(oggStreamType(path), type) << path.toStdString();
}

TEST(OggStreamType, FailuresRaiseTheirReasons)
{
    const QString empty = fixturePath("empty.ogg");
    writeFile(empty, {});
    const QString prefixed = fixturePath("prefixed.ogg");
    // A valid stream after four foreign bytes. The probe must refuse it, so it may not search
    // ahead for the first page.
    writeFile(prefixed, "junk" + readFile(sources().vorbis).left(3000));
    const QString truncated = fixturePath("truncated.ogg");
    // The first page of a Vorbis stream takes 58 bytes: 27 of header, 1 lacing value and a 30-byte
    // packet. Forty bytes therefore keep the `OggS` mark but cut the page itself short.
    writeFile(truncated, readFile(sources().vorbis).left(40));
    struct Case {
        QString path;
        QString reason;
    };
    // The last row names a directory, and its reason speaks of reading where that of the missing
    // file speaks of opening: the two steps report their failures separately.
    const Case cases[] = {
        {empty, "Input does not appear to be an Ogg bitstream."},
        {prefixed, "Input does not appear to be an Ogg bitstream."},
        {truncated, "Input does not appear to be an Ogg bitstream."},
        {fixturePath("missing.ogg"), "Opening Input File Failed: No such file or directory."},
        {fixturePath(""), "Reading Input File Failed: (Is a directory)."},
    };
    for (const Case& c : cases) {
        try {
            oggStreamType(c.path);
            // Reached only when nothing was raised. Without it, a call that wrongly succeeds would
            // pass unnoticed.
            ADD_FAILURE() << c.path.toStdString();
        } catch (const BrisolaException& e) {
            EXPECT_EQ(e.reason(), c.reason) << c.path.toStdString();
        }
    }
}

// A file its format's own decoder refuses goes to the FFmpeg decoder, with the
// reason and the fall-back in the log: a video-only Ogg file has no decoder
// at all, the modules libmodplug does not load play through FFmpeg. A file
// that is no Ogg stream at all raises the content probe's reason.
TEST(QBDecoderFactory, FilesTheFormatsDecoderRefusesFallBackToFFmpeg)
{
    const QString theora = copyAs(
        makeWithFFmpeg("theora2.ogg", {"-f", "lavfi", "-i", "testsrc=duration=0.5:size=64x48", "-c:v", "libtheora"}),
        "video.ogg");
    const QString empty = fixturePath("zero.ogg");
    writeFile(empty, {});
    struct Case {
        QString path;
        QString reason; // the first line logged
        const char* decoder; // null: none
    };
    // A vector rather than an array, because the rows from external fixtures are appended only
    // where those exist; the generated Theora file is tested in either case. It holds no audio, so
    // FFmpeg can't serve it either and the expected decoder is null.
    std::vector<Case> cases = {
        {theora, theora + ": The Ogg File's Data Format Is Unknown.", nullptr},
    };
    if (haveExternalFixtures()) {
        for (const char* name : {"test.mod", "changed.mod"})
            cases.push_back({externalFixture(name),
                             QStringLiteral("ModDecoder ModPlug_Load Failed!  File: ") + externalFixture(name),
                             "FFMPEGDecoder"});
        // Classified as unknown by the probe, yet FFmpeg finds audio in it. OggVorbisDecoder also
        // plays this file when it is constructed directly, as OggVorbisDecoderTest does.
        cases.push_back({externalFixture("multiplex.ogg"),
                         externalFixture("multiplex.ogg") + ": The Ogg File's Data Format Is Unknown.",
                         "FFMPEGDecoder"});
    }
    // With no Ogg page in the file, the probe's exception must leave the factory itself. Neither a
    // null result nor an FFmpeg decoder will do here.
    try {
        QBDecoder::decoderWithFilename(empty);
        ADD_FAILURE() << empty.toStdString();
    } catch (const BrisolaException& e) {
        EXPECT_EQ(e.reason(), "Input does not appear to be an Ogg bitstream.");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Cleared for each case, otherwise `lines[0]` and `lines[1]` would still be those of the
        // first one.
        clearLog();
        const auto decoder = QBDecoder::decoderWithFilename(c.path);
        // A null decoder and a null expectation both become the empty string, so one comparison
        // covers both outcomes. It doesn't stop the test, and the log is checked even where no
        // decoder came back.
        EXPECT_EQ(decoder ? std::string(decoder->className()) : std::string(), c.decoder ? c.decoder : "");
        const QStringList lines = logLines();
        // Guards the two accesses below. Further lines are allowed, since only the reason and the
        // notice of the fallback are fixed, in that order.
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], c.reason);
        EXPECT_EQ(lines[1],
                  "Failed To Create The Decoder For File: " + c.path + ".  Attempting To Fall Back To FFMPEG Decoder");
    }
}

} // namespace
