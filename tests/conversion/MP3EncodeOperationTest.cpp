/*
 * Runs MP3EncodeOperation against the real LAME library and compares what it writes with the
 * output of tools such as lame, flac and ffmpeg. The first tests call its static helpers directly;
 * the later ones build a source in a temporary folder, start an operation with a format from a
 * TestDelegate and wait until it reports that it has finished. Settings and the error log are
 * process-wide, so fixtures reset the settings before they set the destination, and the way-out
 * tests compare the log and the temporary folder with their state before the run. A test whose
 * checked tools are absent is skipped, not failed.
 */
#include "ConversionTestSupport.h"

#include "conversion/MP3EncodeOperation.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"
#include "platform/Exception.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/TemporaryFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace brisola::test;

namespace {

// The first six fields are the input format and the last four what LAME must report after it is
// applied. The rows fill them by position, so a new field has to keep that order.
struct LameCase {
    const char* name;
    // The rows expect LAME's quality to be 10 minus this value: 8 gives 2, 5 gives 5 and 1 gives
    // 9. LAME counts the other way round, with 0 as its best.
    qint64 quality;
    qint64 sampleRate;
    // 0 is constant, 1 average and 2 variable bitrate, as the expected vbr_off, vbr_abr and
    // vbr_default show.
    int method;
    // 0 leaves the mode unset, 1 is stereo, 2 is joint stereo with forced mid/side, and 3 is mono.
    int mode;
    qint64 bitrate;
    int expectQuality;
    int expectOutRate; // 0: never set, LAME decides; -1: the rate is refused
    vbr_mode expectVBR;
    MPEG_mode expectMode;
};

class LameParameters : public ::testing::TestWithParam<LameCase> { };

// Applies one format to a fresh LAME handle and reads the result back through LAME's getters, so
// no audio is encoded. Each path that gets past the handle check closes the handle itself.
TEST_P(LameParameters, FollowTheOutputFormat)
{
    const LameCase& c = GetParam();
    auto format = mp3Format(c.bitrate, c.quality, c.method, c.mode);
    format->setSampleRate(c.sampleRate);
    lame_global_flags* gfp = lame_init();
    ASSERT_NE(gfp, nullptr);
    // A refused rate has no settings worth reading, so this branch checks the throw and returns
    // before the getters below.
    if (c.expectOutRate < 0) {
        // A rate MP3 does not have would give a file of another rate than its name says.
        EXPECT_THROW(MP3EncodeOperation::applyEncoderSettings(gfp, *format), BrisolaException);
        lame_close(gfp);
        return;
    }
    MP3EncodeOperation::applyEncoderSettings(gfp, *format);
    EXPECT_EQ(lame_get_quality(gfp), c.expectQuality);
    EXPECT_EQ(lame_get_out_samplerate(gfp), c.expectOutRate);
    EXPECT_EQ(lame_get_VBR(gfp), c.expectVBR);
    EXPECT_EQ(lame_get_mode(gfp), c.expectMode);
    // The header frame is wanted for constant bitrate as well, since framesAfterHeader looks for
    // it. ReplayGain analysis stays off, which is why the reference encodes pass --noreplaygain.
    EXPECT_EQ(lame_get_bWriteVbrTag(gfp), 1);
    EXPECT_EQ(lame_get_findReplayGain(gfp), 0);
    // Each method keeps its rate in a different LAME field, so only the one that counts is
    // compared. In the vbr row the bitrate of 192 is therefore not looked at.
    if (c.method == 2) {
        EXPECT_EQ(lame_get_VBR_q(gfp), 2); // VBR quality 8
    } else if (c.method == 1) {
        EXPECT_EQ(lame_get_VBR_mean_bitrate_kbps(gfp), c.bitrate);
    } else {
        EXPECT_EQ(lame_get_brate(gfp), c.bitrate);
    }
    // JOINT_STEREO alone lets LAME choose between left/right and mid/side for each frame; the
    // force flag is a separate setting and needs its own check.
    if (c.mode == 2) {
        EXPECT_EQ(lame_get_force_ms(gfp), 1);
    }
    lame_close(gfp);
}

// The two refused rows lie above 48000 Hz, the highest rate MP3 has. The cbr_auto row passes 0 and
// expects 0 back, which leaves the choice of rate to LAME.
INSTANTIATE_TEST_SUITE_P(Table, LameParameters,
                         ::testing::Values(LameCase{"cbr_auto", 8, 0, 0, 0, 192, 2, 0, vbr_off, NOT_SET},
                                           LameCase{"rate44100", 8, 44100, 0, 1, 128, 2, 44100, vbr_off, STEREO},
                                           LameCase{"rate96000", 5, 96000, 0, 3, 128, 5, -1, vbr_off, MONO},
                                           LameCase{"rate64000", 5, 64000, 0, 3, 128, 5, -1, vbr_off, MONO},
                                           LameCase{"abr", 8, 22050, 1, 2, 160, 2, 22050, vbr_abr, JOINT_STEREO},
                                           LameCase{"vbr", 1, 48000, 2, 0, 192, 9, 48000, vbr_default, NOT_SET}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MP3EncodeOperation, ReadBufferBySampleSize)
{
    // Pairs of bits per sample and buffer bytes. Sizes that cannot be encoded, here 20 and 12
    // bits, give 0 instead of a usable size.
    const std::pair<std::uint32_t, std::uint32_t> table[] = {{8, 32768},   {16, 65536}, {24, 32768},
                                                             {32, 131072}, {20, 0},     {12, 0}};
    for (const auto& [bits, bytes] : table)
        EXPECT_EQ(MP3EncodeOperation::readBufferBytes(bits), bytes) << bits;
    // 16-bit stereo reads ask for 16384 frames, 24-bit stereo for 5461.
    EXPECT_EQ(MP3EncodeOperation::readBufferBytes(16) / 4, 16384u);
    // 32768 bytes are not a multiple of the 6-byte frame: 5461 frames fill 32766 bytes and the
    // last 2 stay unused.
    EXPECT_EQ(MP3EncodeOperation::readBufferBytes(24) / 6, 5461u);
}

// The arguments after the source are bits per sample, channel count, the channel to pick, the
// number of frames and the output. Each call extracts one channel, so a stereo block takes two
// calls.
TEST(MP3EncodeOperation, DeinterleavesEachSampleSize)
{
    // 8 bits: the signed sample b becomes b << 8, as LAME reads 8-bit PCM
    // (no offset: silence stays 0).
    const std::uint8_t eight[] = {0x80, 0x7F, 0x00, 0xFF};
    std::int16_t out16[2];
    // Channel 0 of two takes bytes 0 and 2, that is 0x80 and 0x00; channel 1 below takes bytes 1
    // and 3.
    MP3EncodeOperation::deinterleave16(eight, 8, 2, 0, 2, out16);
    // The cast to unsigned matters: as a signed 16-bit value 0x8000 is -32768 and would not equal
    // the int literal 32768.
    EXPECT_EQ(std::uint16_t(out16[0]), 0x8000);
    EXPECT_EQ(std::uint16_t(out16[1]), 0x0000);
    MP3EncodeOperation::deinterleave16(eight, 8, 2, 1, 2, out16);
    EXPECT_EQ(std::uint16_t(out16[0]), 0x7F00);
    EXPECT_EQ(std::uint16_t(out16[1]), 0xFF00);

    const std::int16_t sixteen[] = {1, -2, 3, -4};
    MP3EncodeOperation::deinterleave16(sixteen, 16, 2, 1, 2, out16);
    EXPECT_EQ(out16[0], -2);
    EXPECT_EQ(out16[1], -4);

    // 24 bits: b0 b1 b2 become b2 b1 b0 00.
    const std::uint8_t twentyFour[] = {0x01, 0x02, 0x03, 0xAA, 0xBB, 0xCC};
    std::int32_t out32[2];
    // One frame of channel 0 reads the first three bytes, least significant first, and puts them
    // in the top of the 32-bit word. Full scale thus stays full scale, and the low byte is zero.
    MP3EncodeOperation::deinterleave32(twentyFour, 24, 2, 0, 1, out32);
    EXPECT_EQ(std::uint32_t(out32[0]), 0x03020100u);
    // Channel 1 begins at byte 3. Its top byte 0xCC has the sign bit set, so this also covers a
    // negative sample.
    MP3EncodeOperation::deinterleave32(twentyFour, 24, 2, 1, 1, out32);
    EXPECT_EQ(std::uint32_t(out32[0]), 0xCCBBAA00u);

    const std::int32_t thirtyTwo[] = {7, -9};
    MP3EncodeOperation::deinterleave32(thirtyTwo, 32, 1, 0, 2, out32 + 0);
    EXPECT_EQ(out32[0], 7);
}

// Gives each test empty source and output folders, default settings and a delegate holding one
// default format. Tests that need another format replace the delegate's list before they call
// encode.
class MP3Encode : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is shared by the whole process, so values left by an earlier test must go
        // first. Resetting after the destination is set would wipe the destination too.
        SettingsStore::standardUserDefaults().resetAll();
        m_in = makeTempDir();
        m_out = makeTempDir();
        SettingsStore::standardUserDefaults().setObject(m_out, SettingsKeys::destinationDirectory);
        m_delegate.formats = {mp3Format()};
    }

    // Runs one encode operation of the source to its end.
    std::shared_ptr<MP3EncodeOperation> encode(const QString& source,
                                               const std::shared_ptr<AudioMetadata>& record = nullptr)
    {
        // The format is read from the delegate at each call, so a change to m_delegate.formats
        // takes effect with the next encode.
        auto operation = std::make_shared<MP3EncodeOperation>(source, source);
        operation->setSettings(m_delegate.formats.first());
        if (record)
            operation->setMetadata(record);
        operation->setDelegate(&m_delegate);
        operation->start();
        // ASSERT_TRUE cannot be used in a function that returns a value, so a timeout is only
        // recorded here and the operation is returned all the same. Callers still have to check
        // success().
        EXPECT_TRUE(waitUntil([&] { return operation->isFinished(); }));
        return operation;
    }

    // The frames after the LAME/Xing header frame; checks that header.
    static QByteArray framesAfterHeader(const QString& path)
    {
        // Tagged and untagged files are compared through this helper, so it works on the audio
        // part and not on the raw file.
        const QByteArray audio = mp3Audio(readFile(path));
        const qsizetype length = firstFrameLength(audio);
        EXPECT_GT(length, 0) << path.toStdString();
        const QByteArray header = audio.left(length);
        // LAME marks the header frame "Info" for constant bitrate and "Xing" for the other
        // methods; either is accepted.
        EXPECT_TRUE(header.contains("Info") || header.contains("Xing")) << path.toStdString();
        EXPECT_TRUE(header.contains("LAME")) << path.toStdString();
        return audio.mid(length);
    }

    QString m_in, m_out;
    TestDelegate m_delegate;
};

TEST_F(MP3Encode, WavMatchesTheReferenceEncoderFrameForFrame)
{
    if (!haveTool("lame") || !haveTool("sox"))
        GTEST_SKIP() << "needs lame and sox";
    const QString source = makeTone(m_in + "/Song.wav", 1.5);
    // Taken before the encode, so that the comparison afterwards shows whether the source was
    // written to.
    const QByteArray before = md5OfFile(source);
    auto operation = encode(source);
    EXPECT_TRUE(operation->success());
    EXPECT_EQ(operation->outFilePath(), m_out + "/Song.mp3");
    EXPECT_EQ(md5OfFile(source), before);

    const QString reference = m_in + "/reference.mp3";
    // These options have to match the default format of mp3Format(): -q 2 is its quality 8 on
    // LAME's reversed scale, at a constant 192 kbit/s. If the default changes, each reference
    // encode here has to change with it, or the frames differ.
    ASSERT_EQ(
        makeFixture("lame", {"--quiet", "-q", "2", "-b", "192", "--cbr", "--noreplaygain", source, reference}).exitCode,
        0);
    const QByteArray ours = framesAfterHeader(m_out + "/Song.mp3");
    // Without this check two empty results would compare equal and the test would pass on nothing.
    EXPECT_FALSE(ours.isEmpty());
    EXPECT_TRUE(ours == framesAfterHeader(reference));
    // The header frame counts the frames that follow, as the reference's does.
    const QByteArray ourHeader = mp3Audio(readFile(m_out + "/Song.mp3")).left(64);
    const QByteArray referenceHeader = mp3Audio(readFile(reference)).left(64);
    // The 16 bytes are the marker, the flags, the frame count and the byte count, four bytes each.
    // In a stereo MPEG-1 frame without a checksum the marker starts at byte 36, so the fields end
    // at 52, inside the 64 bytes taken.
    EXPECT_EQ(ourHeader.mid(ourHeader.indexOf("Info"), 16), referenceHeader.mid(referenceHeader.indexOf("Info"), 16));
    // Nothing is left in the temporary folder.
    EXPECT_FALSE(QFileInfo::exists(operation->tempFilePath()));
}

// The tags of a fresh encode are written around LAME's stream without moving
// it: the header frame LAME fills in at the end lands right after the ID3v2
// tag, and the frames are the reference encoder's, whatever the tag choices.
TEST_F(MP3Encode, TagsSurroundTheReferenceFramesForEveryTagChoice)
{
    if (!haveTool("lame") || !haveTool("sox") || !haveTool("ffprobe") || !haveTool("ffmpeg"))
        GTEST_SKIP() << "needs lame, sox, ffprobe and ffmpeg";
    const QString source = makeTone(m_in + "/Song.wav", 1.5);
    const QString reference = m_in + "/reference.mp3";
    ASSERT_EQ(
        makeFixture("lame", {"--quiet", "-q", "2", "-b", "192", "--cbr", "--noreplaygain", source, reference}).exitCode,
        0);
    const QString cover = m_in + "/cover.png";
    // A real picture is needed because ffprobe has to recognise it as a stream in the check at the
    // end of the loop.
    ASSERT_EQ(
        makeFixture("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", cover})
            .exitCode,
        0);

    auto record = std::make_shared<AudioMetadata>();
    record->setTrackTitle(QStringLiteral("Tagged Song"));
    record->setTrackArtist(QStringLiteral("Somebody"));
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setData(readFile(cover));
    record->setAlbumArtwork(artwork);

    struct Case {
        const char* name;
        bool id3v2;
        qint64 version; // WriteMP3ID3v2TagVersion
        bool id3v1, ape;
    };
    // Each row writes at least one kind of tag, so the title must be found in every pass. In the
    // last row it can only come from the ID3v1 or APE tag, and the version number has no effect
    // there.
    const Case table[] = {
        {"v2.4 UTF-8, ID3v1 and APE", true, 1, true, true}, {"v2.3 UTF-16", true, 2, false, false},
        {"v2.3 Latin-1 with ID3v1", true, 3, true, false},  {"v2.4 UTF-16 with APE", true, 4, false, true},
        {"no ID3v2, ID3v1 and APE", false, 1, true, true},
    };
    auto& defaults = SettingsStore::standardUserDefaults();
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // The settings outlast a pass, so each row sets every switch, the false ones too;
        // otherwise it would inherit those of the row before.
        defaults.setBool(c.id3v2, SettingsKeys::writeMP3ID3v2Tag);
        defaults.setInteger(c.version, SettingsKeys::WriteMP3ID3v2TagVersion);
        defaults.setBool(c.id3v1, SettingsKeys::writeMP3ID3v1Tag);
        defaults.setBool(c.ape, SettingsKeys::writeMP3ApeTag);
        defaults.setBool(true, SettingsKeys::writeMetadata);
        auto operation = encode(source, record);
        ASSERT_TRUE(operation->success());
        const QString out = operation->outFilePath();
        const QByteArray file = readFile(out);
        // An ID3v2 tag opens the file and an ID3v1 tag is its last 128 bytes, so both are checked
        // by position. The APE tag is only searched for, as its place depends on whether an ID3v1
        // tag follows it.
        EXPECT_EQ(file.startsWith("ID3"), c.id3v2);
        EXPECT_EQ(file.right(128).startsWith("TAG"), c.id3v1);
        EXPECT_EQ(file.contains("APETAGEX"), c.ape);
        EXPECT_TRUE(framesAfterHeader(out) == framesAfterHeader(reference));

        const auto probe = run(
            "ffprobe", {"-v", "error", "-show_entries", "format_tags=title:stream=codec_type", "-of", "compact", out});
        EXPECT_TRUE(probe.out.contains("title=Tagged Song")) << probe.out.toStdString();
        // ffprobe shows the ID3v2 picture as a video stream.
        EXPECT_EQ(probe.out.contains("codec_type=video"), c.id3v2) << probe.out.toStdString();
        // Frees the name, so that the next row encodes to the same path and not beside a leftover
        // file.
        QFile::remove(out);
    }
}

TEST_F(MP3Encode, FlacMatchesTheReferenceEncoderOnItsDecodedWav)
{
    if (!haveTool("lame") || !haveTool("sox") || !haveTool("flac"))
        GTEST_SKIP() << "needs lame, sox and flac";
    const QString wav = makeTone(m_in + "/tone.wav", 1.2, 24, 2, 48000);
    ASSERT_EQ(makeFixture("flac", {"-s", "-f", wav, "-o", m_in + "/Tone.flac"}).exitCode, 0);
    // The reference is made from the FLAC file decoded by flac itself. Any difference in the
    // frames then comes from our decoding or encoding, not from the way lame reads its input.
    ASSERT_EQ(makeFixture("flac", {"-s", "-d", "-f", m_in + "/Tone.flac", "-o", m_in + "/decoded.wav"}).exitCode, 0);
    auto operation = encode(m_in + "/Tone.flac");
    ASSERT_TRUE(operation->success());

    const QString reference = m_in + "/reference.mp3";
    ASSERT_EQ(
        makeFixture("lame",
                    {"--quiet", "-q", "2", "-b", "192", "--cbr", "--noreplaygain", m_in + "/decoded.wav", reference})
            .exitCode,
        0);
    EXPECT_TRUE(framesAfterHeader(m_out + "/Tone.mp3") == framesAfterHeader(reference));
}

TEST_F(MP3Encode, MonoAndEightBitSourcesEncode)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "needs sox";
    // Pairs of bits per sample and channels. They cover the four sample sizes with a non-zero read
    // buffer, and both mono and stereo.
    const std::pair<int, int> table[] = {{8, 1}, {8, 2}, {16, 1}, {24, 1}, {32, 2}};
    for (const auto& [bits, channels] : table) {
        const QString name = QStringLiteral("tone%1x%2").arg(bits).arg(channels);
        auto operation = encode(makeTone(m_in + "/" + name + ".wav", 0.5, bits, channels));
        EXPECT_TRUE(operation->success()) << name.toStdString();
        const auto probe = run("ffprobe",
                               {"-v", "error", "-show_entries", "stream=channels,codec_name", "-of", "csv=p=0",
                                m_out + "/" + name + ".mp3"});
        // ffprobe prints the fields in its own order, codec first, whatever order was asked for.
        // An 8-bit mono source must give "mp3,1": mono is not widened to stereo.
        EXPECT_EQ(probe.out.trimmed(), QStringLiteral("mp3,%1").arg(channels).toUtf8()) << name.toStdString();
    }
}

TEST_F(MP3Encode, AFailedDecodeLeavesNothingBehind)
{
    // Not audio at all under an accepted extension.
    writeFile(m_in + "/Broken.wav", QByteArray(5000, 'x'));
    const QByteArray before = md5OfFile(m_in + "/Broken.wav");
    auto operation = encode(m_in + "/Broken.wav");
    EXPECT_FALSE(operation->success());
    EXPECT_FALSE(QFileInfo::exists(m_out + "/Broken.mp3"));
    EXPECT_TRUE(QDir(m_out).isEmpty());
    EXPECT_EQ(md5OfFile(m_in + "/Broken.wav"), before);
    const auto log = ErrorLog::sharedLog().errorLog();
    // Fatal on purpose, since last() on an empty list is not allowed.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().log.startsWith("MP3 Encode Operation")) << log.last().log.toStdString();
}

TEST_F(MP3Encode, ASampleSizeLameCannotTakeFails)
{
    if (!haveTool("sox") || !haveTool("wavpack"))
        GTEST_SKIP() << "needs sox and wavpack";
    // 20-bit samples, delivered as such by the WavPack decoder.
    const QString raw = m_in + "/tone.raw";
    // The volume of 0.05 keeps the peak of the 24-bit samples near 419430, below the 20-bit limit
    // of 524287. The same three-byte samples can therefore be declared as 20-bit in the next
    // command.
    ASSERT_EQ(makeFixture("sox",
                          {"-n", "-r", "44100", "-c", "2", "-b", "24", "-e", "signed", "-t", "raw", raw, "synth", "0.2",
                           "sine", "440", "vol", "0.05"})
                  .exitCode,
              0);
    ASSERT_EQ(makeFixture("wavpack",
                          {"-q", "-y", "--pre-quantize=20", "--raw-pcm=44100,20s,2,le", raw, "-o", m_in + "/Twenty.wv"})
                  .exitCode,
              0);
    auto operation = encode(m_in + "/Twenty.wv");
    EXPECT_FALSE(operation->success());
    EXPECT_TRUE(QDir(m_out).isEmpty());
    // The whole line is compared, so a change to its wording, spacing or capitals in the operation
    // has to be made here too.
    EXPECT_EQ(ErrorLog::sharedLog().errorLog().last().log,
              "MP3 Encode Operation Failed To Encode File: Twenty.wv.  Error:Sample Size Of 20 bit Not Supported!  "
              "Lame Supports 8, 16, 24, and 32 Bit Sample Sizes.  Aborting Operation");
}

TEST_F(MP3Encode, CancelledBeforeStartFinishesAsSuccessful)
{
    // The file is never created and no delegate is set: a cancelled operation must finish without
    // needing either.
    auto operation = std::make_shared<MP3EncodeOperation>(m_in + "/x.wav", m_in + "/x.wav");
    operation->setSettings(m_delegate.formats.first());
    // The job reads the outcome in its isFinished notice: it must be final by then.
    bool successAtNotice = false;
    // Registered before cancel and start, because the finish notice is sent during start and would
    // otherwise be missed.
    operation->addObserver(AsyncOperation::kIsFinished,
                           [&](const QString&) { successAtNotice = operation->success(); });
    // Cancelling alone does not finish the operation; start still has to be called. The checks
    // follow without a wait, so start must have finished the cancelled operation by the time it
    // returns.
    operation->cancel();
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(operation->success());
    EXPECT_TRUE(successAtNotice);
    EXPECT_FALSE(operation->isExecuting());
}

TEST_F(MP3Encode, CancelledWhileEncodingLeavesNothingAtTheOutputPath)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "needs sox";
    // Thirty seconds leave plenty to encode after the first progress notice, so the cancel arrives
    // well before the end.
    const QString source = makeTone(m_in + "/Long.wav", 30);
    auto operation = std::make_shared<MP3EncodeOperation>(source, source);
    operation->setSettings(m_delegate.formats.first());
    operation->setDelegate(&m_delegate);
    // Cancel as soon as the first progress is reported (after eight chunks).
    const auto token = operation->addObserver(EncodeOperation::kCurrentFrame, [&](const QString&) {
        if (operation->currentFrame() > 0)
            operation->cancel();
    });
    operation->start();
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
    // The observer refers to local variables of this test, so it is taken off before they go away.
    operation->removeObserver(token);
    EXPECT_TRUE(operation->isCancelled());
    // Shows that the encode really stopped part way. Had it run to the end, the missing output
    // would have another cause.
    EXPECT_LT(operation->currentFrame(), operation->totalFrames());
    EXPECT_FALSE(QFileInfo::exists(operation->tempFilePath()));
    EXPECT_FALSE(QFileInfo::exists(m_out + "/Long.mp3"));
    EXPECT_TRUE(QDir(m_out).isEmpty());
}

// Every way out of an encode ends alike: nothing is left in the temporary
// folder, the source is as it was, the output path holds a complete MP3 or
// nothing, and the job's line says what happened.
struct WayOut {
    const char* name;
    const char* tools; // needed to make the source, separated by blanks
    // Makes the source in the folder and changes what the row needs; returns
    // the source's path.
    std::function<QString(const QString& in, EncoderSettings& format)> prepare;
    // Kept apart from keepsOutput because the two can differ: a damaged source counts as a
    // failure, yet the part that could be decoded is kept.
    bool succeeds;
    bool keepsOutput;
    const char* line; // a pattern of the job's failure line; empty: none written
    // A limit of the size of the files the process writes while it encodes
    // (0: none), which makes a write fail as on a full disk.
    rlim_t fileSizeLimit = 0;
};

class EveryWayOut : public ::testing::TestWithParam<WayOut> { };

// Hidden and system entries are included, so that a leftover file with a leading dot is noticed as
// well.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Records the state of the source, the temporary folder and the log, runs one encode under the
// row's conditions and compares each with its state afterwards.
TEST_P(EveryWayOut, LeavesTheTemporaryFolderAsItWasAndTheSourceUnchanged)
{
    const WayOut& row = GetParam();
    for (const QString& tool : QString::fromLatin1(row.tools).split(u' ', Qt::SkipEmptyParts))
        if (!haveTool(tool))
            GTEST_SKIP() << "needs " << tool.toStdString();
    SettingsStore::standardUserDefaults().resetAll();
    const QString in = makeTempDir();
    const QString out = makeTempDir();
    SettingsStore::standardUserDefaults().setObject(out, SettingsKeys::destinationDirectory);
    TestDelegate delegate;
    delegate.formats = {mp3Format()};
    // Runs after the destination and the format are set, because a row may override either: one
    // changes the sample rate, another points the destination below a plain file.
    const QString source = row.prepare(in, *delegate.formats.first());
    // An empty path means that the fixture could not be made, which must not pass for a failed
    // encode.
    ASSERT_FALSE(source.isEmpty());
    const QByteArray before = md5OfFile(source);
    // The folder may already hold files of other work, so it is compared with this list and not
    // expected to be empty.
    const QStringList temporaryBefore = filesIn(TemporaryFolder::path());
    const qsizetype linesBefore = ErrorLog::sharedLog().errorLog().size();

    auto operation = std::make_shared<MP3EncodeOperation>(source, source);
    operation->setSettings(delegate.formats.first());
    operation->setDelegate(&delegate);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    if (row.fileSizeLimit) {
        // By default this signal ends the process. Ignored, it turns a write past the limit into
        // an ordinary error, "File too large", which the operation can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = limit;
        // Only the soft limit is lowered: a process without privileges cannot raise its hard limit
        // again. The row that uses this encodes 10 s at 192 kbit/s, about 240000 bytes, far past
        // the limit of 16384.
        lower.rlim_cur = row.fileSizeLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
    }
    operation->start();
    // The result is stored and not asserted at once, since a failed assertion returns from the
    // test and would leave the whole process under the lowered limit.
    const bool finished = waitUntil([&] { return operation->isFinished(); });
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ASSERT_TRUE(finished);

    EXPECT_EQ(operation->success(), row.succeeds);
    EXPECT_EQ(filesIn(TemporaryFolder::path()), temporaryBefore);
    EXPECT_EQ(md5OfFile(source), before);
    const QString output = out + "/" + QFileInfo(source).completeBaseName() + ".mp3";
    if (row.keepsOutput) {
        // The list must hold exactly this one name, so a partial file beside the finished one
        // fails the check too.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(output).fileName()});
        // Decodes the whole file and discards the samples. With only errors shown, an empty error
        // output means that no broken frame was met.
        const auto decoded = run("ffmpeg", {"-v", "error", "-i", output, "-f", "null", "-"});
        EXPECT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
        EXPECT_TRUE(decoded.err.isEmpty()) << decoded.err.toStdString();
    } else {
        // Looks for folders as well as files, since a failed encode must not leave an empty folder
        // either.
        EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
    const auto log = ErrorLog::sharedLog().errorLog();
    if (QByteArray(row.line).isEmpty()) {
        EXPECT_EQ(log.size(), linesBefore);
        EXPECT_TRUE(operation->failureReason().isEmpty());
    } else {
        // The job reports the failing stage's own line, which is in the log.
        const QRegularExpression pattern(
            QString::fromUtf8(row.line).replace("<source>", QRegularExpression::escape(source)));
        // The path is escaped before it goes into the pattern, because a dot or another special
        // character in it would otherwise act as an operator.
        EXPECT_TRUE(pattern.match(operation->failureReason()).hasMatch()) << operation->failureReason().toStdString();
        // The search starts at the first line added by this run; an equal line from an earlier
        // test does not count.
        EXPECT_TRUE(std::any_of(log.begin() + linesBefore, log.end(),
                                [&](const auto& entry) { return entry.log == operation->failureReason(); }));
    }
}

QString tone(const QString& in, EncoderSettings&)
{
    return makeTone(in + "/Tone.wav", 2);
}

// The FLAC file of a tone cut to keep: all (0), its headers and part of the
// first frame (-1), or a share of it.
QString cutFlac(const QString& in, double keep)
{
    // The length reappears in the damaged row, whose line must end in "of 10.0 s". The FLAC header
    // at the start of the file states the full length and survives the cut.
    const QString wav = makeTone(in + "/whole.wav", 10);
    const QString flac = in + "/whole.flac";
    if (wav.isEmpty() || makeFixture("flac", {"-s", "-f", wav, "-o", flac}).exitCode != 0)
        return {};
    const QByteArray bytes = readFile(flac);
    // Only the cut file stays in the folder, so the encode cannot meet the whole one.
    QFile::remove(wav);
    QFile::remove(flac);
    // A negative share keeps a fixed 8400 bytes. With 0.5 half of the bytes stay, so decoding
    // starts well and breaks off part way.
    writeFile(in + "/Cut.flac", keep < 0 ? bytes.left(8400) : bytes.left(qsizetype(double(bytes.size()) * keep)));
    return in + "/Cut.flac";
}

// The patterns are regular expressions in which <source> stands for the full source path. A new
// way out needs only a row here, as long as its source can be made by prepare.
const WayOut kWaysOut[] = {
    {"Encoded", "sox", tone, true, true, ""},
    {"NoDecoderTakesTheSource", "",
     [](const QString& in, EncoderSettings&) {
         writeFile(in + "/Broken.wav", QByteArray(5000, 'x'));
         return in + "/Broken.wav";
     },
     false, false, "^MP3 Encode Operation Aborting\\. Could Not Initialize Any Decoder For File: <source>\\."},
    {"LameRefusesTheSampleRate", "sox",
     [](const QString& in, EncoderSettings& format) {
         // Not a rate MP3 has, so it takes the same refusal as the rows with -1 in LameParameters,
         // this time through a whole operation.
         format.setSampleRate(7000);
         return tone(in, format);
     },
     false, false,
     "^MP3 Encode Operation Failed To Encode File: Tone\\.wav\\.  Error:MP3 Does Not Support A Sample Rate Of 7000 "
     "Hz\\.$"},
    {"NoAudioDecoded", "sox flac", [](const QString& in, EncoderSettings&) { return cutFlac(in, -1); }, false, false,
     "^<source> holds no audio that could be decoded"},
    {"DamagedSourceKeepsItsOutput", "sox flac ffmpeg",
     [](const QString& in, EncoderSettings&) { return cutFlac(in, 0.5); }, false, true,
     "^<source> is damaged: .+; the output holds \\d+\\.\\d s of 10\\.0 s$"},
    {"WriteFailsWhileEncoding", "sox",
     [](const QString& in, EncoderSettings&) { return makeTone(in + "/Tone.wav", 10); }, false, false,
     "^MP3 Encode Operation Failed To Encode File: Tone\\.wav\\.  Error:Unable to write to the output file: File too "
     "large$",
     16 * 1024},
    {"OutputFolderCannotBeMade", "sox",
     [](const QString& in, EncoderSettings& format) {
         // A file where the output folder would go.
         writeFile(in + "/NotAFolder", "x");
         // Replaces the destination set by the test. No folder can be created below a plain file,
         // so the encode itself succeeds and only the final move fails.
         SettingsStore::standardUserDefaults().setObject(in + "/NotAFolder/out", SettingsKeys::destinationDirectory);
         return tone(in, format);
     },
     false, false, "^Could Not Move Encoded File To Folder "},
};

INSTANTIATE_TEST_SUITE_P(MP3Encode, EveryWayOut, ::testing::ValuesIn(kWaysOut),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MP3Encode, ProgressAndStatusFollowTheEncode)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "needs sox";
    const QString source = makeTone(m_in + "/Song.wav", 4);
    auto operation = std::make_shared<MP3EncodeOperation>(source, source);
    operation->setSettings(m_delegate.formats.first());
    operation->setDelegate(&m_delegate);
    QStringList statuses;
    // The notices can arrive on another thread than the one that reads the list.
    std::mutex mutex;
    const auto token = operation->addObserver(EncodeOperation::kCurrentStatus, [&](const QString&) {
        std::lock_guard lock(mutex);
        statuses << operation->currentStatus();
    });
    operation->start();
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
    operation->removeObserver(token);
    std::lock_guard lock(mutex);
    // Fatal, as first() and last() need entries. Four is the least a full run gives: preparing,
    // encoding, one percentage and moving.
    ASSERT_GE(statuses.size(), 4);
    EXPECT_EQ(statuses.first(), "Preparing To Encode MP3");
    EXPECT_TRUE(statuses.contains("Encoding MP3"));
    EXPECT_TRUE(statuses.filter(QRegularExpression("^Encoding MP3 - \\d+\\.\\d%$")).size() >= 1)
        << statuses.join('|').toStdString();
    EXPECT_EQ(statuses.last(), "MP3 - Moving To Output Location");
}

} // namespace

namespace {

// Interleaved stereo 16-bit PCM of a file as ffmpeg decodes it, with an
// optional filter chain.
std::vector<std::int16_t> stereoPCM(const QString& path, const QString& filter = {})
{
    // No channel count is forced, so the samples come out as pairs only if the file is stereo or
    // the filter makes it so.
    QStringList args = {"-v", "error", "-i", path};
    if (!filter.isEmpty())
        args << "-af" << filter;
    args << "-f"
         << "s16le"
         << "-c:a"
         << "pcm_s16le"
         << "-";
    const QByteArray bytes = run("ffmpeg", args).out;
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / 2);
    // The vector's size is rounded down to whole samples, so an odd last byte is not copied. If
    // ffmpeg gives no output the vector is empty, and the callers' length checks fail.
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

// The energy of the difference of two stereo signals against the energy of
// the second, in dB, for each channel.
std::pair<double, double> differenceInDecibels(const std::vector<std::int16_t>& ours,
                                               const std::vector<std::int16_t>& reference)
{
    double difference[2] = {0, 0}, energy[2] = {0, 0};
    // Compares only the common part, since lossy sources may differ in length by some samples. No
    // offset is searched for: both signals must start at the same sample.
    const std::size_t n = std::min(ours.size(), reference.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(ours[i]) - double(reference[i]);
        difference[i % 2] += d * d;
        energy[i % 2] += double(reference[i]) * double(reference[i]);
    }
    // -20 dB means that the difference has a hundredth of the reference's energy. Identical
    // signals give minus infinity, which passes a "less than" check; a silent or empty reference
    // gives no value that does.
    return {10 * std::log10(difference[0] / energy[0]), 10 * std::log10(difference[1] / energy[1])};
}

} // namespace

// Sources of more than two channels become stereo MP3s mixed as FFmpeg mixes
// them (centre and surrounds at -3 dB, LFE left out, scaled so that nothing
// clips), from the speaker set the source states: each channel carries a tone
// of its own frequency and level, so that a channel taken for another shows.
// Lossless sources keep their exact length.
struct MixDownCase {
    const char* name;
    const char* layout;
    int channels;
    QStringList codec; // ffmpeg's encoder options
    const char* extension;
    // Chooses between the exact length check and the one with a tolerance.
    bool lossless;
};

// One test per source, so that the table's rows run side by side.
class MixDown : public MP3Encode, public ::testing::WithParamInterface<MixDownCase> { };

TEST_P(MixDown, MoreThanTwoChannelsAreMixedDownToStereoFromTheSourcesSpeakers)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "needs ffmpeg and ffprobe";
    const MixDownCase& c = GetParam();
    constexpr double kSeconds = 1.5;
    QStringList tones;
    // The level falls and the frequency rises with the channel: the first gets 0.5 at 200 Hz, the
    // sixth 0.083 at 750 Hz. Two swapped channels thus change the mix measurably.
    for (int k = 0; k < c.channels; ++k)
        tones << QStringLiteral("%1*sin(2*PI*%2*t)").arg(0.5 / (k + 1)).arg(200 + 110 * k);
    // The brackets are removed and blanks replaced, so "WAV 5.1 (side)" becomes WAV_5.1_side.wav.
    const QString source =
        m_in + "/" + QString::fromLatin1(c.name).replace(' ', '_').remove('(').remove(')') + "." + c.extension;
    ASSERT_EQ(makeFixture("ffmpeg",
                          QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                      QStringLiteral("aevalsrc=exprs=%1:c=%2:s=44100:d=%3")
                                          .arg(tones.join('|'), QLatin1String(c.layout))
                                          .arg(kSeconds)}
                              + c.codec + QStringList{source})
                  .exitCode,
              0);
    auto operation = encode(source);
    ASSERT_TRUE(operation->success());
    const QString out = operation->outFilePath();
    const auto probe = run("ffprobe", {"-v", "error", "-show_entries", "stream=channels", "-of", "csv=p=0", out});
    EXPECT_EQ(probe.out.trimmed(), "2");

    const auto ours = stereoPCM(out);
    // The reference is FFmpeg's own stereo mix of the source. A rematrix_maxval of 1 scales the
    // matrix so that full-scale channels cannot add up to clipping.
    const auto reference = stereoPCM(source, "aresample=ochl=stereo:rematrix_maxval=1");
    if (c.lossless) {
        // 1.5 s at 44100 Hz are 66150 frames, so 132300 samples over both channels.
        EXPECT_EQ(ours.size(), std::size_t(kSeconds * 44100) * 2);
    } else {
        // The sizes count samples of both channels, so the tolerance of 4096 is 2048 frames.
        EXPECT_NEAR(double(ours.size()), double(reference.size()), 2.0 * 2048);
    }
    const auto [left, right] = differenceInDecibels(ours, reference);
    EXPECT_LT(left, -20.0);
    EXPECT_LT(right, -20.0);
    QFile::remove(out);
}

INSTANTIATE_TEST_SUITE_P(
    MP3Encode, MixDown,
    ::testing::Values(MixDownCase{"WAV 3.0", "3.0", 3, {"-c:a", "pcm_s16le"}, "wav", true},
                      MixDownCase{"WAV quad", "quad", 4, {"-c:a", "pcm_s16le"}, "wav", true},
                      MixDownCase{"WAV 5.1 (side)", "5.1(side)", 6, {"-c:a", "pcm_s24le"}, "wav", true},
                      MixDownCase{"WAV 7.1", "7.1", 8, {"-c:a", "pcm_s16le"}, "wav", true},
                      MixDownCase{"FLAC 5.0", "5.0", 5, {"-c:a", "flac"}, "flac", true},
                      MixDownCase{"FLAC 7.1", "7.1", 8, {"-c:a", "flac"}, "flac", true},
                      MixDownCase{"WavPack 5.1", "5.1", 6, {"-c:a", "wavpack"}, "wv", true},
                      MixDownCase{"Vorbis 3.0", "3.0", 3, {"-c:a", "libvorbis"}, "ogg", false},
                      MixDownCase{"Vorbis 5.1", "5.1", 6, {"-c:a", "libvorbis"}, "ogg", false},
                      MixDownCase{"Opus 5.1", "5.1", 6, {"-c:a", "libopus", "-b:a", "384k"}, "opus", false},
                      MixDownCase{"AAC 5.1 in MP4", "5.1", 6, {"-c:a", "aac", "-b:a", "512k"}, "m4a", false},
                      MixDownCase{"AC-3 5.1 in MP4", "5.1", 6, {"-c:a", "ac3", "-b:a", "640k"}, "mp4", false}),
    [](const ::testing::TestParamInfo<MixDownCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names. Each run of other
        // characters becomes one underscore, so "WAV 5.1 (side)" turns into WAV_5_1_side_.
        std::string name;
        for (const char* at = info.param.name; *at; ++at)
            if (std::isalnum(static_cast<unsigned char>(*at)))
                name += *at;
            else if (!name.empty() && name.back() != '_')
                name += '_';
        return name;
    });

// Channel counts and speaker sets libswresample has no matrix for encode
// complete, with the source's exact length, each channel heard: a WAVE of
// many channels as sox and ffmpeg write them.
TEST_F(MP3Encode, AnyChannelCountIsMixedDownToStereo)
{
    if (!haveTool("sox") || !haveTool("ffmpeg"))
        GTEST_SKIP() << "needs sox and ffmpeg";
    struct Case {
        const char* name;
        int channels;
        const char* layout; // ffmpeg's channel layout; none: sox's file without speakers
    };
    // The mask 0x3FF has ten bits set, one speaker for each of the ten channels.
    const Case table[] = {
        {"9 channels", 9, nullptr},   {"10 channels, mask 0x3FF", 10, "0x3FF"},
        {"10 channels", 10, nullptr}, {"32 channels", 32, nullptr},
        {"64 channels", 64, nullptr}, {"255 channels", 255, nullptr},
    };
    // A low rate keeps the widest file small: one second of 255 channels at 16 bits is about 4 MB.
    constexpr int kRate = 8000;
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // The added "m" keeps the two sources with ten channels apart.
        const QString source = m_in + QStringLiteral("/channels%1%2.wav").arg(c.channels).arg(c.layout ? "m" : "");
        if (c.layout) {
            QStringList tones;
            for (int k = 0; k < c.channels; ++k)
                tones << QStringLiteral("0.5*sin(2*PI*%1*t)").arg(200 + 110 * k);
            ASSERT_EQ(makeFixture(
                          "ffmpeg",
                          {"-v", "error", "-y", "-f", "lavfi", "-i",
                           QStringLiteral("aevalsrc=exprs=%1:c=%2:s=%3:d=1").arg(tones.join('|'), c.layout).arg(kRate),
                           "-c:a", "pcm_s16le", source})
                          .exitCode,
                      0);
        } else {
            // sox puts the same 300 Hz tone at half of full scale on each channel. Equal tones add
            // up fully, so a mix that is not scaled down would clip.
            ASSERT_EQ(makeFixture("sox",
                                  {"-R", "-n", "-r", QString::number(kRate), "-c", QString::number(c.channels), "-b",
                                   "16", source, "synth", "1", "sine", "300", "gain", "-6"})
                          .exitCode,
                      0);
        }
        auto operation = encode(source);
        ASSERT_TRUE(operation->success());
        const auto ours = stereoPCM(operation->outFilePath());
        // One second at 8000 Hz gives 8000 frames, or 16000 samples. The MP3 keeps the source's
        // rate here, as the format sets none.
        ASSERT_EQ(ours.size(), std::size_t(kRate) * 2);
        // Both sides carry the tone, loud and unclipped.
        for (std::size_t side = 0; side < 2; ++side) {
            int peak = 0;
            // Steps over one side of the interleaved samples. The conversion to int comes before
            // abs, since -32768 has no positive counterpart in 16 bits.
            for (std::size_t i = side; i < ours.size(); i += 2)
                peak = std::max(peak, std::abs(int(ours[i])));
            EXPECT_GT(peak, 4000) << "side " << side;
            EXPECT_LT(peak, 32767) << "side " << side;
        }
        QFile::remove(operation->outFilePath());
    }
}

// Upsampling encodes (a low source rate to a higher MP3 rate, or LAME's own
// choice for a rate MP3 lacks) complete with the length of the source.
TEST_F(MP3Encode, UpsamplingEncodesComplete)
{
    if (!haveTool("sox") || !haveTool("ffprobe"))
        GTEST_SKIP() << "needs sox and ffprobe";
    struct Case {
        int sourceRate;
        qint64 bitrate;
        int method; // 0 CBR, 1 ABR, 2 VBR
        qint64 outputRate; // 0: LAME's choice
        const char* expectRate;
    };
    // In the last row the format sets no rate and the source has 1000 Hz, which MP3 lacks; LAME is
    // expected to go up to 8000 Hz, the lowest rate it can write.
    const Case table[] = {
        {8000, 320, 0, 48000, "48000"},  {8000, 128, 2, 44100, "44100"}, {11025, 320, 1, 48000, "48000"},
        {22050, 256, 0, 32000, "32000"}, {1000, 192, 0, 0, "8000"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(std::to_string(c.sourceRate) + " Hz to " + c.expectRate);
        const QString source =
            makeTone(m_in + QStringLiteral("/rate%1.wav").arg(c.sourceRate), 3.0, 16, 2, c.sourceRate);
        auto format = mp3Format(c.bitrate, 8, c.method);
        format->setSampleRate(c.outputRate);
        // encode() takes the first format of the delegate, so the row's format has to replace the
        // default one.
        m_delegate.formats = {format};
        auto operation = encode(source);
        ASSERT_TRUE(operation->success());
        const auto probe =
            run("ffprobe",
                {"-v", "error", "-show_entries", "stream=sample_rate", "-of", "csv=p=0", operation->outFilePath()});
        EXPECT_EQ(probe.out.trimmed(), c.expectRate);
        // Half of the samples are frames, and frames divided by the rate are seconds: at 48000 Hz,
        // 288000 samples make 144000 frames and 3.0 s.
        const double seconds = double(stereoPCM(operation->outFilePath()).size() / 2) / probe.out.trimmed().toDouble();
        // The tolerance of 20 ms is shorter than one MP3 frame at each of these rates, the
        // shortest being 1152 samples at 48000 Hz, or 24 ms. A frame lost or added at the end is
        // therefore noticed.
        EXPECT_NEAR(seconds, 3.0, 0.02);
        QFile::remove(operation->outFilePath());
    }
}
