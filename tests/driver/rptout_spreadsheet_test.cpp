// The report output files opened by a real spreadsheet program: gnumeric's
// ssconvert reads the DIF and the worksheet file and writes them back as
// CSV, which must hold the table's headings and values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/rptout.h"
#include "tests/driver/formread.h"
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

TEST(RptOutSpreadsheet, DifTextsComeOutRightInGnumericAndLibreOffice) {
  // Code page 437: 0x81 u-umlaut, 0xA3 u-acute, 0xA4 n-tilde, 0x82
  // e-acute; box lines and a block, which Windows-1252 lacks.
  RptTable t;
  t.szTitle = "Caf\x82";
  t.cols = {Col("Name", "", 20, 0)};
  t.rows = {{RptText("M\x81ller")}, {RptText("N\xA3\xA4" "ez")}, {RptText("Box \xC4\xCD\xB3\xDA\xDB")}};
  TempDir dir;
  ASSERT_EQ(WriteDif((dir / "names.dif").c_str(), t), 0);
  const std::vector<std::string> want = {"Name", "M\xC3\xBCller", "N\xC3\xBA\xC3\xB1" "ez", "Box -=|+#"};
  RW_NEED_SSCONVERT(ssconvert);
  Grid g = SsconvertCsv(ssconvert, dir / "names.dif", "Gnumeric_dif:dif", dir / "names.csv");
  Grid wantGrid;
  for (const std::string& w : want) wantGrid.push_back({w});
  ExpectGrid(g, wantGrid);
  RW_NEED_TOOL(soffice, "soffice", "RW_REQUIRE_LIBREOFFICE", "libreoffice-calc");
  Sheet lo = LibreOfficeSheet(soffice, dir / "names.dif", dir.path);
  ASSERT_EQ(lo.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(lo[i].size(), 1u) << i;
    EXPECT_EQ(lo[i][0].text, want[i]);
  }
}

}  // namespace
