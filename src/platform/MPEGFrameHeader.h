#pragma once
// The four-byte header of an MPEG audio frame and the look at the Xing/Info
// header that follows the frame's side information. Pure functions over bytes:
// nothing is read beyond the given view.

#include <QByteArrayView>
#include <QString>

#include <optional>

struct MPEGFrameHeader {
    int version = 0; // 0 = MPEG-1, 1 = MPEG-2, 2 = MPEG-2.5
    int layer = 0; // 1, 2 or 3
    int channelMode = 0; // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int bitrateIndex = 0; // 0 = free format
    int sampleRateIndex = 0;
    bool padded = false;

    // The header at the start of bytes, or none when there are fewer than four
    // bytes or they are no valid frame header (sync, version, layer, bit-rate
    // and sample-rate indexes).
    static std::optional<MPEGFrameHeader> parse(QByteArrayView bytes);

    // Bits per second (0 for free format) and samples per second.
    int bitrate() const;
    int sampleRate() const;
    // Bytes of the whole frame, header included; 0 for free format, whose
    // length no header states.
    int frameLength() const;
    // Whether a frame with this header can follow one with other: the same
    // version, layer and sample rate (a stream changes only its bit rate).
    bool continues(const MPEGFrameHeader& other) const;

    // Distance from the start of the frame to its Xing/Info header: the frame
    // header plus the side information for this version and channel mode.
    int xingHeaderOffset() const;

    // "MPEG Version 1 Audio Layer 3" and the like.
    QString formatName() const;
    // "Stereo", "Joint Stereo", "Dual Mono" or "Mono".
    QString channelModeName() const;

    // Given the bytes of a whole first frame (from its header on): "VBR" when
    // the frame carries a "Xing" header, "CBR" for "Info", none otherwise or
    // when the bytes are too short to tell.
    static std::optional<QString> bitrateModeOfFrame(QByteArrayView frame);
};
