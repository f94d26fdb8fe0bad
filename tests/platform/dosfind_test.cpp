// Find-first / find-next: wildcards, case, order, and what is found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dircache.h"
#include "platform/dosfind.h"
#include "tests/support/harness.h"

namespace {

TEST(DosWildmatch, MatchesStarAndQuestionMarkIgnoringCase) {
  struct Case {
    const char* pat;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.RWF", "PAY.RWF", true},    {"*.rwf", "Pay.Rwf", true},     {"*.RWF", "PAY.RWN", false},
      {"*.RWF", "PAY.RWF.BAK", false}, {"*.RWF", "A.B.RWF", true},    {"P?Y.RWF", "PAY.RWF", true},
      {"P?Y.RWF", "PY.RWF", false},  {"P??.*", "PAY.RWF", true},     {"*.*", "README", true},
      {"*.*", "A.B", true},          {"PAY.*", "PAY", true},         {"PAY.*", "PAYROLL", false},
      {"*", "ANY.THING", true},      {"PAY.RWF", "pay.rwf", true},   {"PAY.RWF", "PAY.RWFX", false},
      {"*A*B*", "xxAyyBzz", true},   {"*A*B", "xxAyyBzzB", true},   {"*A*B", "xxAyyBzz", false},
      {"?", "", false},              {"", "", true},                 {"", "A", false},
      {"A?", "A", false},            {"\xe9*", "\xe9t\xe9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_wildmatch(c.pat, c.name), c.match) << c.pat << " ~ " << c.name;
}

// The DOS packed forms, built from the calendar fields.
uint16_t PackDate(int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
uint16_t PackTime(int h, int mi, int s) { return static_cast<uint16_t>((h << 11) | (mi << 5) | (s / 2)); }

// A local time as a host time stamp.
time_t Local(int y, int m, int d, int h, int mi, int s) {
  struct tm t = {};
  t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
  t.tm_isdst = -1;
  return mktime(&t);
}

TEST(DosPackTime, PacksLocalTimeAndClampsTheRange) {
  struct Case {
    int y, m, d, h, mi, s;
  };
  for (const Case& c : {Case{1993, 6, 2, 9, 5, 7}, Case{1980, 1, 1, 0, 0, 0}, Case{2026, 12, 31, 23, 59, 59},
                        Case{2000, 2, 29, 12, 30, 1}, Case{2107, 12, 31, 23, 59, 58}}) {
    uint16_t date = 0, time = 0;
    dos_pack_time(Local(c.y, c.m, c.d, c.h, c.mi, c.s), &date, &time);
    EXPECT_EQ(date, PackDate(c.y, c.m, c.d)) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(time, PackTime(c.h, c.mi, c.s)) << c.h << ":" << c.mi << ":" << c.s;
  }
  uint16_t date, time;
  dos_pack_time(Local(1979, 12, 31, 23, 59, 59), &date, &time);
  EXPECT_EQ(date, PackDate(1980, 1, 1));
  EXPECT_EQ(time, 0);
  dos_pack_time(-1000000000LL, &date, &time);
  EXPECT_EQ(date, PackDate(1980, 1, 1));
  dos_pack_time(Local(2108, 1, 1, 0, 0, 0), &date, &time);
  EXPECT_EQ(date, PackDate(2107, 12, 31));
  EXPECT_EQ(time, PackTime(23, 59, 58));
}

class DosFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("RW_DRIVE_X", x_.path.c_str(), 1);
    unsetenv("RW_CURDRIVE");
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    ASSERT_EQ(chdir(x_.path.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    unsetenv("RW_DRIVE_X");
  }
  // Every name a search finds, in the order found.
  std::vector<std::string> Find(const std::string& spec) {
    std::vector<std::string> names;
    DosFind ff;
    DosDirEntry ent;
    for (int r = dos_findfirst(spec.c_str(), &ent, &ff); r == 0; r = dos_findnext(&ent, &ff)) names.push_back(ent.szName);
    EXPECT_EQ(dos_findnext(&ent, &ff), -1);  // stays at the end
    return names;
  }
  TempDir x_;
  std::string old_cwd_;
};

TEST_F(DosFindTest, FindsNormalFilesSortedByName) {
  using V = std::vector<std::string>;
  WriteFile(x_ / "b.rwf", "");
  WriteFile(x_ / "A.RWF", "");
  WriteFile(x_ / "C.Rwf", "");
  WriteFile(x_ / "a2.rwf", "");
  WriteFile(x_ / "PAY.RWN", "");
  WriteFile(x_ / "README", "");
  WriteFile(x_ / ".HIDDEN.RWF", "");
  ASSERT_EQ(mkdir((x_ / "DIR.RWF").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((x_ / "PIPE.RWF").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (x_ / "LOST.RWF").c_str()), 0);
  ASSERT_EQ(mkdir((x_ / "Sub").c_str(), 0755), 0);
  WriteFile(x_ / "Sub/In.Rwf", "");

  EXPECT_EQ(Find("*.RWF"), (V{"A.RWF", "C.Rwf", "a2.rwf", "b.rwf"}));
  EXPECT_EQ(Find("*.rwf"), (V{"A.RWF", "C.Rwf", "a2.rwf", "b.rwf"}));
  EXPECT_EQ(Find("?.RWF"), (V{"A.RWF", "C.Rwf", "b.rwf"}));
  EXPECT_EQ(Find("*.*"), (V{"A.RWF", "C.Rwf", "PAY.RWN", "README", "a2.rwf", "b.rwf"}));
  EXPECT_EQ(Find("pay.rwn"), (V{"PAY.RWN"}));
  EXPECT_EQ(Find("X:\\*.RWN"), (V{"PAY.RWN"}));
  EXPECT_EQ(Find("x:*.RWN"), (V{"PAY.RWN"}));
  EXPECT_EQ(Find("X:/SUB/*.RWF"), (V{"In.Rwf"}));
  EXPECT_EQ(Find("sub\\*.*"), (V{"In.Rwf"}));
  EXPECT_EQ(Find("*.XYZ"), V{});
  EXPECT_EQ(Find("NODIR\\*.RWF"), V{});
  EXPECT_EQ(Find("SUB\\"), V{});
  EXPECT_EQ(Find(""), V{});
}

// A name without wildcards that exists as typed is that one file, found
// without reading the directory; any other name is looked for among the
// directory's entries, ignoring case.
TEST_F(DosFindTest, NameAsTypedNeedsNoDirectoryReading) {
  using V = std::vector<std::string>;
  WriteFile(x_ / "A.RWF", "");
  WriteFile(x_ / "a.rwf", "");
  WriteFile(x_ / "B.RWF", "");
  WriteFile(x_ / ".HID.RWF", "");
  ASSERT_EQ(mkdir((x_ / "D.RWF").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((x_ / "Sub").c_str(), 0755), 0);
  WriteFile(x_ / "Sub/In.Rwf", "");
  struct Case {
    const char* spec;
    V found;
    bool reads;  // the directory is read
  };
  const Case cases[] = {
      {"A.RWF", {"A.RWF"}, false},
      {"a.rwf", {"a.rwf"}, false},
      {"Sub/In.Rwf", {"In.Rwf"}, false},
      {"X:\\Sub\\In.Rwf", {"In.Rwf"}, false},
      {"b.rwf", {"B.RWF"}, true},
      {"sub/in.rwf", {"In.Rwf"}, true},
      {"A.RW?", {"A.RWF", "a.rwf"}, true},
      {"D.RWF", {}, true},     // a directory is no file
      {".HID.RWF", {}, true},  // nor is a hidden one
      {"NONE.RWF", {}, true},
  };
  for (const Case& c : cases) {
    size_t before = dir_cache_readings();
    EXPECT_EQ(Find(c.spec), c.found) << c.spec;
    EXPECT_EQ(dir_cache_readings() > before, c.reads) << c.spec;
  }
}

// An entry found: its name, size and DOS packed date and time.
void ExpectEntry(const DosDirEntry& ent, const char* name, uint32_t size, uint16_t date, uint16_t time) {
  EXPECT_STREQ(ent.szName, name);
  EXPECT_EQ(ent.lSize, size);
  EXPECT_EQ(ent.wrDate, date);
  EXPECT_EQ(ent.wrTime, time);
}

TEST_F(DosFindTest, ReturnsPackedDateTimeAndSize) {
  WriteFile(x_ / "PAY.RWF", std::string(1234, 'p'));
  WriteFile(x_ / "EMPTY.RWF", "");
  time_t when = Local(1994, 3, 17, 14, 42, 36);
  struct timeval tv[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes((x_ / "PAY.RWF").c_str(), tv), 0);
  time_t odd = Local(2001, 11, 9, 7, 8, 9);  // odd seconds are halved down
  struct timeval tv2[2] = {{odd, 0}, {odd, 0}};
  ASSERT_EQ(utimes((x_ / "EMPTY.RWF").c_str(), tv2), 0);

  DosFind ff;
  DosDirEntry ent;
  ASSERT_EQ(dos_findfirst("*.RWF", &ent, &ff), 0);
  ExpectEntry(ent, "EMPTY.RWF", 0, PackDate(2001, 11, 9), PackTime(7, 8, 8));
  ASSERT_EQ(dos_findnext(&ent, &ff), 0);
  ExpectEntry(ent, "PAY.RWF", 1234, PackDate(1994, 3, 17), PackTime(14, 42, 36));
  EXPECT_EQ(dos_findnext(&ent, &ff), -1);
}

// A symbolic link is found when it leads to a regular file.
TEST_F(DosFindTest, LinksAreFoundByWhatTheyLeadTo) {
  using V = std::vector<std::string>;
  WriteFile(x_ / "A.RWF", "a");
  ASSERT_EQ(mkdir((x_ / "Sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("A.RWF", (x_ / "TOFILE.RWF").c_str()), 0);
  ASSERT_EQ(symlink("Sub", (x_ / "TODIR.RWF").c_str()), 0);
  EXPECT_EQ(Find("*.RWF"), (V{"A.RWF", "TOFILE.RWF"}));
}

// An entry's time stamp and size are those the file has when the entry is
// returned, after whatever happened to it since the search began; a file
// gone by then is still returned, with them zero (opening it says why).
TEST_F(DosFindTest, StampIsTakenAtTheEntrysTurn) {
  WriteFile(x_ / "A.RWF", "a");
  WriteFile(x_ / "B.RWF", "b");
  WriteFile(x_ / "C.RWF", "c");
  DosFind ff;
  DosDirEntry ent;
  ASSERT_EQ(dos_findfirst("*.RWF", &ent, &ff), 0);
  EXPECT_STREQ(ent.szName, "A.RWF");
  EXPECT_EQ(ent.lSize, 1u);
  WriteFile(x_ / "B.RWF", std::string(300, 'b'));
  time_t when = Local(1999, 12, 31, 23, 59, 58);
  struct timeval tv[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes((x_ / "B.RWF").c_str(), tv), 0);
  ASSERT_EQ(unlink((x_ / "C.RWF").c_str()), 0);
  ASSERT_EQ(dos_findnext(&ent, &ff), 0);
  ExpectEntry(ent, "B.RWF", 300, PackDate(1999, 12, 31), PackTime(23, 59, 58));
  ASSERT_EQ(dos_findnext(&ent, &ff), 0);
  ExpectEntry(ent, "C.RWF", 0, 0, 0);
  EXPECT_EQ(dos_findnext(&ent, &ff), -1);
}

TEST_F(DosFindTest, PlainNameFindsTheFileOfExactlyThatNameWhenThereIsOne) {
  using V = std::vector<std::string>;
  WriteFile(x_ / "PAY.RWF", "");
  WriteFile(x_ / "pay.rwf", "");
  ASSERT_EQ(mkdir((x_ / "DIR.RWF").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((x_ / "PIPE.RWF").c_str(), 0644), 0);
  EXPECT_EQ(Find("PAY.RWF"), (V{"PAY.RWF"}));
  EXPECT_EQ(Find("pay.rwf"), (V{"pay.rwf"}));
  EXPECT_EQ(Find("Pay.Rwf"), (V{"PAY.RWF", "pay.rwf"}));  // no exact name: every namesake
  EXPECT_EQ(Find("X:\\PAY.RWF"), (V{"PAY.RWF"}));
  EXPECT_EQ(Find("DIR.RWF"), V{});
  EXPECT_EQ(Find("PIPE.RWF"), V{});
}

TEST_F(DosFindTest, ANewSearchForgetsTheOldOne) {
  WriteFile(x_ / "A.RWF", "");
  WriteFile(x_ / "B.RWN", "");
  DosFind ff;
  DosDirEntry ent;
  ASSERT_EQ(dos_findfirst("*.RWF", &ent, &ff), 0);
  ASSERT_EQ(dos_findfirst("*.RWN", &ent, &ff), 0);
  EXPECT_STREQ(ent.szName, "B.RWN");
  EXPECT_EQ(dos_findnext(&ent, &ff), -1);
  EXPECT_EQ(dos_findfirst("*.XYZ", &ent, &ff), -1);
  EXPECT_EQ(dos_findnext(&ent, &ff), -1);
}

}  // namespace
