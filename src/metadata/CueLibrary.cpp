/*
 * Fills the function table from an opened library and reports whether every entry was found. The
 * chain of && stops at the first name that fails, leaving later pointers null, so the table is
 * usable only after a true result.
 */
#include "CueLibrary.h"

bool CueLibrary::resolve(SharedLibrary& library)
{
    return library.resolve(parseString, "cue_parse_string") && library.resolve(cdDelete, "cd_delete")
        && library.resolve(cdGetNtrack, "cd_get_ntrack") && library.resolve(cdGetTrack, "cd_get_track")
        && library.resolve(cdGetCdtext, "cd_get_cdtext") && library.resolve(cdGetRem, "cd_get_rem")
        && library.resolve(cdtextGet, "cdtext_get") && library.resolve(remGet, "rem_get")
        && library.resolve(trackGetFilename, "track_get_filename") && library.resolve(trackGetIndex, "track_get_index")
        && library.resolve(trackGetStart, "track_get_start") && library.resolve(trackGetCdtext, "track_get_cdtext")
        && library.resolve(trackGetIsrc, "track_get_isrc") && library.resolve(trackGetRem, "track_get_rem");
}
