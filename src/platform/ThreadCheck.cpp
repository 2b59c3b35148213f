/*
 * Settles whether thread checks run, by build type or one environment lookup per process, and
 * aborts on failure.
 */
#include "ThreadCheck.h"

#include <QtGlobal>

namespace ThreadCheck {

bool isActive()
{
#ifdef NDEBUG
    static const bool active = qEnvironmentVariableIntValue("BRISOLA_TESTING") != 0;
    return active;
#else
    return true;
#endif
}

void failed(const char* caller, const char* thread)
{
    qFatal("%s was called off the %s", caller, thread);
}

} // namespace ThreadCheck
