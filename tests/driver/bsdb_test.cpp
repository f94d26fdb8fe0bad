// The driver's database settings, its open and close, and the user
// look-ups, against a database made by the admin tool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/dmscall.h"
#include "db/dmsengine.h"
#include "driver/bsdb.h"
#include "driver/bsstate.h"
#include "platform/testhooks.h"
#include "tests/driver/inproc.h"

namespace {

TEST(DriverDbSettings, SetOpenModeKeepsTheFirstCharacterUpperCased) {
  struct Case {
    const char* text;
    const char* stored;
    int16_t rc;
  };
  const Case cases[] = {{"r", "R", 0},       {"read", "R", 0}, {"Mod", "M", 0}, {"e", "E", 0},
                        {"xyz", "X", -1},    {"", "", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SetOpenMode(c.text), c.rc);
    EXPECT_STREQ(bsDb.openMode, c.stored);
  }
  ResetDriverDbSettings();
}

TEST(DriverDbSettings, SetDbDirectoryRebuildsThePath) {
  struct Case {
    const char* text;
    const char* stored;
  };
  const Case cases[] = {{"DATA\\PAY", "\\DATA\\PAY\\"}, {"\\DATA\\PAY\\", "\\DATA\\PAY\\"},
                        {"\\\\DATA\\\\\\PAY", "\\DATA\\PAY\\"}, {"\\", "\\"}, {"X", "\\X\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SetDbDirectory(c.text), 0);
    EXPECT_STREQ(bsDb.directory, c.stored);
  }
  EXPECT_EQ(SetDbDirectory(""), -1);
  EXPECT_STREQ(bsDb.directory, "\\X\\");  // unchanged by the refusal
  ResetDriverDbSettings();
}

TEST(DriverDbSettings, TextSettersCutToTheirWidth) {
  SetDbName("ABCDEFGHIJK");
  EXPECT_STREQ(bsDb.name, "ABCDEFGH");
  SetDbFile("A234567890123456");
  EXPECT_STREQ(bsDb.file, "A234567890123");
  ResetDriverDbSettings();
  EXPECT_STREQ(bsDb.directory, "\\VELMAR\\");
  EXPECT_STREQ(bsDb.file, "VELMAR01.DB");
  EXPECT_STREQ(bsDb.name, "VELMAR01");
  EXPECT_STREQ(bsDb.logFile, "VELMAR.LOG");
  EXPECT_STREQ(bsDb.openMode, "M");
  EXPECT_EQ(bsDb.buffer, 8);
}

TEST(DriverDbSettings, RecordPositionsAgreeWithTheEnginesRecords) {
  struct Field {
    const char* rec;
    const char* field;
    int offset, width;
  };
  const Field fields[] = {{"lstusr", "lstsfx", LU_SUFFIX, 3},
                          {"lstusr", "lstprof1", LU_PROF1, 6},
                          {"lstusr", "lstprof2", LU_PROF2, 6},
                          {"lstusr", "lstlogin", LU_LOGIN, LU_LOGIN_LEN},
                          {"profil", "prokey", 0, 12}};
  for (const Field& f : fields) {
    SCOPED_TRACE(f.field);
    const DmsRecInfo* r = DmsFindRec(f.rec);
    ASSERT_NE(r, nullptr);
    const DmsFieldInfo* found = nullptr;
    for (int i = 0; i < r->nfields; ++i)
      if (std::strcmp(r->fields[i].name, f.field) == 0) found = &r->fields[i];
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->offset, f.offset);
    EXPECT_EQ(found->width, f.width);
  }
  EXPECT_EQ(DmsFindRec("lstusr")->size, BS_LASTUSER_SIZE);
  EXPECT_EQ(DmsFindRec("profil")->size, BS_PROFILE_SIZE);
}

class DriverDb : public InProcTest {
 protected:
  void SetUp() override {
    InProcTest::SetUp();
    site.MakeDb(
        "lastuser|ABC|PROF01|PROF02|AB CD EF\n"
        "profile|PROF01|PROF02|50=99,100=7\n"
        "counters|0=3,2=40\n");
  }
};

TEST_F(DriverDb, OpensByPathAndByTheDefaultLogicalName) {
  for (int16_t byName : {0, 1}) {
    SCOPED_TRACE(byName);
    ASSERT_EQ(OpenDriverDB('C', byName), 0);
    EXPECT_EQ(dbOpen, 1);
    EXPECT_EQ(CloseDriverDB(), 0);
    EXPECT_EQ(dbOpen, 0);
  }
  EXPECT_EQ(CloseDriverDB(), 0);  // a second close finds it closed
}

TEST_F(DriverDb, AnotherDirectoryAndFileName) {
  // \VELMAR\ is where the areas are; a database under another name there.
  SetDbFile("NOSUCH01.DB");
  EXPECT_EQ(OpenDriverDB('C', 0), DMS_NODB);
  SetDbName("NOSUCH");
  EXPECT_EQ(OpenDriverDB('C', 1), DMS_NODB);
  ResetDriverDbSettings();
  EXPECT_EQ(SetDbDirectory("ELSEWHERE"), 0);
  EXPECT_EQ(OpenDriverDB('C', 0), DMS_NODB);
  EXPECT_EQ(dbOpen, 0);
}

TEST_F(DriverDb, FileNameWithoutADotIsRefused) {
  SetDbFile("VELMAR01");
  EXPECT_EQ(OpenDriverDB('C', 0), DMS_BADARG);
  EXPECT_EQ(dbOpen, 0);
}

// An open that answers 14 once, as an engine does when this process
// already has the database open: the first DBOPN opens for real and
// reports 14.
int opens = 0;
int16_t open_answering_14(const void* block, void* unused) {
  int16_t rc = DBOPN(block, unused);
  return ++opens == 1 && rc == 0 ? int16_t{DMS_ALREADYOPEN} : rc;
}

TEST_F(DriverDb, AlreadyOpenIsClosedAndOpenedAgain) {
  opens = 0;
  gTestHooks.openOp = open_answering_14;
  int16_t rc = OpenDriverDB('C', 0);
  ResetTestHooks();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(dbOpen, 1);
  char buf[64];
  EXPECT_EQ(ReadCounters(buf), 0);
}

TEST_F(DriverDb, ProfileOfTheLastUser) {
  ASSERT_EQ(OpenDriverDB('C', 0), 0);
  loginSource = 1;
  char rec[30], prof[480];
  EXPECT_EQ(FindProfile(rec, prof, "AB CD EF"), 0);
  EXPECT_EQ(std::string(rec, 3), "ABC");
  EXPECT_EQ(std::string(prof, 12), "PROF01PROF02");
  EXPECT_EQ(prof[50], 99);
  EXPECT_EQ(prof[100], 7);
}

TEST_F(DriverDb, ProfileDefaultsWhenNoneIsStored) {
  ASSERT_EQ(OpenDriverDB('C', 0), 0);
  loginSource = 1;  // /I=: no record and no zero key give the master record
  char rec[30], prof[480];
  EXPECT_EQ(FindProfile(rec, prof, "QR ST UV"), DMS_NOTFOUND);
  EXPECT_EQ(std::string(rec, 3), "TUV");
  EXPECT_EQ(std::string(rec + 8, 12), "MASTERMASTER");
  EXPECT_EQ(std::string(rec + 20, 8), std::string(8, '\0'));
  std::string expect(480, ' ');
  expect.replace(0, 12, "MASTERMASTER");
  const int at[] = {50, 52, 58, 60, 63, 65, 69, 71, 73};
  const int value[] = {15, 1, 4, 1, 7, 0, 10, 1, 7};
  for (int i = 0; i < 9; ++i) {
    expect[static_cast<size_t>(at[i])] = static_cast<char>(value[i]);
    expect[static_cast<size_t>(at[i]) + 1] = '\0';
  }
  EXPECT_EQ(std::string(prof, 480), expect);
  // A login from the communication area gets no master record.
  loginSource = 3;
  EXPECT_EQ(FindProfile(rec, prof, "QR ST UV"), 1);
}

TEST_F(DriverDb, CountersAndTheirAbsence) {
  ASSERT_EQ(OpenDriverDB('C', 0), 0);
  char buf[64];
  ASSERT_EQ(ReadCounters(buf), 0);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[2], 40);
  (void)CloseDriverDB();  // the checks below read what the close left
  EXPECT_EQ(ReadCounters(buf), -1);  // closed
}

TEST_F(DriverDb, SetupCallsPageCacheAndLogReachTheEngine) {
  SetBufferSetting(99);  // outside what the engine takes: the open fails there
  EXPECT_EQ(OpenDriverDB('C', 0), DMS_BADARG);
  ResetDriverDbSettings();
  (void)SetOpenMode("R");  // one of the modes: always 0
  ASSERT_EQ(OpenDriverDB('C', 0), 0);
  (void)CloseDriverDB();  // the checks below read what the close left
  std::string log = ReadFile(site.Velmar('C', "VELMAR.LOG"));
  EXPECT_NE(log.find("open user USER mode R"), std::string::npos) << log;
}

// What the open leaves in force in the engine: the buffer setting's page
// cache (2 MiB a unit), a lock wait of 2 s, temporary work in memory, the
// read snapshot taken, and in mode R no change allowed.
TEST_F(DriverDb, SetupCallsConfigureTheEngine) {
  struct {
    int16_t buffers;
    const char* mode;
    int64_t cacheKiB;
    bool readOnly;
  } const cases[] = {{8, "R", 16384, true}, {3, "M", 6144, false}, {64, "R", 131072, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffers);
    ResetDriverDbSettings();
    SetBufferSetting(c.buffers);
    (void)SetOpenMode(c.mode);  // a mode of the table: always 0
    ASSERT_EQ(OpenDriverDB('C', 0), 0);
    DmsSetup s;
    ASSERT_EQ(DmsReadSetup(&s), 0);
    EXPECT_EQ(s.cacheKiB, c.cacheKiB);
    EXPECT_EQ(s.lockWaitMs, 2000);
    EXPECT_TRUE(s.tempInMemory);
    EXPECT_TRUE(s.snapshotHeld);
    EXPECT_EQ(s.readOnly, c.readOnly);
    ASSERT_EQ(CloseDriverDB(), 0);
  }
}

// A failing option after the open: 5 or 7 close the database again, 10
// leaves it open; each returns the failing code.
int16_t failingOption = 0;
int16_t set_failing(const void* v, void* u) {
  int16_t value;
  std::memcpy(&value, v, sizeof value);
  return value == failingOption ? int16_t{DMS_IOERR} : DBSET(v, u);
}

TEST_F(DriverDb, FailingOptionAfterTheOpen) {
  struct {
    int16_t option;
    int16_t open;  // dbOpen afterwards
  } const cases[] = {{5, 0}, {7, 0}, {10, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    failingOption = c.option;
    gTestHooks.setupOp = set_failing;
    int16_t rc = OpenDriverDB('C', 0);
    ResetTestHooks();
    EXPECT_EQ(rc, DMS_IOERR);
    EXPECT_EQ(dbOpen, c.open);
    DmsSetup s;
    EXPECT_EQ(DmsReadSetup(&s), c.open ? 0 : DMS_NOTOPEN);  // the engine agrees
    ASSERT_EQ(CloseDriverDB(), 0);
  }
}
}  // namespace
