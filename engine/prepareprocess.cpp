#include "engine/prepareprocess.h"

#include "engine/filename.h"
#include "engine/localtimezone.h"

#include <clocale>

void prepareProcess()
{
    pinLocalTimeZone();
    // The locale's encoding decides how file names convert; Qt would read the
    // environment's locale only later, when the application object is made.
    std::setlocale(LC_CTYPE, "");
    filename::useForLocalEncoding();
}
