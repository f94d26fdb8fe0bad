// The programs' messages on standard error: the program's name first, the
// reason of errno after a colon, and the usage lines of a usage error taken
// from the help text up to its first empty line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cmderr.h"
#include "tests/support/harness.h"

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

namespace {

// Runs `command` (its first word a built program) in `dir` through the
// shell; its exit status, standard error in *err.
int Shell(const TempDir& dir, const std::string& command, std::string* err) {
  std::string prog = command.substr(0, command.find(' '));
  std::string line = "cd '" + dir.path + "' && '" + ProgramPath(prog) + "'" + command.substr(prog.size()) +
                     " 2>'" + dir.path + "/err.txt'";
  int st = std::system(line.c_str());
  *err = ReadFile(dir / "err.txt");
  std::remove((dir / "err.txt").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A program whose standard output cannot be written (a full device, a
// closed descriptor) ends with its failure code and says so; a file it
// opens does not take the place of a closed standard output.
TEST(CmdErr, ProgramsTellStandardOutputThatCannotBeWritten) {
  TempDir d;
  WriteFile(d / "PAYLIST.RWF", ReadFile(std::string(RW_SOURCE_DIR) + "/samples/PAYLIST.RWF"));
  const std::string full = ": cannot write standard output: No space left on device\n";
  const std::string closed = ": cannot write standard output: Bad file descriptor\n";
  struct Case {
    std::string command;
    int status;
    std::string err;
  } const cases[] = {
      {"TRELLAN -r PAYLIST.RWF >/dev/full", 2, "TRELLAN" + full},
      {"TRELLAN -r PAYLIST.RWF >&-", 2, "TRELLAN" + closed},
      {"BOSK --help >/dev/full", 255, "BOSK" + full},
      {"BOSK /VERSION >&-", 255, "BOSK" + closed},
      {"rwrun --help >/dev/full", 1, "rwrun" + full},
      {"rwrun --version >&-", 1, "rwrun" + closed},
      {"mksamples --help >/dev/full", 1, "mksamples" + full},
      // Written as asked: nothing to tell.
      {"TRELLAN -r PAYLIST.RWF >/dev/null", 0, ""},
      {"BOSK --help >/dev/null", 0, ""},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(Shell(d, c.command, &err), c.status) << c.command << ": " << err;
    EXPECT_EQ(err, c.err) << c.command;
  }
  // The listing of the run with standard output closed holds the listing
  // only: the same bytes as with standard output open.
  std::string listing = ReadFile(d / "PAYLIST.RWR");
  std::string err;
  ASSERT_EQ(Shell(d, "TRELLAN -r PAYLIST.RWF >&-", &err), 2);
  EXPECT_EQ(ReadFile(d / "PAYLIST.RWR"), listing);
  EXPECT_NE(listing.find("PAYLIST"), std::string::npos);
}

// mksamples takes --help as a request for help, not as a directory.
TEST(CmdErr, MksamplesHelpIsNoDirectory) {
  TempDir d;
  std::string err;
  EXPECT_EQ(Shell(d, "mksamples --help >out.txt", &err), 0) << err;
  EXPECT_EQ(ReadFile(d / "out.txt").rfind("usage: mksamples DIR\n", 0), 0u);
  EXPECT_EQ(Shell(d, "mksamples --frob", &err), 2);
  EXPECT_EQ(err, "mksamples: unknown option --frob\nusage: mksamples DIR\n       mksamples --bulk N DIR\n");
  EXPECT_EQ(DirNames(d.path), std::vector<std::string>{"out.txt"});
}

}  // namespace
