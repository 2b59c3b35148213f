#pragma once
// Decodes DSF and DSDIFF files: every channel's 1-bit stream runs through the
// decimating DSD filter, the optional gain of "dsd_gain" is applied with
// clipping, and the audio converter turns the floats into 24-bit PCM. The output rate is the DSD rate
// divided by the decimation, SettingChoices::dsdDecimation() (32 unless
// "dsd_decimation" asks for 16 or 8).

#include "DSDFilter.h"
#include "platform/AudioFileService.h"
#include "QBDecoder.h"
#include "VTADSDFile.h"

#include <memory>
#include <vector>

class DSDDecoder final : public QBDecoder {
public:
    static inline const QString kGainKey = QStringLiteral("dsd_gain");

    explicit DSDDecoder(const QString& filename);
    ~DSDDecoder() override;

    const char* className() const override { return "DSDDecoder"; }
    std::int64_t totalFrames() const override { return file->totalPCMSamples(); }
    // DSF states its sample count, DSDIFF the size of its sound data.
    std::int64_t lengthTolerance() const override { return 0; }

    std::uint32_t decimation() const { return m_decimation; }
    float gain() const { return m_gain; }

    // The linear gain for a "dsd_gain" value in decibels, clamped to 0 … 6 dB.
    static float gainForDecibels(double decibels);

protected:
    void fillPCMBuffer() override;

private:
    void freeDSDProc();
    OSStatus convertSamplesInBuffer(float* samples, std::uint32_t count, RingBuffer& ringBuffer);

    std::unique_ptr<VTADSDFile> file;
    std::uint32_t m_decimation = 32;
    float m_gain = 1.0f;
    std::int64_t currentBlock = 0;
    std::vector<std::uint8_t> dsdBuffer;
    std::vector<float> dsd2pcmBuffer;
    std::vector<std::unique_ptr<DSDFilter>> dsdProc;
    std::unique_ptr<AudioConverter> mAudioConverterRef; // floats to 24-bit
};
