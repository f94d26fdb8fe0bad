// The report output files opened by a real spreadsheet program: gnumeric's
// ssconvert reads the DIF and the worksheet file and writes them back as
// CSV, which must hold the table's headings and values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/rptout.h"
#include "tests/driver/rptread.h"
#include "tests/support/harness.h"

namespace {

// The file written by `write`, read back by ssconvert as CSV.
Grid ReadBack(const std::string& ssconvert, const TempDir& dir, const char* ext, const char* importer,
              int16_t (*write)(const char*, const RptTable&), const RptTable& t) {
  std::string in = dir / ("PAY." + std::string(ext));
  EXPECT_EQ(write(in.c_str(), t), 0);
  return SsconvertCsv(ssconvert, in, importer, dir / (std::string(ext) + ".csv"));
}

TEST(RptOutSpreadsheet, SsconvertReadsTheTableBackFromBothFiles) {
  RW_NEED_SSCONVERT(ssconvert);
  RptTable pay;
  pay.szTitle = "Pay list";
  pay.cols = {Col("Employee", "Name", 20, 0), Col("Dept", "", 4, 0), Col("Gross", "Pay", 10, 2),
              Col("Periods", "", 3, 0), Col("Rate", "", 6, 4)};
  pay.rows = {
      {RptText("Smith, J."), RptText("A1"), RptNumber(N("1234.5")), RptNumber(N("26")), RptNumber(N("0.0765"))},
      {RptText("O'Neil, P.   "), RptText(""), RptNumber(N("-98765.435")), RptNumber(N("-3")), RptNumber(N("1.23456789"))},
      {RptText("Big"), RptText("Z9"), RptNumber(N("12345678.9")), RptNumber(N("40000")), RptText("ERR")},
      {RptCell{}, RptCell{}, RptNumber(N("19.999")), RptNumber(N("-0.2")), RptNumber(N("2.5"), 0)},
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
           {"O'Neil, P.", "", "-98765.44", "-3", "1.2346"},
           {"Big", "Z9", "12345678.90", "40000", "ERR"},
           {"", "", "20.00", "0", "3"},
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
