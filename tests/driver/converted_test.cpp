// Reports of the old releases, converted by TRELLAN -c, run: the shipped
// old-release samples and a report whose one-character code condition the
// conversion widens to a double-quoted two-character value.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/rptblk.h"
#include "platform/field.h"
#include "rwf/rwfwr412.h"
#include "tests/driver/boskfix.h"

namespace {

namespace fs = std::filesystem;

const char* const kId = "/I=ABCDEF0000000000";

// Five employees, by hand:
//   1 DEPT 100, regular pay 500                 group 1 (100 >= 100, pay > 0)
//   2 DEPT 20, regular pay 500, one earning     none (20 < 100 as numbers; no prior earning)
//   3 DEPT 20, earnings OVT 0.00 and REG 10.00 (in the set's order, by
//     earnings code)                            group 2 (the earning before the last is 0)
//   4 DEPT ADMIN, regular pay 300               group 1 (a text that is no number compares as text)
//   5 DEPT 150, no pay                          none
// Their full-deposit codes: " A" (the new release's right-aligned code),
// " B", "A" (left-aligned), none, " A".
struct Site : BoskSite {
  Site() {
    WriteEnv("CCC   ");
    MakeDb("lastuser|ABC|MASTER|MASTER|AB CD EF\n");
    for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB"}) CopySample(f);
    std::string data = dir / "data";
    Mkdir(data);
    WriteFile(data + "/EMPLOYEE.csv",
              "EMPNO,NAME,HOMEDEPT,LOCN\n1,Ann One,100,L1\n2,Bob Two,20,L1\n3,Cy Three,20,L1\n4,Di Four,ADMIN,L1\n"
              "5,Ed Five,150,L1\n");
    WriteFile(data + "/PAYHIST.csv",
              "EMPNO,CHECKNO,GROSSERN,REGEARN,OVTPAY\n1,1,500.00,500.00,0.00\n2,2,500.00,500.00,0.00\n"
              "3,3,10.00,10.00,0.00\n4,4,300.00,300.00,0.00\n");
    WriteFile(data + "/EARNING.csv",
              "EMPNO,CHECKNO,EARNCODE,EARNAMT\n1,1,REG,500.00\n2,2,REG,500.00\n3,3,REG,10.00\n3,3,OVT,0.00\n"
              "4,4,REG,300.00\n");
    WriteFile(data + "/DEPOSIT.csv", "EMPNO,FULLDEP\n1,\" A\"\n2,\" B\"\n3,A\n5,\" A\"\n");
    RunResult r = RunProgram("rwadmin", {"load", Velmar('C', "VELMAR01.DB"), data}, dir.path, "", Env());
    EXPECT_EQ(r.status, 0) << r.err;
    // The conversion's directories: the old release's dictionaries in
    // old/, the new release's in NEW/.
    fs::create_directories(dir / "conv/old");
    fs::create_directories(dir / "conv/NEW");
    std::string samples = std::string(RW_SOURCE_DIR) + "/samples/";
    for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB"}) {
      fs::copy_file(samples + "old/" + f, dir / ("conv/old/" + std::string(f)));
      fs::copy_file(samples + f, dir / ("conv/NEW/" + std::string(f)));
    }
  }
  // TRELLAN -c of conv/NAME; the converted file copied to C:\VELMAR.
  void Convert(const std::string& name) {
    RunResult r = RunProgram("TRELLAN", {"-c", "-sold", "-tNEW", name}, dir / "conv");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string rwn = name.substr(0, name.rfind('.')) + ".RWN";
    WriteFile(Velmar('C', rwn), ReadFile(dir / ("conv/NEW/" + rwn)));
  }
  // The report's detail lines that name one of the employees, in order.
  std::vector<std::string> Employees(const std::string& report) {
    WriteRequest("ABC", "REPORT=C:\\VELMAR\\" + report + "\n");
    RunResult r = Run({kId});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Result(), '0') << ReadFile(Velmar('C', "rwcmplst.ABC"));
    std::string out = ReadFile(Velmar('C', "boskdat.ABC"));
    std::vector<std::string> names;
    for (const char* n : {"Ann One", "Bob Two", "Cy Three", "Di Four", "Ed Five"})
      if (out.find(n) != std::string::npos) names.push_back(n);
    return names;
  }
};

TEST(ConvertedReports, EveryOldReleaseSampleRunsAndSelectsItsLines) {
  // DEPT >= 100 and [GROSS PAY] > 0 (regular pay plus 1.5 times the
  // overtime), or EARNAMT{1ST PRIOR} = 0: employees 1, 3 and 4.
  Site s;
  for (const char* sample : {"OLD30B.RWF", "OLD30C.RWF", "OLD40X.RWF", "OLD49X.RWF"}) {
    SCOPED_TRACE(sample);
    fs::copy_file(std::string(RW_SOURCE_DIR) + "/samples/" + sample, s.dir / ("conv/" + std::string(sample)));
    s.Convert(sample);
    std::string rwn = std::string(sample).substr(0, 6) + ".RWN";
    EXPECT_EQ(s.Employees(rwn), (std::vector<std::string>{"Ann One", "Cy Three", "Di Four"}));
  }
}

TEST(ConvertedReports, AWidenedCodeConditionRunsAndSelects) {
  // A report of the old release: the employees' names where FULLDEP = 'A'.
  Site s;
  rel_mem();
  clrrpt(&Rptblk);
  Rptblk.cFormat = '1';
  Rptblk.cDict = '1';
  fld_put_zero(Rptblk.szTitle1, "DEPOSITS");
  col* c = getcol();
  c->nColNo = 1;
  c->cSource = '0';
  c->cType = '0';
  c->cDisplay = '0';
  c->nWidth = 25;
  c->nLength = 25;
  fld_put_blank(c->szItem, "EMPNAME");
  fld_put_zero(c->szHead1, "NAME");
  Rptblk.pCol = c;
  sel* q = getsel();
  fld_put_zero(q->szOp, "=");
  const char left[] = "FULLDEP", right[] = "'A'";
  q->pLeft = gettext(sizeof left);
  std::memcpy(q->pLeft, left, sizeof left);
  q->pRight = gettext(sizeof right);
  std::memcpy(q->pRight, right, sizeof right);
  Rptblk.pSel = q;
  ASSERT_EQ(CreateRwf((s.dir / "conv/DEP.RWF").c_str()), 0);
  rel_mem();
  s.Convert("DEP.RWF");
  // The converted condition holds the widened value in double quotes.
  RunResult r = RunProgram("TRELLAN", {"-r", "DEP.RWN"}, s.dir / "conv/NEW");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(ReadFile(s.dir / "conv/NEW/DEP.RWR").find("FULLDEP = \" A\""), std::string::npos)
      << ReadFile(s.dir / "conv/NEW/DEP.RWR");
  // The codes " A" of employees 1 and 5; not 3's left-aligned "A".
  EXPECT_EQ(s.Employees("DEP.RWN"), (std::vector<std::string>{"Ann One", "Ed Five"}));
}

}  // namespace
