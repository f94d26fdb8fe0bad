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
#include <cstring>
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

// TRELLAN without arguments on a pseudo-terminal, stopped at its pause with
// the terminal switched to single keys (so a key written now is not taken
// by the line discipline as the start of a line).
struct PausedRun {
  TempDir dir;
  int master = -1;
  pid_t pid = -1;
  std::string got;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);

  // False when the pause did not come.
  bool Start() {
    std::string exe = ProgramPath("TRELLAN");
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return false;
    if (pid == 0) {
      if (chdir(dir.path.c_str()) != 0) _exit(126);
      char* argv[] = {const_cast<char*>("TRELLAN"), nullptr};
      execv(exe.c_str(), argv);
      _exit(127);
    }
    if (!ReadUntil(master, &got, deadline, [](const std::string& s) { return s.find("<more>") != std::string::npos; }))
      return false;
    while (Clock::now() < deadline) {
      struct termios t;
      if (tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON) == 0 && (t.c_lflag & ECHO) == 0) return true;
      usleep(1000);
    }
    return false;
  }
  // Reads the rest of the output and reaps the child; its wait status.
  int Finish() {
    bool ended = ReadUntil(master, &got, deadline, [](const std::string&) { return false; });
    EXPECT_TRUE(ended) << "the program did not end";
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  ~PausedRun() {
    if (master >= 0) close(master);
  }
};

TEST(MorePause, OneKeyOnATerminalContinuesWithoutEnter) {
  PausedRun run;
  ASSERT_TRUE(run.Start()) << run.got;
  EXPECT_EQ(write(run.master, "x", 1), 1);  // one key, no Enter
  int status = run.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  // The terminal shows every "\n" as CR LF; the key itself is not echoed.
  EXPECT_EQ(run.got, Crlf(expect::Start() + expect::Usage()));
  // The terminal is back to lines and echo.
  struct termios t;
  ASSERT_EQ(tcgetattr(run.master, &t), 0);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
}

TEST(MorePause, CtrlCAtThePauseLeavesTheTerminalUsable) {
  PausedRun run;
  ASSERT_TRUE(run.Start()) << run.got;
  struct termios t;
  ASSERT_EQ(tcgetattr(run.master, &t), 0);
  ASSERT_EQ(write(run.master, &t.c_cc[VINTR], 1), 1);
  int status = run.Finish();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  ASSERT_EQ(tcgetattr(run.master, &t), 0);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
}

}  // namespace
