// The usage screen's "<more>" pause on a terminal: one key continues, no
// Enter needed, and the key is not echoed.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "tests/front/expect.h"
#include "tests/support/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads from the terminal's master side until `until` returns true, the
// child closes its side, or the deadline passes.  False on the deadline.
template <class Pred>
bool ReadUntil(int fd, std::string* got, Clock::time_point deadline, Pred until) {
  while (!until(*got)) {
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (ms <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    int n = poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buf[4096];
    ssize_t k = read(fd, buf, sizeof buf);
    if (k <= 0) return true;  // EIO: the child's side is closed
    got->append(buf, static_cast<size_t>(k));
  }
  return true;
}

TEST(MorePause, OneKeyOnATerminalContinuesWithoutEnter) {
  TempDir dir;
  std::string exe = ProgramPath("TRELLAN");
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    char* argv[] = {const_cast<char*>("TRELLAN"), nullptr};
    execv(exe.c_str(), argv);
    _exit(127);
  }
  auto deadline = Clock::now() + std::chrono::seconds(20);
  std::string got;
  bool paused = ReadUntil(master, &got, deadline,
                          [](const std::string& s) { return s.find("<more>") != std::string::npos; });
  EXPECT_TRUE(paused) << got;
  // Wait until the program has switched the terminal to single keys, so the
  // key is not taken by the line discipline as the start of a line.
  bool raw = false;
  while (paused && !raw && Clock::now() < deadline) {
    struct termios t;
    raw = tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON) == 0 && (t.c_lflag & ECHO) == 0;
    if (!raw) usleep(1000);
  }
  EXPECT_TRUE(raw);
  if (raw) {
    EXPECT_EQ(write(master, "x", 1), 1);  // one key, no Enter
  }
  bool ended = ReadUntil(master, &got, deadline, [](const std::string&) { return false; });
  EXPECT_TRUE(ended) << "the pause did not end on one key";
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  // The terminal shows every "\n" as CR LF; the key itself is not echoed.
  EXPECT_EQ(got, Crlf(expect::Start() + expect::Usage()));
}

}  // namespace
