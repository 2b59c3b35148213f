#pragma once
// The encode operation that produces an MP3 file with LAME: pulls interleaved
// PCM from the source's decoder chunk by chunk into LAME, writes the MP3
// stream to a temporary file, finishes it with the LAME/Xing header frame,
// writes the tags on the tagging thread and hands the file to the base class
// for the move into place.

#include "conversion/EncodeOperation.h"
#include "decoding/QBDecoder.h"
#include "decoding/StereoDownmix.h"
#include "platform/FileCloser.h"

#include <QCryptographicHash>

#include <lame/lame.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class LoudnessMeter;
struct ReplayGainValues;

class MP3EncodeOperation final : public EncodeOperation {
public:
    MP3EncodeOperation(const QString& filePath, const QString& topLevelPath);
    ~MP3EncodeOperation() override;

    void main() override;
    void writeMetadata() override;
    // Removes every old tag of the file, the ID3v2 tag at its start only
    // when keepID3v2 is false; false when TagLib could not write the file.
    static bool stripOldTags(const QString& path, bool keepID3v2);
    bool isItunesCompatible() const override { return true; }
    QByteArray tagDigest() override;
    // The digest of the decoded PCM a sync keeps (see audioDigest()).
    static constexpr auto kAudioDigestAlgorithm = QCryptographicHash::Sha1;

    // The output format's parameters on a fresh LAME instance, in LAME's
    // order (everything before the source's channel count and rate).
    // Throws BrisolaException when LAME refuses one, or for a sample rate
    // that MP3 does not have.
    static void applyEncoderSettings(lame_global_flags* gfp, const EncoderSettings& settings);
    static bool isMP3SampleRate(std::uint32_t rate);
    // Bytes of the MP3 buffer for a chunk, for LAME's worst case at a ratio of
    // output to input rate.
    static std::size_t mp3BufferBytes(std::uint32_t frames, std::uint32_t channels, double resampleRatio);
    // Bytes of the read buffer for a sample size; 0 when LAME cannot take it.
    static std::uint32_t readBufferBytes(std::uint32_t bitsPerChannel);
    // Channel 0 (and 1) of interleaved PCM as the arrays LAME takes: 8- and
    // 16-bit samples as 16-bit values, 24- and 32-bit ones as 32-bit values.
    static void deinterleave16(const void* data, std::uint32_t bitsPerChannel, std::uint32_t channels,
                               std::uint32_t channel, std::uint32_t frames, std::int16_t* out);
    static void deinterleave32(const void* data, std::uint32_t bitsPerChannel, std::uint32_t channels,
                               std::uint32_t channel, std::uint32_t frames, std::int32_t* out);

private:
    struct LameCloser {
        void operator()(lame_global_flags* gfp) const { lame_close(gfp); }
    };
    // What the written tags depend on besides the record: the ID3v2 version
    // and text encoding, the encoded-by text and the comment.
    struct TagChoices;
    TagChoices tagChoices();
    // The ID3v2 tag writeMetadata() will write, empty when it writes none.
    // It goes before the MP3 stream, so that writing the tags later finds its
    // room there instead of moving the whole file to put it in front.
    QByteArray renderID3v2Tag();
    // The frames of an old ID3v2 tag that the record does not manage (see
    // AudioMetadata::framesToKeep): in a tag-only update the file's own (the
    // copy at path), in an encode those of an MP3 source.
    AudioMetadata::KeptID3v2Frames keptID3v2Frames(const QString& path);
    // Whether this is a tag-only update, not an encode.
    bool updatesTagsOnly();
    // The measured track figures; empty when nothing was measured.
    ReplayGainValues measuredTrackValues() const;
    // The figures a cue sheet gives its track (REM REPLAYGAIN_*).
    ReplayGainValues sheetValues() const;
    // Which album of the run the output belongs to, for the album figures.
    QString albumKey();

    // The stages of main(), in their order. Each writes its error-log line
    // and clears success when it fails; the ones that return bool return
    // whether the next may run.
    // The formats that need no encode (a tag-only update, a skip, a sync's
    // tag update): true when the operation is done with.
    bool finishesWithoutEncoding();
    // The source's decoder; none when no decoder takes it.
    std::unique_ptr<QBDecoder> openDecoder();
    // Narrows the decoder to the cue sheet's track, when there is one.
    bool findTrack(QBDecoder& decoder);
    bool setUpLame();
    // Encodes the whole source into the temporary file and frees what that
    // took; the damage line the job fails with at the end (empty: none).
    QString encodeStage(std::unique_ptr<QBDecoder> decoder);
    // Writes the tags, moves the file into place and does what follows an
    // output (album figures, artwork file, playlist, library).
    void handOver();
    void finishOutput();

    // The parts of the encode stage: LAME's parameters for the source (and
    // the buffers; returns the read buffer's bytes), the temporary file with
    // the room for the ID3v2 tag, the chunks, and the flush with the LAME tag.
    void encode(QBDecoder& decoder);
    std::uint32_t setUpLameFor(QBDecoder& decoder);
    void openOutputFile();
    void encodeChunks(QBDecoder& decoder, std::uint32_t bufferBytes);
    // Encodes one chunk of PCM and appends the MP3 bytes to the temporary file.
    void encodeChunk(const AudioBufferList* bufferList, std::uint32_t frameCount);
    // Flushes LAME and appends the last MP3 bytes.
    void finishEncode();
    void writeLameTag();
    // Checks what decoding found once the encode is over: a source with no
    // audio fails here; the line of a damaged one is returned for the end.
    QString damageLine(QBDecoder& decoder);
    // The error-log line of a damaged source: what was wrong, where, and how
    // much of it the output holds.
    QString damageReport(QBDecoder& decoder) const;
    void logEncodeFailure(const QString& reason);
    // Closes both output files; a close that fails is the operation's failure.
    void closeOutputFiles();
    // Closes the file now; false when the close fails.
    static bool closeFile(FilePtr& file);
    // LAME, the buffers, the downmix and the digest of one encode.
    void releaseEncodeResources();
    void removeTemporaryFiles();
    void sizeBuffersFor(std::uint32_t frames, std::uint32_t channels);

    std::unique_ptr<lame_global_flags, LameCloser> m_gfp;
    std::uint32_t m_sourceBitsPerChannel = 0;
    double m_resampleRatio = 1.0; // LAME's output rate over the source's
    std::int64_t m_framesEncoded = 0;
    std::unique_ptr<StereoDownmix> m_downmix; // for sources of more than two channels
    // The bytes of the ID3v2 tag written before the MP3 stream (0: none).
    std::size_t m_id3v2Room = 0;
    static constexpr std::size_t kOutFileBufferBytes = 64 * 1024;
    // The output's write buffer, larger than the standard one; declared
    // before the file so that it outlives it.
    std::unique_ptr<char[]> m_outFileBuffer;
    FilePtr m_outFile;
    FilePtr m_reopenedFile;

    // Allocated once per encode, sized for the largest chunk.
    std::vector<std::int16_t> m_channels16[2];
    std::vector<std::int32_t> m_channels32[2];
    std::vector<unsigned char> m_mp3Buffer;
    // The loudness of what was encoded, when ReplayGain is measured; shared
    // with the application until the album's figures are written.
    std::shared_ptr<LoudnessMeter> m_loudness;
    // The digest of the PCM encoded, in a sync.
    std::unique_ptr<QCryptographicHash> m_audioHash;
    std::uint32_t m_bytesPerFrame = 0;
};
