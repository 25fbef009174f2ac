/*
 * Queries standard output through isatty and the TIOCGWINSZ ioctl; a failed call or zero width
 * gives 80 columns.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int StdoutColumns() {
  struct winsize w {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return 80;
}

}  // namespace platform
