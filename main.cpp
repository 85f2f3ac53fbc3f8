#include "windowprogram.h"

#include <cstdio>
#include <cstring>

// True when the window has nowhere to go: on a freedesktop system, no X or
// Wayland display and no platform chosen. Qt would abort there with advice
// to reinstall the program; one line saying what is missing serves better.
static bool graphicalSessionMissing(int argc, char* argv[])
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            return false;
    }
    return true;
#else
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    return false;
#endif
}

int main(int argc, char* argv[])
{
    if (graphicalSessionMissing(argc, argv)) {
        std::fputs("dorvale: no graphical session (DISPLAY and WAYLAND_DISPLAY are not set); the "
                   "window needs one: start it from a desktop session\n",
                   stderr);
        return 1;
    }
    WindowProgram program(argc, argv);
    return program.exec();
}
