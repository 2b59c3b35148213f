/*
 * Binds the seven libmpcdec pointers to their symbols. The chain stops at the first failure, so
 * true means that all of them were resolved.
 */
#include "MusepackLibrary.h"

bool MusepackLibrary::resolve(SharedLibrary& library)
{
    return library.resolve(readerInitStdio, "mpc_reader_init_stdio")
        && library.resolve(readerExitStdio, "mpc_reader_exit_stdio") && library.resolve(demuxInit, "mpc_demux_init")
        && library.resolve(demuxExit, "mpc_demux_exit") && library.resolve(demuxGetInfo, "mpc_demux_get_info")
        && library.resolve(demuxDecode, "mpc_demux_decode")
        && library.resolve(streaminfoGetLengthSamples, "mpc_streaminfo_get_length_samples");
}
