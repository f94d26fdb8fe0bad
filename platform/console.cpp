// One keystroke from standard input; see console.h.
#include "platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// The terminal settings in force before the pause, for the signal handler:
// a Ctrl-C (or a hang-up) during the pause must not leave the user's
// terminal without echo and line editing.
static struct termios saved_tty;
static const int kStopSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

static void restore_and_die(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
  signal(sig, SIG_DFL);
  raise(sig);
}

int dos_getkey() {
  std::fflush(stdout);
  if (!isatty(STDIN_FILENO)) return std::getchar();
  if (tcgetattr(STDIN_FILENO, &saved_tty) != 0) return std::getchar();
  struct termios raw = saved_tty;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // A signal the caller ignores stays ignored.
  struct sigaction act = {}, old[4];
  act.sa_handler = restore_and_die;
  sigemptyset(&act.sa_mask);
  for (int i = 0; i < 4; i++) {
    sigaction(kStopSignals[i], nullptr, &old[i]);
    if (old[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &act, nullptr);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  unsigned char c;
  ssize_t n;
  do {
    n = read(STDIN_FILENO, &c, 1);
  } while (n < 0 && errno == EINTR);  // a stop and continue (Ctrl-Z, fg) is no key
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
  for (int i = 0; i < 4; i++) sigaction(kStopSignals[i], &old[i], nullptr);
  return n == 1 ? c : EOF;
}
