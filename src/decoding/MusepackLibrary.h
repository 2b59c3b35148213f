/*
 * Holds a table of function pointers typed by decltype from the libmpcdec header, so calls are
 * checked against its declarations though the library is loaded at run time. The pointers start
 * null and are filled by resolve().
 */
#pragma once
// libmpcdec's functions, loaded when the first Musepack file is decoded.

#include "platform/LoadedLibrary.h"

#include <mpc/mpcdec.h>

struct MusepackLibrary {
    static constexpr const char* kSoname = "libmpcdec.so.6";

    decltype(&mpc_reader_init_stdio) readerInitStdio = nullptr;
    decltype(&mpc_reader_exit_stdio) readerExitStdio = nullptr;
    decltype(&mpc_demux_init) demuxInit = nullptr;
    decltype(&mpc_demux_exit) demuxExit = nullptr;
    decltype(&mpc_demux_get_info) demuxGetInfo = nullptr;
    decltype(&mpc_demux_decode) demuxDecode = nullptr;
    decltype(&mpc_streaminfo_get_length_samples) streaminfoGetLengthSamples = nullptr;

    bool resolve(SharedLibrary& library);
    // May be null, which the decoder's constructor tests before it uses the table.
    static const MusepackLibrary* shared() { return LoadedLibrary<MusepackLibrary>::functions(); }
};
