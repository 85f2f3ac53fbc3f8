/*
 * Sets TZ only where the environment lacks it; tzset then applies it.
 */
#include "engine/localtimezone.h"

#include <QtGlobal>

#include <cstdlib>
#include <ctime>

void pinLocalTimeZone()
{
#if defined(Q_OS_UNIX)
    if (std::getenv("TZ") == nullptr) {
        ::setenv("TZ", ":/etc/localtime", 0);
        ::tzset();
    }
#endif
}
