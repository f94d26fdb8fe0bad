// The command-line programs' messages; see cmderr.h.
#include "platform/cmderr.h"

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
  // A failure met by an earlier write left its mark but perhaps not its
  // errno: say the generic reason then.
  if (flushed || e == 0) e = EIO;
  errno = e;
  cmd_warn("cannot write standard output");
  return status != 0 ? status : failure;
}
