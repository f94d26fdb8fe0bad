// The command-line programs' messages; see cmderr.h.
#include "platform/cmderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char* gName = "?";
const char* gUsage = nullptr;

void say(const char* format, va_list ap, const char* reason) {
  std::fprintf(stderr, "%s: ", gName);
  std::vfprintf(stderr, format, ap);
  if (reason != nullptr) std::fprintf(stderr, ": %s", reason);
  std::fputc('\n', stderr);
}

// The usage lines: the help text up to its first empty line.
void usage_lines() {
  if (gUsage == nullptr) return;
  const char* end = std::strstr(gUsage, "\n\n");
  size_t n = end == nullptr ? std::strlen(gUsage) : static_cast<size_t>(end - gUsage) + 1;
  std::fwrite(gUsage, 1, n, stderr);
  if (n > 0 && gUsage[n - 1] != '\n') std::fputc('\n', stderr);
}

}  // namespace

void cmd_program(const char* name, const char* usage) {
  gName = name;
  gUsage = usage;
  // Lowest descriptor first: open() takes the lowest free one.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) close(held);  // another descriptor was free below: cannot happen
  }
}

const char* cmd_name() { return gName; }

void cmd_warnx(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  say(format, ap, nullptr);
  va_end(ap);
}

void cmd_warn(const char* format, ...) {
  int e = errno;
  va_list ap;
  va_start(ap, format);
  say(format, ap, std::strerror(e));
  va_end(ap);
  errno = e;
}

int cmd_usage(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  say(format, ap, nullptr);
  va_end(ap);
  usage_lines();
  return CMD_USAGE;
}

int cmd_finish_output(int status, int failure) {
  errno = 0;
  bool flushed = std::fflush(stdout) == 0;
  int e = errno;
  if (flushed && !std::ferror(stdout)) return status;
  // A failure met by an earlier write left its mark but not its errno: a
  // descriptor that cannot be written says why, else the generic reason.
  if (flushed || e == 0) {
    int flags = fcntl(fileno(stdout), F_GETFL);
    e = flags == -1 || (flags & O_ACCMODE) == O_RDONLY ? EBADF : EIO;
  }
  errno = e;
  cmd_warn("cannot write standard output");
  return status != 0 ? status : failure;
}
