// The report run over a small personnel database: the printed report's
// bytes, written out by hand from the page rules, and the run's failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <set>
#include <algorithm>
#include <sstream>

#include "driver/phases/bscol.h"
#include "driver/phases/bspogo.h"
#include "driver/phases/phases.h"
#include "driver/bsphase.h"
#include "platform/testhooks.h"
#include "model/rptblk.h"
#include "platform/field.h"
#include "rwf/rwfwr412.h"
#include "driver/rptpdf.h"
#include "tests/driver/boskfix.h"
#include "tests/driver/inproc.h"
#include "tests/driver/formread.h"
#include "tests/driver/rptread.h"

namespace {

const char* const kId = "/I=ABCDEF0123456789";

// Three employees: the first with two checks (the later one is the current
// occurrence), the second with one, the third with no hire date and no pay.
// The dictionary's item GROSS reads the pay-history field GROSSERN; the
// field GROSS holds other figures, so a run reading the wrong one shows;
// the item DEPT reads the employee field HOMEDEPT.
// `extra` adds files of further record types (name, contents).
struct Site : BoskSite {
  explicit Site(const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    WriteEnv("CCC   ");
    MakeDb("lastuser|ABC|MASTER|MASTER|AB CD EF\n");
    for (const char* f : {"PAYLIST.RWF", "SALDRIMO.RWA", "SALDRIMO.RWB"}) CopySample(f);
    std::string data = dir / "data";
    Mkdir(data);
    WriteFile(data + "/EMPLOYEE.csv", "EMPNO,LNAME,HOMEDEPT\n1,Garcia,20\n2,Lee,10\n3,Moore,20\n");
    WriteFile(data + "/PERSONEL.csv", "EMPNO,HIREDT\n1,05/12/1977\n2,02/29/1996\n");
    WriteFile(data + "/PAYHIST.csv", "EMPNO,CHECKNO,GROSS,GROSSERN\n1,1,1,100.00\n1,2,2,250.50\n2,3,3,1000\n");
    for (const auto& [name, text] : extra) WriteFile(data + "/" + name, text);
    RunResult r = RunProgram("rwadmin", {"load", Velmar('C', "VELMAR01.DB"), data}, dir.path, "", Env());
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // The data file's detail lines: what follows its six heading lines (empty
  // when it has fewer).
  std::string DetailLines() const {
    std::string got = ReadFile(Velmar('C', "boskdat.ABC"));
    size_t at = 0;
    for (int i = 0; i < 6 && at != std::string::npos; ++i)
      if ((at = got.find("\r\n", at)) != std::string::npos) at += 2;
    return at == std::string::npos ? std::string() : got.substr(at);
  }
};

TEST(BoskReportRun, StandardReportWithTotalsAndStatistics) {
  Site s;
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  RunResult r = s.Run({kId}, {"SOURCE_DATE_EPOCH=86399", "TZ=UTC0"});  // 01/01/70 23:59
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.Result(), '0');
  // Columns: EMPNO at 0 (8, the heading's width), LASTNAME at 9 (20),
  // HIREDATE at 30 (9), GROSS at 40 (9.2); centred titles on 80 positions.
  std::string expect = At({{31, "EMPLOYEE PAY LIST"}, {74, "PAGE 1"}}) + At({{30, "ALL ACTIVE EMPLOYEES"}}) +
                       At({{0, "01/01/70 23:59"}}) + At({}) +
                       At({{0, "EMPLOYEE"}, {9, "LAST NAME"}, {30, "HIRE DATE"}, {40, "GROSS"}}) +
                       At({{0, "NUMBER"}, {40, "PAY"}}) +
                       At({{0, "--------"}, {9, std::string(20, '-')}, {30, "---------"}, {40, "---------"}}) +
                       At({{7, "1"}, {9, "Garcia"}, {30, "05/12/77"}, {43, "250.50"}}) +
                       At({{7, "2"}, {9, "Lee"}, {30, "02/29/96"}, {42, "1000.00"}}) +
                       At({{7, "3"}, {9, "Moore"}}) +
                       At({{40, "========="}}) +
                       At({{0, "TOTAL"}, {42, "1250.50"}}) + At({{0, "COUNT"}, {48, "2"}}) +
                       At({{0, "MIN"}, {43, "250.50"}}) + At({{0, "MAX"}, {42, "1000.00"}}) +
                       At({{0, "AVG"}, {43, "625.25"}});
  EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")), expect);
}

TEST(BoskReportRun, TheRunsDateAndTimeAreLocal) {
  // 86399 seconds after the epoch: 01/01/70 23:59 universal time.
  struct Case {
    const char* tz;
    const char* stamp;
  } cases[] = {{"TZ=UTC0", "01/01/70 23:59"}, {"TZ=EST5", "01/01/70 18:59"}, {"TZ=JST-9", "01/02/70 08:59"}};
  Site s;
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  for (const Case& c : cases) {
    RunResult r = s.Run({kId}, {"SOURCE_DATE_EPOCH=86399", c.tz});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string got = ReadFile(s.Velmar('C', "boskdat.ABC"));
    size_t third = got.find("\r\n", got.find("\r\n") + 2) + 2;
    EXPECT_EQ(got.substr(third, got.find("\r\n", third) + 2 - third), At({{0, c.stamp}})) << c.tz;
  }
}

TEST(BoskReportRun, PageWidthPlacesTheTitleAndPageLengthBreaksPages) {
  Site s;
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\nPAGEWIDTH=60\n");
  RunResult r = s.Run({kId}, {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string got = ReadFile(s.Velmar('C', "boskdat.ABC"));
  EXPECT_EQ(got.substr(0, got.find("\r\n") + 2), At({{21, "EMPLOYEE PAY LIST"}, {54, "PAGE 1"}}));
  EXPECT_EQ(got.find('\f'), std::string::npos);  // 16 lines fit on one page of 66
}
TEST(BoskReportRun, AnOutputThatCannotBeWrittenFailsAndLeavesTheOldFile) {
  Site s;
  // The output is a directory: the load's check refuses it ('3').
  BoskSite::Mkdir(s.Velmar('C', "OUTDIR"));
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\nOUTPUT=C:\\VELMAR\\OUTDIR\n");
  RunResult r = s.Run({kId});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(s.Result(), '3');
  // A report that completes replaces the previous one as a whole; no
  // temporary file stays beside it.
  WriteFile(s.Velmar('C', "boskdat.ABC"), "old report\r\n");
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(ReadFile(s.Velmar('C', "boskdat.ABC")).find("Garcia"), std::string::npos);
  for (const auto& e : std::filesystem::directory_iterator(s.Velmar('C', "")))
    EXPECT_NE(e.path().filename().string().rfind(".boskdat", 0), 0u) << e.path();
}

// A small report built here: format '1', left titles, no page numbers and
// no date, the page length in settings word 0, EMPNO first, then the given columns (calculation label = short
// name, width 9.2 unless `width` says otherwise) and selection conditions.
struct Calc {
  const char* name;
  const char* expr;
  int16_t width;
  char occ = 0;               // a qualifier of the expression's `item`: 'C', '1', '2', 'K', 'A'
  const char* keyValue = "";  // 'K': the CHECKNO it takes
  const char* item = "GROSS";
  char type = 0;  // the column's data type when not the one its width suggests
};
struct Cond {
  bool groupStart;
  const char *left, *op, *right;
};
// A control break on column `colNo`; `figures` holds the letters of the
// subtotal lines it asks for (S sum, C count, A average, N average of
// non-zero values, m minimum, M maximum).
struct Brk {
  const char* field;
  char kind, order;
  int16_t colNo;
  const char* heading;
  const char* figures;
};
char* Text(const char* t) {
  char* p = gettext(std::strlen(t) + 1);
  std::memcpy(p, t, std::strlen(t) + 1);
  return p;
}
// `hidden` items are added after EMPNO as non-displayed columns; calculated
// columns gather totals and statistics when `totals` says so.
struct Shape {
  std::vector<const char*> hidden;
  std::vector<Brk> breaks;
  bool totals = false;
  char format = '1';
  char just = 'L';
  bool pageNo = false;
  const char* title = "CALC";
  bool showEmpno = true;
  bool stats = true;  // with totals: the statistics lines too
};
void WriteReport(const std::string& path, const std::vector<Calc>& calcs, const std::vector<Cond>& conds,
                 int16_t pageLength = 0, const Shape& shape = {}) {
  rel_mem();
  clrrpt(&Rptblk);
  Rptblk.nSettings[0] = pageLength;
  Rptblk.cFormat = shape.format;
  Rptblk.cTitleJust = shape.just;
  Rptblk.cPageNo = shape.pageNo ? '1' : '0';
  Rptblk.cDict = '1';
  fld_put_zero(Rptblk.szTitle1, shape.title);
  col** ctail = &Rptblk.pCol;
  calc** ktail = &Rptblk.pCalc;
  auto add = [&](char source, const char* item, int16_t width) {
    col* c = getcol();
    c->cSource = source;
    c->cType = width >= 10 ? '2' : '0';
    c->cDisplay = '0';
    c->nWidth = width;
    c->nLength = width >= 10 ? static_cast<int16_t>(width / 10) : width;
    fld_put_blank(c->szItem, item);
    fld_put_zero(c->szHead1, source == '0' ? "EMP" : "X");
    int16_t n = 1;
    while (*ctail) ctail = &(*ctail)->pNext, ++n;
    c->nColNo = n;
    *ctail = c;
    return c;
  };
  if (!shape.showEmpno) add('0', "EMPNO", 6)->cDisplay = '1';
  else add('0', "EMPNO", 6);
  for (const char* h : shape.hidden) add('0', h, 4)->cDisplay = '1';
  for (const Calc& k : calcs) {
    col* cc = add('1', k.name, k.width);
    fld_put_zero(cc->szCalcName, k.name);
    if (shape.totals) cc->cTotals = '1', cc->cStats = shape.stats ? '1' : '0';
    if (k.type) cc->cType = k.type, cc->nLength = k.width;
    calc* c = getcalc();
    c->cLevel = 'R';
    fld_put_blank(c->szName, k.name);
    fld_put_zero(c->szLabel, k.name);
    c->pExpr = Text(k.expr);
    if (k.occ) {
      skey* q = getskey();
      q->cOcc = k.occ;
      fld_put_blank(q->szItem, k.item);
      if (k.occ == 'K') {
        key* kb = getkeyb();
        fld_put_blank(kb->szKey, "CHECKNO");
        fld_put_zero(kb->szValue, k.keyValue);
        q->pKey = kb;
      }
      c->pSok = q;
    }
    *ktail = c;
    ktail = &c->pNext;
  }
  sel* last = nullptr;
  for (const Cond& k : conds) {
    sel* c = getsel();
    fld_put_zero(c->szOp, k.op);
    c->pLeft = Text(k.left);
    c->pRight = Text(k.right);
    if (!last) Rptblk.pSel = c;
    else if (k.groupStart) last->pNextGroup = c;
    else { sel* a = last; while (a->pNextAnd) a = a->pNextAnd; a->pNextAnd = c; }
    if (k.groupStart || !last) last = c;
  }
  for (const Brk& b : shape.breaks) {
    ctrl* c = getctrl();
    fld_put_zero(c->szField, b.field);
    fld_put_zero(c->szHeading, b.heading);
    c->cBreak = b.kind;
    c->cOrder = b.order;
    c->nColNo = b.colNo;
    std::string f = b.figures;
    auto has = [&](char x) { return f.find(x) != std::string::npos ? '1' : '0'; };
    c->cSum = has('S'), c->cCount = has('C'), c->cAvg = has('A'), c->cAvgNonZero = has('N');
    c->cMin = has('m'), c->cMax = has('M');
    link_ctrl(c);
  }
  ASSERT_EQ(CreateRwf(path.c_str()), 0);
  rel_mem();
}

TEST(BoskReportRun, ThePageNumberNeverCoversTheTitle) {
  // Width 40: "PAGE 1" takes 34..39; a title that would reach it is placed
  // within positions 0..32.
  struct Case {
    char just;
    const char* title;
    std::string line;
  } const cases[] = {
      {'R', "PAY HISTORY", At({{22, "PAY HISTORY"}, {34, "PAGE 1"}})},
      {'L', "PAY HISTORY", At({{0, "PAY HISTORY"}, {34, "PAGE 1"}})},
      {'C', "PAY HISTORY", At({{14, "PAY HISTORY"}, {34, "PAGE 1"}})},
      {'C', "A TITLE OF THIRTY CHARACTERS..", At({{1, "A TITLE OF THIRTY CHARACTERS.."}, {34, "PAGE 1"}})},
      {'L', "A TITLE LONGER THAN THE ROOM BEFORE PAGE", At({{0, "A TITLE LONGER THAN THE ROOM BEFO"}, {34, "PAGE 1"}})},
  };
  Site s;
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\T.RWF\nPAGEWIDTH=40\n");
  for (const Case& c : cases) {
    Shape shape;
    shape.just = c.just;
    shape.pageNo = true;
    shape.title = c.title;
    WriteReport(s.Velmar('C', "T.RWF"), {}, {}, 0, shape);
    RunResult r = s.Run({kId});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string got = ReadFile(s.Velmar('C', "boskdat.ABC"));
    EXPECT_EQ(got.substr(0, got.find("\r\n") + 2), c.line) << c.just << c.title;
  }
}

TEST(BoskReportRun, WithoutHeadingsTheDetailFollowsTheTitles) {
  Site s;
  Shape shape;
  shape.format = '2';
  shape.totals = true;
  WriteReport(s.Velmar('C', "NOHEAD.RWF"), {{"PAY", "GROSS", 92}}, {}, 0, shape);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\NOHEAD.RWF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")),
            At({{0, "CALC"}}) + At({}) + At({}) + At({{5, "1"}, {10, "250.50"}}) + At({{5, "2"}, {9, "1000.00"}}) +
                At({{5, "3"}}) + At({{7, "========="}}) + At({{0, "TOTAL"}, {9, "1250.50"}}) +
                At({{0, "COUNT"}, {15, "2"}}) + At({{0, "MIN"}, {10, "250.50"}}) + At({{0, "MAX"}, {9, "1000.00"}}) +
                At({{0, "AVG"}, {10, "625.25"}}));
}

TEST(BoskReportRun, CalculationsShowWhatTheyCannotGive) {
  Site s;
  WriteReport(s.Velmar('C', "CALC.RWF"),
              {{"HALF", "GROSS / 2", 92}, {"BYZERO", "GROSS / 0", 92}, {"LATER", "HIREDATE + 1M", 8},
               {"NODATE", "GROSS + 1D", 92}, {"BIG", "GROSS ** 99", 92}, {"MIXED", "(GROSS - 50) * 2 ** 2", 92}},
              {});
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\CALC.RWF\nPAGEWIDTH=120\n");
  RunResult r = s.Run({kId, "/D"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // EMPNO 0 (6), HALF 7, BYZERO 17, LATER 27 (8), NODATE 36, BIG 46, MIXED 56.
  const std::string stars(9, '*');
  std::string expect = At({{0, "CALC"}}) + At({}) + At({}) +
                       At({{0, "EMP"}, {7, "X"}, {17, "X"}, {27, "X"}, {36, "X"}, {46, "X"}, {56, "X"}}) + At({}) +
                       At({{0, "------"}, {7, std::string(9, '-')}, {17, std::string(9, '-')}, {27, std::string(8, '-')},
                           {36, std::string(9, '-')}, {46, std::string(9, '-')}, {56, std::string(9, '-')}}) +
                       At({{5, "1"}, {10, "125.25"}, {17, stars}, {27, "06/12/77"}, {36, stars}, {46, stars}, {59, "802.00"}}) +
                       At({{5, "2"}, {10, "500.00"}, {17, stars}, {27, "03/29/96"}, {36, stars}, {46, stars}, {58, "3800.00"}}) +
                       At({{5, "3"}});
  std::string got = ReadFile(s.Velmar('C', "boskdat.ABC"));
  EXPECT_EQ(got, expect);
  // The debug channel says where each one happened.
  std::string debug = ReadFile(s.Velmar('C', "boskjnk.ABC"));
  for (const char* line : {"pogo: employee 000001, BYZERO: division by zero\r\n",
                           "pogo: employee 000002, NODATE: a date unit on a value that is not a date\r\n",
                           "pogo: employee 000002, BIG: overflow\r\n",
                           "pogo: employee 000003, HALF: GROSS has no such occurrence\r\n"})
    EXPECT_NE(debug.find(line), std::string::npos) << line << debug;
  // The compile listing lists them too (up to 20): three for each of
  // employees 1 and 2, six for employee 3.
  std::string listing = ReadFile(s.Velmar('C', "rwcmplst.ABC"));
  size_t at = listing.find("\r\nRun problems:\r\n");
  ASSERT_NE(at, std::string::npos) << listing;
  EXPECT_NE(listing.find("  employee 000001, BYZERO: division by zero\r\n", at), std::string::npos) << listing;
  EXPECT_NE(listing.find("  employee 000003, MIXED: GROSS has no such occurrence\r\n", at), std::string::npos);
  EXPECT_EQ(listing.find("more\r\n", at), std::string::npos);  // 12 problems: all listed
  EXPECT_NE(listing.find("Problems:\r\n  none\r\n"), std::string::npos);  // the compile had none
}

TEST(BoskReportRun, APageOfEightLinesHoldsTheHeadingAndTwoEmployees) {
  Site s;
  WriteReport(s.Velmar('C', "PAGE.RWF"), {}, {}, 8);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAGE.RWF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string head = At({{0, "CALC"}}) + At({}) + At({}) + At({{0, "EMP"}}) + At({}) + At({{0, "------"}});
  EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")),
            head + At({{5, "1"}}) + At({{5, "2"}}) + "\f" + head + At({{5, "3"}}));
}

TEST(BoskReportRun, ASubtotalBreakSortsAndPrintsEachGroupsFigures) {
  Site s;
  Shape shape;
  shape.hidden = {"DEPT"};
  shape.totals = true;
  shape.breaks = {{"DEPT", '1', '0', 2, "DEPT", "SCANmM"}};
  WriteReport(s.Velmar('C', "BRK.RWF"), {{"PAY", "GROSS", 92}}, {}, 0, shape);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\BRK.RWF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Department 10 (employee 2) before department 20 (1, then 3 without pay).
  // One average, of the non-zero values as the break asks.
  auto figures = [](const char* v) {
    return At({{0, "SUM"}, {7, v}}) + At({{0, "COUNT"}, {15, "1"}}) + At({{0, "AVGNZ"}, {7, v}}) +
           At({{0, "MIN"}, {7, v}}) + At({{0, "MAX"}, {7, v}}) + At({});
  };
  std::string expect = At({{0, "CALC"}}) + At({}) + At({}) + At({{0, "EMP"}, {7, "X"}}) + At({}) +
                       At({{0, "------"}, {7, "---------"}}) + At({{5, "2"}, {9, "1000.00"}}) + At({{0, "DEPT 10"}}) +
                       figures("  1000.00") + At({{5, "1"}, {10, "250.50"}}) + At({{5, "3"}}) + At({{0, "DEPT 20"}}) +
                       figures("   250.50") + At({{7, "========="}}) + At({{0, "TOTAL"}, {9, "1250.50"}}) +
                       At({{0, "COUNT"}, {15, "2"}}) + At({{0, "MIN"}, {10, "250.50"}}) + At({{0, "MAX"}, {9, "1000.00"}}) +
                       At({{0, "AVG"}, {10, "625.25"}});
  EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")), expect);
  // The summary form: the same figures without the heading and detail lines.
  shape.format = '3';
  WriteReport(s.Velmar('C', "BRK.RWF"), {{"PAY", "GROSS", 92}}, {}, 0, shape);
  r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")),
            At({{0, "CALC"}}) + At({}) + At({}) + At({{0, "DEPT 10"}}) + figures("  1000.00") + At({{0, "DEPT 20"}}) +
                figures("   250.50") + expect.substr(expect.find("       =========")));
  // Descending.
  shape.format = '1';
  shape.breaks[0].order = '1';
  WriteReport(s.Velmar('C', "BRK.RWF"), {{"PAY", "GROSS", 92}}, {}, 0, shape);
  r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string got = ReadFile(s.Velmar('C', "boskdat.ABC"));
  EXPECT_LT(got.find("DEPT 20"), got.find("DEPT 10"));
  EXPECT_LT(got.find("     1    250.50"), got.find("     2   1000.00"));
}

TEST(BoskReportRun, ABreakPrintsTheOneAverageItAsksFor) {
  // Every check less 100: department 20 holds 0.00 and 150.50 (employee 1)
  // and a line without pay (employee 3); department 10 holds 900.00.
  struct Case {
    const char* figures;
    const char* label;  // the average line, or null for none
    const char* dept20;
  } cases[] = {
      {"A", "AVG", "75.25"},       // (0 + 150.50) / 2
      {"AN", "AVGNZ", "150.50"},   // 150.50 / 1
      {"N", nullptr, ""},              // the kind alone asks for nothing
      {"SN", nullptr, ""},
  };
  Site s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.figures);
    for (char form : {'1', '4'}) {
      Shape shape;
      shape.hidden = {"DEPT"};
      shape.totals = true;
      shape.format = form;
      shape.breaks = {{"DEPT", '1', '0', 2, "DEPT", c.figures}};
      WriteReport(s.Velmar('C', "AVG.RWF"), {{"LESS", "GROSS - 100", 92, 'A'}}, {}, 0, shape);
      s.WriteRequest("ABC", std::string("REPORT=C:\\VELMAR\\AVG.RWF\n") + (form == '4' ? "OUTPUT=C:\\VELMAR\\AVG.DIF\n" : ""));
      RunResult r = s.Run({kId});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      if (form == '1') {
        std::string got = ReadFile(s.Velmar('C', "boskdat.ABC"));
        std::string group = got.substr(got.find("DEPT 20\r\n"));
        group = group.substr(0, group.find("\r\n\r\n") + 2);
        std::string want = At({{0, "DEPT 20"}});
        if (std::string(c.figures).find('S') != std::string::npos) want += At({{0, "SUM"}, {7, "   150.50"}});
        if (c.label) want += At({{0, c.label}, {16 - static_cast<int>(std::strlen(c.dept20)), c.dept20}});
        EXPECT_EQ(group, want);
      }
      // One average line per group at most, in either form: both groups'
      // and the statistics' own AVG at the end.
      std::string out = ReadFile(s.Velmar('C', form == '4' ? "AVG.DIF" : "boskdat.ABC"));
      size_t n = 0;
      for (size_t at = 0; (at = out.find("AVG", at)) != std::string::npos; ++at) ++n;
      EXPECT_EQ(n, c.label ? 3u : 1u) << out;
      if (form == '4' && c.label) {
        EXPECT_NE(out.find(std::string("1,0\r\n\"") + c.label + "\"\r\n0," + c.dept20 + "\r\n"), std::string::npos) << out;
      }
    }
  }
}

TEST(BoskReportRun, APageBreakPrintsItsFiguresBeforeTheNewPage) {
  Site s;
  Shape shape;
  shape.hidden = {"DEPT"};
  shape.totals = true;
  const std::string totals = At({{7, "========="}}) + At({{0, "TOTAL"}, {9, "1250.50"}}) + At({{0, "COUNT"}, {15, "2"}}) +
                             At({{0, "MIN"}, {10, "250.50"}}) + At({{0, "MAX"}, {9, "1000.00"}}) + At({{0, "AVG"}, {10, "625.25"}});
  const std::string head = At({{0, "CALC"}}) + At({}) + At({}) + At({{0, "EMP"}, {7, "X"}}) + At({}) +
                           At({{0, "------"}, {7, "---------"}});
  const struct Case {
    const char* heading;
    const char* figures;
    std::string dept10, dept20;  // what follows each department's rows
  } cases[] = {
      // A heading and a figure: the group's lines, then the next page.
      {"DEPT", "S", At({{0, "DEPT 10"}}) + At({{0, "SUM"}, {9, "1000.00"}}) + At({}),
       At({{0, "DEPT 20"}}) + At({{0, "SUM"}, {10, "250.50"}}) + At({})},
      // A figure without a heading: the ending value heads the lines.
      {"", "C", At({{0, "10"}}) + At({{0, "COUNT"}, {15, "1"}}) + At({}), At({{0, "20"}}) + At({{0, "COUNT"}, {15, "1"}}) + At({})},
      // Neither: only the new page.
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    shape.breaks = {{"DEPT", '2', '0', 2, c.heading, c.figures}};
    WriteReport(s.Velmar('C', "PG.RWF"), {{"PAY", "GROSS", 92}}, {}, 0, shape);
    s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PG.RWF\n");
    RunResult r = s.Run({kId});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")), head + At({{5, "2"}, {9, "1000.00"}}) + c.dept10 + "\f" + head +
                                                          At({{5, "1"}, {10, "250.50"}}) + At({{5, "3"}}) + c.dept20 + totals)
        << "heading '" << c.heading << "' figures '" << c.figures << "'";
  }
}

TEST(BoskReportRun, ADetailLineWiderThanThePagePrintsLineByLine) {
  // Each print line is a text line of its own with its columns at their
  // positions: the headings print line by print line (two heading lines
  // and the dashes each), a record takes all its print lines on one page,
  // and a line of figures takes the print lines that hold figures, its
  // label at the start of the first unless a figure would cover it.
  Site s;
  // Width 20: EMPNO 0..5 and PAY 7..15 on line 1; HALF 0..8 on line 2.
  // 16 lines a page: the titles and the headings take 9.
  Shape shape;
  shape.hidden = {"DEPT"};
  shape.totals = true;
  shape.stats = false;
  shape.breaks = {{"DEPT", '1', '0', 2, "DEPT", "S"}};
  WriteReport(s.Velmar('C', "TWO.RWF"), {{"PAY", "GROSS", 92}, {"HALF", "GROSS / 2", 92}}, {}, 16, shape);
  const std::string head = At({{0, "CALC"}}) + At({}) + At({}) + At({{0, "EMP"}, {7, "X"}}) + At({}) +
                           At({{0, "------"}, {7, "---------"}}) + At({{0, "X"}}) + At({}) + At({{0, "---------"}});
  const std::string two = head + At({{5, "2"}, {9, "1000.00"}}) + At({{3, "500.00"}}) +  // department 10
                          At({{0, "DEPT 10"}}) + At({{0, "SUM"}, {9, "1000.00"}}) + At({{3, "500.00"}}) + At({}) +
                          "\f" + head +  // employee 1 would begin on line 16 and go on over the page
                          At({{5, "1"}, {10, "250.50"}}) + At({{3, "125.25"}}) + At({{5, "3"}}) + At({}) + "\f" + head +
                          At({{0, "DEPT 20"}}) + At({{0, "SUM"}, {10, "250.50"}}) + At({{3, "125.25"}}) + At({}) +
                          At({{7, "========="}}) + At({{0, "========="}}) + "\f" + head +
                          At({{0, "TOTAL"}, {9, "1250.50"}}) + At({{3, "625.25"}});
  // PAYLIST on 30 positions: EMPNO (8) and LASTNAME (20) on line 1,
  // HIREDATE (9) and GROSS (9.2, totals and statistics) on line 2, so
  // every line of figures is one text line.
  const std::string paylist =
      At({{6, "EMPLOYEE PAY LIST"}, {24, "PAGE 1"}}) + At({{5, "ALL ACTIVE EMPLOYEES"}}) + At({{0, "01/01/70 23:59"}}) +
      At({}) + At({{0, "EMPLOYEE"}, {9, "LAST NAME"}}) + At({{0, "NUMBER"}}) +
      At({{0, "--------"}, {9, std::string(20, '-')}}) + At({{0, "HIRE DATE"}, {10, "GROSS"}}) + At({{10, "PAY"}}) +
      At({{0, "---------"}, {10, "---------"}}) + At({{7, "1"}, {9, "Garcia"}}) + At({{0, "05/12/77"}, {13, "250.50"}}) +
      At({{7, "2"}, {9, "Lee"}}) + At({{0, "02/29/96"}, {12, "1000.00"}}) + At({{7, "3"}, {9, "Moore"}}) + At({}) +
      At({{10, "========="}}) + At({{0, "TOTAL"}, {12, "1250.50"}}) + At({{0, "COUNT"}, {18, "2"}}) +
      At({{0, "MIN"}, {13, "250.50"}}) + At({{0, "MAX"}, {12, "1000.00"}}) + At({{0, "AVG"}, {13, "625.25"}});
  // Without EMPNO: PAY 0..8 and HALF 10..18 on line 1, DOUBLE 0..8 on
  // line 2; a figure column at position 0 would cover the label, which
  // takes a line of its own.
  Shape bare;
  bare.showEmpno = false;
  bare.totals = true;
  bare.stats = false;
  WriteReport(s.Velmar('C', "BARE.RWF"), {{"PAY", "GROSS", 92}, {"HALF", "GROSS / 2", 92}, {"DOUBLE", "GROSS * 2", 92}},
              {}, 0, bare);
  const std::string nine(9, '-'), rules(9, '=');
  const std::string labelled =
      At({{0, "CALC"}}) + At({}) + At({}) + At({{0, "X"}, {10, "X"}}) + At({}) + At({{0, nine}, {10, nine}}) +
      At({{0, "X"}}) + At({}) + At({{0, nine}}) + At({{3, "250.50"}, {13, "125.25"}}) + At({{3, "501.00"}}) +
      At({{2, "1000.00"}, {13, "500.00"}}) + At({{2, "2000.00"}}) + At({}) + At({}) + At({{0, rules}, {10, rules}}) +
      At({{0, rules}}) + At({{0, "TOTAL"}}) + At({{2, "1250.50"}, {13, "625.25"}}) + At({{2, "2501.00"}});
  const struct Case {
    const char* request;
    std::string expect;
  } cases[] = {
      {"REPORT=C:\\VELMAR\\TWO.RWF\nPAGEWIDTH=20\n", two},
      {"REPORT=C:\\VELMAR\\BARE.RWF\nPAGEWIDTH=20\n", labelled},
      {"REPORT=C:\\VELMAR\\PAYLIST.RWF\nPAGEWIDTH=30\n", paylist},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    s.WriteRequest("ABC", c.request);
    RunResult r = s.Run({kId}, {"SOURCE_DATE_EPOCH=86399", "TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(s.Result(), 'F');
    EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")), c.expect);
  }
}

// A generated CSV file (no quoting in them) into an SQLite table of text
// columns named by its header.
void CsvToTable(sqlite3* db, const std::string& path, const std::string& table) {
  std::ifstream in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line)) << path;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> head;
  std::stringstream hs(line);
  for (std::string f; std::getline(hs, f, ',');) head.push_back(f);
  std::string create = "CREATE TABLE " + table + " (", insert = "INSERT INTO " + table + " VALUES (";
  for (size_t i = 0; i < head.size(); ++i) {
    create += (i ? ", " : "") + head[i] + " TEXT";
    insert += i ? ", ?" : "?";
  }
  ASSERT_EQ(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr), SQLITE_OK);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f;
    size_t at = 0;
    for (size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1) f.push_back(line.substr(at, comma - at));
    f.push_back(line.substr(at));
    ASSERT_EQ(f.size(), head.size()) << line;
    for (size_t i = 0; i < f.size(); ++i) sqlite3_bind_text(st, int(i + 1), f[i].c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

TEST(BoskReportRun, DepartmentSubtotalsEqualTheSameFiguresBySql) {
  // 60 generated employees with 6 pay periods, into the database by
  // rwadmin and into SQLite by this test.
  BoskSite s;
  s.WriteEnv("CCC   ");
  s.MakeDb("lastuser|ABC|MASTER|MASTER|AB CD EF\n");
  for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB"}) s.CopySample(f);
  std::string data = s.dir / "gen";
  BoskSite::Mkdir(data);
  ASSERT_EQ(RunProgram("mkpersonnel", {"--seed=7", "--periods=6", "60", data}, s.dir.path).status, 0);
  RunResult r = RunProgram("rwadmin", {"load", s.Velmar('C', "VELMAR01.DB"), data}, s.dir.path, "", s.Env());
  ASSERT_EQ(r.status, 0) << r.err;
  Shape shape;
  shape.hidden = {"DEPT"};
  shape.totals = true;
  shape.breaks = {{"DEPT", '1', '0', 2, "DEPT", "SCAmM"}};
  WriteReport(s.Velmar('C', "BRK.RWF"), {{"PAY", "GROSS", 102}}, {}, 0, shape);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\BRK.RWF\n");
  r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The report's figures by department: "DEPT name" then SUM, COUNT, AVG,
  // MIN, MAX, each the text of the PAY column (positions 7..16).
  std::map<std::string, std::vector<std::string>> report;
  std::stringstream in(ReadFile(s.Velmar('C', "boskdat.ABC")));
  std::string dept;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("DEPT ", 0) == 0) dept = line.substr(5);
    else if (!dept.empty() && line.size() > 7 && line.find_first_of("0123456789") != std::string::npos) {
      std::string v = line.substr(7);
      report[dept].push_back(v.substr(v.find_first_not_of(' ')));
    } else if (line.empty()) dept.clear();
  }
  // The same by SQL: each employee's current pay (the last check) as the
  // dictionary's GROSS reads it (GROSSERN), by home department.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  CsvToTable(db, data + "/EMPLOYEE.csv", "emp");
  CsvToTable(db, data + "/PAYHIST.csv", "hist");
  const char* q =
      "WITH cur AS (SELECT h.EMPNO, CAST(h.GROSSERN AS REAL) AS pay FROM hist h WHERE CAST(h.CHECKNO AS INTEGER) = "
      "(SELECT MAX(CAST(CHECKNO AS INTEGER)) FROM hist WHERE EMPNO = h.EMPNO)) "
      "SELECT e.HOMEDEPT, printf('%.2f', SUM(pay)), COUNT(pay), printf('%.2f', AVG(pay)), printf('%.2f', MIN(pay)), "
      "printf('%.2f', MAX(pay)) FROM emp e LEFT JOIN cur ON cur.EMPNO = e.EMPNO GROUP BY e.HOMEDEPT";
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, q, -1, &st, nullptr), SQLITE_OK);
  std::map<std::string, std::vector<std::string>> sql;
  while (sqlite3_step(st) == SQLITE_ROW)
    for (int i = 1; i < 6; ++i)
      sql[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))].push_back(
          reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_GE(sql.size(), 4u);
  EXPECT_EQ(report, sql);
}

// A payroll of 240 employees with 12 checks each, and a report with a
// department break (SUM, COUNT, AVG, MIN, MAX) over the pay, sorted within
// it by pay, descending, with totals.
void LoadPayroll(const BoskSite& s) {
  s.WriteEnv("CCC   ");
  s.MakeDb("lastuser|ABC|MASTER|MASTER|AB CD EF\n");
  for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB"}) s.CopySample(f);
  std::string data = s.dir / "gen";
  BoskSite::Mkdir(data);
  ASSERT_EQ(RunProgram("mkpersonnel", {"--seed=11", "--periods=12", "240", data}, s.dir.path).status, 0);
  ASSERT_EQ(RunProgram("rwadmin", {"load", s.Velmar('C', "VELMAR01.DB"), data}, s.dir.path, "", s.Env()).status, 0);
}
Shape PayrollShape(char format) {
  Shape shape;
  shape.hidden = {"DEPT"};
  shape.totals = true;
  shape.format = format;
  shape.breaks = {{"DEPT", '1', '0', 2, "DEPT", "SCAmM"}, {"GROSS", '3', '1', 3, "", ""}};
  return shape;
}
std::set<std::string> WorkFiles(const BoskSite& s) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(s.c + "/VELMAR")) names.insert(e.path().filename());
  names.erase("boskjnk.ABC");
  return names;
}

// The break sort past its memory budget: 240 employees with a line per
// check (2,880 rows) sorted by department and, within it, by pay falling,
// with the least budget the sort takes (64K) spill to many sorted runs on
// disk and merge; the printed report and the DIF file are byte for byte
// those of the sort in memory (whose order the tests above check), and
// nothing is left in the work directory.
TEST(BoskReportRun, ABreakSortPastItsBudgetPrintsWhatTheSortInMemoryPrints) {
  BoskSite s;
  LoadPayroll(s);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  for (char format : {'1', '4'}) {
    WriteReport(s.Velmar('C', "BRK.RWF"), {{"PAY", "GROSS", 102, 'A'}}, {}, 0, PayrollShape(format));
    s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\BRK.RWF\n");
    RunResult r = s.Run({kId}, {"SOURCE_DATE_EPOCH=0"});
    ASSERT_EQ(r.status, 0) << s.Result() << ReadFile(s.Velmar('C', "rwcmplst.ABC"));
    std::string inMemory = ReadFile(s.Velmar('C', "boskdat.ABC"));
    std::set<std::string> before = WorkFiles(s);
    r = s.Run({kId, "/D"}, {"SOURCE_DATE_EPOCH=0", "RW_SORT_MEMORY=64K"});
    ASSERT_EQ(r.status, 0) << s.Result() << r.err.substr(0, 3000);
    EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")), inMemory) << format;
    std::string dump = ReadFile(s.Velmar('C', "boskjnk.ABC"));
    size_t at = dump.find("pogo: break sort: ");
    ASSERT_NE(at, std::string::npos) << dump;
    EXPECT_GE(std::atoi(dump.c_str() + dump.find(" in ", at) + 4), 10) << dump.substr(at, 80);
    EXPECT_EQ(WorkFiles(s), before);
    EXPECT_GT(std::count(inMemory.begin(), inMemory.end(), '\n'), 2880) << format;
  }
}

std::string Crlf(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(BoskReportRun, DifAndWorksheetOutputsHoldTheDetailRows) {
  Site s;
  Shape shape;
  shape.format = '4';
  WriteReport(s.Velmar('C', "FILE.RWF"), {{"PAY", "GROSS", 92}}, {}, 0, shape);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\FILE.RWF\nOUTPUT=C:\\VELMAR\\PAY.DIF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.Result(), '0');
  // One heading row (line 2 is empty everywhere), three employees; the
  // third has no pay: an empty cell.  No totals, no breaks: no figure rows.
  EXPECT_EQ(ReadFile(s.Velmar('C', "PAY.DIF")),
            Crlf("TABLE\n0,1\n\"CALC\"\nVECTORS\n0,2\n\"\"\nTUPLES\n0,4\n\"\"\nDATA\n0,0\n\"\"\n"
                 "-1,0\nBOT\n1,0\n\"EMP\"\n1,0\n\"X\"\n"
                 "-1,0\nBOT\n0,1\nV\n0,250.50\nV\n"
                 "-1,0\nBOT\n0,2\nV\n0,1000.00\nV\n"
                 "-1,0\nBOT\n0,3\nV\n1,0\n\"\"\n"
                 "-1,0\nEOD\n"));
}

// A department break with SUM, COUNT, AVG and MIN and the PAY column's
// totals and statistics, as a file.
Shape FileBreakShape(char format) {
  Shape shape;
  shape.format = format;
  shape.hidden = {"DEPT"};
  shape.totals = true;
  shape.breaks = {{"DEPT", '1', '0', 2, "DEPT", "SCAm"}};
  return shape;
}

// The cells of that report: rows sorted by department (2 in 10; 1 and 3
// in 20), after each group its heading and figures, at the end the totals
// and statistics; labels in the EMP column, figures under PAY.
const char* const kBreakCells[][2] = {
    {"EMP", "X"},     {"2", "1000.00"},  {"DEPT 10", ""},   {"SUM", "1000.00"}, {"COUNT", "1"},
    {"AVG", "1000.00"}, {"MIN", "1000.00"}, {"1", "250.50"}, {"3", ""},          {"DEPT 20", ""},
    {"SUM", "250.50"}, {"COUNT", "1"},    {"AVG", "250.50"}, {"MIN", "250.50"},  {"TOTAL", "1250.50"},
    {"COUNT", "2"},   {"MIN", "250.50"},  {"MAX", "1000.00"}, {"AVG", "625.25"},
};

TEST(BoskReportRun, DifAndWorksheetOutputsHoldSubtotalsAndTotals) {
  Site s;
  WriteReport(s.Velmar('C', "FILE.RWF"), {{"PAY", "GROSS", 92}}, {}, 0, FileBreakShape('4'));
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\FILE.RWF\nOUTPUT=C:\\VELMAR\\PAY.DIF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Written out from the DIF rules: a text is 1,0 and its quoted text, a
  // number 0,<digits> and V (a count without decimals), an empty cell 1,0
  // and "".
  auto text = [](const char* t) { return std::string("1,0\n\"") + t + "\"\n"; };
  auto num = [](const char* v) { return std::string("0,") + v + "\nV\n"; };
  std::string rows = "-1,0\nBOT\n" + text("EMP") + text("X") + "-1,0\nBOT\n" + num("2") + num("1000.00") +
                     "-1,0\nBOT\n" + text("DEPT 10") + text("") + "-1,0\nBOT\n" + text("SUM") + num("1000.00") +
                     "-1,0\nBOT\n" + text("COUNT") + num("1") + "-1,0\nBOT\n" + text("AVG") + num("1000.00") +
                     "-1,0\nBOT\n" + text("MIN") + num("1000.00") + "-1,0\nBOT\n" + num("1") + num("250.50") +
                     "-1,0\nBOT\n" + num("3") + text("") + "-1,0\nBOT\n" + text("DEPT 20") + text("") +
                     "-1,0\nBOT\n" + text("SUM") + num("250.50") + "-1,0\nBOT\n" + text("COUNT") + num("1") +
                     "-1,0\nBOT\n" + text("AVG") + num("250.50") + "-1,0\nBOT\n" + text("MIN") + num("250.50") +
                     "-1,0\nBOT\n" + text("TOTAL") + num("1250.50") + "-1,0\nBOT\n" + text("COUNT") + num("2") +
                     "-1,0\nBOT\n" + text("MIN") + num("250.50") + "-1,0\nBOT\n" + text("MAX") + num("1000.00") +
                     "-1,0\nBOT\n" + text("AVG") + num("625.25");
  EXPECT_EQ(ReadFile(s.Velmar('C', "PAY.DIF")),
            Crlf("TABLE\n0,1\n\"CALC\"\nVECTORS\n0,2\n\"\"\nTUPLES\n0,19\n\"\"\nDATA\n0,0\n\"\"\n" + rows +
                 "-1,0\nEOD\n"));
  // The worksheet holds the same cells, the figures as numbers.
  WriteReport(s.Velmar('C', "FILE.RWF"), {{"PAY", "GROSS", 92}}, {}, 0, FileBreakShape('5'));
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\FILE.RWF\nOUTPUT=C:\\VELMAR\\PAY.WK1\n");
  r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  SeenGrid want;
  for (const auto& row : kBreakCells) {
    std::vector<Seen> cells;
    for (const char* c : row) {
      double v = 0;
      if (!*c) cells.push_back({' ', "", 0});
      else if (std::sscanf(c, "%lf", &v) == 1) cells.push_back({'N', "", v});
      else cells.push_back({'T', c, 0});
    }
    want.push_back(cells);
  }
  EXPECT_TRUE(DecodeWks(ReadFile(s.Velmar('C', "PAY.WK1")), 2, want.size()) == want);
}

TEST(BoskReportRun, FileFiguresGetALabelColumnWhenEveryColumnGathers) {
  // EMPNO not displayed: PAY, the only column, gathers totals, so the
  // labels take a column of their own in front.
  Site s;
  Shape shape = FileBreakShape('4');
  shape.showEmpno = false;
  shape.breaks.clear();
  WriteReport(s.Velmar('C', "FILE.RWF"), {{"PAY", "GROSS", 92}}, {}, 0, shape);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\FILE.RWF\nOUTPUT=C:\\VELMAR\\PAY.DIF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Seen none{' ', "", 0};
  auto t = [](const char* x) { return Seen{'T', x, 0}; };
  auto n = [](const char* x) { return Seen{'N', x, 0}; };
  SeenGrid want = {{none, t("X")},          {none, n("250.50")},     {none, n("1000.00")},   {none, none},
                   {t("TOTAL"), n("1250.50")}, {t("COUNT"), n("2")},  {t("MIN"), n("250.50")}, {t("MAX"), n("1000.00")},
                   {t("AVG"), n("625.25")}};
  EXPECT_TRUE(DecodeDif(ReadFile(s.Velmar('C', "PAY.DIF")), 2) == want);
}

TEST(BoskReportRun, ASpreadsheetProgramReadsTheSubtotalsBack) {
  RW_NEED_SSCONVERT(ssconvert);
  Site s;
  Grid want;
  for (const auto& row : kBreakCells) want.push_back({row[0], row[1]});
  const struct {
    char format;
    const char* file;
    const char* importer;
  } forms[] = {{'4', "PAY.DIF", "Gnumeric_dif:dif"}, {'5', "PAY.WK1", "Gnumeric_lotus:lotus"}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.file);
    WriteReport(s.Velmar('C', "FILE.RWF"), {{"PAY", "GROSS", 92}}, {}, 0, FileBreakShape(f.format));
    s.WriteRequest("ABC", std::string("REPORT=C:\\VELMAR\\FILE.RWF\nOUTPUT=C:\\VELMAR\\") + f.file + "\n");
    RunResult r = s.Run({kId});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ExpectGrid(SsconvertCsv(ssconvert, s.Velmar('C', f.file), f.importer, s.dir / "back.csv"), want);
  }
}

TEST(BoskReportRun, FormCsvHoldsTheFileTableWithItsRowsMarked) {
  // The DIF's report asked for CSV: the same cells, a mark in front of
  // each row, the heading as the header row, CR LF.
  Site s;
  WriteReport(s.Velmar('C', "FILE.RWF"), {{"PAY", "GROSS", 92}}, {}, 0, FileBreakShape('4'));
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\FILE.RWF\nOUTPUT=C:\\VELMAR\\PAY.CSV\nFORM=csv\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const char* const marks[] = {"detail",   "group",    "subtotal", "subtotal", "subtotal", "subtotal", "detail",
                               "detail",   "group",    "subtotal", "subtotal", "subtotal", "subtotal", "total",
                               "total",    "total",    "total",    "total"};
  std::string want = "Row,EMP,X\r\n";
  for (size_t i = 1; i < sizeof kBreakCells / sizeof kBreakCells[0]; ++i)
    want += std::string(marks[i - 1]) + "," + kBreakCells[i][0] + "," + kBreakCells[i][1] + "\r\n";
  EXPECT_EQ(ReadFile(s.Velmar('C', "PAY.CSV")), want);
}

TEST(BoskReportRun, FormPdfHoldsThePrintedReportPageByPage) {
  RW_NEED_TOOL(pdftotext, "pdftotext", "RW_REQUIRE_POPPLER", "poppler-utils");
  RW_NEED_TOOL(pdfinfo, "pdfinfo", "RW_REQUIRE_POPPLER", "poppler-utils");
  Site s;
  Shape shape;
  WriteReport(s.Velmar('C', "LIST.RWF"), {{"PAY", "GROSS", 92}}, {}, 8, shape);  // 8 lines a page: two pages
  std::vector<std::string> printed;
  for (const char* form : {"", "FORM=PDF\n"}) {
    s.WriteRequest("ABC", std::string("REPORT=C:\\VELMAR\\LIST.RWF\nOUTPUT=C:\\VELMAR\\LIST.") +
                              (*form ? "PDF" : "TXT") + "\n" + form);
    RunResult r = s.Run({kId}, {"SOURCE_DATE_EPOCH=86399"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // The printed report's pages, as text with LF (ASCII: no decoding).
  std::string text = ReadFile(s.Velmar('C', "LIST.TXT"));
  std::vector<std::string> want(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\f') want.emplace_back();
    else if (text[i] != '\r') want.back() += text[i];
  }
  ASSERT_EQ(want.size(), 2u);
  EXPECT_EQ(PdfPageCount(pdfinfo, s.Velmar('C', "LIST.PDF")), 2);
  double pitch = RptPdfLayout(80, 8).fontSize * 1233.0 / 2048.0;
  EXPECT_EQ(PdfPages(pdftotext, s.Velmar('C', "LIST.PDF"), pitch), want);
}

TEST(BoskReportRun, PdfAndXlsxFilesCarryTheReportsDate) {
  // The document date inside the files is the report's own, so a run with
  // SOURCE_DATE_EPOCH set repeats byte for byte.
  RW_NEED_TOOL(pdfinfo, "pdfinfo", "RW_REQUIRE_POPPLER", "poppler-utils");
  Site s;
  Shape shape;
  WriteReport(s.Velmar('C', "LIST.RWF"), {{"PAY", "GROSS", 92}}, {}, 66, shape);
  std::string first[2];
  for (int run = 0; run < 2; ++run)
    for (const char* form : {"PDF", "XLSX"}) {
      const std::string file = std::string("LIST.") + (*form == 'X' ? "XLS" : "PDF");
      s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\LIST.RWF\nOUTPUT=C:\\VELMAR\\" + file + "\nFORM=" + form + "\n");
      RunResult r = s.Run({kId}, {"SOURCE_DATE_EPOCH=1600000000", "TZ=EST5"});  // 2020-09-13 12:26:40 UTC
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      std::string bytes = ReadFile(s.Velmar('C', file));
      if (run == 0) first[*form == 'X'] = bytes;
      else EXPECT_EQ(bytes, first[*form == 'X']) << form << " differs from one run to the next";
    }
  std::string info;
  ASSERT_EQ(RunTool({pdfinfo, "-isodates", s.Velmar('C', "LIST.PDF")}, s.dir.path, info), 0);
  EXPECT_NE(info.find("2020-09-13T12:26:40Z"), std::string::npos) << info;
  std::string core;
  ASSERT_EQ(RunTool({"/usr/bin/unzip", "-p", s.Velmar('C', "LIST.XLS"), "docProps/core.xml"}, s.dir.path, core), 0);
  EXPECT_NE(core.find("<dcterms:created xsi:type=\"dcterms:W3CDTF\">2020-09-13T12:26:40Z<"), std::string::npos) << core;
}

TEST(BoskReportRun, SampleNamesWithAccentsAndABoxLineGoThroughEveryForm) {
  // The generated sample data holds Muller with u-umlaut and the label
  // "Info", a double box line, "Tech" (code page 437 0x81 and 0xCD in the
  // database); the sample report STAFF shows both.
  BoskSite s;
  s.WriteEnv("CCC   ");
  s.MakeDb("lastuser|ABC|MASTER|MASTER|AB CD EF\n");
  for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB", "STAFF.RWF"}) s.CopySample(f);
  std::string data = s.dir / "gen";
  BoskSite::Mkdir(data);
  ASSERT_EQ(RunProgram("mkpersonnel", {"50", data}, s.dir.path).status, 0);
  ASSERT_NE(ReadFile(data + "/EMPLOYEE.csv").find("M\xC3\xBCller"), std::string::npos);
  RunResult r = RunProgram("rwadmin", {"load", s.Velmar('C', "VELMAR01.DB"), data}, s.dir.path, "", s.Env());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string name = "M\xC3\xBCller", label = "Info \xE2\x95\x90 Tech";  // UTF-8
  const struct {
    const char* form;
    const char* file;
  } forms[] = {{"", "STAFF.TXT"}, {"CSV", "STAFF.CSV"}, {"HTML", "STAFF.HTM"}, {"XLSX", "STAFF.XLS"}, {"PDF", "STAFF.PDF"}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.file);
    s.WriteRequest("ABC", std::string("REPORT=C:\\VELMAR\\STAFF.RWF\nOUTPUT=C:\\VELMAR\\") + f.file + "\n" +
                              (*f.form ? std::string("FORM=") + f.form + "\n" : std::string()));
    r = s.Run({kId});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  std::string printed = ReadFile(s.Velmar('C', "STAFF.TXT"));
  EXPECT_NE(printed.find("M\x81ller"), std::string::npos);
  EXPECT_NE(printed.find("Info \xCD Tech"), std::string::npos);
  for (const char* file : {"STAFF.CSV", "STAFF.HTM"}) {
    std::string text = ReadFile(s.Velmar('C', file));
    EXPECT_NE(text.find(name), std::string::npos) << file;
    EXPECT_NE(text.find(label), std::string::npos) << file;
  }
  RW_NEED_TOOL(pdftotext, "pdftotext", "RW_REQUIRE_POPPLER", "poppler-utils");
  std::string pdfText;
  ASSERT_EQ(RunTool({pdftotext, "-layout", s.Velmar('C', "STAFF.PDF"), "-"}, s.dir.path, pdfText), 0);
  EXPECT_NE(pdfText.find(name), std::string::npos);
  EXPECT_NE(pdfText.find(label), std::string::npos);
  RW_NEED_SSCONVERT(ssconvert);
  std::string xlsx = s.dir / "staff.xlsx";
  WriteFile(xlsx, ReadFile(s.Velmar('C', "STAFF.XLS")));
  bool sawName = false, sawLabel = false;
  for (const auto& row : GnumericSheet(ssconvert, xlsx, s.dir.path, "Report"))
    for (const SheetCell& c : row) {
      sawName = sawName || (c.type == 'T' && c.text == name);
      sawLabel = sawLabel || (c.type == 'T' && c.text == label);
    }
  EXPECT_TRUE(sawName);
  EXPECT_TRUE(sawLabel);
}

TEST(BoskReportRun, QualifiersPickTheOccurrence) {
  // Employee 1 has checks 1 (100.00) and 2 (250.50), employee 2 check 3
  // (1000.00), employee 3 none.
  Site s;
  WriteReport(s.Velmar('C', "OCC.RWF"),
              {{"CUR", "GROSS", 92, 'C'}, {"PRIOR1", "GROSS", 92, '1'}, {"PRIOR2", "GROSS", 92, '2'},
               {"CHECK1", "GROSS", 92, 'K', "1"}, {"CHECK3", "GROSS", 92, 'K', "3"}},
              {});
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\OCC.RWF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // EMPNO 0, then the five columns of 9 at 7, 17, 27, 37, 47.
  EXPECT_EQ(s.DetailLines(), At({{5, "1"}, {10, "250.50"}, {20, "100.00"}, {40, "100.00"}}) +
                                At({{5, "2"}, {9, "1000.00"}, {49, "1000.00"}}) + At({{5, "3"}}));
}

TEST(BoskReportRun, KeyedQualifierReachesPastTheOccurrencesReadSoFar) {
  // Employee 1 has checks 1 (100.00), 2 (250.50) and 4 (75.25): the
  // current one is read first, the keyed one then reaches back past the
  // one before it, a key no check has finds nothing, and the prior one is
  // still the one before the current.
  Site s({{std::string("PAYHIST.csv"), std::string("EMPNO,CHECKNO,GROSS,GROSSERN\n1,1,1,100.00\n1,2,2,250.50\n1,4,4,75.25\n2,3,3,1000\n")}});
  WriteReport(s.Velmar('C', "OCC.RWF"),
              {{"CUR", "GROSS", 92, 'C'}, {"CHECK1", "GROSS", 92, 'K', "1"}, {"CHECK9", "GROSS", 92, 'K', "9"},
               {"PRIOR1", "GROSS", 92, '1'}},
              {});
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\OCC.RWF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // EMPNO 0, then the four columns of 9 at 7, 17, 27, 37.
  EXPECT_EQ(s.DetailLines(), At({{5, "1"}, {11, "75.25"}, {20, "100.00"}, {40, "250.50"}}) +
                                At({{5, "2"}, {9, "1000.00"}}) + At({{5, "3"}}));
}

TEST(BoskReportRun, TheListingKeepsTwentyRunProblemsAndCountsTheRest) {
  // 25 generated employees, each with pay: 25 divisions by zero.
  BoskSite s;
  s.WriteEnv("CCC   ");
  s.MakeDb("lastuser|ABC|MASTER|MASTER|AB CD EF\n");
  for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB"}) s.CopySample(f);
  std::string data = s.dir / "gen";
  BoskSite::Mkdir(data);
  ASSERT_EQ(RunProgram("mkpersonnel", {"--seed=2", "--periods=1", "25", data}, s.dir.path).status, 0);
  ASSERT_EQ(RunProgram("rwadmin", {"load", s.Velmar('C', "VELMAR01.DB"), data}, s.dir.path, "", s.Env()).status, 0);
  WriteReport(s.Velmar('C', "ZERO.RWF"), {{"ZERO", "GROSS / 0", 92}}, {});
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\ZERO.RWF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string listing = ReadFile(s.Velmar('C', "rwcmplst.ABC"));
  size_t at = listing.find("Run problems:\r\n");
  ASSERT_NE(at, std::string::npos) << listing;
  std::string run = listing.substr(at);
  size_t lines = 0;
  for (size_t p = 0; (p = run.find("ZERO: division by zero\r\n", p)) != std::string::npos; ++p) ++lines;
  EXPECT_EQ(lines, 20u) << run;
  EXPECT_NE(run.find("  employee 000020, ZERO: division by zero\r\n  ... and 5 more\r\n"), std::string::npos) << run;
}

TEST(BoskReportRun, AllOccurrencesGiveALineEach) {
  Site s;
  WriteReport(s.Velmar('C', "ALL.RWF"), {{"EACH", "GROSS", 92, 'A'}, {"CUR", "GROSS", 92, 'C'}}, {});
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\ALL.RWF\n");
  RunResult r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Employee 1: checks 1 and 2, the current column the same on both lines.
  EXPECT_EQ(s.DetailLines(), At({{5, "1"}, {10, "100.00"}, {20, "250.50"}}) + At({{5, "1"}, {10, "250.50"}, {20, "250.50"}}) +
                                At({{5, "2"}, {9, "1000.00"}, {19, "1000.00"}}) + At({{5, "3"}}));
  // Each line is selected on its own.
  WriteReport(s.Velmar('C', "ALL.RWF"), {{"EACH", "GROSS", 92, 'A'}}, {{true, "[EACH]", "<", "200"}});
  r = s.Run({kId});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.DetailLines(), At({{5, "1"}, {10, "100.00"}}));
}

// Deductions of employee 1's first check (401K 10.00, MED 5.00; the second
// check has none) and of employee 2's check (UNIO 7.50); accumulators:
// three for employee 1, none for 2, one of 0.00 for 3.
const std::vector<std::pair<std::string, std::string>> kMembers = {
    {"DEDUCT.csv", "EMPNO,CHECKNO,DEDCODE,DEDAMT\n1,1,MED,5.00\n1,1,401K,10.00\n2,3,UNIO,7.50\n"},
    {"ACCUM.csv", "EMPNO,ACCNO,AMOUNT\n1,01,350.50\n1,02,35.00\n1,03,300.00\n3,01,0\n"},
};

TEST(BoskReportRun, AllOnTwoMemberRecordsNestsOrGoesSideBySide) {
  // EACH = GROSS (pay history) at 7, then columns of 9 at 17 and 27.
  const Calc each{"EACH", "GROSS", 92, 'A'};
  const Calc ded{"DED", "DEDAMT", 92, 'A', "", "DEDAMT"};
  const Calc acc{"ACC", "ACCAMT", 92, 'A', "", "ACCAMT"};
  const struct Case {
    const char* name;
    std::vector<Calc> calcs;
    std::vector<Cond> conds;
    std::string lines;
  } cases[] = {
      // Deductions are members of a check: a line per deduction under each
      // check, a check without any on one line of its own; the current
      // deduction is the last one of the line's check.
      {"nested",
       {each, ded, {"CURDED", "DEDAMT", 92, 'C', "", "DEDAMT"}},
       {},
       At({{5, "1"}, {10, "100.00"}, {21, "10.00"}, {32, "5.00"}}) + At({{5, "1"}, {10, "100.00"}, {22, "5.00"}, {32, "5.00"}}) +
           At({{5, "1"}, {10, "250.50"}}) + At({{5, "2"}, {9, "1000.00"}, {22, "7.50"}, {32, "7.50"}}) + At({{5, "3"}})},
      // Checks and accumulators both belong to the employee: line i holds
      // the i-th of each, as many lines as the longer list.
      {"side by side",
       {each, acc},
       {},
       At({{5, "1"}, {10, "100.00"}, {20, "350.50"}}) + At({{5, "1"}, {10, "250.50"}, {21, "35.00"}}) +
           At({{5, "1"}, {20, "300.00"}}) + At({{5, "2"}, {9, "1000.00"}}) + At({{5, "3"}, {22, "0.00"}})},
      // Both: the nested lines of the checks beside the accumulators.
      {"nested beside",
       {each, ded, acc},
       {},
       At({{5, "1"}, {10, "100.00"}, {21, "10.00"}, {30, "350.50"}}) +
           At({{5, "1"}, {10, "100.00"}, {22, "5.00"}, {31, "35.00"}}) + At({{5, "1"}, {10, "250.50"}, {30, "300.00"}}) +
           At({{5, "2"}, {9, "1000.00"}, {22, "7.50"}}) + At({{5, "3"}, {32, "0.00"}})},
      // Each line is selected on its own.
      {"selected", {each, ded}, {{true, "[DED]", ">", "6"}},
       At({{5, "1"}, {10, "100.00"}, {21, "10.00"}}) + At({{5, "2"}, {9, "1000.00"}, {22, "7.50"}})},
      {"selected side by side", {each, acc}, {{true, "[ACC]", "<", "100"}},
       At({{5, "1"}, {10, "250.50"}, {21, "35.00"}}) + At({{5, "3"}, {22, "0.00"}})},
  };
  Site s(kMembers);
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\ALL.RWF\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteReport(s.Velmar('C', "ALL.RWF"), c.calcs, c.conds);
    RunResult r = s.Run({kId, "/D"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(s.DetailLines(), c.lines);
    // A line beyond a record's occurrences is empty there by design, not a
    // missing occurrence.
    std::string debug = ReadFile(s.Velmar('C', "boskjnk.ABC"));
    for (const char* item : {"GROSS", "ACCAMT"})
      EXPECT_EQ(debug.find(std::string(item) + " has no such occurrence"), std::string::npos) << debug;
  }
}

TEST(BoskReportRun, SelectionGroupsAreOredAndTheirConditionsAnded) {
  struct Case {
    std::vector<Cond> conds;
    const char* employees;  // the EMPNO column's digits, in order
  } const cases[] = {
      {{{true, "LASTNAME", "=", "'Lee'"}}, "2"},
      {{{true, "GROSS", ">", "200"}, {false, "GROSS", "<", "300"}}, "1"},
      {{{true, "LASTNAME", "=", "'Lee'"}, {true, "GROSS", ">", "200"}, {false, "GROSS", "<", "300"}}, "12"},
      {{{true, "GROSS", ">=", "250.5"}, {false, "LASTNAME", "<>", "'Lee'"}}, "1"},
      {{{true, "GROSS", "<=", "0"}}, ""},  // employee 3 has no pay: no comparison holds
      // Both quote characters; a quote of its own kind written twice.
      {{{true, "LASTNAME", "=", "\"Lee\""}}, "2"},
      {{{true, "LASTNAME", "<>", "\"Lee\""}, {false, "LASTNAME", "<>", "'O''Neil'"}}, "13"},
      {{{true, "DEPT", "=", "\"10\""}}, "2"},
      // Exact figures: 250.50 - 0.1 - 0.2 is 250.50 - 0.3 (not in binary).
      {{{true, "GROSS - 0.1 - 0.2", "=", "GROSS - 0.3"}}, "12"},
      {{{true, "GROSS - 0.1 - 0.2", "<>", "GROSS - 0.3"}}, ""},
      {{{true, "GROSS / 3 * 3", ">=", "GROSS"}, {false, "GROSS * 0.1", "=", "25.05"}}, "1"},
      // A text item against a number: as numbers when the text is one.
      {{{true, "DEPT", ">=", "15"}}, "13"},
      {{{true, "DEPT", "<", "9"}}, ""},
  };
  Site s;
  for (const Case& c : cases) {
    WriteReport(s.Velmar('C', "SEL.RWF"), {}, c.conds);
    s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\SEL.RWF\n");
    RunResult r = s.Run({kId});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Detail lines follow the dashes (line 6).
    std::string got = s.DetailLines(), seen;
    for (size_t at = 0; at < got.size(); at = got.find("\r\n", at) + 2) seen += got[at + 5];
    EXPECT_EQ(seen, c.employees) << c.conds.size();
  }
}

TEST(BoskReportRun, OnlyNumericTypesCarryDecimalsInTheirWidth) {
  // EMPNO * 100 at 7: in a numeric column of 9.2, in a type-0 column of
  // width 12 (no decimals there: 12 is the width).
  const struct Case {
    Calc calc;
    int last;  // the number's last print position
    const char* one;
  } cases[] = {
      {{"N", "EMPNO * 100", 92}, 15, "100.00"},
      {{"N", "EMPNO * 100", 12, 0, "", "GROSS", '0'}, 18, "100"},
  };
  Site s;
  for (const Case& c : cases) {
    WriteReport(s.Velmar('C', "TYPE.RWF"), {c.calc}, {});
    s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\TYPE.RWF\n");
    RunResult r = s.Run({kId});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string got = s.DetailLines();
    int start = c.last + 1 - static_cast<int>(std::strlen(c.one));
    EXPECT_EQ(got.substr(0, got.find("\r\n") + 2), At({{5, "1"}, {start, c.one}})) << c.calc.width;
  }
}

TEST(BoskReportRun, NumbersFillTheirColumnOrShowAsterisks) {
  struct Case {
    const char* value;
    int width, decimals;
    const char* expect;
  } const cases[] = {
      {"1234.5", 9, 2, "  1234.50"}, {"-3", 6, 0, "    -3"}, {"0.005", 6, 2, "  0.01"},
      {"123456.78", 8, 2, "********"}, {"-99.5", 5, 1, "-99.5"}, {"42", 2, 0, "42"},
      // Halves round away from zero, at any size.
      {"3010.185", 8, 2, " 3010.19"}, {"1.005", 5, 2, " 1.01"}, {"-2.675", 6, 2, " -2.68"}, {"2.5", 3, 0, "  3"},
      {"-0.001", 5, 2, " 0.00"}, {"2.4949", 5, 2, " 2.49"}, {"1383928860.255", 14, 2, " 1383928860.26"},
      {"13839288602600.004999", 17, 2, "13839288602600.00"}, {"-0.5", 2, 0, "-1"}, {"-0.5", 1, 0, "*"},
  };
  for (const Case& c : cases) {
    Decimal v;
    ASSERT_EQ(dec_parse(c.value, v), DEC_OK) << c.value;
    char out[64];
    bs_format_number(v, c.width, c.decimals, out);
    EXPECT_STREQ(out, c.expect) << c.value;
  }
}

// ---- the file table within its memory budget

TEST(BoskReportRun, AFileTablePastItsBudgetWritesWhatTheTableInMemoryWrites) {
  BoskSite s;
  LoadPayroll(s);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const struct {
    char format;
    const char* form;
  } forms[] = {{'4', ""}, {'5', ""}, {'4', "FORM=CSV\n"}, {'4', "FORM=HTML\n"}, {'5', "FORM=XLSX\n"}};
  for (const auto& f : forms) {
    SCOPED_TRACE(std::string(1, f.format) + " " + f.form);
    WriteReport(s.Velmar('C', "BRK.RWF"), {{"PAY", "GROSS", 102, 'A'}}, {}, 0, PayrollShape(f.format));
    s.WriteRequest("ABC", std::string("REPORT=C:\\VELMAR\\BRK.RWF\n") + f.form);
    RunResult r = s.Run({kId}, {"SOURCE_DATE_EPOCH=0"});
    ASSERT_EQ(r.status, 0) << s.Result() << ReadFile(s.Velmar('C', "rwcmplst.ABC"));
    const std::string out = s.Velmar('C', "boskdat.ABC"), held = s.dir / "held";
    std::filesystem::copy_file(out, held, std::filesystem::copy_options::overwrite_existing);
    const std::set<std::string> before = WorkFiles(s);
    // 64K for the sort, half of it for the table: spilled many times.
    r = s.Run({kId, "/D"}, {"SOURCE_DATE_EPOCH=0", "RW_SORT_MEMORY=64K"});
    ASSERT_EQ(r.status, 0) << s.Result() << r.err.substr(0, 3000);
    std::string dump = ReadFile(s.Velmar('C', "boskjnk.ABC"));
    size_t at = dump.find("pogo: file table: ");
    ASSERT_NE(at, std::string::npos) << dump;
    EXPECT_GE(std::atoi(dump.c_str() + dump.find(" out ", at) + 5), 10) << dump.substr(at, 100);
    if (std::strcmp(f.form, "FORM=XLSX\n") == 0) {
      auto parts = XlsxParts(held, s.dir.path);
      EXPECT_GE(parts.size(), 8u);
      EXPECT_TRUE(parts == XlsxParts(out, s.dir.path));
    } else {
      EXPECT_GT(ReadFile(held).size(), 50000u);
      EXPECT_TRUE(ReadFile(held) == ReadFile(out));
    }
    EXPECT_EQ(WorkFiles(s), before);
  }
}

class FileTableRun : public InProcTest {};

TEST_F(FileTableRun, AScratchWriteThatFailsEndsTheRunWithOneAndSaysWhy) {
  LoadPayroll(site);
  ASSERT_FALSE(HasFatalFailure());
  // In this process the drives are the site's: the format goes by its DOS name.
  WriteReport("C:\\VELMAR\\BRK.RWF", {{"PAY", "GROSS", 102, 'A'}}, {}, 0, PayrollShape('4'));
  ASSERT_TRUE(FileExists(site.Velmar('C', "BRK.RWF")));
  site.WriteRequest("ABC", "REPORT=C:\\VELMAR\\BRK.RWF\nOUTPUT=C:\\VELMAR\\PAY.DIF\n");
  SetEnv({"RW_SORT_MEMORY=64K"});
  const std::set<std::string> before = WorkFiles(site);
  pPhases = &kBoskPhases;
  gTestHooks.scratchWrite = [](int, const void*, size_t) -> long {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(RunMain({kId, "/D"}), 255);
  EXPECT_EQ(site.Result(), '1');
  std::string dump = ReadFile(site.Velmar('C', "boskjnk.ABC"));
  EXPECT_NE(dump.find("pogo: the file table cannot write its rows to its temporary file: " + std::string(std::strerror(ENOSPC))),
            std::string::npos)
      << dump.substr(0, 2000);
  std::set<std::string> after = WorkFiles(site);
  for (const char* made : {"rwcmplst.ABC", "VELMAR.LOG"}) after.erase(made);  // the run's listing, the database's log
  EXPECT_EQ(after, before);
  EXPECT_FALSE(FileExists(site.Velmar('C', "PAY.DIF")));
}

}  // namespace
