// The report output files opened by a real spreadsheet program: gnumeric's
// ssconvert reads the DIF and the worksheet file and writes them back as
// CSV, which must hold the table's headings and values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "driver/rptout.h"
#include "tests/support/harness.h"

namespace {

// The ssconvert on PATH or where Debian installs it, or "".
std::string FindSsconvert() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string p = (dir.empty() ? "." : dir) + "/ssconvert";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

using Grid = std::vector<std::vector<std::string>>;

// RFC 4180 records: fields separated by commas, quoted fields with doubled
// quotes, LF or CR LF line ends.
Grid ParseCsv(const std::string& s) {
  Grid g;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (quoted) {
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        field += '"';
        i++;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') i++;
      row.push_back(field);
      g.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (any) {
    row.push_back(field);
    g.push_back(row);
  }
  return g;
}

bool IsNumber(const std::string& s, double* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return *end == '\0';
}

RptColumn Col(const char* h1, const char* h2, int16_t width, int16_t decimals) {
  RptColumn c;
  c.szHead1 = h1;
  c.szHead2 = h2;
  c.nWidth = width;
  c.nDecimals = decimals;
  return c;
}

// The file written by `write`, read by ssconvert through `importer` and
// written back as CSV; rows that are empty at the end are dropped.
Grid ReadBack(const std::string& ssconvert, const TempDir& dir, const char* ext, const char* importer,
              int16_t (*write)(const char*, const RptTable&), const RptTable& t) {
  std::string in = dir / ("PAY." + std::string(ext)), out = dir / (std::string(ext) + ".csv");
  EXPECT_EQ(write(in.c_str(), t), 0);
  std::string cmd =
      ssconvert + " -I " + importer + " -T Gnumeric_stf:stf_csv '" + in + "' '" + out + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Grid g = ParseCsv(ReadFile(out));
  auto empty = [](const std::vector<std::string>& row) {
    for (const std::string& f : row)
      if (!f.empty()) return false;
    return true;
  };
  while (!g.empty() && empty(g.back())) g.pop_back();
  return g;
}

// The CSV cells equal the expected ones: texts exactly, numbers by value;
// cells beyond the expected ones are empty.
void ExpectGrid(const Grid& got, const Grid& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t r = 0; r < want.size(); r++) {
    for (size_t c = 0; c < want[r].size(); c++) {
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
      std::string cell = c < got[r].size() ? got[r][c] : "";
      double w, g;
      if (IsNumber(want[r][c], &w)) {
        ASSERT_TRUE(IsNumber(cell, &g)) << cell;
        EXPECT_NEAR(g, w, std::fabs(w) * 1e-12) << cell;
      } else {
        EXPECT_EQ(cell, want[r][c]);
      }
    }
    for (size_t c = want[r].size(); c < got[r].size(); c++) EXPECT_EQ(got[r][c], "") << "row " << r;
  }
}

TEST(RptOutSpreadsheet, SsconvertReadsTheTableBackFromBothFiles) {
  std::string ssconvert = FindSsconvert();
  // CI sets RW_REQUIRE_SSCONVERT: there a missing program is a failure, not a skip.
  if (ssconvert.empty() && std::getenv("RW_REQUIRE_SSCONVERT") != nullptr)
    FAIL() << "ssconvert is not installed but RW_REQUIRE_SSCONVERT is set (scripts/deps installs gnumeric)";
  if (ssconvert.empty())
    GTEST_SKIP() << "ssconvert is not installed (Debian package gnumeric; scripts/deps installs it): "
                    "the spreadsheet check of the report output files did not run";
  RptTable pay;
  pay.szTitle = "Pay list";
  pay.cols = {Col("Employee", "Name", 20, 0), Col("Dept", "", 4, 0), Col("Gross", "Pay", 10, 2),
              Col("Periods", "", 3, 0), Col("Rate", "", 6, 4)};
  pay.rows = {
      {RptText("Smith, J."), RptText("A1"), RptNumber(1234.5), RptNumber(26), RptNumber(0.0765)},
      {RptText("O'Neil, P.   "), RptText(""), RptNumber(-98765.432), RptNumber(-3), RptNumber(1.23456789)},
      {RptText("Big"), RptText("Z9"), RptNumber(12345678.9), RptNumber(40000), RptNumber(INFINITY)},
      {RptCell{}, RptCell{}, RptNumber(19.999), RptNumber(-0.2), RptNumber(2.5, 0)},
  };
  RptTable empty;  // columns without headings or rows
  empty.cols = {Col("", "", 8, 2), Col("", "", 8, 0)};
  // What a spreadsheet must show, written from the rules: heading rows,
  // texts without their trailing blanks, numbers as printed.
  const struct {
    const char* name;
    const RptTable& table;
    Grid want;
  } cases[] = {
      {"pay list",
       pay,
       {
           {"Employee", "Dept", "Gross", "Periods", "Rate"},
           {"Name", "", "Pay", "", ""},
           {"Smith, J.", "A1", "1234.50", "26", "0.0765"},
           {"O'Neil, P.", "", "-98765.43", "-3", "1.2346"},
           {"Big", "Z9", "12345678.90", "40000", "ERR"},
           {"", "", "20.00", "0", "2"},
       }},
      {"empty", empty, {}},
  };
  const struct {
    const char* ext;
    const char* importer;
    int16_t (*write)(const char*, const RptTable&);
  } forms[] = {{"dif", "Gnumeric_dif:dif", WriteDif}, {"wk1", "Gnumeric_lotus:lotus", WriteWks}};
  TempDir dir;
  for (const auto& c : cases) {
    for (const auto& form : forms) {
      SCOPED_TRACE(std::string(c.name) + " as " + form.ext);
      ExpectGrid(ReadBack(ssconvert, dir, form.ext, form.importer, form.write, c.table), c.want);
    }
  }
}

}  // namespace
