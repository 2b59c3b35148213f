#pragma once
// libmodplug, loaded when the first module is decoded: its static
// initialisers cost every run some ten million instructions at start-up,
// though few runs decode a module.

#include "platform/SharedLibrary.h"

#include <libmodplug/modplug.h>

#include <QString>

class ModPlugLibrary {
public:
    static constexpr const char* kSoname = "libmodplug.so.1";

    // The process's one copy, loaded on the first call (thread-safe); none
    // when the library or one of its functions is missing (loadError() says why).
    static const ModPlugLibrary* shared();
    static QString loadError();

    decltype(&ModPlug_GetSettings) getSettings = nullptr;
    decltype(&ModPlug_SetSettings) setSettings = nullptr;
    decltype(&ModPlug_Load) load = nullptr;
    decltype(&ModPlug_Unload) unload = nullptr;
    decltype(&ModPlug_GetLength) getLength = nullptr;
    decltype(&ModPlug_Read) read = nullptr;

private:
    ModPlugLibrary();
    static ModPlugLibrary& instance();
    bool resolved() const;

    SharedLibrary m_library{kSoname};
};
