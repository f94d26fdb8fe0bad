// The report output files in tests: the tables given to the writers (a
// decimal from its text, a column), and reading the files back: small
// decoders of the DIF and worksheet layouts written from the formats'
// rules (independent of the writers), and a real spreadsheet program
// (gnumeric's ssconvert) that turns either file into CSV.
#ifndef RW_TESTS_DRIVER_RPTREAD_H
#define RW_TESTS_DRIVER_RPTREAD_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/rptout.h"
#include "platform/decimal.h"

// A decimal from its text.
inline Decimal N(const char* text) {
  Decimal d;
  EXPECT_EQ(dec_parse(text, d), DEC_OK) << text;
  return d;
}

// A column of a table: its two heading lines, width and decimals.
inline RptColumn Col(const char* h1, const char* h2, int16_t width, int16_t decimals) {
  RptColumn c;
  c.szHead1 = h1;
  c.szHead2 = h2;
  c.nWidth = width;
  c.nDecimals = decimals;
  return c;
}

// A cell as a reader of the file sees it: 'T' text, 'N' number (its DIF
// digits, or its worksheet value), ' ' empty.
struct Seen {
  char kind;
  std::string text;
  double value;
  bool operator==(const Seen& o) const { return kind == o.kind && text == o.text && value == o.value; }
};
using SeenGrid = std::vector<std::vector<Seen>>;

// The DIF file's cells; fails the test on any line that breaks the layout.
SeenGrid DecodeDif(const std::string& bytes, size_t ncols);

// The worksheet's cells, laid out in `nrows` rows of `ncols`; fails the
// test on a record that breaks the layout.
SeenGrid DecodeWks(const std::string& bytes, size_t ncols, size_t nrows);

// The ssconvert on PATH or where Debian installs it, or "".
std::string FindSsconvert();

// Sets `var` to ssconvert's path, or ends the test: skipped when it is not
// installed, failed when RW_REQUIRE_SSCONVERT is set (CI sets it, so there
// the check cannot be left out).
#define RW_NEED_SSCONVERT(var)                                                                              \
  std::string var = FindSsconvert();                                                                        \
  if (var.empty() && std::getenv("RW_REQUIRE_SSCONVERT") != nullptr)                                        \
    FAIL() << "ssconvert is not installed but RW_REQUIRE_SSCONVERT is set (scripts/deps installs gnumeric)"; \
  if (var.empty())                                                                                          \
  GTEST_SKIP() << "ssconvert is not installed (Debian package gnumeric; scripts/deps installs it): "         \
                  "the spreadsheet check of the report output files did not run"

using Grid = std::vector<std::vector<std::string>>;

// RFC 4180 records: fields separated by commas, quoted fields with doubled
// quotes, LF or CR LF line ends.
Grid ParseCsv(const std::string& s);

// The file `in` read by ssconvert through `importer` ("Gnumeric_dif:dif",
// "Gnumeric_lotus:lotus") and written back as CSV to `out`; rows that are
// empty at the end are dropped.
Grid SsconvertCsv(const std::string& ssconvert, const std::string& in, const char* importer, const std::string& out);

// The CSV cells equal the expected ones: texts exactly, numbers by value;
// cells beyond the expected ones are empty.
void ExpectGrid(const Grid& got, const Grid& want);

#endif
