// The report's forms of our own, written from a table and read back by the
// programs people open them with.  Every expected cell is written out by
// hand from the rules in driver/rptform.h.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "driver/rptform.h"
#include "driver/rptpdf.h"
#include "driver/rptxlsx.h"
#include "tests/driver/formread.h"
#include "platform/testhooks.h"
#include "tests/support/harness.h"

namespace {

RptColumn Col(const char* h1, const char* h2, int16_t width, int16_t decimals) {
  RptColumn c;
  c.szHead1 = h1;
  c.szHead2 = h2;
  c.nWidth = width;
  c.nDecimals = decimals;
  return c;
}

Decimal Dec(const char* text) {
  Decimal d;
  EXPECT_EQ(dec_parse(text, d), DEC_OK) << text;
  return d;
}

RptCell Date(const char* text, int32_t yyyymmdd) {
  RptCell c = RptText(text);
  c.nDate = yyyymmdd;
  return c;
}

// A pay list with a department break: accents and box characters in code
// page 437 (0x81 u-umlaut, 0xA3 u-acute, 0xA4 n-tilde, 0xC4 0xCD 0xB3 box
// lines), a quote, a comma and markup in a name, dates, a value that
// cannot be given, a count.
RptTable Pay() {
  RptTable t;
  t.szTitle = "PAY \xCD LIST";
  t.szTitle2 = "BY DEPT";
  t.szStamp = "01/02/27 07:47";
  t.cols = {Col("Employee", "Name", 20, 0), Col("Dept", "", 4, 0), Col("Hire", "Date", 8, 0), Col("Gross", "Pay", 10, 2)};
  auto row = [&](std::vector<RptCell> cells, RptRowKind kind, int16_t level = -1) {
    t.rows.push_back(std::move(cells));
    t.info.push_back({kind, level, false});
  };
  row({RptText("M\x81ller, J.  "), RptText("A1"), Date("05/12/77", 19770512), RptNumber(Dec("1234.5"))}, RPT_DETAIL);
  row({RptText("N\xA3\xA4" "ez \"Q\" <b>&"), RptText("A1"), RptCell{}, RptNumber(Dec("-98765.432"))}, RPT_DETAIL);
  row({RptText("DEPT A1"), RptCell{}, RptCell{}, RptCell{}}, RPT_GROUP, 0);
  row({RptText("SUM"), RptCell{}, RptCell{}, RptNumber(Dec("-97530.932"))}, RPT_SUBTOTAL, 0);
  row({RptText("COUNT"), RptCell{}, RptCell{}, RptNumber(Dec("2"), 0)}, RPT_SUBTOTAL, 0);
  row({RptText("Box \xC4\xCD\xB3"), RptText("B2"), Date("02/29/96", 19960229), RptText("ERR")}, RPT_DETAIL);
  row({RptText("DEPT B2"), RptCell{}, RptCell{}, RptCell{}}, RPT_GROUP, 0);
  row({RptText("SUM"), RptCell{}, RptCell{}, RptNumber(Dec("5"))}, RPT_SUBTOTAL, 0);
  row({RptText("COUNT"), RptCell{}, RptCell{}, RptNumber(Dec("1"), 0)}, RPT_SUBTOTAL, 0);
  row({RptText("TOTAL"), RptCell{}, RptCell{}, RptNumber(Dec("12345678.9"))}, RPT_TOTAL);
  return t;
}

// The table's cells as the forms must show them: 'T' text, 'N' number
// (its digits), 'D' date (ISO), ' ' empty.
struct Want {
  char kind;
  std::string text;
};
const Want E{' ', ""};
Want T(const char* s) { return {'T', s}; }
Want N(const char* s) { return {'N', s}; }
Want D(const char* s) { return {'D', s}; }
using WantRows = std::vector<std::vector<Want>>;

const WantRows kPayRows = {
    {T("M\xC3\xBCller, J."), T("A1"), D("1977-05-12"), N("1234.50")},
    {T("N\xC3\xBA\xC3\xB1" "ez \"Q\" <b>&"), T("A1"), E, N("-98765.43")},
    {T("DEPT A1"), E, E, E},
    {T("SUM"), E, E, N("-97530.93")},
    {T("COUNT"), E, E, N("2")},
    {T("Box \xE2\x94\x80\xE2\x95\x90\xE2\x94\x82"), T("B2"), D("1996-02-29"), T("ERR")},
    {T("DEPT B2"), E, E, E},
    {T("SUM"), E, E, N("5.00")},
    {T("COUNT"), E, E, N("1")},
    {T("TOTAL"), E, E, N("12345678.90")},
};
const char* const kPayMarks[] = {"detail", "detail", "group", "subtotal", "subtotal",
                                 "detail", "group",  "subtotal", "subtotal", "total"};

// Days from 1899-12-30 (a spreadsheet's date serial) of an ISO date.
double Serial(const std::string& iso) {
  int y = std::atoi(iso.c_str()), m = std::atoi(iso.c_str() + 5), d = std::atoi(iso.c_str() + 8);
  static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  auto leap = [](int yy) { return (yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0; };
  long n = 0;
  for (int yy = 1900; yy < y; ++yy) n += leap(yy) ? 366 : 365;
  n += before[m - 1] + (m > 2 && leap(y) ? 1 : 0) + d - 1;
  return static_cast<double>(n + 2);  // 1900-01-01 is 2
}

// A spreadsheet program's sheet against the wanted rows.  `formatted`: the
// program says what a number's format shows (LibreOffice), which must be
// the digits; `dateSerial`: the program keeps dates as numbers (gnumeric).
void ExpectSheet(const Sheet& got, const WantRows& want, bool formatted, bool dateSerial) {
  size_t rows = got.size() > want.size() ? got.size() : want.size();
  for (size_t r = 0; r < rows; ++r) {
    size_t cols = r < want.size() ? want[r].size() : 0;
    if (r < got.size() && got[r].size() > cols) cols = got[r].size();
    for (size_t c = 0; c < cols; ++c) {
      Want w = r < want.size() && c < want[r].size() ? want[r][c] : E;
      SheetCell g = r < got.size() && c < got[r].size() ? got[r][c] : SheetCell{};
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
      switch (w.kind) {
        case ' ': EXPECT_EQ(g.type, ' ') << g.text; break;
        case 'T':
          EXPECT_EQ(g.type, 'T');
          EXPECT_EQ(g.text, w.text);
          break;
        case 'N':
          EXPECT_EQ(g.type, 'N') << g.text;
          EXPECT_EQ(g.value, std::strtod(w.text.c_str(), nullptr));
          if (formatted) {
            EXPECT_EQ(g.text, w.text);
          }
          break;
        case 'D':
          if (dateSerial) {
            EXPECT_EQ(g.type, 'N') << g.text;
            EXPECT_EQ(g.value, Serial(w.text));
          } else {
            EXPECT_EQ(g.type, 'D') << g.text;
            EXPECT_EQ(g.text, w.text);
          }
          break;
      }
    }
  }
}

// The sheet of the XLSX: title rows, a blank row, both heading lines,
// then the rows.
WantRows XlsxRows() {
  WantRows w = {{T("PAY \xE2\x95\x90 LIST")}, {T("BY DEPT")}, {T("01/02/27 07:47")}, {},
                {T("Employee"), T("Dept"), T("Hire"), T("Gross")}, {T("Name"), E, T("Date"), T("Pay")}};
  w.insert(w.end(), kPayRows.begin(), kPayRows.end());
  return w;
}

// The CSV: the row marks in front, one heading row.
WantRows CsvRows() {
  WantRows w = {{T("Row"), T("Employee Name"), T("Dept"), T("Hire Date"), T("Gross Pay")}};
  for (size_t i = 0; i < kPayRows.size(); ++i) {
    std::vector<Want> row = {T(kPayMarks[i])};
    row.insert(row.end(), kPayRows[i].begin(), kPayRows[i].end());
    w.push_back(row);
  }
  return w;
}

TEST(RptForms, CsvBytes) {
  TempDir dir;
  ASSERT_EQ(WriteCsv((dir / "PAY.CSV").c_str(), Pay()), 0);
  EXPECT_EQ(ReadFile(dir / "PAY.CSV"),
            "Row,Employee Name,Dept,Hire Date,Gross Pay\r\n"
            "detail,\"M\xC3\xBCller, J.\",A1,1977-05-12,1234.50\r\n"
            "detail,\"N\xC3\xBA\xC3\xB1" "ez \"\"Q\"\" <b>&\",A1,,-98765.43\r\n"
            "group,DEPT A1,,,\r\n"
            "subtotal,SUM,,,-97530.93\r\n"
            "subtotal,COUNT,,,2\r\n"
            "detail,Box \xE2\x94\x80\xE2\x95\x90\xE2\x94\x82,B2,1996-02-29,ERR\r\n"
            "group,DEPT B2,,,\r\n"
            "subtotal,SUM,,,5.00\r\n"
            "subtotal,COUNT,,,1\r\n"
            "total,TOTAL,,,12345678.90\r\n");
  // A row of the wrong length: nothing written.
  RptTable bad = Pay();
  bad.rows[1].pop_back();
  EXPECT_EQ(WriteCsv((dir / "BAD.CSV").c_str(), bad), RPTOUT_TABLE);
  EXPECT_FALSE(FileExists(dir / "BAD.CSV"));
}

TEST(RptForms, SpreadsheetProgramsReadTheXlsxAndCsvBack) {
  RW_NEED_TOOL(ssconvert, "ssconvert", "RW_REQUIRE_SSCONVERT", "gnumeric");
  TempDir dir;
  ASSERT_EQ(WriteXlsx((dir / "PAY.xlsx").c_str(), Pay()), 0);
  ASSERT_EQ(WriteCsv((dir / "PAY.csv").c_str(), Pay()), 0);
  {
    SCOPED_TRACE("gnumeric, XLSX");
    ExpectSheet(GnumericSheet(ssconvert, dir / "PAY.xlsx", dir.path, "Report"), XlsxRows(), false, true);
  }
  {
    SCOPED_TRACE("gnumeric, CSV");
    ExpectSheet(GnumericSheet(ssconvert, dir / "PAY.csv", dir.path), CsvRows(), false, true);
  }
  // The chart's sheet: the groups and their first figure (SUM).
  WantRows chart = {{T("DEPT"), T("SUM Gross Pay")}, {T("A1"), N("-97530.93")}, {T("B2"), N("5.00")}};
  {
    SCOPED_TRACE("gnumeric, chart data");
    ExpectSheet(GnumericSheet(ssconvert, dir / "PAY.xlsx", dir.path, "Chart"), chart, false, true);
  }
  RW_NEED_TOOL(soffice, "soffice", "RW_REQUIRE_LIBREOFFICE", "libreoffice-calc");
  {
    SCOPED_TRACE("LibreOffice, XLSX");
    ExpectSheet(LibreOfficeSheet(soffice, dir / "PAY.xlsx", dir.path, "Report"), XlsxRows(), true, false);
  }
  {
    SCOPED_TRACE("LibreOffice, CSV");
    ExpectSheet(LibreOfficeSheet(soffice, dir / "PAY.csv", dir.path), CsvRows(), false, false);
  }
  {
    SCOPED_TRACE("LibreOffice, chart data");
    ExpectSheet(LibreOfficeSheet(soffice, dir / "PAY.xlsx", dir.path, "Chart"), chart, true, false);
  }
  // The chart itself: a native column chart over that sheet's cells.
  std::string out;
  ASSERT_EQ(RunTool({"/usr/bin/unzip", "-p", dir / "PAY.xlsx", "xl/charts/chart1.xml"}, dir.path, out), 0);
  EXPECT_NE(out.find("<c:barChart>"), std::string::npos) << out;
  EXPECT_NE(out.find("<c:f>Chart!$B$2:$B$3</c:f>"), std::string::npos) << out;
}

TEST(RptForms, XlsxRefusesATableBeyondItsRowsAndHoldsOneAtTheLimit) {
  TempDir dir;
  RptTable t;
  t.szTitle = "BIG";
  t.cols = {Col("N", "", 6, 0)};
  const size_t limit = 1048576 - RptXlsxTopRows(t) - RptXlsxHeadingRows(t);
  EXPECT_EQ(RptXlsxTopRows(t) + RptXlsxHeadingRows(t), 3u);  // title, blank row, one heading line
  t.rows.assign(limit + 1, {RptNumber(Dec("7"))});
  EXPECT_EQ(WriteXlsx((dir / "BIG.xlsx").c_str(), t), RPTOUT_TABLE);
  EXPECT_FALSE(FileExists(dir / "BIG.xlsx"));
  t.rows.resize(limit);
  ASSERT_EQ(WriteXlsx((dir / "BIG.xlsx").c_str(), t), 0);
  // The last row is the sheet's last: row 1,048,576.
  std::string out;
  ASSERT_EQ(RunTool({"/usr/bin/unzip", "-p", dir / "BIG.xlsx", "xl/worksheets/sheet1.xml"}, dir.path, out), 0);
  EXPECT_NE(out.find("<row r=\"1048576\""), std::string::npos);
  EXPECT_EQ(out.find("<row r=\"1048577\""), std::string::npos);
}

// A table of many rows: groups of an outer (0) and an inner (1) break, a
// page mark every seventh group, accents, quotes, dates, long texts, an
// ERR and empty cells; in memory when `budget` is 0, else added through
// RptAddRow within `budget` bytes, spilled to `dir`.
RptTable ManyRows(size_t budget, const std::string& dir) {
  RptTable t;
  t.szTitle = "MANY \x81 ROWS";
  t.szStamp = "01/02/27 07:47";
  t.cols = {Col("Name", "", 24, 0), Col("Hired", "", 8, 0), Col("Pay", "", 10, 2), Col("Note", "", 30, 0)};
  if (budget > 0) RptHoldRows(t, budget, dir);
  auto add = [&](std::vector<RptCell> cells, RptRowKind kind, int16_t level, bool page = false) {
    RptRowInfo info{kind, level, page};
    if (budget > 0) {
      ASSERT_EQ(RptAddRow(t, std::move(cells), info), 0);
    } else {
      t.rows.push_back(std::move(cells));
      t.info.push_back(info);
    }
  };
  long cents = 0;
  for (int g = 0; g < 60; ++g) {
    for (int i = 0; i < 9; ++i) {
      const int n = g * 9 + i;
      cents += n * 37 - 5000;
      std::string note = n % 50 == 0 ? std::string(400, 'x') + " end" : n % 3 ? "say \"hi\", \x84" : "";
      add({RptText("M\x81ller " + std::to_string(n)), Date("05/12/77", 19770512 + n % 28),
           n % 13 == 5 ? RptText("ERR") : RptNumber(dec_scaled(n * 1234567 - 99999, 3)),
           note.empty() ? RptCell{} : RptText(note)},
          RPT_DETAIL, -1, i == 0 && g % 7 == 0 && g > 0);
      if (::testing::Test::HasFatalFailure()) return t;
    }
    add({RptText("TEAM " + std::to_string(g)), RptCell{}, RptCell{}, RptCell{}}, RPT_GROUP, 1);
    add({RptText("SUM"), RptCell{}, RptNumber(dec_scaled(cents, 2)), RptCell{}}, RPT_SUBTOTAL, 1);
    if (g % 2) {
      add({RptText("DEPT " + std::to_string(g / 2)), RptCell{}, RptCell{}, RptCell{}}, RPT_GROUP, 0);
      add({RptText("AVG"), RptCell{}, RptNumber(dec_scaled(-cents, 2)), RptCell{}}, RPT_SUBTOTAL, 0);
      add({RptText("COUNT"), RptCell{}, RptNumber(dec_scaled(18, 0), 0), RptCell{}}, RPT_SUBTOTAL, 0);
    }
    if (::testing::Test::HasFatalFailure()) return t;
  }
  add({RptText("TOTAL"), RptCell{}, RptNumber(dec_scaled(cents, 2)), RptCell{}}, RPT_TOTAL, -1);
  return t;
}

TEST(RptForms, ATableSpilledPastItsBudgetWritesEveryFormAsFromMemory) {
  TempDir dir;
  const std::string scratch = dir / "work";
  ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
  const RptTable held = ManyRows(0, "");
  const RptTable spilled = ManyRows(4096, scratch);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // Spilled many times; the rows in memory at the end are the last few.
  EXPECT_EQ(RptRowCount(spilled), held.rows.size());
  EXPECT_GE(RptSpills(spilled), 20u);
  EXPECT_LT(spilled.rows.size(), held.rows.size() / 10);
  EXPECT_EQ(RptSpilledRows(spilled) + spilled.rows.size(), held.rows.size());
  RptChart a, b;
  ASSERT_TRUE(RptChartOf(held, a));
  ASSERT_TRUE(RptChartOf(spilled, b));
  EXPECT_EQ(b.bars, 30u);
  EXPECT_EQ(std::tie(a.title, a.group, a.column, a.bars, a.high, a.low),
            std::tie(b.title, b.group, b.column, b.bars, b.high, b.low));
  const struct {
    const char* name;
    int16_t (*write)(const char*, const RptTable&);
  } writers[] = {{"PAY.DIF", WriteDif}, {"PAY.WK1", WriteWks}, {"PAY.csv", WriteCsv},
                 {"PAY.html", WriteHtml}, {"PAY.xlsx", WriteXlsx}};
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string inMemory = dir / (std::string("mem-") + w.name), fromFile = dir / w.name;
    ASSERT_EQ(w.write(inMemory.c_str(), held), 0);
    ASSERT_EQ(w.write(fromFile.c_str(), spilled), 0);
    if (std::string(w.name).ends_with(".xlsx")) {
      auto parts = XlsxParts(inMemory, dir.path);
      EXPECT_GE(parts.size(), 8u);  // the sheets, the chart, the drawing
      EXPECT_TRUE(parts == XlsxParts(fromFile, dir.path));
    } else {
      EXPECT_GT(ReadFile(inMemory).size(), 20000u);
      EXPECT_TRUE(ReadFile(inMemory) == ReadFile(fromFile));
    }
  }
  // The writers read the rows as often as they need; the scratch file has no name.
  EXPECT_TRUE(DirNames(scratch).empty());
}

TEST(RptForms, AScratchFileThatCannotBeMadeOrWrittenIsSaid) {
  TempDir dir;
  RptTable t;
  t.cols = {Col("N", "", 6, 0)};
  RptHoldRows(t, 1, dir / "missing");
  errno = 0;
  EXPECT_EQ(RptAddRow(t, {RptNumber(Dec("1"))}), RPTOUT_CREATE);
  EXPECT_EQ(errno, ENOENT);
  RptTable u;
  u.cols = t.cols;
  RptHoldRows(u, 1, dir.path);
  gTestHooks.scratchWrite = [](int, const void*, size_t) -> long {
    errno = ENOSPC;
    return -1;
  };
  errno = 0;
  EXPECT_EQ(RptAddRow(u, {RptNumber(Dec("1"))}), RPTOUT_WRITE);
  EXPECT_EQ(errno, ENOSPC);
  ResetTestHooks();
  EXPECT_TRUE(DirNames(dir.path).empty());
}

// The rows of the tables of a DOM: each <tr>'s cell texts.
std::vector<std::vector<std::string>> DomRows(const std::string& dom) {
  std::vector<std::vector<std::string>> rows;
  std::regex tr("<tr[^>]*>([\\s\\S]*?)</tr>"), td("<t[dh][^>]*>([\\s\\S]*?)</t[dh]>"), tag("<[^>]*>");
  for (auto i = std::sregex_iterator(dom.begin(), dom.end(), tr); i != std::sregex_iterator(); ++i) {
    std::string body = (*i)[1];
    std::vector<std::string> cells;
    for (auto j = std::sregex_iterator(body.begin(), body.end(), td); j != std::sregex_iterator(); ++j)
      cells.push_back(XmlText(std::regex_replace(std::string((*j)[1]), tag, "")));
    rows.push_back(cells);
  }
  return rows;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(RptForms, ABrowserShowsTheHtmlTableAndChart) {
  TempDir dir;
  ASSERT_EQ(WriteHtml((dir / "pay.html").c_str(), Pay()), 0);
  std::string html = ReadFile(dir / "pay.html");
  // One file: no script, nothing fetched from outside.
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "<link"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  RW_NEED_TOOL(chromium, "chromium", "RW_REQUIRE_CHROMIUM", "chromium");
  std::string dom = ChromiumDom(chromium, dir / "pay.html", dir.path);
  // The table as the browser holds it: both heading lines, then the rows
  // with dates and numbers as the report shows them.
  std::vector<std::vector<std::string>> want = {{"Employee", "Dept", "Hire", "Gross"}, {"Name", "", "Date", "Pay"}};
  const char* shown[][4] = {{"M\xC3\xBCller, J.", "A1", "05/12/77", "1234.50"},
                            {"N\xC3\xBA\xC3\xB1" "ez \"Q\" <b>&", "A1", "", "-98765.43"},
                            {"DEPT A1", "", "", ""},
                            {"SUM", "", "", "-97530.93"},
                            {"COUNT", "", "", "2"},
                            {"Box \xE2\x94\x80\xE2\x95\x90\xE2\x94\x82", "B2", "02/29/96", "ERR"},
                            {"DEPT B2", "", "", ""},
                            {"SUM", "", "", "5.00"},
                            {"COUNT", "", "", "1"},
                            {"TOTAL", "", "", "12345678.90"}};
  for (const auto& r : shown) want.push_back({r[0], r[1], r[2], r[3]});
  EXPECT_EQ(DomRows(dom), want);
  // The name's markup stayed text: no <b> element in the document.
  EXPECT_EQ(dom.find("<b>"), std::string::npos);
  // Rows set apart by what they are; dates carry their ISO form.
  EXPECT_EQ(Count(dom, "<tr class=\"group\""), 2u);
  EXPECT_EQ(Count(dom, "<tr class=\"subtotal\""), 4u);
  EXPECT_EQ(Count(dom, "<tr class=\"total\""), 1u);
  EXPECT_NE(dom.find("<time datetime=\"1996-02-29\">02/29/96</time>"), std::string::npos);
  // The chart: one bar per group, its value written on it.
  EXPECT_EQ(Count(dom, "<rect class=\"bar\""), 2u);
  EXPECT_NE(dom.find(">-97530.93</text>"), std::string::npos);
  EXPECT_NE(dom.find(">5.00</text>"), std::string::npos);
  ASSERT_TRUE(ChromiumScreenshot(chromium, dir / "pay.html", dir / "pay.png", dir.path));
  EXPECT_GT(InkShare(dir / "pay.png"), 0.01);
}

TEST(RptForms, HtmlPrintsEachReportPageOnAPageOfItsOwn) {
  RW_NEED_TOOL(chromium, "chromium", "RW_REQUIRE_CHROMIUM", "chromium");
  RW_NEED_TOOL(pdftotext, "pdftotext", "RW_REQUIRE_POPPLER", "poppler-utils");
  RW_NEED_TOOL(pdfinfo, "pdfinfo", "RW_REQUIRE_POPPLER", "poppler-utils");
  RptTable t;
  t.szTitle = "PAGES";
  t.cols = {Col("Name", "", 10, 0)};
  t.rows = {{RptText("first")}, {RptText("second")}, {RptText("third")}};
  t.info = {{RPT_DETAIL, -1, false}, {RPT_DETAIL, -1, true}, {RPT_DETAIL, -1, false}};
  TempDir dir;
  ASSERT_EQ(WriteHtml((dir / "pages.html").c_str(), t), 0);
  std::vector<std::string> a = {chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                "--user-data-dir=" + dir / "profile", "--no-pdf-header-footer",
                                "--print-to-pdf=" + dir / "pages.pdf", "file://" + dir / "pages.html"};
  if (geteuid() == 0) a.insert(a.begin() + 1, "--no-sandbox");
  std::string out;
  ASSERT_EQ(RunTool(a, dir.path, out), 0);
  ASSERT_EQ(PdfPageCount(pdfinfo, dir / "pages.pdf"), 2);
  std::vector<std::string> pages = PdfPages(pdftotext, dir / "pages.pdf", 6);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0].find("first"), std::string::npos) << pages[0];
  EXPECT_EQ(pages[0].find("second"), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find("second"), std::string::npos) << pages[1];
  EXPECT_NE(pages[1].find("third"), std::string::npos) << pages[1];
  EXPECT_NE(pages[1].find("Name"), std::string::npos) << "the headings again on the new page\n" << pages[1];
}

TEST(RptForms, ChartOfTheOutermostSubtotalBreak) {
  // Two levels: the inner one (1) closes first; the chart takes level 0,
  // and its first figure row's first number.
  RptTable t;
  t.cols = {Col("Name", "", 10, 0), Col("Pay", "", 8, 2), Col("Hours", "", 5, 0)};
  auto row = [&](std::vector<RptCell> cells, RptRowKind kind, int16_t level) {
    t.rows.push_back(std::move(cells));
    t.info.push_back({kind, level, false});
  };
  row({RptText("a"), RptNumber(Dec("1")), RptNumber(Dec("2"))}, RPT_DETAIL, -1);
  row({RptText("TEAM 1"), RptCell{}, RptCell{}}, RPT_GROUP, 1);
  row({RptText("SUM"), RptNumber(Dec("1")), RptNumber(Dec("2"))}, RPT_SUBTOTAL, 1);
  row({RptText("DEPT North"), RptCell{}, RptCell{}}, RPT_GROUP, 0);
  row({RptText("AVG"), RptNumber(Dec("1.5")), RptNumber(Dec("2"))}, RPT_SUBTOTAL, 0);
  row({RptText("DEPT South"), RptCell{}, RptCell{}}, RPT_GROUP, 0);
  row({RptText("AVG"), RptCell{}, RptNumber(Dec("3"))}, RPT_SUBTOTAL, 0);  // no pay figure
  RptChart c;
  ASSERT_TRUE(RptChartOf(t, c));
  EXPECT_EQ(c.title, "AVG Pay");
  EXPECT_EQ(c.group, "DEPT");
  EXPECT_EQ(RptChartCaption(c), "AVG Pay by DEPT");
  EXPECT_EQ(c.column, 1u);
  EXPECT_EQ(c.bars, 2u);
  EXPECT_EQ(c.high, 1.5);
  EXPECT_EQ(c.low, 0);
  std::vector<RptChart::Bar> bars;
  ASSERT_TRUE(RptChartBars(t, c, [&](const RptChart::Bar& b) { bars.push_back(b); }));
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].label, "North");
  EXPECT_EQ(RptShownNumber(bars[0].value, t.cols[1]), "1.50");
  EXPECT_EQ(bars[1].label, "South");
  EXPECT_EQ(bars[1].value.cKind, RPT_EMPTY);
  t.info.clear();  // no rows set apart: no break, no chart
  EXPECT_FALSE(RptChartOf(t, c));
}

TEST(RptForms, PdfPageLayoutFitsTheReport) {
  const struct {
    int width, length;
    bool landscape;
    double size;  // the larger of the two fits, by hand: (page - 72) / (positions * 0.602) or / (lines * 1.15)
  } cases[] = {
      {80, 66, false, 769.89 / (66 * 1.15)},     // the height binds in portrait
      {132, 66, true, 523.276 / (66 * 1.15)},    // landscape; its height binds
      {255, 66, true, 769.89 / (255 * 0.602)},   // landscape; its width binds
      {20, 10, false, 12},                       // capped
  };
  for (const auto& c : cases) {
    RptPdfPage p = RptPdfLayout(c.width, c.length);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.length));
    EXPECT_EQ(p.landscape, c.landscape);
    EXPECT_NEAR(p.fontSize, c.size, 0.01);
    EXPECT_NEAR(p.landscape ? p.height : p.width, 595.276, 0.01);
  }
}

// The PDF of `printed` at `pdf`, the printed bytes read from a file beside it
// as the driver's run reads its scratch file.
int16_t PdfOf(const TempDir& dir, const std::string& pdf, const std::string& printed, int width, int length) {
  WriteFile(dir / "printed.lst", printed);
  FILE* f = std::fopen((dir / "printed.lst").c_str(), "rb");
  if (!f) return -100;
  int16_t rc = WritePdfFrom(pdf.c_str(), fileno(f), width, length);
  std::fclose(f);
  return rc;
}

TEST(RptForms, PdfTextEqualsThePrintedReportPageByPage) {
  RW_NEED_TOOL(pdftotext, "pdftotext", "RW_REQUIRE_POPPLER", "poppler-utils");
  RW_NEED_TOOL(pdfinfo, "pdfinfo", "RW_REQUIRE_POPPLER", "poppler-utils");
  // Two printed pages in code page 437: accents and box lines.
  const std::string printed =
      "           PAY \xCD LIST              PAGE 1\r\n\r\nNAME         PAY\r\n\xC4\xC4\xC4\xC4 \xC4\xC4\xC4\r\n"
      "M\x81ller     1.00\r\n  N\xA3\xA4" "ez  22.50\r\n"
      "\f           PAY \xCD LIST              PAGE 2\r\n\r\nNAME         PAY\r\n\xC4\xC4\xC4\xC4 \xC4\xC4\xC4\r\n"
      "Box \xB3\xDB     3.00\r\n";
  const std::vector<std::string> want = {
      "           PAY \xE2\x95\x90 LIST              PAGE 1\n\nNAME         PAY\n"
      "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\n"
      "M\xC3\xBCller     1.00\n  N\xC3\xBA\xC3\xB1" "ez  22.50\n",
      "           PAY \xE2\x95\x90 LIST              PAGE 2\n\nNAME         PAY\n"
      "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\n"
      "Box \xE2\x94\x82\xE2\x96\x88     3.00\n"};
  TempDir dir;
  ASSERT_EQ(PdfOf(dir, dir / "pay.pdf", printed, 40, 20), 0);
  EXPECT_EQ(PdfPageCount(pdfinfo, dir / "pay.pdf"), 2);
  // pdftotext at the type's pitch: DejaVu Sans Mono advances 1233/2048 em.
  double pitch = RptPdfLayout(40, 20).fontSize * 1233.0 / 2048.0;
  EXPECT_EQ(PdfPages(pdftotext, dir / "pay.pdf", pitch), want);

  // A page that ran over its length (a record is never split) is set in
  // smaller type, not cut off at the bottom of the paper.
  std::string longPage, longWant;
  for (int i = 1; i <= 90; ++i) {
    longPage += "LINE " + std::to_string(i) + "\r\n";
    longWant += "LINE " + std::to_string(i) + "\n";
  }
  ASSERT_EQ(PdfOf(dir, dir / "long.pdf", longPage, 40, 60), 0);
  EXPECT_EQ(PdfPageCount(pdfinfo, dir / "long.pdf"), 1);
  pitch = RptPdfLayout(40, 90).fontSize * 1233.0 / 2048.0;
  EXPECT_EQ(PdfPages(pdftotext, dir / "long.pdf", pitch), std::vector<std::string>{longWant});
}

}  // namespace
