#pragma once
// Plain records of the PCM decode format, the buffer list and the channel
// layout, field for field as the decoders and the encoder exchange them.

#include <cstdint>
#include <cstdlib>
#include <memory>

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    std::uint32_t mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

constexpr std::uint32_t kAudioFormatLinearPCM = 0x6C70636D; // 'lpcm'
constexpr std::uint32_t kAudioFormatFlagIsFloat = 0x1;
constexpr std::uint32_t kAudioFormatFlagIsBigEndian = 0x2;
constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 0x4;
constexpr std::uint32_t kAudioFormatFlagIsPacked = 0x8;
constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 0x20;
// What every decoder delivers: signed integer, packed, little-endian, interleaved.
constexpr std::uint32_t kDecoderPCMFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;

struct AudioBuffer {
    std::uint32_t mNumberChannels = 0;
    std::uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// Only one buffer is ever used by this system.
struct AudioBufferList {
    std::uint32_t mNumberBuffers = 1;
    AudioBuffer mBuffers[1];
};

struct AudioChannelDescription {
    std::uint32_t mChannelLabel = 0;
    std::uint32_t mChannelFlags = 0;
    float mCoordinates[3] = {0, 0, 0};
};
static_assert(sizeof(AudioChannelDescription) == 20);

// A heap record of 12 bytes plus mNumberChannelDescriptions descriptions.
struct AudioChannelLayout {
    std::uint32_t mChannelLayoutTag = 0;
    std::uint32_t mChannelBitmap = 0;
    std::uint32_t mNumberChannelDescriptions = 0;
    AudioChannelDescription mChannelDescriptions[1];
};

struct AudioChannelLayoutDeleter {
    void operator()(AudioChannelLayout* layout) const { std::free(layout); }
};
using AudioChannelLayoutPtr = std::unique_ptr<AudioChannelLayout, AudioChannelLayoutDeleter>;

constexpr std::uint32_t kAudioChannelLayoutTag_UseChannelDescriptions = 0;
constexpr std::uint32_t kAudioChannelLayoutTag_UseChannelBitmap = 0x10000;
constexpr std::uint32_t kAudioChannelLayoutTag_Mono = 0x640001;
constexpr std::uint32_t kAudioChannelLayoutTag_Stereo = 0x650002;
constexpr std::uint32_t kAudioChannelLayoutTag_Quadraphonic = 0x6C0004;
constexpr std::uint32_t kAudioChannelLayoutTag_Unknown = 0xFFFF0000;
