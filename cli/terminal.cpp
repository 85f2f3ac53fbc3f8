/*
 * Answers from isatty() and ioctl() on the descriptor; a failed width query gives 0, read as
 * unknown.
 */
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli::terminal {

bool isTerminal(int descriptor)
{
    return ::isatty(descriptor) == 1;
}

int columns(int descriptor)
{
    struct winsize size = {};
    if (::ioctl(descriptor, TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

} // namespace cli::terminal
