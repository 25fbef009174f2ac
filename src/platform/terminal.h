#pragma once
// Whether the program's output goes to a person at a terminal.

namespace platform {

// True when standard output is a terminal (not a pipe or a file).
bool StdoutIsTerminal();
// The width of the terminal on standard output in columns; 80 when it cannot be told.
int StdoutColumns();

}  // namespace platform
