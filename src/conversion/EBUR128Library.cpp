/*
 * Looks up libebur128's functions by name and stores them in the struct's pointers.
 */
#include "EBUR128Library.h"

bool EBUR128Library::resolve(SharedLibrary& library)
{
    // The chain stops at the first lookup that fails, leaving the later pointers untouched; true
    // means all were found.
    return library.resolve(init, "ebur128_init") && library.resolve(destroy, "ebur128_destroy")
        && library.resolve(setChannel, "ebur128_set_channel")
        && library.resolve(addFramesShort, "ebur128_add_frames_short")
        && library.resolve(addFramesInt, "ebur128_add_frames_int")
        && library.resolve(loudnessGlobal, "ebur128_loudness_global")
        && library.resolve(loudnessGlobalMultiple, "ebur128_loudness_global_multiple")
        && library.resolve(samplePeak, "ebur128_sample_peak");
}
