// DOS paths on the host: drives, separators, case-insensitive look-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "tests/support/harness.h"

namespace {

// Drives C and X are temp directories; the working directory is a third.
class DosPath : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("RW_DRIVE_C", c_.path.c_str(), 1);
    setenv("RW_DRIVE_X", x_.path.c_str(), 1);
    unsetenv("RW_DRIVE_D");
    unsetenv("RW_CURDRIVE");
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    ASSERT_EQ(chdir(cwd_.path.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    unsetenv("RW_DRIVE_C");
    unsetenv("RW_DRIVE_X");
    unsetenv("RW_CURDRIVE");
  }
  TempDir c_, x_, cwd_;
  std::string old_cwd_;
};

TEST_F(DosPath, DrivesMapToTheirDirectories) {
  const std::string C = c_.path, X = x_.path;
  struct Case {
    const char* dos;
    std::string host;
  };
  const Case cases[] = {
      {"PAY.RWF", "PAY.RWF"},
      {"RW\\PAY.RWF", "RW/PAY.RWF"},
      {"rw/sub\\pay.rwf", "rw/sub/pay.rwf"},
      {"C:PAY.RWF", "PAY.RWF"},  // not rooted on the current drive: working directory
      {"c:PAY.RWF", "PAY.RWF"},
      {"\\RW\\PAY.RWF", C + "/RW/PAY.RWF"},  // rooted: under the current drive
      {"C:\\RW\\PAY.RWF", C + "/RW/PAY.RWF"},
      {"C:/RW/PAY.RWF", C + "/RW/PAY.RWF"},
      {"X:\\OUT.TXT", X + "/OUT.TXT"},
      {"x:OUT.TXT", X + "/OUT.TXT"},  // another drive: always under its directory
      {"X:\\", X + "/"},
      {"X:", X},
      {"D:\\RW\\A.RWF", "/RW/A.RWF"},  // an unset drive is the host root
      {"C:\\\\RW\\\\A", C + "/RW//A"},
      {"", "."},
      {"C:", "."},
      {"1:A", "1:A"},  // not a drive letter
      // ".." stops at the drive's root, as on DOS; only a path relative to
      // the working directory keeps it.
      {"C:\\..\\ESCAPED.TXT", C + "/ESCAPED.TXT"},
      {"C:\\VELMAR\\..\\..\\X", C + "/X"},
      {"C:/../X", C + "/X"},
      {"\\RW\\.\\SUB\\..\\A.RWF", C + "/RW/A.RWF"},
      {"X:..\\..\\OUT.TXT", X + "/OUT.TXT"},
      {"X:\\A\\..", X + "/"},
      {"D:\\..\\etc\\passwd", "/etc/passwd"},  // an unset drive is the host root: still its root
      {"..\\A.RWF", "../A.RWF"},
      {"C:..\\A.RWF", "../A.RWF"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_host_path(c.dos), c.host) << c.dos;
}

TEST_F(DosPath, CurrentDriveComesFromTheSetting) {
  EXPECT_EQ(dos_current_drive(), 'C');
  setenv("RW_CURDRIVE", "x", 1);
  EXPECT_EQ(dos_current_drive(), 'X');
  EXPECT_EQ(dos_host_path("\\A.RWF"), x_.path + "/A.RWF");
  EXPECT_EQ(dos_host_path("X:A.RWF"), "A.RWF");
  EXPECT_EQ(dos_host_path("C:A.RWF"), c_.path + "/A.RWF");
  setenv("RW_CURDRIVE", "", 1);
  EXPECT_EQ(dos_current_drive(), 'C');
  setenv("RW_CURDRIVE", "7", 1);
  EXPECT_EQ(dos_current_drive(), 'C');
}

TEST_F(DosPath, ExistingNamesMatchWhateverTheCase) {
  ASSERT_EQ(mkdir((x_ / "Reports").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((x_ / "Reports/Sub").c_str(), 0755), 0);
  WriteFile(x_ / "Reports/Sub/Pay.Rwf", "P");
  WriteFile(cwd_ / "local.rwf", "L");
  EXPECT_EQ(dos_resolve("X:\\REPORTS\\SUB\\PAY.RWF"), x_.path + "/Reports/Sub/Pay.Rwf");
  EXPECT_EQ(dos_resolve("x:/reports/sub/pay.rwf"), x_.path + "/Reports/Sub/Pay.Rwf");
  EXPECT_EQ(dos_resolve("X:\\reports\\SUB"), x_.path + "/Reports/Sub");
  EXPECT_EQ(dos_resolve("LOCAL.RWF"), "local.rwf");
  EXPECT_EQ(dos_resolve("X:\\Reports\\Sub\\Pay.Rwf"), x_.path + "/Reports/Sub/Pay.Rwf");
  EXPECT_TRUE(dos_exists("x:\\REPORTS\\sub\\PAY.rwf"));
  EXPECT_FALSE(dos_exists("X:\\REPORTS\\PAY.RWF"));
  // The exact name wins over a name that differs in case.
  WriteFile(cwd_ / "LOCAL.RWF", "U");
  EXPECT_EQ(dos_resolve("LOCAL.RWF"), "LOCAL.RWF");
  EXPECT_EQ(dos_resolve("local.rwf"), "local.rwf");
  // Among several case variants, the first in byte order.
  EXPECT_EQ(dos_resolve("Local.Rwf"), "LOCAL.RWF");
}

TEST_F(DosPath, NewNamesKeepTheCaseAsBuilt) {
  ASSERT_EQ(mkdir((x_ / "Reports").c_str(), 0755), 0);
  EXPECT_EQ(dos_resolve("X:\\REPORTS\\New.RWR"), x_.path + "/Reports/New.RWR");
  EXPECT_EQ(dos_resolve("X:\\NoDir\\REPORTS\\a.b"), x_.path + "/NoDir/REPORTS/a.b");
  DosFile* f = dos_fopen("x:\\reports\\PAY.RWR", "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dos_fclose(f), 0);
  EXPECT_TRUE(FileExists(x_ / "Reports/PAY.RWR"));
  // Opening again with another case finds the same file.
  f = dos_fopen("X:\\REPORTS\\pay.rwr", "a");
  ASSERT_NE(f, nullptr);
  dos_fputs("x\n", f);
  ASSERT_EQ(dos_fclose(f), 0);
  EXPECT_EQ(ReadFile(x_ / "Reports/PAY.RWR"), "x\r\n");
  EXPECT_FALSE(FileExists(x_ / "Reports/pay.rwr"));
}

TEST_F(DosPath, RenameAndRemoveGoThroughTheSameLookUp) {
  WriteFile(cwd_ / "Old.$$$", "data");
  EXPECT_EQ(dos_rename("OLD.$$$", "NEW.RWN"), 0);
  EXPECT_EQ(ReadFile(cwd_ / "NEW.RWN"), "data");
  EXPECT_EQ(dos_remove("new.rwn"), 0);
  EXPECT_FALSE(FileExists(cwd_ / "NEW.RWN"));
  EXPECT_NE(dos_remove("NEW.RWN"), 0);
}

}  // namespace
