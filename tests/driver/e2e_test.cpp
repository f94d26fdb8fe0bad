// BOSK over the shipped sample reports, run as a caller runs it, with the
// dump file of a compiled report checked line by line.
#include <gtest/gtest.h>

#include <regex.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/driver/boskfix.h"

namespace {

// Whether all of `s` matches the extended regular expression `pattern`.
bool WholeMatch(const std::string& s, const char* pattern) {
  regex_t re;
  std::string whole = std::string("^(") + pattern + ")$";
  if (regcomp(&re, whole.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
  bool ok = regexec(&re, s.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return ok;
}

struct Site : BoskSite {
  Site() {
    WriteEnv("CCC   ");
    MakeDb("lastuser|ABC|MASTER|MASTER|AB CD EF\n");
    for (const char* f : {"PAYLIST.RWF", "SELECT.RWF", "SALDRIMO.RWA", "SALDRIMO.RWB"}) CopySample(f);
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "not a DOS text line: " << line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

TEST(BoskEndToEnd, DiagnosticsDumpTheCompiledSample) {
  Site s;
  s.WriteRequest("ABC", "; the sample with selections\nREPORT=C:\\VELMAR\\SELECT.RWF\n");
  RunResult r = s.Run({"/I=ABCDEF0000000000", "/D"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(s.Result(), '0');
  // The memory lines carry what the host has free: a number.
  const char* const mem = "MEM_LOG \\[BOSK (before load|before pogo|after pogo|end)\\]: [0-9]+ \\(currently free\\)";
  const char* const memEnd = "MEM_LOG \\[BOSK end\\]: max = +[0-9]+  min = +[0-9]+";
  const std::vector<std::string> expect = {
      "@mem",
      "", "", "", "Variable Information", "",
      "Variable  Record    Type  Storetype Criteria",
      "EMPNO     EMPLOYEE  2   K  ",
      "YTDGROSS  PAYYTD    2   P  ",
      "STATUS    EMPLOYEE  0   E  ",
      "GROSS     PAYHIST   2   P  ",
      "DEPT      EMPLOYEE  0   E  ",
      "RATE      PAYRATE   2   P   1st Prior ",
      "", "", "", "Column Information", "",
      "Column  Type  Calculation",
      "EMPNO     0     EMPNO  ",
      "GROSSYTD  2     YTDGROSS  ",
      "", "", "", "Path information", "",
      "Fromrec   Torec         Set       Lvl  References",
      "          EMPLOYEE      SEMPLOY     1    /  ",
      "EMPLOYEE  PAYYTD        SEMPYTD     2    /  ",
      "",
      "          EMPLOYEE      SEMPLOY     1    /  ",
      "EMPLOYEE  PAYHIST       SEMPHIST    2    /  ",
      "",
      "          EMPLOYEE      SEMPLOY     1    /  ",
      "EMPLOYEE  PAYRATE       SEMPRATE    2    /  ",
      "",
      "", "", "", "Print Line Information", "",
      "Lineno  Columns",
      "PL01 EMPNO, GROSSYTD, ",
      "", "", "", "Selection Criteria Information", "",
      "S01  =>    STATUS   = 'A'",
      "         AND    GROSS   > 1000  ",
      "",
      "        OR ",
      "S02  =>    DEPT   <> '10'",
      "",
      "        OR ",
      "S03  =>    YTDGROSS   >= ( RATE  * 40  )  ",
      "",
      "@mem", "@mem", "@mem", "@memend",
  };
  std::vector<std::string> got = Lines(ReadFile(s.Velmar('C', "boskjnk.ABC")));
  ASSERT_EQ(got.size(), expect.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    if (expect[i] == "@mem") {
      EXPECT_TRUE(WholeMatch(got[i], mem)) << got[i];
    } else if (expect[i] == "@memend") {
      EXPECT_TRUE(WholeMatch(got[i], memEnd)) << got[i];
    } else {
      EXPECT_EQ(got[i], expect[i]);
    }
  }
  // The compile listing names the items with their records and the paths.
  std::string listing = ReadFile(s.Velmar('C', "rwcmplst.ABC"));
  for (const char* part : {"Report format: C:\\VELMAR\\SELECT.RWF", "YTDGROSS  PAYYTD", "RATE      PAYRATE",
                           "SEMPLOY -> EMPLOYEE SEMPRATE -> PAYRATE", "Problems:\r\n  none\r\n"})
    EXPECT_NE(listing.find(part), std::string::npos) << part << "\n" << listing;
  // The report's output exists, empty until a report run writes it.
  EXPECT_TRUE(FileExists(s.Velmar('C', "boskdat.ABC")));
}

TEST(BoskEndToEnd, DetailLineWiderThanThePageContinuesAndEndsWithF) {
  // PAYLIST: EMPNO (8 for its heading), LASTNAME 20, HIREDATE 9, GROSS 9:
  // 8 + 1 + 20 = 29 fits 30, HIREDATE goes on line 2 with GROSS (9 + 1 + 9).
  Site s;
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\nPAGEWIDTH=30\nOUTPUT=C:\\VELMAR\\PAY.OUT\n");
  RunResult r = s.Run({"/I=ABCDEF0000000000", "/D"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(s.Result(), 'F');
  std::string junk = ReadFile(s.Velmar('C', "boskjnk.ABC"));
  EXPECT_NE(junk.find("PL01 EMPNO, LASTNAME, \r\nPL02 HIREDATE, GROSS, \r\n"), std::string::npos) << junk;
  EXPECT_TRUE(FileExists(s.Velmar('C', "PAY.OUT")));
}

TEST(BoskEndToEnd, ACompileListingThatCannotBeWrittenFailsAfterprint) {
  Site s;
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  BoskSite::Mkdir(s.Velmar('C', "rwcmplst.ABC"));  // a directory where the file should go
  RunResult r = s.Run({"/I=ABCDEF0000000000", "/D"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(s.Result(), '7');
  EXPECT_NE(ReadFile(s.Velmar('C', "boskjnk.ABC")).find("Could not create the compile listing C:\\velmar\\rwcmplst.ABC"),
            std::string::npos);
}

TEST(BoskEndToEnd, EverySampleCompilesOrNamesWhatItLacks) {
  // The current-release samples link against the new dictionaries (ROSTER
  // is a personnel report: SALDRIMO.RWB); the old-release ones use a label
  // that the new release renamed.
  struct Case {
    const char* report;
    char result;
  };
  const Case cases[] = {{"PAYLIST.RWF", '0'}, {"SELECT.RWF", '0'}, {"DEPTTOT.RWF", '0'}, {"PAYHIST.RWF", '0'},
                        {"ROSTER.RWF", '0'},  {"OLD30B.RWF", '4'}, {"OLD30C.RWF", '4'}, {"OLD40X.RWF", '4'},
                        {"OLD49X.RWF", '4'}};
  Site s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    s.CopySample(c.report);
    s.WriteRequest("ABC", std::string("REPORT=C:\\VELMAR\\") + c.report + "\n");
    s.Run({"/I=ABCDEF0000000000"});
    EXPECT_EQ(s.Result(), c.result);
    std::string listing = ReadFile(s.Velmar('C', "rwcmplst.ABC"));
    EXPECT_NE(listing.find(c.result == '0' ? "Problems:\r\n  none" : "[Regular Earnings]"), std::string::npos)
        << listing;
  }
}

}  // namespace
