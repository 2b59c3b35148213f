/*
 * Looks up the seven speexdsp functions by their exported names and succeeds only when each one is
 * found; the && chain stops at the first that is not.
 */
#include "SpeexResamplerLibrary.h"

bool SpeexResamplerLibrary::resolve(SharedLibrary& library)
{
    return library.resolve(init, "speex_resampler_init") && library.resolve(destroy, "speex_resampler_destroy")
        && library.resolve(strerror, "speex_resampler_strerror")
        && library.resolve(skipZeros, "speex_resampler_skip_zeros")
        && library.resolve(resetMem, "speex_resampler_reset_mem")
        && library.resolve(getInputLatency, "speex_resampler_get_input_latency")
        && library.resolve(processInterleavedFloat, "speex_resampler_process_interleaved_float");
}
