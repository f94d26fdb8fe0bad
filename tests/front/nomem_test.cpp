// TRELLAN when memory runs out: under a malloc that fails for good from
// its N-th call on (tests/preload/failmalloc.cc), for every N of a run,
// the run either ends as it does with memory to spare or takes the fatal
// stop: the banner and every message before it on the screen, then
// "Unable to allocate memory.", status 255, no RETURN line, and no file
// left behind but complete ones.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

const std::string kBanner = "\nReport Writer Format Utility (TRELLAN) v4.12.18\n\n\n";

#ifdef RW_FAILMALLOC
// The malloc calls a run makes, as the preloaded library counts them.
long CallsOf(const RunResult& r) {
  size_t at = r.err.rfind("malloc calls: ");
  return at == std::string::npos ? -1 : std::stol(r.err.substr(at + 14));
}

struct Sweep {
  std::vector<std::string> args;
  std::vector<std::string> inputs;  // samples copied into the directory
  std::vector<std::string> outputs;  // files the run writes
};

// The inputs in `dir`, all of one time stamp (a listing shows it).
void CopyInputs(const Sweep& s, const std::string& dir) {
  for (const std::string& f : s.inputs) {
    std::string path = dir + "/" + f;
    WriteFile(path, ReadFile(std::string(RW_SOURCE_DIR) + "/samples/" + f));
    const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
}

void SweepFailures(const Sweep& s) {
  TempDir base;
  CopyInputs(s, base.path);
  RunResult good = RunProgram("TRELLAN", s.args, base.path, "", {"LD_PRELOAD=" + std::string(RW_FAILMALLOC), "RW_FAIL_MALLOC_COUNT=1"});
  ASSERT_EQ(good.status, 0) << good.out;
  long calls = CallsOf(good);
  ASSERT_GT(calls, 0) << good.err;
  int stops = 0;
  for (long n = 1; n <= calls + 1; n++) {
    SCOPED_TRACE("malloc fails from call " + std::to_string(n));
    TempDir d;
    CopyInputs(s, d.path);
    RunResult r = RunProgram("TRELLAN", s.args, d.path, "",
                             {"LD_PRELOAD=" + std::string(RW_FAILMALLOC), "RW_FAIL_MALLOC_AFTER=" + std::to_string(n)});
    ASSERT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;
    if (r.status == 255) {
      ++stops;
      const std::string stop = "Unable to allocate memory.\n";
      ASSERT_GE(r.out.size(), stop.size());
      EXPECT_EQ(r.out.substr(r.out.size() - stop.size()), stop) << r.out;
      EXPECT_EQ(r.out.find("RETURN"), std::string::npos) << r.out;
    } else if (r.out.find(" : Unable to allocate memory.\n") != std::string::npos) {
      // A text of a record that could not be held: the reader's own
      // message, and the run goes on to its end.
      EXPECT_NE(r.out.find("Error RWF"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\nRETURN = "), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.status, good.status) << r.out << r.err;
      EXPECT_EQ(r.out, good.out);
    }
    // Whatever was written is whole; no temporary file is left.
    std::vector<std::string> names = DirNames(d.path);
    for (const std::string& name : names) {
      bool input = false, output = false;
      for (const std::string& f : s.inputs) input = input || f == name;
      for (const std::string& f : s.outputs) output = output || f == name;
      EXPECT_TRUE(input || output) << "left behind: " << name;
      if (output) {
        EXPECT_EQ(ReadFile(d / name), ReadFile(base / name)) << name;
      }
    }
  }
  EXPECT_GT(stops, 0);
}
#endif

TEST(TrellanOutOfMemory, ConversionStopsCleanlyWhereverMemoryRunsOut) {
#ifndef RW_FAILMALLOC
  GTEST_SKIP() << "no failing malloc in the sanitizer build";
#else
  SweepFailures({{"-c", "PAYLIST.RWF", "DEPTTOT.RWF"},
                 {"PAYLIST.RWF", "DEPTTOT.RWF", "SALDRIMO.RWA", "SALDRIMO.RWB"},
                 {"PAYLIST.RWN", "DEPTTOT.RWN"}});
#endif
}

TEST(TrellanOutOfMemory, ListingStopsCleanlyWhereverMemoryRunsOut) {
#ifndef RW_FAILMALLOC
  GTEST_SKIP() << "no failing malloc in the sanitizer build";
#else
  SweepFailures({{"-r", "*.RWF"}, {"PAYLIST.RWF", "DEPTTOT.RWF", "STAFF.RWF"}, {"PAYLIST.RWR", "DEPTTOT.RWR", "STAFF.RWR"}});
#endif
}

}  // namespace
