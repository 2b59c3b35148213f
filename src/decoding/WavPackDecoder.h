#pragma once
// Decodes WavPack files with libwavpack, in the file's own bit depth. A
// correction file (.wvc) beside a hybrid file is used when present, so such
// files decode losslessly; DSD content is delivered as PCM by the library.
// Floating-point files are delivered as 32-bit integers.

#include "QBDecoder.h"

#include <memory>

struct WavpackContext;

class WavPackDecoder final : public QBDecoder {
public:
    explicit WavPackDecoder(const QString& filename);
    ~WavPackDecoder() override;

    const char* className() const override { return "WavPackDecoder"; }
    std::int64_t totalFrames() const override;
    std::int64_t lengthTolerance() const override { return 0; }

protected:
    void fillPCMBuffer() override;

private:
    struct ContextCloser {
        void operator()(WavpackContext* context) const;
    };
    std::unique_ptr<WavpackContext, ContextCloser> wpc;
    bool m_isFloat = false;
    double m_floatScale = 1.0;
};
