// Dropping the changes since the last save (DBUNDO), alone and inside a
// group (MCP .. MCF), and its use by the changes of several records that
// may fail part-way: adding a report format (-a) and the CSV load.  Each
// runs with an I/O error injected at every write in turn: what is saved
// afterwards is whole, never half of a change.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "db/dmscall.h"
#include "db/rwfpdb.h"
#include "front/settings.h"
#include "tests/support/dbtest.h"
#include "tests/support/faultstore.h"
#include "tests/support/msgcapture.h"
#include "tools/csvload.h"

namespace {

using Buf = std::vector<char>;
using Names = std::vector<std::string>;

class Undo : public DbTest {};

std::string Entry(const Buf& b) { return std::string(b.data(), 9); }

// The names of sskelen's members (two characters each) and, after a bar,
// the descriptions of sskeld's, in set order: "SA SB | a b".
std::string Sets() {
  std::string out;
  Buf b(KEL_SIZE);
  for (int16_t rc = OFM("sskelen", b.data()); rc == 0; rc = ONM("sskelen", b.data())) out.append(b.data() + 1, 2).append(" ");
  out += "|";
  for (int16_t rc = OFM("sskeld", b.data()); rc == 0; rc = ONM("sskeld", b.data()))
    out.append(" ").append(b.data() + KEL_DESC);
  return out;
}

void Make(const char* name, const char* desc) {
  Buf k = Kel('S', name, desc);
  ASSERT_EQ(CRS("keltbl", k.data()), 0);
  ASSERT_EQ(IMS("sskeld", nullptr), 0);
}

void Delete(const char* name) {
  Buf k = Kel('S', name, "");
  ASSERT_EQ(FMSK("sskelen", k.data()), 0);
  ASSERT_EQ(DRM("sskelen", nullptr), 0);
}

void Rewrite(const char* name, const char* desc) {
  Buf k = Kel('S', name, "");
  ASSERT_EQ(FMSK("sskelen", k.data()), 0);
  Buf n = Kel('S', name, desc);
  ASSERT_EQ(PUTM("sskelen", n.data()), 0);
}

int16_t Op(DmsOp op) { return op(nullptr, nullptr); }

TEST_F(Undo, DropsTheChangesSinceTheSaveOrOfTheOpenGroup) {
  struct Case {
    const char* what;
    std::function<void()> steps;  // after "SA" (description "a") is saved
    const char* saved;            // what the next save keeps
  };
  const Case cases[] = {
      {"everything since the save",
       [] {
         Make("SB", "b");
         Rewrite("SA", "z");
         ASSERT_EQ(Op(DBUNDO), 0);
         Make("SD", "d");
       },
       "SA SD | a d"},
      {"nothing changed", [] { ASSERT_EQ(Op(DBUNDO), 0); }, "SA | a"},
      {"a group: only its own changes",
       [] {
         Make("SB", "b");
         ASSERT_EQ(Op(MCP), 0);
         Make("SC", "c");
         Delete("SA");
         Rewrite("SB", "y");
         ASSERT_EQ(Op(DBUNDO), 0);
       },
       "SA SB | a b"},
      {"a group closed by MCF belongs to the transaction",
       [] {
         ASSERT_EQ(Op(MCP), 0);
         Make("SB", "b");
         ASSERT_EQ(Op(MCF), 0);
         ASSERT_EQ(Op(DBUNDO), 0);
       },
       "SA | a"},
      {"a group opened before the transaction's first change",
       [] {
         ASSERT_EQ(Op(MCP), 0);
         Make("SB", "b");
         ASSERT_EQ(Op(DBUNDO), 0);
       },
       "SA | a"},
      {"a save inside the group keeps what it saved",
       [] {
         ASSERT_EQ(Op(MCP), 0);
         Make("SB", "b");
         ASSERT_EQ(Op(DBSAVE), 0);
         Make("SC", "c");
         ASSERT_EQ(Op(DBUNDO), 0);
       },
       "SA SB | a b"},
      {"the undo ends the group; a new one starts anew",
       [] {
         Make("SB", "b");
         ASSERT_EQ(Op(MCP), 0);
         Make("SC", "c");
         ASSERT_EQ(Op(DBUNDO), 0);
         Make("SD", "d");
         ASSERT_EQ(Op(MCP), 0);
         Make("SE", "e");
         ASSERT_EQ(Op(MCF), 0);
       },
       "SA SB SD SE | a b d e"},
      {"a group of new records only, more of them than an undo lists by row",
       [] {
         Make("SB", "b");
         ASSERT_EQ(Op(MCP), 0);
         for (const char* n : {"SC", "SD", "SE", "SF", "SG", "SH", "SI", "SJ"}) Make(n, n + 1);
         ASSERT_EQ(Op(DBUNDO), 0);
       },
       "SA SB | a b"},
      {"new records, then a rewrite and a deletion of older ones, in one group",
       [] {
         Make("SB", "b");
         ASSERT_EQ(Op(MCP), 0);
         Make("SC", "c");
         Make("SD", "d");
         Rewrite("SA", "z");
         Make("SE", "e");
         Delete("SA");
         ASSERT_EQ(Op(DBUNDO), 0);
         Make("SF", "f");
       },
       "SA SB SF | a b f"},
      {"a group that only added records, closed, belongs to the transaction",
       [] {
         Make("SB", "b");
         ASSERT_EQ(Op(MCP), 0);
         Make("SC", "c");
         ASSERT_EQ(Op(MCF), 0);
         ASSERT_EQ(Op(MCP), 0);
         Make("SD", "d");
         ASSERT_EQ(Op(DBUNDO), 0);
       },
       "SA SB SC | a b c"},
      {"MCP inside a group starts the group anew",
       [] {
         ASSERT_EQ(Op(MCP), 0);
         Make("SB", "b");
         ASSERT_EQ(Op(MCP), 0);
         Make("SC", "c");
         ASSERT_EQ(Op(DBUNDO), 0);
       },
       "SA SB | a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDb db;
    ASSERT_EQ(db.Open(), 0);
    Make("SA", "a");
    ASSERT_EQ(Op(DBSAVE), 0);
    c.steps();
    ASSERT_EQ(Op(DBSAVE), 0);
    EXPECT_EQ(Sets(), c.saved);
    // The room used and the records agree after the undo and the save.
    std::string problems;
    EXPECT_EQ(DmsCheck(problems), 0) << problems;
    ASSERT_EQ(Op(DBCLS), 0);
    ASSERT_EQ(db.Open("R"), 0);
    EXPECT_EQ(Sets(), c.saved);
    ASSERT_EQ(Op(DBCLS), 0);
  }
}

TEST_F(Undo, ForgetsEveryPositionAndKeepsALostTransactionLost) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Make("SA", "a");
  int16_t slot = 0;
  ASSERT_EQ(SUM("sskelen", &slot), 0);
  ASSERT_EQ(Op(DBUNDO), 0);
  Buf b(KEL_SIZE);
  EXPECT_EQ(GETM("sskelen", b.data()), DMS_NOCURMEM);
  EXPECT_EQ(FNM("sskeld", nullptr), DMS_NOCURMEM);
  EXPECT_EQ(GFC("Kelentry", b.data()), DMS_NOCURREC);
  EXPECT_EQ(SMU("sskelen", &slot), DMS_NOSLOT);
  EXPECT_EQ(OFM("sskelen", b.data()), DMS_NOTFOUND);
  ASSERT_EQ(Op(DBCLS), 0);
  EXPECT_EQ(Op(DBUNDO), DMS_NOTOPEN);
}

// A report format file of the current layout without records, its first
// title `title`.
std::string EmptyRwf(const std::string& title) {
  std::string f = "Velmar RWF v4.22";
  f += std::string(10, '\0');
  f += "1    C1";
  std::string t1 = title;
  t1.resize(256, '\0');
  return f + t1 + std::string(256 + 24, '\0');
}

// Adding three formats, each its record and its membership in sskeld (3
// writes each: the record, its entry membership, the description one).
// A fault at write n stops the add in format (n - 1) / 3: the formats
// before it are kept, that one is not there at all.
TEST_F(Undo, FormatHalfAddedIsNotKept) {
  TempDir files;
  const Names names = {"ALPHA", "BETA", "GAMMA"};
  for (const std::string& n : names) WriteFile(files / (n + ".RWF"), EmptyRwf(n + " title"));
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE("fault at write " + std::to_string(n));
    TestDb db;
    ASSERT_EQ(db.Open(), 0);
    std::vector<std::string> args;
    for (const std::string& f : names) args.push_back(files / (f + ".RWF"));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int16_t rc;
    {
      MsgCapture quiet;
      StoreFault fault(n);
      rc = AddRwfs(static_cast<int>(argv.size()), argv.data());
      EXPECT_EQ(fault.hit(), n <= 9);
    }
    EXPECT_EQ(rc, n <= 9 ? -1 : 0);
    ASSERT_EQ(Op(DBCLS), 0);  // as the run's end: what is left is saved
    size_t kept = n <= 9 ? static_cast<size_t>((n - 1) / 3) : 3;
    Names want, desc;
    for (size_t i = 0; i < kept; ++i) {
      want.push_back(("F" + names[i] + "        ").substr(0, 9));
      desc.push_back(names[i] + " title");
    }
    Names got, gotDesc;
    ASSERT_EQ(db.Open("R"), 0);
    Buf b(KEL_SIZE);
    for (int16_t r = OFM("sskelen", b.data()); r == 0; r = ONM("sskelen", b.data())) got.push_back(Entry(b));
    for (int16_t r = OFM("sskeld", b.data()); r == 0; r = ONM("sskeld", b.data()))
      gotDesc.push_back(std::string(b.data() + KEL_DESC));
    EXPECT_EQ(got, want);
    EXPECT_EQ(gotDesc, desc);
    std::string problems;
    EXPECT_EQ(DmsCheck(problems), 0) << problems;
    ASSERT_EQ(Op(DBCLS), 0);
  }
}

// A load of employees and their pay checks meets an I/O error at each of
// its writes in turn: it fails, and the database holds only what was
// saved before it.  Past the last write the load stores everything.
TEST_F(Undo, LoadThatFailsPartWayStoresNothing) {
  TempDir files;
  const std::string emp = files / "EMPLOYEE.csv", hist = files / "PAYHIST.csv";
  WriteFile(emp, "EMPNO,LNAME\n100,Abel\n200,Baker\n300,Cole\n");
  WriteFile(hist, "EMPNO,CHECKNO,GROSS\n100,1,10.00\n200,1,20.00\n200,2,21.00\n");
  const int32_t kWant[2] = {3, 3};
  bool whole = false;
  for (int n = 1; n <= 200 && !whole; ++n) {
    SCOPED_TRACE("fault at write " + std::to_string(n));
    TestDb db;
    ASSERT_EQ(db.Open(), 0);
    Make("SA", "a");
    ASSERT_EQ(Op(DBSAVE), 0);
    CsvLoadResult res;
    bool ok;
    {
      MsgCapture quiet;
      StoreFault fault(n);
      ok = CsvLoadFiles({hist, emp}, false, res);
      EXPECT_EQ(ok, !fault.hit());
    }
    whole = ok;
    ASSERT_EQ(Op(DBCLS), 0);
    ASSERT_EQ(db.Open("R"), 0);
    int32_t employees = -1, checks = -1;
    ASSERT_EQ(GMC("SEMPLOY", &employees), 0);
    ASSERT_EQ(GMC("SEMPHIST", &checks), 0);
    EXPECT_EQ(employees, ok ? kWant[0] : 0);
    EXPECT_EQ(checks, ok ? kWant[1] : 0);
    EXPECT_EQ(Sets(), "SA | a");
    std::string problems;
    EXPECT_EQ(DmsCheck(problems), 0) << problems;
    ASSERT_EQ(Op(DBCLS), 0);
  }
  EXPECT_TRUE(whole);
}

}  // namespace
