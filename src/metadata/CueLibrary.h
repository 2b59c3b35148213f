/*
 * Holds libcue's functions as pointers filled at run time, so calling them needs no link to the
 * library. Callers take the table from shared() and test it for null before calling through it, as
 * CueSheet::tracksOfText does.
 */
#pragma once
// libcue's functions, loaded when the first cue sheet is read.

#include "platform/LoadedLibrary.h"

#include <libcue.h>

struct CueLibrary {
    static constexpr const char* kSoname = "libcue.so.2";

    // decltype copies the signature from libcue's header without calling or linking the function.
    decltype(&cue_parse_string) parseString = nullptr;
    decltype(&cd_delete) cdDelete = nullptr;
    decltype(&cd_get_ntrack) cdGetNtrack = nullptr;
    decltype(&cd_get_track) cdGetTrack = nullptr;
    decltype(&cd_get_cdtext) cdGetCdtext = nullptr;
    decltype(&cd_get_rem) cdGetRem = nullptr;
    decltype(&cdtext_get) cdtextGet = nullptr;
    decltype(&rem_get) remGet = nullptr;
    decltype(&track_get_filename) trackGetFilename = nullptr;
    decltype(&track_get_index) trackGetIndex = nullptr;
    decltype(&track_get_start) trackGetStart = nullptr;
    decltype(&track_get_cdtext) trackGetCdtext = nullptr;
    decltype(&track_get_isrc) trackGetIsrc = nullptr;
    decltype(&track_get_rem) trackGetRem = nullptr;

    bool resolve(SharedLibrary& library);
    static const CueLibrary* shared() { return LoadedLibrary<CueLibrary>::functions(); }
};
