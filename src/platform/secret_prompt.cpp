/*
 * Reads one line from the controlling terminal, with echo switched off for a secret; AskSecret and
 * AskLine differ only in that flag.
 */
#include "platform/secret_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

namespace {

bool Ask(const char* prompt, std::string* secret, bool echo) {
  // Fails when the process has no controlling terminal, so redirected standard input is never
  // read.
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  termios old{};
  const bool tty = !echo && ::tcgetattr(fd, &old) == 0;
  if (tty) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  const std::string p(prompt);
  (void)!::write(fd, p.data(), p.size());
  secret->clear();
  bool ended = false;
  for (char c; !ended;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n' || c == '\r')
      ended = true;
    else
      *secret += c;
  }
  // The Enter key was not echoed, so a newline follows the restored settings.
  if (tty) {
    ::tcsetattr(fd, TCSAFLUSH, &old);
    (void)!::write(fd, "\n", 1);
  }
  ::close(fd);
  // False on end of input or a read error before a line ended; secret keeps what was read.
  return ended;
}

}  // namespace

bool AskSecret(const char* prompt, std::string* secret) { return Ask(prompt, secret, false); }

bool AskLine(const char* prompt, std::string* answer) { return Ask(prompt, answer, true); }

}  // namespace platform
