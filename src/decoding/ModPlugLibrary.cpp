/*
 * Looks up the libmodplug functions by symbol name and stops at the first failure, so true means
 * that every pointer is set.
 */
#include "ModPlugLibrary.h"

bool ModPlugLibrary::resolve(SharedLibrary& library)
{
    return library.resolve(getSettings, "ModPlug_GetSettings") && library.resolve(setSettings, "ModPlug_SetSettings")
        && library.resolve(load, "ModPlug_Load") && library.resolve(unload, "ModPlug_Unload")
        && library.resolve(getLength, "ModPlug_GetLength") && library.resolve(read, "ModPlug_Read");
}
