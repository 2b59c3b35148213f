#pragma once
// libmodplug's functions, loaded when the first module is decoded: its static
// initialisers cost every run some ten million instructions at start-up,
// though few runs decode a module.

#include "platform/LoadedLibrary.h"

#include <libmodplug/modplug.h>

struct ModPlugLibrary {
    static constexpr const char* kSoname = "libmodplug.so.1";

    decltype(&ModPlug_GetSettings) getSettings = nullptr;
    decltype(&ModPlug_SetSettings) setSettings = nullptr;
    decltype(&ModPlug_Load) load = nullptr;
    decltype(&ModPlug_Unload) unload = nullptr;
    decltype(&ModPlug_GetLength) getLength = nullptr;
    decltype(&ModPlug_Read) read = nullptr;

    bool resolve(SharedLibrary& library);
    // The process's copy; none when the library is missing.
    static const ModPlugLibrary* shared() { return LoadedLibrary<ModPlugLibrary>::functions(); }
};
