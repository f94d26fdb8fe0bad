// One keystroke from standard input; see console.h.
#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

int dos_getkey() {
  std::fflush(stdout);
  if (!isatty(STDIN_FILENO)) return std::getchar();
  struct termios old;
  if (tcgetattr(STDIN_FILENO, &old) != 0) return std::getchar();
  struct termios raw = old;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  unsigned char c;
  ssize_t n = read(STDIN_FILENO, &c, 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  return n == 1 ? c : EOF;
}
