/*
 * Fills the table of libwavpack function pointers by looking each one up by its exported name in a
 * library that is already open.
 */
#include "WavPackLibrary.h"

bool WavPackLibrary::resolve(SharedLibrary& library)
{
    // The chain stops at the first name that does not resolve and leaves later members untouched,
    // so the table is complete only when this returns true.
    return library.resolve(openFileInput, "WavpackOpenFileInput") && library.resolve(closeFile, "WavpackCloseFile")
        && library.resolve(getNumChannels, "WavpackGetNumChannels")
        && library.resolve(getBitsPerSample, "WavpackGetBitsPerSample")
        && library.resolve(getSampleRate, "WavpackGetSampleRate") && library.resolve(getMode, "WavpackGetMode")
        && library.resolve(getFloatNormExp, "WavpackGetFloatNormExp")
        && library.resolve(getChannelMask, "WavpackGetChannelMask")
        && library.resolve(getNumSamples64, "WavpackGetNumSamples64")
        && library.resolve(unpackSamples, "WavpackUnpackSamples")
        && library.resolve(getNumErrors, "WavpackGetNumErrors");
}
