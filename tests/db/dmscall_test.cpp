// The call wrapper: retries of transient codes (with a test clock), the
// reserve release for a full area, the diagnostic line, chk_full.
#include <cstdio>
#include <string>
#include <vector>

#include "db/dmscall.h"
#include "tests/support/dbtest.h"
#include "tests/support/testclock.h"

namespace {

int gCalls = 0;
int16_t gAnswer = 0;
int16_t Fake(const void*, void*) {
  ++gCalls;
  return gAnswer;
}

// Answers 62 twice, then 0.
int16_t FlakyThenDone(const void*, void*) { return ++gCalls <= 2 ? 62 : 0; }

class Wrapper : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    gCalls = 0;
    TestClock::Install(1000);
    retry = 5;
    area_full = 0;
    dms_init(nullptr);
  }
  void TearDown() override {
    dms_init(nullptr);
    DbTest::TearDown();
  }
};

TEST_F(Wrapper, PersistentTransientCodeReturnsAfterFiveAttempts) {
  for (int16_t code : {62, 63, 68}) {
    gCalls = 0;
    gAnswer = code;
    long start = TestClock::now;
    EXPECT_EQ(dmscall0(Fake), code);
    EXPECT_EQ(gCalls, 5);
    // Five waits of at least 5 seconds each, the last attempt's included.
    EXPECT_GE(TestClock::now - start, 25);
  }
  EXPECT_EQ(area_full, 0);
}

TEST_F(Wrapper, TransientCodeThenSuccess) {
  EXPECT_EQ(dmscall0(FlakyThenDone), 0);
  EXPECT_EQ(gCalls, 3);
}

TEST_F(Wrapper, WaitReadsTheClockUntilFiveSecondsPassed) {
  long start = TestClock::now;
  dms_wait();
  EXPECT_EQ(TestClock::now - start, 6);  // the first reading and five more
  EXPECT_EQ(TestClock::naps, 4);
}

TEST_F(Wrapper, StopCodesAreReturnedAtOnce) {
  for (int16_t code : {0, 255, -1, 22, 5}) {
    gCalls = 0;
    gAnswer = code;
    EXPECT_EQ(dmscall2(Fake, "x", nullptr), code);
    EXPECT_EQ(gCalls, 1);
  }
  EXPECT_EQ(TestClock::naps, 0);
}

TEST_F(Wrapper, ReserveReleaseRoundsThen17) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  gAnswer = 17;
  EXPECT_EQ(chk_full(), 1);
  EXPECT_EQ(dmscall0(Fake), 17);
  EXPECT_EQ(gCalls, 5);  // four rounds of release, the fifth report returns
  EXPECT_EQ(area_full, 1);
  int32_t n1 = 0, n2 = 0;
  ASSERT_EQ(GMC("sfull1", &n1), 0);
  ASSERT_EQ(GMC("sfull2", &n2), 0);
  EXPECT_EQ(n1, 4);
  EXPECT_EQ(n2, 4);
  EXPECT_EQ(chk_full(), 0);
}

TEST_F(Wrapper, ReserveReleaseWithEmptySecondSet) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  ASSERT_EQ(FFM("sfull2", nullptr), 0);
  for (int i = 0; i < DMS_RESERVE; ++i) ASSERT_EQ(DRM("sfull2", nullptr), 0);
  gAnswer = 17;
  EXPECT_EQ(dmscall0(Fake), 17);
  EXPECT_EQ(gCalls, 5);
  int32_t n1 = 0;
  ASSERT_EQ(GMC("sfull1", &n1), 0);
  EXPECT_EQ(n1, 4);
}

TEST_F(Wrapper, ReserveReleaseLetsARealCreateSucceed) {
  // Room for the reserve and one keltbl record.
  TestDb db(2LL * DMS_RESERVE * 512 + 520);
  ASSERT_EQ(db.Open(), 0);
  std::vector<char> a = Kel('F', "A", "a"), b = Kel('F', "B", "b");
  ASSERT_EQ(dmscall2(CRS, "keltbl", a.data()), 0);
  EXPECT_EQ(area_full, 0);
  EXPECT_EQ(dmscall2(CRS, "keltbl", b.data()), 0);
  EXPECT_EQ(area_full, 1);
  int32_t n = 0;
  ASSERT_EQ(GMC("sfull1", &n), 0);
  EXPECT_EQ(n, DMS_RESERVE - 4);
  ASSERT_EQ(GMC("sskelen", &n), 0);
  EXPECT_EQ(n, 2);
}

TEST_F(Wrapper, ReadOnlyDatabaseCannotLoopOnAFullArea) {
  TestDb db;
  ASSERT_EQ(db.Open("R"), 0);
  gAnswer = 17;
  EXPECT_EQ(dmscall0(Fake), 17);
  EXPECT_EQ(gCalls, 1);
}

TEST_F(Wrapper, DiagnosticLineForHardErrors) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  dms_init(f);
  std::vector<char> b(KEL_SIZE, 0);
  EXPECT_EQ(dmscall2(GFM, "nosuch,sskelen", b.data()), DMS_NOFIELD);
  EXPECT_EQ(dmscall2(FFM, "sskelen", nullptr), 255);  // not described
  std::rewind(f);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "DB ERR: 6 Num[0]: 6, Num[1]: 0 Name[0]: GFM Name[1]: sskelen Name[2]: nosuch \n");
  EXPECT_EQ(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
}

TEST_F(Wrapper, WithoutADatabaseTheLookupFailsQuietly) {
  char key[KEL_SIZE] = {};
  std::memcpy(key + KEL_DESC, "Net pay", 7);
  EXPECT_NE(dmscall2(FMSK, "sskeld", key), 0);
}

}  // namespace
