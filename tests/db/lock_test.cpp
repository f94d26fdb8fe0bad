// The database options while another process holds the write lock past
// the call wrapper's retries (the wrapper's clock is the test's, so the
// retries take no real time).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/dmscall.h"
#include "db/rwfpdb.h"
#include "db/rwfpdb.h"
#include "front/rwfprwf.h"
#include "front/settings.h"
#include "tests/support/dbtest.h"
#include "tests/support/msgcapture.h"
#include "tests/support/testclock.h"

namespace {

class UnderLock : public DbTest {
 protected:
  TestDb db;
  pid_t holder = -1;

  void SetUp() override {
    DbTest::SetUp();
    setenv("RW_DB_PASSWORD", kPassword, 1);
    setenv("RW_DB_CONFIG", "/nonexistent", 1);
    ClearSettings();
    TestClock::Install();
    retry = 5;
    ASSERT_EQ(db.Open(), 0);
    for (const char* n : {"A", "B", "C"}) {
      std::vector<char> img = Kel('S', n, n);
      ASSERT_EQ(CRS("keltbl", img.data()), 0);
      ASSERT_EQ(IMS("sskeld", nullptr), 0);
    }
    ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
    // A process that takes the write lock and keeps it.
    holder = StartChild([&](int fd) {
      std::vector<char> img = Kel('S', "HOLDER", "h");
      if (db.Open() != 0 || CRS("keltbl", img.data()) != 0) return 1;
      Ready(fd);
      pause();
      return 0;
    });
    ASSERT_GT(holder, 0);
    bDatabase = 1;
    std::snprintf(szDBFilename, sizeof szDBFilename, "%s", db.main.c_str());
  }
  void TearDown() override {
    if (holder > 0) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    }
    ClearSettings();
    unsetenv("RW_DB_PASSWORD");
    unsetenv("RW_DB_CONFIG");
    DbTest::TearDown();
  }
  // The records once the lock is gone.
  int32_t Stored() {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    holder = -1;
    EXPECT_EQ(db.Open("R"), 0);
    int32_t n = -1;
    EXPECT_EQ(GMC("sskelen", &n), 0);
    (void)DBCLS(nullptr, nullptr);
    return n;
  }
};

TEST_F(UnderLock, PurgeThatCannotDeleteIsReported) {
  bPurge = 1;
  MsgCapture cap;
  long start = TestClock::now;
  EXPECT_NE(ProcessDB(0, nullptr), 0);
  EXPECT_EQ(cap.Text(), "Purging report writer data.\nError RWF7041 : Error 62 purging report writer data.\n");
  EXPECT_GE(TestClock::now - start, 25);  // the wrapper waited out its retries first
  EXPECT_EQ(Stored(), 3);
}

// The documented clean reload: with the purge failing, the import of the
// same run must not add the file's records beside the old ones.
TEST_F(UnderLock, CleanReloadStopsAtTheFailedPurge) {
  TempDir files;
  std::string exp = std::string("Velmar RPTWRTR Export File v4.12") + '\0' + '\0';
  for (const char* n : {"A", "B", "C"}) {
    std::vector<char> img = Kel('S', n, n);
    exp.append(img.data(), img.size());
  }
  WriteFile(files / "RELOAD.EXP", exp);
  bPurge = 1;
  bImportFile = 1;
  bImportAll = 1;
  std::snprintf(szImportFilename, sizeof szImportFilename, "%s", (files / "RELOAD.EXP").c_str());
  MsgCapture cap;
  EXPECT_NE(ProcessDB(0, nullptr), 0);
  EXPECT_EQ(cap.Text(), "Purging report writer data.\nError RWF7041 : Error 62 purging report writer data.\n");
  EXPECT_EQ(Stored(), 3);
}

// An add that meets the lock names it: the engine's code and its meaning
// go to standard error beside the system's message.
TEST_F(UnderLock, AddNamesTheLockOnStandardError) {
  TempDir files;
  std::string rwf = "Velmar RWF v4.22";
  rwf += std::string(10, '\0') + "1    C1";
  rwf += std::string("Title").append(251, '\0') + std::string(256, '\0') + std::string(24, '\0');
  WriteFile(files / "PAY.RWF", rwf);
  bAddRwf = 1;
  std::string spec = files / "PAY.RWF";
  char* args[] = {spec.data()};
  MsgCapture cap;
  testing::internal::CaptureStderr();
  EXPECT_NE(ProcessDB(1, args), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cap.Text(), "Error RWF7004 : Error 62 trying to create record.\n");
  EXPECT_EQ(err, std::string(program_invocation_short_name) + ": engine result 62: another process holds the write lock\n");
  EXPECT_EQ(Stored(), 3);
}

}  // namespace
