#pragma once
// speexdsp's resampler, loaded when the first Opus stream is brought back to
// a rate other than 48 kHz.

#include "platform/LoadedLibrary.h"

#include <speex/speex_resampler.h>

struct SpeexResamplerLibrary {
    static constexpr const char* kSoname = "libspeexdsp.so.1";

    decltype(&speex_resampler_init) init = nullptr;
    decltype(&speex_resampler_destroy) destroy = nullptr;
    decltype(&speex_resampler_strerror) strerror = nullptr;
    decltype(&speex_resampler_skip_zeros) skipZeros = nullptr;
    decltype(&speex_resampler_reset_mem) resetMem = nullptr;
    decltype(&speex_resampler_get_input_latency) getInputLatency = nullptr;
    decltype(&speex_resampler_process_interleaved_float) processInterleavedFloat = nullptr;

    bool resolve(SharedLibrary& library);
    static const SpeexResamplerLibrary* shared() { return LoadedLibrary<SpeexResamplerLibrary>::functions(); }
};
