/*
 * Holds the libwavpack entry points as function pointers, so that the decoder calls the library
 * through a table filled at run time.
 */
#pragma once
// libwavpack's functions, loaded when the first WavPack file is decoded.

#include "platform/LoadedLibrary.h"

#include <wavpack/wavpack.h>

struct WavPackLibrary {
    static constexpr const char* kSoname = "libwavpack.so.1";

    // decltype takes each signature from the wavpack header without calling or linking the
    // function, so a pointer cannot drift from its declaration. A new member also needs its line
    // in resolve().
    decltype(&WavpackOpenFileInput) openFileInput = nullptr;
    decltype(&WavpackCloseFile) closeFile = nullptr;
    decltype(&WavpackGetNumChannels) getNumChannels = nullptr;
    decltype(&WavpackGetBitsPerSample) getBitsPerSample = nullptr;
    decltype(&WavpackGetSampleRate) getSampleRate = nullptr;
    decltype(&WavpackGetMode) getMode = nullptr;
    decltype(&WavpackGetFloatNormExp) getFloatNormExp = nullptr;
    decltype(&WavpackGetChannelMask) getChannelMask = nullptr;
    decltype(&WavpackGetNumSamples64) getNumSamples64 = nullptr;
    decltype(&WavpackUnpackSamples) unpackSamples = nullptr;
    decltype(&WavpackGetNumErrors) getNumErrors = nullptr;

    bool resolve(SharedLibrary& library);
    static const WavPackLibrary* shared() { return LoadedLibrary<WavPackLibrary>::functions(); }
};
