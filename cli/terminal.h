#ifndef TERMINAL_H
#define TERMINAL_H

// What the command line asks of the terminal its standard streams go to
// (through isatty and ioctl).
namespace cli::terminal {

constexpr int standardOutput = 1;
constexpr int standardError = 2;

// Whether the stream with this descriptor is a terminal.
bool isTerminal(int descriptor);

// The width of that terminal in columns; 0 when it is not known.
int columns(int descriptor);

} // namespace cli::terminal

#endif
