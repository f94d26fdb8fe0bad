// The tools when memory runs out: under a malloc that fails for good from
// its N-th call on (tests/preload/failmalloc.cc), for N across a whole run,
// each tool ends with one of its own exit statuses and says why: never an
// abort, never a failure without a word.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

#ifdef RW_FAILMALLOC
struct Tool {
  const char* name;
  std::vector<std::string> args;  // an "@" stands for the site directory
  std::vector<int> failures;      // the statuses of a failed run
};

void Sweep(const Tool& t, const std::string& site, const std::vector<std::string>& env) {
  SCOPED_TRACE(t.name);
  std::vector<std::string> args;
  for (std::string a : t.args) {
    size_t at = a.find('@');
    if (at != std::string::npos) a.replace(at, 1, site);
    args.push_back(a);
  }
  std::vector<std::string> counting = env;
  counting.push_back("LD_PRELOAD=" + std::string(RW_FAILMALLOC));
  counting.push_back("RW_FAIL_MALLOC_COUNT=1");
  RunResult good = RunProgram(t.name, args, site, "", counting);
  ASSERT_EQ(good.status, 0) << good.out << good.err;
  size_t at = good.err.rfind("malloc calls: ");
  ASSERT_NE(at, std::string::npos) << good.err;
  long calls = std::stol(good.err.substr(at + 14));
  int outOfMemory = 0;
  // About a hundred runs over the whole course.
  long step = calls / 100 + 1;
  for (long n = 1; n <= calls + 1; n += step) {
    SCOPED_TRACE("malloc fails from call " + std::to_string(n));
    std::vector<std::string> failing = env;
    failing.push_back("LD_PRELOAD=" + std::string(RW_FAILMALLOC));
    failing.push_back("RW_FAIL_MALLOC_AFTER=" + std::to_string(n));
    RunResult r = RunProgram(t.name, args, site, "", failing);
    if (r.status == 0) continue;
    EXPECT_NE(std::find(t.failures.begin(), t.failures.end(), r.status), t.failures.end()) << r.status << r.out << r.err;
    EXPECT_FALSE(r.out.empty() && r.err.empty()) << "a failure without a message";
    if (r.err.find(std::string(t.name) + ": out of memory\n") != std::string::npos) ++outOfMemory;
  }
  EXPECT_GT(outOfMemory, 0);
}
#endif

TEST(ToolsOutOfMemory, EachToolEndsWithItsOwnStatusAndAMessage) {
#ifndef RW_FAILMALLOC
  GTEST_SKIP() << "no failing malloc in the sanitizer build";
#else
  TempDir dir;
  std::string velmar = dir / "c/VELMAR";
  ASSERT_EQ(mkdir((dir / "c").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(velmar.c_str(), 0755), 0);
  const std::vector<std::string> env = {"RW_DB_PASSWORD=NOMEMPW", "RW_DB_USER=", "RW_DB_CONFIG=" + dir.path + "/no.conf",
                                        "IACA=", "DEBUG=", "LGN=", "RW_DRIVE_C=", "RW_ICA="};
  std::string db = velmar + "/VELMAR01.DB";
  ASSERT_EQ(RunProgram("rwadmin", {"create", db}, dir.path, "", env).status, 0);
  WriteFile(dir / "users.txt", "lastuser|ABC|MASTER|MASTER|AB CD EF\nprofile|MASTER|MASTER|\n");
  ASSERT_EQ(RunProgram("rwadmin", {"load", db, dir / "users.txt"}, dir.path, "", env).status, 0);
  WriteFile(velmar + "/VELMAR.ENV", "CCC   ");
  for (const char* f : {"SALDRIMO.RWA", "PAYLIST.RWF"})
    WriteFile(velmar + "/" + f, ReadFile(std::string(RW_SOURCE_DIR) + "/samples/" + f));

  const Tool tools[] = {
      // rwview: an error object (1), or the readers' fatal stop (255).
      {"rwview", {"@/c/VELMAR/PAYLIST.RWF"}, {1, 255}},
      {"rwadmin", {"check", "@/c/VELMAR/VELMAR01.DB"}, {1}},
      {"rwrun", {"--site=@/c", "--login=ABCDEF0000000000", "@/c/VELMAR/PAYLIST.RWF"}, {1}},
  };
  for (const Tool& t : tools) Sweep(t, dir.path, env);
#endif
}

// The password check needs memory of its own (the hash's work area).  With
// too little address space for it the open must say that memory ran out,
// not that the password was wrong.
TEST(ToolsOutOfMemory, PasswordCheckWithoutMemorySaysSo) {
#ifndef RW_FAILMALLOC
  GTEST_SKIP() << "no address space limit in the sanitizer build";
#else
  TempDir dir;
  const std::string env = "RW_DB_PASSWORD=NOMEMPW RW_DB_USER= RW_DB_CONFIG=" + dir.path + "/no.conf";
  std::string db = dir / "VELMAR01.DB";
  ASSERT_EQ(RunProgram("rwadmin", {"create", db}, dir.path, "", {"RW_DB_PASSWORD=NOMEMPW", "RW_DB_USER=",
                                                                 "RW_DB_CONFIG=" + dir.path + "/no.conf"})
                .status,
            0);
  int outOfMemory = 0, opened = 0;
  for (int kib = 10000; kib <= 60000; kib += 2000) {
    SCOPED_TRACE("address space " + std::to_string(kib) + " KiB");
    std::string cmd = "ulimit -v " + std::to_string(kib) + "; " + env + " exec '" + ProgramPath("rwadmin") +
                      "' check '" + db + "' >'" + (dir / "out") + "' 2>'" + (dir / "err") + "'";
    int status = std::system(("sh -c \"" + cmd + "\"").c_str());
    ASSERT_NE(status, -1);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string err = ReadFile(dir / "err");
    if (code == 127) continue;  // too little to load the program at all
    EXPECT_EQ(err.find("wrong password"), std::string::npos) << err;
    if (err.find("rwadmin: out of memory\n") != std::string::npos) ++outOfMemory;
    if (code == 0) ++opened;
  }
  EXPECT_GT(outOfMemory, 0);
  EXPECT_GT(opened, 0);
#endif
}

}  // namespace
