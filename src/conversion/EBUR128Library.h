/*
 * A table of pointers to libebur128's functions, filled by resolve() and reached through shared().
 */
#pragma once
// libebur128's functions, loaded when the first loudness is measured (a run
// with ReplayGain on).

#include "platform/LoadedLibrary.h"

#include <ebur128.h>

struct EBUR128Library {
    static constexpr const char* kSoname = "libebur128.so.1";

    // decltype takes each signature from ebur128.h without using the function, so no link-time
    // reference to the library arises; a pointer is null until resolve() sets it.
    decltype(&ebur128_init) init = nullptr;
    decltype(&ebur128_destroy) destroy = nullptr;
    decltype(&ebur128_set_channel) setChannel = nullptr;
    decltype(&ebur128_add_frames_short) addFramesShort = nullptr;
    decltype(&ebur128_add_frames_int) addFramesInt = nullptr;
    decltype(&ebur128_loudness_global) loudnessGlobal = nullptr;
    decltype(&ebur128_loudness_global_multiple) loudnessGlobalMultiple = nullptr;
    decltype(&ebur128_sample_peak) samplePeak = nullptr;

    bool resolve(SharedLibrary& library);
    static const EBUR128Library* shared() { return LoadedLibrary<EBUR128Library>::functions(); }
};
