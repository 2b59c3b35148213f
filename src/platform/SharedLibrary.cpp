#include "SharedLibrary.h"

#include <dlfcn.h>

SharedLibrary::SharedLibrary(const char* soname)
{
    // Bound lazily, as the libraries linked at start are: a function of the
    // library (or of the ones it brings, FFmpeg's some hundred and thirty)
    // is looked up when first called, not all of them now.
    m_handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!m_handle)
        m_error = QString::fromLocal8Bit(dlerror());
}

SharedLibrary::~SharedLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

void* SharedLibrary::address(const char* name)
{
    if (!m_handle)
        return nullptr;
    dlerror();
    void* found = dlsym(m_handle, name);
    if (!found && m_error.isEmpty())
        m_error = QString::fromLocal8Bit(dlerror());
    return found;
}
