// The start-up code's contract with its phases, over a phase table of the
// test's own: which phases run in which order, with which arguments, and
// which result character each failure leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/dmscall.h"
#include "driver/bosk.h"
#include "driver/bsdb.h"
#include "driver/bsphase.h"
#include "driver/bsstate.h"
#include "tests/driver/inproc.h"

namespace {
std::vector<std::string> calls;
// The phase that fails, and with which code.
std::string failing;
int16_t failCode = 0;
// What link builds: a path, a selection group, a print line numbered 2.
bool withPath = false, withSelection = false, withLine2 = false;
BsPathStep* pogoPaths = nullptr;
int16_t pogoFlag = -1;
int32_t runCount = -1;
int16_t runA = -1, runB = -1;
bool abortInLink = false;

int16_t step(const char* name) {
  calls.push_back(name);
  return failing == name ? failCode : 0;
}
int16_t load() { return step("load"); }
int16_t link() {
  if (abortInLink) BsAbort();
  if (withPath) pathList = bs_new<BsPathStep>();
  if (withSelection) selectionList = bs_new<BsSelGroup>();
  if (withLine2) {
    printLineList = bs_new<BsPrintLine>();
    printLineList->lineNo = 1;
    printLineList->next = bs_new<BsPrintLine>();
    printLineList->next->lineNo = 2;
  }
  return step("link");
}
int16_t putcrit() { return step("putcrit"); }
int16_t putprint() { return step("putprint"); }
int16_t beforepogo() { return step("beforepogo"); }
int16_t spare() { return step("spare"); }
int16_t afterprint() { return step("afterprint"); }
int16_t pogo(BsPathStep* p, int16_t flag) {
  pogoPaths = p;
  pogoFlag = flag;
  return step("pogo");
}
int16_t nopathprep(int32_t* n) {
  *n = 4711;
  return step("nopathprep");
}
int16_t nopathrun(int32_t n, int16_t a, int16_t b) {
  runCount = n;
  runA = a;
  runB = b;
  return step("nopathrun");
}
int16_t lastphase() { return step("lastphase"); }

const BsPhaseTable kFake = {load,       link, putcrit,    putprint,  beforepogo, spare,
                            spare,      afterprint, pogo, nopathprep, nopathrun, lastphase};

class PhaseOrder : public InProcTest {
 protected:
  void SetUp() override {
    InProcTest::SetUp();
    site.WriteEnv("CCC   ");
    site.MakeDb("lastuser|ABC|MASTER|MASTER|AB CD EF\n");
    Again();
  }
  // A fresh start for the next run in the same test.
  void Again() {
    ResetDriver();
    pPhases = &kFake;
    calls.clear();
    failing.clear();
    failCode = 0;
    withPath = withSelection = withLine2 = abortInLink = false;
    pogoPaths = nullptr;
    pogoFlag = runA = runB = -1;
    runCount = -1;
  }
  int Run(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "/I=ABCDEF0000000000");
    return RunMain(args);
  }
};

using Calls = std::vector<std::string>;

TEST_F(PhaseOrder, ReportWithPathsRunsPogoWithTheFirstPath) {
  withPath = withSelection = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(calls, (Calls{"load", "link", "putcrit", "putprint", "afterprint", "beforepogo", "pogo", "lastphase"}));
  EXPECT_EQ(pogoPaths, pathList);
  EXPECT_EQ(pogoFlag, 0);
  EXPECT_EQ(site.Result(), '0');
  EXPECT_EQ(dbOpen, 0);
}

TEST_F(PhaseOrder, ReportWithoutPathsNeverCallsPutprintBeforepogoOrPogo) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(calls, (Calls{"load", "link", "afterprint", "nopathprep", "nopathrun", "lastphase"}));
  EXPECT_EQ(runCount, 4711);
  EXPECT_EQ(runA, 1);
  EXPECT_EQ(runB, 1);
}

TEST_F(PhaseOrder, EachFailureEndsWithItsCharacter) {
  struct Case {
    const char* phase;
    char result;
    Calls ran;
  };
  const Case cases[] = {
      {"load", '3', {"load"}},
      {"link", '4', {"load", "link"}},
      {"putcrit", '5', {"load", "link", "putcrit"}},
      {"putprint", '6', {"load", "link", "putcrit", "putprint"}},
      {"afterprint", '7', {"load", "link", "putcrit", "putprint", "afterprint"}},
      {"lastphase", '9', {"load", "link", "putcrit", "putprint", "afterprint", "beforepogo", "pogo", "lastphase"}},
      // Results that are not used.
      {"beforepogo", '0', {"load", "link", "putcrit", "putprint", "afterprint", "beforepogo", "pogo", "lastphase"}},
      {"pogo", '0', {"load", "link", "putcrit", "putprint", "afterprint", "beforepogo", "pogo", "lastphase"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    Again();
    withPath = withSelection = true;
    failing = c.phase;
    failCode = 7;
    EXPECT_EQ(Run(), c.result == '0' ? 0 : 255);
    EXPECT_EQ(calls, c.ran);
    EXPECT_EQ(site.Result(), c.result);
  }
}

TEST_F(PhaseOrder, NopathprepFailureEndsWithEight) {
  failing = "nopathprep";
  failCode = 1;
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(calls, (Calls{"load", "link", "afterprint", "nopathprep"}));
  EXPECT_EQ(site.Result(), '8');
}

TEST_F(PhaseOrder, FailingLinkWithDiagnosticsOffPrintsNothing) {
  failing = "link";
  failCode = 4;
  testing::internal::CaptureStdout();
  int status = Run();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 255);
  EXPECT_EQ(out, "");
  EXPECT_EQ(site.Result(), '4');
}

TEST_F(PhaseOrder, FailingLinkWithDiagnosticsOnWritesTheRedirectionFile) {
  failing = "link";
  failCode = 12;
  EXPECT_EQ(Run({"/D"}), 255);
  EXPECT_EQ(ReadFile(site.Velmar('C', "boskjnk.ABC")),
            Crlf("MEM_LOG [BOSK before load]: 123456 (currently free)\n"
                 "Error in link: 12\n"
                 "MEM_LOG [BOSK end]: max =   123456  min =   123456\n"));
}

TEST_F(PhaseOrder, DebugFromTheEnvironment) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{"TRUE", true}, {"true", true}, {"True", false}, {"1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::remove(site.Velmar('C', "boskjnk.ABC").c_str());
    Again();
    SetEnv({std::string("DEBUG=") + c.value});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(FileExists(site.Velmar('C', "boskjnk.ABC")), c.on);
  }
}

TEST_F(PhaseOrder, ContinuedPrintLineMakesTheResultF) {
  withPath = withLine2 = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(site.Result(), 'F');
}

TEST_F(PhaseOrder, AbortServiceEndsWithOne) {
  abortInLink = true;
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(site.Result(), '1');
  EXPECT_EQ(dbOpen, 0);
}

TEST_F(PhaseOrder, RunClassAndFlagFromTheSwitches) {
  EXPECT_EQ(Run({"-c", "-S"}), 0);
  EXPECT_EQ(runClass, 'B');
  EXPECT_EQ(runFlag, 0);
  Again();
  EXPECT_EQ(Run({"-cs"}), 0);
  EXPECT_EQ(runClass, 'A');
  EXPECT_EQ(runFlag, 1);
}

// A phase that tries every kind of change gets the read-only answer for
// each, and the database holds afterwards what it held before.
std::vector<int16_t> writes;
int16_t writing_link() {
  char rec[30];
  std::memset(rec, ' ', sizeof rec);
  writes.push_back(dmscall2(CRS, "lstusr", rec));
  std::memcpy(rec + 20, "AB CD EF", 8);
  if (dmscall2(OMSK, "slst", rec) != 0) return 1;  // reading works
  std::memcpy(rec, "XYZ", 3);
  writes.push_back(dmscall2(PUTM, "slst", rec));
  writes.push_back(dmscall2(PFM, "lstsfx,slst", rec));
  writes.push_back(dmscall2(DRM, "slst", nullptr));
  writes.push_back(dmscall0(DRC));
  writes.push_back(DmsSetUser("INTRUDER", "PW"));
  return 0;
}

TEST_F(PhaseOrder, TheDatabaseIsOpenReadOnlyForThePhases) {
  static const BsPhaseTable kWriter = {load,  writing_link, putcrit, putprint, beforepogo, spare, spare,
                                       afterprint, pogo, nopathprep, nopathrun, lastphase};
  writes.clear();
  pPhases = &kWriter;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(writes, std::vector<int16_t>(6, DMS_READONLY));
  EXPECT_STREQ(bsDb.openMode, "R");
  // The database as it was: one last-user record, suffix ABC.
  ResetDriverDbSettings();
  ASSERT_EQ(OpenDriverDB('C', 0), 0);
  char rec[30];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec + 20, "AB CD EF", 8);
  ASSERT_EQ(dmscall2(OMSK, "slst", rec), 0);
  EXPECT_EQ(std::string(rec, 3), "ABC");
  int32_t n = 0;
  ASSERT_EQ(dmscall2(GMC, "slst", &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(CloseDriverDB(), 0);
}

}  // namespace
