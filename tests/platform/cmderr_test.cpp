// The programs' messages on standard error: the program's name first, the
// reason of errno after a colon, and the usage lines of a usage error taken
// from the help text up to its first empty line.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/cmderr.h"

namespace {

TEST(CmdErr, MessagesAndUsageLines) {
  const char* const twoLines = "usage: prog [-x] FILE\n       prog --diff A B\n\nMore help.\n";
  struct Case {
    const char* usage;
    const char* expected;  // standard error of cmd_usage("bad %s", "thing")
  } const cases[] = {
      {twoLines, "prog: bad thing\nusage: prog [-x] FILE\n       prog --diff A B\n"},
      {"usage: prog FILE\n", "prog: bad thing\nusage: prog FILE\n"},
      {"usage: prog FILE", "prog: bad thing\nusage: prog FILE\n"},
      {nullptr, "prog: bad thing\n"},
  };
  for (const Case& c : cases) {
    cmd_program("prog", c.usage);
    testing::internal::CaptureStderr();
    int status = cmd_usage("bad %s", "thing");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    EXPECT_EQ(status, 2);
  }
  cmd_program("prog", twoLines);
  EXPECT_STREQ(cmd_name(), "prog");
  testing::internal::CaptureStderr();
  cmd_warnx("%s:%d: no such field", "PAY.csv", 3);
  errno = ENOENT;
  cmd_warn("cannot read %s", "X.RWF");
  int kept = errno;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: PAY.csv:3: no such field\nprog: cannot read X.RWF: No such file or directory\n");
  EXPECT_EQ(kept, ENOENT);
}

}  // namespace
