/*
 * Makes audio files with sox, ffmpeg and lame, then checks what the audio classes report about
 * them and how they convert samples. Decoded audio is compared byte for byte with ffmpeg's own
 * output, and chunk handling with chunks appended by hand. The converter tests need no files: a
 * callback hands out float samples in small portions, and the packed result is checked against
 * known values or a second conversion. The fixtures share one temporary folder, so each needs its
 * own name. Calls return 0 on success, and other codes are compared as four-character text so that
 * a mismatch is readable.
 */
#include "TestSupport.h"

#include "platform/AudioChunkReader.h"
#include "platform/AudioFileService.h"

#include <gtest/gtest.h>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace brisola::test;

namespace {

// Replaces "OUT" inside every argument by the new file's path, then runs the program: {wav, "OUT"}
// for "props.aiff" becomes the source path followed by <folder>/props.aiff. The arguments are
// copied first because the replacement edits the list in place. A failed run marks the test as
// failed but still returns the path, so the caller goes on and its own open then fails too.
QString fixture(const QString& name, const QString& program, const QStringList& args)
{
    // Created on the first call and kept for the whole process. A repeated name would meet the
    // file of an earlier test.
    static const QString folder = makeTempDir();
    const QString path = folder + "/" + name;
    const CommandResult result = run(program, QStringList(args).replaceInStrings("OUT", path));
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return path;
}

// The null input -n lets sox generate the sound itself, and the format options stand before OUT so
// that they apply to the output. At 44100 Hz, 1.5 seconds are 66150 frames, which is no multiple
// of the 1000 that readAll asks for, so its last portion is a short one of 150.
QString soxFile(const QString& name, const QStringList& format)
{
    return fixture(name, "sox", QStringList{"-n"} + format + QStringList{"OUT", "synth", "1.5", "whitenoise"});
}

// Describes interleaved PCM, where a packet is one frame. The frame size follows from the other
// values: 24 bits and 2 channels give 24 / 8 * 2 = 6 bytes.
AudioStreamBasicDescription pcmFormat(double rate, std::uint32_t channels, std::uint32_t bits, std::uint32_t flags)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = flags;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = bits;
    format.mBytesPerFrame = bits / 8 * channels;
    format.mBytesPerPacket = format.mBytesPerFrame;
    format.mFramesPerPacket = 1;
    return format;
}

constexpr std::uint32_t kSignedPacked = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;

// Collects the whole file in portions of up to 1000 frames. The frame count goes in as the room
// available and comes back as the number delivered; zero marks the end.
QByteArray readAll(ExtAudioFile& file, std::uint32_t bytesPerFrame)
{
    QByteArray all;
    std::vector<char> chunk(1000 * bytesPerFrame);
    for (;;) {
        // Set up anew in each round, because read replaces the byte size with what it delivered.
        // Carrying a short size over would understate the room in the buffer.
        AudioBufferList list;
        list.mBuffers[0].mData = chunk.data();
        list.mBuffers[0].mDataByteSize = std::uint32_t(chunk.size());
        std::uint32_t frames = 1000;
        EXPECT_EQ(file.read(frames, &list), 0);
        if (frames == 0)
            return all;
        // Both results must agree: 150 frames of 16-bit stereo, at 4 bytes each, are 600 bytes.
        EXPECT_EQ(list.mBuffers[0].mDataByteSize, frames * bytesPerFrame);
        all.append(chunk.data(), list.mBuffers[0].mDataByteSize);
    }
}

// Names a headerless output format and writes it to standard output, so the result holds samples
// alone and can be compared directly with readAll.
QByteArray ffmpegRaw(const QString& path, const QString& raw)
{
    return run("ffmpeg", {"-v", "error", "-i", path, "-f", raw, "-"}).out;
}

// Reading converts to any packed PCM client format as ffmpeg converts.
TEST(ExtAudioFile, ConvertsOnReadToTheClientFormat)
{
    // Every 16-bit sample fits exactly into the wider formats below. Only the 8-bit case loses
    // bits, and there the reduction must come out as ffmpeg's does.
    const QString path = soxFile("client.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    struct Case {
        std::uint32_t bits;
        std::uint32_t flags;
        const char* raw;
    };
    // A missing big-endian flag means little-endian, and a missing signed flag on integers means
    // unsigned, hence "u8" for the last case.
    const Case cases[] = {
        {16, kSignedPacked | kAudioFormatFlagIsBigEndian, "s16be"},
        {24, kSignedPacked | kAudioFormatFlagIsBigEndian, "s24be"},
        {32, kSignedPacked, "s32le"},
        {32, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, "f32le"},
        {64, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsBigEndian, "f64be"},
        {8, kAudioFormatFlagIsPacked, "u8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        ExtAudioFile file;
        ASSERT_EQ(file.open(path), 0);
        const AudioStreamBasicDescription client = pcmFormat(44100, 2, c.bits, c.flags);
        ASSERT_EQ(file.setClientFormat(client), 0);
        // Compared as a plain truth value, so a mismatch does not print some hundred thousand
        // bytes.
        EXPECT_TRUE(readAll(file, client.mBytesPerFrame) == ffmpegRaw(path, c.raw));
    }
}

// Each format differs from an acceptable one in a single respect: sample width, interleaving, rate
// or channel count. One open file takes all four attempts, so a refusal must not prevent the next
// from being judged.
TEST(ExtAudioFile, RefusesClientFormatsItCannotDeliver)
{
    const QString path = soxFile("refuse.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    ExtAudioFile file;
    ASSERT_EQ(file.open(path), 0);
    AudioStreamBasicDescription twentyBits = pcmFormat(44100, 2, 16, kSignedPacked);
    // The frame size stays at 4 bytes for two channels, and 20 bits do not fit the 2 bytes that
    // leaves for a sample.
    twentyBits.mBitsPerChannel = 20;
    AudioStreamBasicDescription planar = pcmFormat(44100, 2, 16, kSignedPacked | kAudioFormatFlagIsNonInterleaved);
    for (const AudioStreamBasicDescription& client :
         {twentyBits, planar, pcmFormat(48000, 2, 16, kSignedPacked), pcmFormat(44100, 1, 16, kSignedPacked)})
        EXPECT_EQ(fourCharCodeText(std::uint32_t(file.setClientFormat(client))), "fmt?");
}

TEST(ExtAudioFile, ReportsTheFileFormatAndLayout)
{
    // Must exist before the case table is built, since the other three files are converted from
    // it.
    const QString source = soxFile("file-format.wav", {"-r", "44100", "-c", "2", "-b", "24"});
    struct Case {
        QString path;
        std::uint32_t formatID;
        std::uint32_t bits;
        std::uint32_t flags;
    };
    // WAVE stores its samples little-endian and AIFF big-endian, so only the flags differ between
    // the first two. The compressed formats have no fixed sample width and report 0 bits.
    const Case cases[] = {
        {source, kAudioFormatLinearPCM, 24, kSignedPacked},
        {fixture("file-format.aiff", "sox", {source, "OUT"}), kAudioFormatLinearPCM, 24,
         kSignedPacked | kAudioFormatFlagIsBigEndian},
        {fixture("file-format.m4a", "ffmpeg", {"-v", "error", "-i", source, "-c:a", "alac", "OUT"}),
         kAudioFormatAppleLossless, 0, 3},
        {fixture("file-format.mp3", "lame", {"--quiet", source, "OUT"}), kAudioFormatMPEGLayer3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ExtAudioFile file;
        ASSERT_EQ(file.open(c.path), 0);
        AudioStreamBasicDescription format{};
        ASSERT_EQ(file.fileDataFormat(format), 0);
        EXPECT_EQ(fourCharCodeText(format.mFormatID), fourCharCodeText(c.formatID));
        EXPECT_EQ(format.mBitsPerChannel, c.bits);
        EXPECT_EQ(format.mFormatFlags, c.flags);
        EXPECT_EQ(format.mChannelsPerFrame, 2u);
        AudioChannelLayoutPtr layout;
        ASSERT_EQ(file.channelLayout(layout), 0);
        EXPECT_EQ(layout->mChannelLayoutTag, kAudioChannelLayoutTag_Stereo);
    }
}

// The file's properties, information dictionary and display names.
TEST(AudioFile, PropertiesAndNames)
{
    // Supplies the two seconds and the tags checked below, and is the source of the other files.
    // The tags written as "comment" and "date" are read back under the keys "comments" and "year".
    const QString wav =
        fixture("props.wav", "ffmpeg",
                {"-v", "error", "-f", "lavfi", "-i", "sine=duration=2", "-metadata", "title=Song", "-metadata",
                 "artist=Someone", "-metadata", "comment=Words", "-metadata", "date=1999", "-c:a", "pcm_s16le", "OUT"});
    struct Case {
        QString path;
        std::uint32_t type;
        QString typeName;
    };
    // Plain AIFF holds big-endian samples, so asking ffmpeg for little-endian ones in an AIFF
    // container yields the AIFC variant, which has its own type.
    const Case cases[] = {
        {wav, kAudioFileWAVEType, "WAVE"},
        {fixture("props.aiff", "sox", {wav, "OUT"}), kAudioFileAIFFType, "AIFF"},
        {fixture("props.aifc", "ffmpeg", {"-v", "error", "-i", wav, "-c:a", "pcm_s16le", "-f", "aiff", "OUT"}),
         kAudioFileAIFCType, "AIFC"},
        {fixture("props.caf", "ffmpeg", {"-v", "error", "-i", wav, "OUT"}), kAudioFileCAFType, "CAF"},
        {fixture("props.au", "sox", {wav, "OUT"}), kAudioFileNextType, "NeXT/Sun"},
        {fixture("props.m4a", "ffmpeg", {"-v", "error", "-i", wav, "-c:a", "aac", "OUT"}), kAudioFileM4AType,
         "Apple MPEG-4 Audio"},
        {fixture("props.mp3", "lame", {"--quiet", wav, "OUT"}), kAudioFileMP3Type, "MPEG Layer 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        AudioFile file;
        ASSERT_EQ(file.open(c.path), 0);
        std::uint32_t type = 0;
        ASSERT_EQ(file.fileType(type), 0);
        EXPECT_EQ(fourCharCodeText(type), fourCharCodeText(c.type));
        QString name;
        ASSERT_EQ(AudioFile::fileTypeName(type, name), 0);
        EXPECT_EQ(name, c.typeName);
        double seconds = 0;
        ASSERT_EQ(file.estimatedDuration(seconds), 0);
        // The tolerance leaves room for lossy encoders, which pad the sound to whole frames: an
        // MP3 frame of 1152 samples lasts about 26 ms at 44100 Hz.
        EXPECT_NEAR(seconds, 2.0, 0.1);
        std::uint32_t bitRate = 0;
        EXPECT_EQ(file.bitRate(bitRate), 0);
        EXPECT_GT(bitRate, 0u);
    }

    AudioFile file;
    ASSERT_EQ(file.open(wav), 0);
    QMap<QString, QString> info;
    ASSERT_EQ(file.infoDictionary(info), 0);
    EXPECT_EQ(info.value("title"), "Song");
    EXPECT_EQ(info.value("artist"), "Someone");
    EXPECT_EQ(info.value("comments"), "Words");
    EXPECT_EQ(info.value("year"), "1999");

    QString name;
    // An unknown file type and an unknown data format give different codes, "typ?" here and "!fmt"
    // at the end.
    EXPECT_EQ(fourCharCodeText(std::uint32_t(AudioFile::fileTypeName(fourCharCode("zzzz"), name))), "typ?");
    const std::pair<std::uint32_t, QString> formats[] = {{kAudioFormatMPEGLayer3, "MPEG Layer 3"},
                                                         {kAudioFormatAppleLossless, "Apple Lossless"},
                                                         {kAudioFormatMPEG4AAC, "AAC"}};
    for (const auto& [id, text] : formats) {
        // Only the format ID is filled in, so the name has to come from it alone, with rate,
        // channels and bits all zero.
        AudioStreamBasicDescription format{};
        format.mFormatID = id;
        ASSERT_EQ(AudioFormat::formatName(format, name), 0);
        EXPECT_EQ(name, text);
    }
    AudioStreamBasicDescription unknown{};
    unknown.mFormatID = fourCharCode("zzzz");
    EXPECT_EQ(fourCharCodeText(std::uint32_t(AudioFormat::formatName(unknown, name))), "!fmt");
}

// Writes a four-character ID, a 32-bit size and the body. The size leaves out the padding byte
// that follows an odd body: "MThd!" is recorded as 5 but takes 4 + 4 + 5 + 1 = 14 bytes in the
// file.
void appendChunk(QByteArray& file, const char* id, const QByteArray& body, bool bigEndian)
{
    char size[4];
    if (bigEndian)
        qToBigEndian(std::uint32_t(body.size()), size);
    else
        qToLittleEndian(std::uint32_t(body.size()), size);
    file.append(id, 4).append(size, 4).append(body);
    if (body.size() & 1)
        file.append('\0');
}

// User-data chunks of WAVE and AIFF files, odd sizes padded, several of one kind.
TEST(AudioFile, UserDataChunks)
{
    for (const char* extension : {"wav", "aiff"}) {
        SCOPED_TRACE(extension);
        const bool big = QString(extension) == "aiff";
        const QString plain =
            soxFile(QStringLiteral("chunks-plain.%1").arg(extension), {"-r", "8000", "-c", "1", "-b", "16"});
        QByteArray bytes = readFile(plain);
        // The odd body comes first, so a reader that overlooks its padding would look for the
        // following chunks one byte too early. The other kind stands between the two "midi"
        // chunks, so finding the second means skipping it.
        appendChunk(bytes, "midi", "MThd!", big);
        appendChunk(bytes, "uuid", QByteArray(20, 'u'), big);
        appendChunk(bytes, "midi", "second", big);
        // The container's own size, at offset 4, counts everything after the first 8 bytes.
        // Without the update the appended chunks would lie beyond the end the header declares.
        char size[4];
        if (big)
            qToBigEndian(std::uint32_t(bytes.size() - 8), size);
        else
            qToLittleEndian(std::uint32_t(bytes.size() - 8), size);
        bytes.replace(4, 4, QByteArray(size, 4));
        const QString path = plain + ".chunks." + extension;
        writeFile(path, bytes);

        AudioFile file;
        ASSERT_EQ(file.open(path), 0);
        std::vector<std::uint32_t> ids;
        ASSERT_EQ(file.chunkIDs(ids), 0);
        EXPECT_NE(std::find(ids.begin(), ids.end(), fourCharCode("uuid")), ids.end());
        std::uint32_t count = 0;
        ASSERT_EQ(file.countUserData(fourCharCode("midi"), count), 0);
        EXPECT_EQ(count, 2u);
        std::uint32_t chunkSize = 0;
        ASSERT_EQ(file.userDataSize(fourCharCode("midi"), 0, chunkSize), 0);
        EXPECT_EQ(chunkSize, 5u);
        QByteArray data;
        ASSERT_EQ(file.userData(fourCharCode("midi"), 1, data), 0);
        EXPECT_EQ(data, "second");
        ASSERT_EQ(file.userData(fourCharCode("uuid"), 0, data), 0);
        EXPECT_EQ(data, QByteArray(20, 'u'));
        // Indexes start at zero, so with two such chunks index 2 is the first that must fail.
        EXPECT_NE(file.userData(fourCharCode("midi"), 2, data), 0);
    }
}

// Interleaved float32 to 24-bit packed signed integer, clipped at full scale.
TEST(AudioConverter, FloatTo24BitPacked)
{
    const AudioStreamBasicDescription source = pcmFormat(88200, 2, 32, kAudioFormatFlagIsFloat);
    const AudioStreamBasicDescription destination = pcmFormat(88200, 2, 24, kSignedPacked);
    AudioConverter converter;
    ASSERT_EQ(converter.create(source, destination), 0);

    const float samples[] = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.25f, 1.5f, -2.0f};
    // Full scale is 2^23 = 8388608, so 0.5 becomes 4194304. A sample of 1.0 would land one above
    // the largest 24-bit value and is clipped to 8388607, while -1.0 is just representable.
    const std::int32_t expected[] = {0, 4194304, -4194304, 8388607, -8388608, 2097152, 8388607, -8388608};
    std::uint32_t offered = 0;
    int calls = 0;
    // Input comes at most two frames per call.
    const AudioConverter::InputProc input = [&](std::uint32_t& packets, AudioBufferList& data) {
        ++calls;
        // Never more than is asked for or left. The subtraction is unsigned and cannot wrap,
        // because this same limit keeps offered from passing 4.
        packets = std::min<std::uint32_t>({packets, 2, 4 - offered});
        // The offset counts frames, and each frame is two floats, or 8 bytes. The callback lends a
        // pointer into the test's array instead of copying samples.
        data.mBuffers[0].mData = const_cast<float*>(samples + offered * 2);
        data.mBuffers[0].mDataByteSize = packets * 8;
        offered += packets;
        return OSStatus(0);
    };
    std::vector<std::uint8_t> out(4 * 6);
    AudioBufferList output;
    output.mBuffers[0].mData = out.data();
    output.mBuffers[0].mDataByteSize = std::uint32_t(out.size());
    std::uint32_t packets = 4;
    ASSERT_EQ(converter.fillComplexBuffer(input, packets, &output), 0);
    EXPECT_EQ(packets, 4u);
    // Two calls of two frames fill the output, and the converter must not ask for more once it is
    // full.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(output.mBuffers[0].mDataByteSize, 24u);
    for (int i = 0; i < 8; ++i) {
        // Puts the three little-endian bytes into the top of a 32-bit word, then shifts down so
        // that the sign spreads. Bytes 00 00 80 become 0x80000000 and then -8388608.
        const std::int32_t value = std::int32_t(std::uint32_t(out[3 * i]) << 8 | std::uint32_t(out[3 * i + 1]) << 16
                                                | std::uint32_t(out[3 * i + 2]) << 24)
            >> 8;
        EXPECT_EQ(value, expected[i]) << i;
    }

    AudioConverter other;
    // Everything but the rate is as before, so the refusal shows that the converter does not
    // resample.
    EXPECT_EQ(fourCharCodeText(std::uint32_t(other.create(source, pcmFormat(44100, 2, 24, kSignedPacked)))), "fmt!");
}

// Float32 to little-endian 24-bit takes a direct path of its own; it rounds and
// saturates exactly as the general conversion does (here to big-endian 24-bit).
TEST(AudioConverter, DirectFloatTo24BitMatchesTheGeneralPath)
{
    // Signed zeros, full scale, values far outside it, infinities, NaN and tiny values. 0.99999994
    // scales to 8388607.5, where rounding up and clipping meet.
    std::vector<float> samples = {0.0f,     -0.0f,     1.0f,     -1.0f,   0.99999994f, -0.99999994f, 1.0f - 0x1p-24f,
                                  2.0f,     -3.5f,     1e30f,    -1e30f,  INFINITY,    -INFINITY,    NAN,
                                  0x1p-24f, -0x1p-24f, 0x1p-32f, 0x1p-40f};
    // Halfway between two 24-bit steps, and either side of it, at several sizes.
    for (int step : {0, 1, 2, 3, 1000, -1, -2, -1000, 8388606, -8388607})
        for (float nudge : {0.0f, 0x1p-32f, -0x1p-32f, 0x1p-31f, -0x1p-31f})
            samples.push_back((float(step) + 0.5f) * 0x1p-23f + nudge);
    // A fixed seed repeats the same samples in each run. The wide range passes full scale on both
    // sides, while the small one spans only 8 steps of 24 bits either way, where rounding matters
    // most.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> anywhere(-1.25f, 1.25f), small(-0x1p-20f, 0x1p-20f);
    for (int i = 0; i < 2000; ++i)
        samples.push_back(i % 2 ? anywhere(random) : small(random));

    // Fed all at once, and one sample per call (which takes the per-sample tail).
    const auto convert = [&](std::uint32_t byteOrder, std::uint32_t framesPerCall) {
        // A converter of its own for each run, so nothing carries over between the runs compared.
        AudioConverter converter;
        EXPECT_EQ(converter.create(pcmFormat(88200, 1, 32, kAudioFormatFlagIsFloat),
                                   pcmFormat(88200, 1, 24, kSignedPacked | byteOrder)),
                  0);
        const auto frames = std::uint32_t(samples.size());
        std::uint32_t offered = 0;
        const AudioConverter::InputProc input = [&](std::uint32_t& packets, AudioBufferList& data) {
            // A limit of ~0u is no limit at all, so the first call offers every sample; a limit of
            // 1 forces one call per sample.
            packets = std::min({packets, framesPerCall, frames - offered});
            data.mBuffers[0].mData = samples.data() + offered;
            data.mBuffers[0].mDataByteSize = packets * 4;
            offered += packets;
            return OSStatus(0);
        };
        std::vector<std::uint8_t> out(3 * samples.size());
        AudioBufferList output;
        output.mBuffers[0].mData = out.data();
        output.mBuffers[0].mDataByteSize = std::uint32_t(out.size());
        std::uint32_t packets = frames;
        EXPECT_EQ(converter.fillComplexBuffer(input, packets, &output), 0);
        EXPECT_EQ(packets, frames);
        EXPECT_EQ(output.mBuffers[0].mDataByteSize, out.size());
        return out;
    };
    const std::vector<std::uint8_t> general = convert(kAudioFormatFlagIsBigEndian, ~0u);
    for (std::uint32_t framesPerCall : {~0u, 1u}) {
        const std::vector<std::uint8_t> direct = convert(0, framesPerCall);
        // The two results have opposite byte orders, so byte 0 of one is matched with byte 2 of
        // the other.
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_TRUE(direct[3 * i] == general[3 * i + 2] && direct[3 * i + 1] == general[3 * i + 1]
                        && direct[3 * i + 2] == general[3 * i])
                << framesPerCall << " per call, sample " << i << ": " << samples[i];
    }
}

} // namespace
