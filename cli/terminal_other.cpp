#include "cli/terminal.h"

// Where the terminal cannot be asked, the streams count as files: output is
// written as it is, without the status line.
namespace cli::terminal {

bool isTerminal(int)
{
    return false;
}

int columns(int)
{
    return 0;
}

} // namespace cli::terminal
