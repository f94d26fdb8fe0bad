// The kept name tables of the case-insensitive look-ups: answers stay those
// of a fresh reading of the directory, through the programs' own changes
// and through changes made by others.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/dircache.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "tests/support/harness.h"

namespace {

// Marks the directory as changed by someone else: a modification time no
// run of ours can have given it.
void Touch(const std::string& dir, long sec) {
  struct timespec ts[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), ts, 0), 0);
}

TEST(DirCache, MatchesIgnoringCase) {
  TempDir d;
  WriteFile(d / "pay.rwf", "a");
  WriteFile(d / "Pay.RWF", "b");
  EXPECT_EQ(dir_match_nocase(d.path, "PAY.RWF"), "Pay.RWF");  // the smallest in byte order
  EXPECT_EQ(dir_match_nocase(d.path, "PAY.RWR"), "");
  EXPECT_EQ(dir_match_nocase(d.path + "/nodir", "X"), "");
}

TEST(DirCache, OwnChangesAreSeen) {
  TempDir d;
  WriteFile(d / "A.RWF", "a");
  std::string dos = d.path + "/a.rwr";
  EXPECT_EQ(dos_resolve(dos.c_str()), dos);  // nothing of that name: read and kept
  DosFile* f = dos_fopen((d.path + "/A.RWR").c_str(), "w");
  ASSERT_NE(f, nullptr);
  (void)dos_fclose(f);
  EXPECT_EQ(dos_resolve(dos.c_str()), d.path + "/A.RWR");
  ASSERT_EQ(dos_rename((d.path + "/a.rwr").c_str(), (d.path + "/B.RWR").c_str()), 0);
  EXPECT_EQ(dir_match_nocase(d.path, "a.rwr"), "");
  EXPECT_EQ(dir_match_nocase(d.path, "b.rwr"), "B.RWR");
  ASSERT_EQ(dos_remove((d.path + "/b.rwr").c_str()), 0);
  EXPECT_EQ(dir_match_nocase(d.path, "b.rwr"), "");
  EXPECT_FALSE(FileExists(d / "B.RWR"));
  // Writing an existing file again and removing it leaves no trace of it.
  WriteFile(d / "C.TXT", "c");
  EXPECT_EQ(dir_match_nocase(d.path, "c.txt"), "C.TXT");
  f = dos_fopen((d.path + "/C.TXT").c_str(), "w");
  ASSERT_NE(f, nullptr);
  (void)dos_fclose(f);
  ASSERT_EQ(dos_remove((d.path + "/C.TXT").c_str()), 0);
  EXPECT_EQ(dir_match_nocase(d.path, "c.txt"), "");
}

TEST(DirCache, ChangesByOthersAreSeen) {
  TempDir d;
  EXPECT_EQ(dir_match_nocase(d.path, "x.rwr"), "");
  WriteFile(d / "X.RWR", "made elsewhere");
  Touch(d.path, 1000000);
  EXPECT_EQ(dir_match_nocase(d.path, "x.rwr"), "X.RWR");
  std::remove((d / "X.RWR").c_str());
  Touch(d.path, 2000000);
  EXPECT_EQ(dir_match_nocase(d.path, "x.rwr"), "");
  // A change by another process before one of ours is not hidden by ours.
  WriteFile(d / "Y.RWR", "made elsewhere");
  Touch(d.path, 3000000);
  DosFile* f = dos_fopen((d.path + "/Z.RWR").c_str(), "w");
  ASSERT_NE(f, nullptr);
  (void)dos_fclose(f);
  EXPECT_EQ(dir_match_nocase(d.path, "y.rwr"), "Y.RWR");
  EXPECT_EQ(dir_match_nocase(d.path, "z.rwr"), "Z.RWR");
  // A change by another process after one of ours, before the next look-up,
  // is not taken for ours: its time is outside the time of our change,
  // later or (a clock set back) earlier.
  long later = static_cast<long>(time(nullptr)) + 3600;
  for (long when : {later, 4000000L}) {
    SCOPED_TRACE(when);
    char mine[32], theirs[32], asked[32];
    std::snprintf(mine, sizeof mine, "M%ld.RWR", when);
    std::snprintf(theirs, sizeof theirs, "T%ld.RWR", when);
    std::snprintf(asked, sizeof asked, "t%ld.rwr", when);
    f = dos_fopen((d / mine).c_str(), "w");
    ASSERT_NE(f, nullptr);
    (void)dos_fclose(f);
    WriteFile(d / theirs, "made elsewhere");
    Touch(d.path, when);
    EXPECT_EQ(dir_match_nocase(d.path, asked), theirs);
  }
}

// A name the kept table shows missing in every case is known missing
// without a look at it; anything else (no table yet, a name in the table in
// some case, a directory changed by another process) is left to a real
// look, and dos_resolve then finds what is there.
TEST(DirCache, KnownMissingOnlyFromACurrentTable) {
  TempDir d;
  WriteFile(d / "Pay.RWF", "a");
  EXPECT_FALSE(dir_known_missing(d.path, "PAY.RWR"));  // no table yet
  EXPECT_EQ(dir_match_nocase(d.path, "PAY.RWR"), "");  // read and kept
  struct Case {
    const char* name;
    bool missing;
  } cases[] = {{"PAY.RWR", true}, {"pay.rwf", false}, {"PAY.RWF", false}, {"Pay.RWF", false}, {"OTHER", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dir_known_missing(d.path, c.name), c.missing);
    std::string dos = d / c.name;
    EXPECT_EQ(dos_resolve(dos.c_str()), c.missing ? dos : d / "Pay.RWF");
  }
  WriteFile(d / "pay.rwr", "made elsewhere");
  Touch(d.path, 1000000);
  EXPECT_FALSE(dir_known_missing(d.path, "PAY.RWR"));
  bool missing = true;
  std::string dos = d / "PAY.RWR";
  EXPECT_EQ(dos_resolve(dos.c_str(), &missing), d / "pay.rwr");
  EXPECT_FALSE(missing);
}

// Thousands of names created and some removed again by this process are
// all known without reading the directory again: created ones are found,
// removed ones and names never there are answered as missing at once.
TEST(DirCache, ManyOwnChangesNeedNoReading) {
  TempDir d;
  dir_match_nocase(d.path, "none");
  auto name = [](const char* fmt, int i) {
    char b[32];
    std::snprintf(b, sizeof b, fmt, i);
    return std::string(b);
  };
  const int kNames = 3000;
  for (int i = 0; i < kNames; i++) {
    std::string path = d.path + name("/N%d.RWR", i);
    DosFile* f = dos_fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(dos_fclose(f), 0);
    if (i % 3 == 0) {
      ASSERT_EQ(dos_remove(path.c_str()), 0);
    }
  }
  size_t before = dir_cache_readings();
  for (int i = 0; i < kNames; i += 3) EXPECT_EQ(dir_match_nocase(d.path, name("n%d.rwr", i)), "");
  EXPECT_EQ(dir_match_nocase(d.path, "other.rwr"), "");
  EXPECT_EQ(dir_cache_readings(), before);
  for (int i : {1, 2, 1000, kNames - 1}) EXPECT_EQ(dir_match_nocase(d.path, name("n%d.rwr", i)), name("N%d.RWR", i));
}

TEST(DirCache, TableGrowsEightBytesAnEntry) {
  TempDir d;
  dir_match_nocase(d.path, "none");
  size_t before = dir_cache_bytes();
  for (int i = 0; i < 1000; i++) {
    DosFile* f = dos_fopen((d.path + "/F" + std::to_string(i)).c_str(), "w");
    ASSERT_NE(f, nullptr);
    (void)dos_fclose(f);
  }
  EXPECT_LE(dir_cache_bytes() - before, 2 * 1000 * sizeof(uint64_t) + 64);
  EXPECT_EQ(dir_match_nocase(d.path, "f999"), "F999");
}

}  // namespace
