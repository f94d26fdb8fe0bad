// OpenDB and CloseDB with their messages, and the password settings.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "db/dbcred.h"
#include "db/dmscall.h"
#include "db/rwfopen.h"
#include "front/settings.h"
#include "tests/support/dbtest.h"
#include "tests/support/msgcapture.h"
#include "tests/support/testclock.h"

namespace {

class Connection : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    DmsSetHostPaths(false);
    unsetenv("RW_DRIVE_C");
    unsetenv("RW_CURDRIVE");
    unsetenv("RW_DB_USER");
    setenv("RW_DB_CONFIG", (home.path + "/none.conf").c_str(), 1);
    setenv("RW_DB_PASSWORD", kPassword, 1);
    ClearSettings();
    TestClock::Install();
    retry = 5;
    char buf[4096];
    cwd = getcwd(buf, sizeof buf) ? buf : "/";
  }
  void TearDown() override {
    if (chdir(cwd.c_str()) != 0) ADD_FAILURE() << "chdir back";
    unsetenv("RW_DB_PASSWORD");
    unsetenv("RW_DB_CONFIG");
    ClearSettings();
    DbTest::TearDown();
  }
  void UseDatabase(const std::string& name) {
    bDatabase = 1;
    std::snprintf(szDBFilename, sizeof szDBFilename, "%s", name.c_str());
  }
  // OpenDB's result and what it printed.
  std::pair<int16_t, std::string> Open() {
    MsgCapture capture;
    int16_t rc = OpenDB();
    return {rc, capture.Text()};
  }
  TempDir home;
  std::string cwd;
};

TEST_F(Connection, OpensTheNamedDatabaseWithItsAreaFiles) {
  TestDb db;
  DmsSetHostPaths(false);
  UseDatabase(db.main);
  auto [rc, out] = Open();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "");
  int32_t n = 0;
  EXPECT_EQ(dmscall2(GMC, "sfull1", &n), 0);
  EXPECT_EQ(n, DMS_RESERVE);
  MsgCapture capture;
  EXPECT_EQ(CloseDB(), 0);
  EXPECT_EQ(capture.Text(), "");
}

TEST_F(Connection, AreaFilesComeFromTheDirectoryWhateverTheMainFileIsCalled) {
  TestDb db;
  DmsSetHostPaths(false);
  ASSERT_EQ(std::rename(db.main.c_str(), (db.dir / "PAYROLL.DB").c_str()), 0);
  std::rename((db.main + "-wal").c_str(), (db.dir / "PAYROLL.DB-wal").c_str());
  UseDatabase(db.dir / "PAYROLL.DB");
  auto [rc, out] = Open();
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(CloseDB(), 0);
}

TEST_F(Connection, WithoutDTheCurrentDirectoryHoldsEverything) {
  TestDb db;
  DmsSetHostPaths(false);
  ASSERT_EQ(chdir(db.dir.path.c_str()), 0);
  auto [rc, out] = Open();
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(CloseDB(), 0);
}

TEST_F(Connection, WrongPasswordIsRefusedAndNeverEchoed) {
  TestDb db;
  DmsSetHostPaths(false);
  UseDatabase(db.main);
  setenv("RW_DB_PASSWORD", "sekrit", 1);
  auto [rc, out] = Open();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, "Error RWF7002 : Error 15 encountered while opening database.\n");
  EXPECT_EQ(out.find("sekrit"), std::string::npos);
  unsetenv("RW_DB_PASSWORD");
  testing::internal::CaptureStderr();
  std::tie(rc, out) = Open();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Error RWF7002 : Error 15 encountered while opening database.\n");
  EXPECT_NE(err.find("No database password is configured"), std::string::npos) << err;
}

TEST_F(Connection, MissingAreaFileIsReported) {
  TestDb db;
  DmsSetHostPaths(false);
  ASSERT_EQ(std::remove(db.areas[14].c_str()), 0);
  UseDatabase(db.main);
  auto [rc, out] = Open();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, "Error RWF7002 : Error 10 encountered while opening database.\n");
}

TEST_F(Connection, UnwritableLogCountsAsOpen) {
  TestDb db;
  DmsSetHostPaths(false);
  UseDatabase(db.main);
  bLogfile = 1;
  std::snprintf(szLogFilename, sizeof szLogFilename, "%s", (db.dir / "nodir/VELMAR.LOG").c_str());
  auto [rc, out] = Open();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(CloseDB(), 0);
}

TEST_F(Connection, MessagesOfTheAssignmentSteps) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);  // an open database refuses the assignments
  DmsSetHostPaths(false);
  UseDatabase(db.main);
  auto [rc, out] = Open();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, "Error RWF7021 : Error 18 encountered while assigning database filename.\n");
  bLogfile = 1;
  std::snprintf(szLogFilename, sizeof szLogFilename, "x.log");
  std::tie(rc, out) = Open();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, "Error RWF7000 : Error 18 encountered while setting database logfile.\n");
}

TEST_F(Connection, CloseWithoutOpenReports) {
  MsgCapture capture;
  EXPECT_EQ(CloseDB(), -1);
  EXPECT_EQ(capture.Text(), "Error RWF7003 : Error 2 encountered while closing database.\n");
}

TEST_F(Connection, ExclusiveHolderGivesTransientCodeAfterRetries) {
  TestDb db;
  pid_t pid = StartChild([&](int fd) {
    DmsSetHostPaths(true);
    if (db.Open("E") != 0) return 1;
    Ready(fd);
    pause();
    return 0;
  });
  ASSERT_GT(pid, 0);
  DmsSetHostPaths(false);
  UseDatabase(db.main);
  long start = TestClock::now;
  auto [rc, out] = Open();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, "Error RWF7002 : Error 63 encountered while opening database.\n");
  EXPECT_GE(TestClock::now - start, 25);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::tie(rc, out) = Open();
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(CloseDB(), 0);
}

// A name longer than the engine's blocks carry is refused with the
// assignment's message and the reason on standard error, never cut to the
// name of another file.
TEST_F(Connection, DatabaseNameTooLongForTheEngineIsRefusedWithItsReason) {
  std::string dir = "C:\\" + std::string(70, 'D');
  UseDatabase(dir + "\\VELMAR01.DB");
  testing::internal::CaptureStderr();
  auto [rc, out] = Open();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, "Error RWF7021 : Error 3 encountered while assigning database filename.\n");
  EXPECT_EQ(err, std::string(program_invocation_short_name) + ": the database file name " + dir +
                     "\\VELMAR02.DB is longer than 79 characters\n");
}

TEST_F(Connection, PasswordFromAPrivateConfigFile) {
  TestDb db;
  DmsSetHostPaths(false);
  UseDatabase(db.main);
  unsetenv("RW_DB_PASSWORD");
  std::string conf = home.path + "/rw.conf";
  WriteFile(conf, "# database settings\nuser=user\npassword=tulk\n");
  ASSERT_EQ(chmod(conf.c_str(), 0600), 0);
  setenv("RW_DB_CONFIG", conf.c_str(), 1);
  char user[DB_USERBUF], pw[DB_PASSBUF];
  EXPECT_EQ(DbCredentials("user", user, pw), 0);
  EXPECT_STREQ(pw, "tulk");
  auto [rc, out] = Open();
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(CloseDB(), 0);
  // Readable by others: refused.
  ASSERT_EQ(chmod(conf.c_str(), 0644), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(DbCredentials("user", user, pw), 2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not private"), std::string::npos);
  EXPECT_EQ(err.find("tulk"), std::string::npos);
  EXPECT_STREQ(pw, "");
  // The environment wins over the file.
  ASSERT_EQ(chmod(conf.c_str(), 0600), 0);
  setenv("RW_DB_PASSWORD", "other", 1);
  setenv("RW_DB_USER", "USER", 1);
  EXPECT_EQ(DbCredentials("user", user, pw), 0);
  EXPECT_STREQ(pw, "other");
  EXPECT_STREQ(user, "USER");
  unsetenv("RW_DB_USER");
  EXPECT_EQ(DbCredentials("USER", user, pw), 0);
  EXPECT_STREQ(user, "user");  // from the file
}

}  // namespace
