// Value label substitution in the report run: label columns print the
// labels the database's 'S' records give their values, in the printed
// report, in subtotal headings and in a DIF file; the debug channel says
// where a label column gets none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/rptblk.h"
#include "platform/field.h"
#include "rwf/rwfwr412.h"
#include "tests/driver/boskfix.h"

namespace {

const char* const kId = "/I=ABCDEF0123456789";

// Four employees; DEPT is a text item (the field HOMEDEPT), DEPTNO a number
// (the field DEPT, stored 0020).  The labels: DEPT by text, DEPTNO by
// number ("010" and "20.0" name 10 and 20; "abc" is no number and labels
// nothing), and none for LASTNAME (the field LNAME).
struct LabelSite : BoskSite {
  explicit LabelSite(bool deptno = true) {
    WriteEnv("CCC   ");
    MakeDb("lastuser|ABC|MASTER|MASTER|AB CD EF\n");
    for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB"}) CopySample(f);
    std::string data = dir / "data";
    Mkdir(data);
    WriteFile(data + "/PERSONEL.csv", "EMPNO,HIREDT\n1,05/12/1977\n2,1996-02-29\n");
    WriteFile(data + "/EMPLOYEE.csv", "EMPNO,LNAME,HOMEDEPT,DEPT\n1,Garcia,20,20\n2,Lee,10,10\n3,Moore,30,\n");
    WriteFile(
        data + "/LABELS.csv",
        std::string(
            "ITEM,VALUE,LABEL\nDEPT,10,Administration\nDEPT,20,Sales\nTWICE,40,Forty\nHIREDATE,05/12/77,Founder\n") +
            (deptno ? "DEPTNO,010,Admin\nDEPTNO,20.0,Sales Dept\nDEPTNO,abc,Never\n" : ""));
    RunResult r = RunProgram("rwadmin", {"load", Velmar('C', "VELMAR01.DB"), data}, dir.path, "", Env());
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

char* Text(const char* t) {
  char* p = gettext(std::strlen(t) + 1);
  std::memcpy(p, t, std::strlen(t) + 1);
  return p;
}

// Columns EMPNO (6), DEPT (8), DEPTNO (8), LASTNAME (6) and the calculation
// TWICE = DEPTNO * 2 (9.2, totalled); all but EMPNO ask for labels.  With
// `brk`, a subtotal break on DEPT with a COUNT line.
// With `date`, a sixth column HIREDATE (8) asking for labels.
void WriteReport(const std::string& path, char format, bool brk, bool date = false) {
  rel_mem();
  clrrpt(&Rptblk);
  Rptblk.cFormat = format;
  Rptblk.cTitleJust = 'L';
  Rptblk.cPageNo = '0';
  Rptblk.cDict = '1';
  fld_put_zero(Rptblk.szTitle1, "LABELS");
  col** tail = &Rptblk.pCol;
  int16_t n = 0;
  auto add = [&](char source, const char* item, int16_t width, char labels) {
    col* c = getcol();
    c->cSource = source;
    c->cType = width >= 10 ? '2' : '0';
    c->cDisplay = '0';
    c->cLabels = labels;
    c->nWidth = width;
    c->nLength = width >= 10 ? static_cast<int16_t>(width / 10) : width;
    fld_put_blank(c->szItem, item);
    fld_put_zero(c->szHead1, source == '0' && n == 0 ? "EMP" : "X");
    c->nColNo = ++n;
    *tail = c;
    tail = &c->pNext;
    return c;
  };
  add('0', "EMPNO", 6, '0');
  add('0', "DEPT", 8, '1');
  add('0', "DEPTNO", 8, '1');
  add('0', "LASTNAME", 6, '1');
  col* twice = add('1', "TWICE", 92, '1');
  fld_put_zero(twice->szCalcName, "TWICE");
  twice->cTotals = '1';
  if (date) add('0', "HIREDATE", 8, '1')->cType = '3';
  calc* c = getcalc();
  c->cLevel = 'R';
  fld_put_blank(c->szName, "TWICE");
  fld_put_zero(c->szLabel, "TWICE");
  c->pExpr = Text("DEPTNO * 2");
  Rptblk.pCalc = c;
  if (brk) {
    ctrl* b = getctrl();
    fld_put_zero(b->szField, "DEPT");
    fld_put_zero(b->szHeading, "DEPT");
    b->cBreak = '1';
    b->cOrder = '0';
    b->nColNo = 2;
    b->cCount = '1';
    link_ctrl(b);
  }
  ASSERT_EQ(CreateRwf(path.c_str()), 0);
  rel_mem();
}

// Positions: EMPNO 0, DEPT 7, DEPTNO 16, LASTNAME 25, TWICE 32.
const std::string kHead = At({{0, "LABELS"}}) + At({}) + At({}) +
                          At({{0, "EMP"}, {7, "X"}, {16, "X"}, {25, "X"}, {32, "X"}}) + At({}) +
                          At({{0, "------"}, {7, "--------"}, {16, "--------"}, {25, "------"}, {32, "---------"}});
const std::string kGarcia = At({{5, "1"}, {7, "Sales"}, {16, "Sales De"}, {25, "Garcia"}, {36, "40.00"}});
const std::string kLee = At({{5, "2"}, {7, "Administ"}, {16, "Admin"}, {25, "Lee"}, {36, "20.00"}});
const std::string kMoore = At({{5, "3"}, {7, "30"}, {25, "Moore"}});

TEST(BoskValueLabels, LabelColumnsPrintTheLabelsCutToTheirWidth) {
  LabelSite s;
  WriteReport(s.Velmar('C', "LBL.RWF"), '1', false);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\LBL.RWF\n");
  RunResult r = s.Run({kId, "/D"});
  ASSERT_EQ(r.status, 0) << r.out << r.err << s.Result() << ReadFile(s.Velmar('C', "rwcmplst.ABC"));
  // A number is labelled by its value, a text by its text; values without a
  // label (department 30) or without a value (Moore's DEPTNO) print as
  // they would; the total adds the values, not the labels.
  EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")),
            kHead + kGarcia + kLee + kMoore + At({{32, "========="}}) + At({{0, "TOTAL"}, {36, "60.00"}}));
  std::string debug = ReadFile(s.Velmar('C', "boskjnk.ABC"));
  for (const char* line : {"pogo: column 4 (LASTNAME): the database has no value labels ('S' records) for LASTNAME\r\n",
                           "pogo: column 5 (TWICE) asks for value labels but shows no data item; its values print\r\n"})
    EXPECT_NE(debug.find(line), std::string::npos) << line << debug;
  EXPECT_EQ(debug.find("for DEPT"), std::string::npos) << debug;
}

TEST(BoskValueLabels, ADateMatchesByItsPrintedForm) {
  LabelSite s;
  WriteReport(s.Velmar('C', "LBL.RWF"), '1', false, true);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\LBL.RWF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string got = ReadFile(s.Velmar('C', "boskdat.ABC"));
  auto with = [](std::string line, const char* date) {
    return line.insert(line.size() - 2, std::string(42 - (line.size() - 2), ' ') + date);
  };
  EXPECT_NE(got.find(with(kGarcia, "Founder")), std::string::npos) << got;
  EXPECT_NE(got.find(with(kLee, "02/29/96")), std::string::npos) << got;
  EXPECT_NE(got.find(kMoore), std::string::npos) << got;
}

TEST(BoskValueLabels, SubtotalHeadingsShowTheWholeLabel) {
  LabelSite s;
  WriteReport(s.Velmar('C', "LBL.RWF"), '1', true);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\LBL.RWF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Sorted by the values (10, 20, 30), not by their labels.
  auto count = [](const char* n) { return At({{0, "COUNT"}, {40, n}}) + At({}); };
  EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")), kHead + kLee + At({{0, "DEPT Administration"}}) + count("1") +
                                                        kGarcia + At({{0, "DEPT Sales"}}) + count("1") + kMoore +
                                                        At({{0, "DEPT 30"}}) + count("0") + At({{32, "========="}}) +
                                                        At({{0, "TOTAL"}, {36, "60.00"}}));
}

TEST(BoskValueLabels, ADifFileHoldsTheLabelsAsTexts) {
  LabelSite s;
  WriteReport(s.Velmar('C', "LBL.RWF"), '4', false);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\LBL.RWF\nOUTPUT=C:\\VELMAR\\LBL.DIF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string dif = ReadFile(s.Velmar('C', "LBL.DIF"));
  // Whole labels (a file has no column width); the unlabelled number and
  // the calculation stay numbers; the total row adds the values.
  const std::string rows = Crlf(
      "-1,0\nBOT\n0,1\nV\n1,0\n\"Sales\"\n1,0\n\"Sales Dept\"\n1,0\n\"Garcia\"\n0,40.00\nV\n"
      "-1,0\nBOT\n0,2\nV\n1,0\n\"Administration\"\n1,0\n\"Admin\"\n1,0\n\"Lee\"\n0,20.00\nV\n"
      "-1,0\nBOT\n0,3\nV\n1,0\n\"30\"\n1,0\n\"\"\n1,0\n\"Moore\"\n1,0\n\"\"\n");
  EXPECT_NE(
      dif.find(rows + Crlf("-1,0\nBOT\n1,0\n\"TOTAL\"\n1,0\n\"\"\n1,0\n\"\"\n1,0\n\"\"\n0,60.00\nV\n-1,0\nEOD\n")),
      std::string::npos)
      << dif;
  // With the break on DEPT, its heading row names the group by its label.
  WriteReport(s.Velmar('C', "LBL.RWF"), '4', true);
  r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  dif = ReadFile(s.Velmar('C', "LBL.DIF"));
  EXPECT_NE(dif.find(Crlf("-1,0\nBOT\n1,0\n\"DEPT Administration\"\n")), std::string::npos) << dif;
  EXPECT_NE(dif.find(Crlf("-1,0\nBOT\n1,0\n\"DEPT Sales\"\n")), std::string::npos) << dif;
}

TEST(BoskValueLabels, ADamagedRecordGivesTheWholePairsItHolds) {
  // A DEPTNO record whose count says 9 and whose body holds one pair and
  // the start of a second without its end, imported as it is.
  LabelSite s(false);
  std::string rec(520, '\0');
  std::memcpy(&rec[0], "SDEPTNO  ", 9);
  rec[12] = 9;
  std::memcpy(&rec[14], "DEPTNO  001", 11);
  std::string body = std::string("10\0Admin\0", 9) + "20";
  body += std::string(251 - body.size(), 'x');
  std::memcpy(&rec[265], body.data(), body.size());
  rec[516] = rec[517] = ' ';
  WriteFile(s.c + "/S.EXP", std::string("Velmar RPTWRTR Export File v4.12") + '\0' + '\0' + rec);
  RunResult r = RunProgram("TRELLAN", {"-dC:\\VELMAR\\VELMAR01.DB", "-jC:\\S.EXP"}, s.dir.path, "", s.Env());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  WriteReport(s.Velmar('C', "LBL.RWF"), '1', false);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\LBL.RWF\n");
  r = s.Run({kId, "/D"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string got = ReadFile(s.Velmar('C', "boskdat.ABC"));
  EXPECT_NE(got.find(At({{5, "1"}, {7, "Sales"}, {22, "20"}, {25, "Garcia"}, {36, "40.00"}})), std::string::npos)
      << got;
  EXPECT_NE(got.find(kLee), std::string::npos) << got;
  std::string debug = ReadFile(s.Velmar('C', "boskjnk.ABC"));
  EXPECT_NE(debug.find("pogo: value labels of DEPTNO: record 1 holds 1 of the 9 pairs its count says\r\n"),
            std::string::npos)
      << debug;
}

}  // namespace
