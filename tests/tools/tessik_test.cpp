// tessik: the count rule of the 249-character reads, its messages and
// statuses, and the DOS text count file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

std::string Text(size_t n, char c = 'x') { return std::string(n, c); }

struct CountCase {
  const char* name;
  std::string input;
  int count;  // from the rule: reads that end before the end of the file
};

// A read takes at most 249 characters (newline included) and stops after a
// newline; it counts unless it met the end of the file.
const std::vector<CountCase> kCountCases = {
    {"empty file", "", 0},
    {"three lines", "one\ntwo\nthree\n", 3},
    {"three lines, last without newline", "one\ntwo\nthree", 2},
    {"empty lines count", "\n\n", 2},
    {"248 characters fit one read", Text(248) + "\n", 1},
    {"249 characters leave the newline to a second read", Text(249) + "\n", 2},
    {"250 characters", Text(250) + "\n", 2},
    {"300 characters", Text(300) + "\n", 2},
    {"498 characters: two full reads and the newline", Text(498) + "\n", 3},
    {"unterminated 249 characters: the read ends before the end", Text(249), 1},
    {"unterminated 250 characters", Text(250), 1},
    {"CR LF line ends count as newlines", "one\r\ntwo\r\nthree\r\n", 3},
    {"CR LF line of 248 characters is one read", Text(248) + "\r\n", 1},
    {"CR LF without a final line end", "one\r\ntwo", 1},
};

TEST(Tessik, CountsLinesAsTheLineBufferReadsThem) {
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in.txt", c.input);
    RunResult r = RunProgram("tessik", {"in.txt", "count.txt"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // The count file is a DOS text line: "%d" and CR LF.
    EXPECT_EQ(ReadFile(dir / "count.txt"), std::to_string(c.count) + "\r\n");
  }
}

TEST(Tessik, ReplacesAnExistingCountFile) {
  TempDir dir;
  WriteFile(dir / "in.txt", "a\n");
  WriteFile(dir / "count.txt", "12345\r\nold content\r\n");
  RunResult r = RunProgram("tessik", {"in.txt", "count.txt"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir / "count.txt"), "1\r\n");
}

TEST(Tessik, FindsFilesByDosNameWithoutRegardToCase) {
  TempDir dir;
  WriteFile(dir / "ITEMS.LST", "a\nb\n");
  RunResult r = RunProgram("tessik", {"items.lst", "count.txt"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir / "count.txt"), "2\r\n");
}

TEST(Tessik, RefusesAnyOtherNumberOfArguments) {
  const std::vector<std::vector<std::string>> argLists = {{}, {"in.txt"}, {"in.txt", "a", "b"}};
  for (const auto& args : argLists) {
    SCOPED_TRACE(args.size());
    TempDir dir;
    WriteFile(dir / "in.txt", "a\n");
    RunResult r = RunProgram("tessik", args, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "syntax tessik infile outfile\n");
    EXPECT_FALSE(FileExists(dir / "a"));
  }
}

TEST(Tessik, MissingInputLeavesNoCountFile) {
  TempDir dir;
  RunResult r = RunProgram("tessik", {"none.txt", "count.txt"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can not open input file - none.txt\n");
  EXPECT_FALSE(FileExists(dir / "count.txt"));
}

TEST(Tessik, CountFileThatCannotBeCreated) {
  TempDir dir;
  WriteFile(dir / "in.txt", "a\n");
  RunResult r = RunProgram("tessik", {"in.txt", "nodir\\count.txt"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can not open outfile file - nodir\\count.txt\n");
}

TEST(Tessik, FailedWriteOfTheCountFileEndsWith255) {
  TempDir dir;
  WriteFile(dir / "in.txt", "a\n");
  RunResult r = RunProgram("tessik", {"in.txt", "/dev/full"}, dir.path);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
}

// A read that fails (here: the first page of the process's own memory,
// which is never mapped) must not be taken for the end of the file.
TEST(Tessik, ReadErrorIsReportedAndWritesNoCount) {
  TempDir dir;
  RunResult r = RunProgram("tessik", {"/proc/self/mem", "count.txt"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can not read input file - /proc/self/mem\n");
  EXPECT_FALSE(FileExists(dir / "count.txt"));
}

}  // namespace
