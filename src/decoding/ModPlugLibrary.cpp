#include "ModPlugLibrary.h"

ModPlugLibrary::ModPlugLibrary()
{
    m_library.resolve(getSettings, "ModPlug_GetSettings");
    m_library.resolve(setSettings, "ModPlug_SetSettings");
    m_library.resolve(load, "ModPlug_Load");
    m_library.resolve(unload, "ModPlug_Unload");
    m_library.resolve(getLength, "ModPlug_GetLength");
    m_library.resolve(read, "ModPlug_Read");
}

ModPlugLibrary& ModPlugLibrary::instance()
{
    static ModPlugLibrary library;   // made once, by the first caller
    return library;
}

bool ModPlugLibrary::resolved() const
{
    return getSettings && setSettings && load && unload && getLength && read;
}

const ModPlugLibrary* ModPlugLibrary::shared()
{
    const ModPlugLibrary& library = instance();
    return library.resolved() ? &library : nullptr;
}

QString ModPlugLibrary::loadError()
{
    return instance().m_library.error();
}
