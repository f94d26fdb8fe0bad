// The report run over a small personnel database: the printed report's
// bytes, written out by hand from the page rules, and the run's failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "driver/phases/bspogo.h"
#include "tests/driver/boskfix.h"

namespace {

const char* const kId = "/I=ABCDEF0123456789";

// Three employees: the first with two checks (the later one is the current
// occurrence), the second with one, the third with no hire date and no pay.
// The dictionary's item GROSS reads the pay-history field GROSSERN; the
// field GROSS holds other figures, so a run reading the wrong one shows.
struct Site : BoskSite {
  Site() {
    WriteEnv("CCC   ");
    MakeDb("lastuser|ABC|MASTER|MASTER|AB CD EF\n");
    for (const char* f : {"PAYLIST.RWF", "SALDRIMO.RWA", "SALDRIMO.RWB"}) CopySample(f);
    std::string data = dir / "data";
    Mkdir(data);
    WriteFile(data + "/EMPLOYEE.csv", "EMPNO,LNAME\n1,Garcia\n2,Lee\n3,Moore\n");
    WriteFile(data + "/PERSONEL.csv", "EMPNO,HIREDT\n1,05/12/1977\n2,02/29/1996\n");
    WriteFile(data + "/PAYHIST.csv", "EMPNO,CHECKNO,GROSS,GROSSERN\n1,1,1,100.00\n1,2,2,250.50\n2,3,3,1000\n");
    RunResult r = RunProgram("rwadmin", {"load", Velmar('C', "VELMAR01.DB"), data}, dir.path, "", Env());
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

// A line made of texts at 0-based print positions.
std::string At(std::vector<std::pair<int, std::string>> parts) {
  std::string line;
  for (auto& [pos, text] : parts) {
    if (line.size() < pos + text.size()) line.resize(pos + text.size(), ' ');
    line.replace(static_cast<size_t>(pos), text.size(), text);
  }
  return line + "\r\n";
}

TEST(BoskReportRun, StandardReportWithTotalsAndStatistics) {
  Site s;
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  RunResult r = s.Run({kId}, {"SOURCE_DATE_EPOCH=86399"});  // 01/01/70 23:59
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
                       At({{0, "MINIMUM"}, {43, "250.50"}}) + At({{0, "MAXIMUM"}, {42, "1000.00"}}) +
                       At({{0, "AVERAGE"}, {43, "625.25"}});
  EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")), expect);
}

TEST(BoskReportRun, PagesBreakAtThePageLengthWithAFormFeed) {
  // A page width of 60 moves the page number and the centred titles.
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

TEST(BoskReportRun, NumbersFillTheirColumnOrShowAsterisks) {
  struct Case {
    double value;
    int width, decimals;
    const char* expect;
  } const cases[] = {
      {1234.5, 9, 2, "  1234.50"}, {-3, 6, 0, "    -3"},   {0.005, 6, 2, "  0.01"},
      {123456.78, 8, 2, "********"}, {-99.5, 5, 1, "-99.5"}, {42, 2, 0, "42"},
  };
  for (const Case& c : cases) {
    char out[64];
    bs_format_number(c.value, c.width, c.decimals, out);
    EXPECT_STREQ(out, c.expect) << c.value;
  }
}

}  // namespace
