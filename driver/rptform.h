// The report's forms for today's desktop, beside the package's own
// (driver/rptout.h): CSV, XLSX and HTML of the report's table and PDF of
// its printed report.  A request's FORM= (or rwrun's --form) picks one;
// each comes from the same computed table or printed lines as the
// package's forms, so every form holds the same figures.
//
// Texts are the package's code page 437 bytes decoded to UTF-8; trailing
// blanks are dropped and CR, LF and NUL become blanks (RptCellText).
// Numbers carry the digits the files print (RptShownNumber: the exact
// value at the column's decimals, a count's at none); a value that cannot
// be given is the table's text "ERR".  Dates are the date cells of the
// table (RptCell::nDate).
//
// CSV (RFC 4180): UTF-8 without a byte-order mark, CR LF line ends, a
// field quoted when it holds a comma, a quote, CR or LF (a quote inside
// doubled).  The first column, "Row", says what a row is: "detail",
// "group" (a subtotal break's heading with the value that ends), "subtotal"
// (a figure of that break) or "total" (a total or statistics line); a
// spreadsheet filter on it keeps the detail rows alone.  Then one header
// row (the column's two heading lines joined by a blank) and the rows;
// a number is its digits, a date ISO 8601 (1977-05-12).
//
// XLSX (libxlsxwriter): one sheet "Report": the titles and the run's date
// and time in the first rows, a blank row, the heading rows in bold (both
// lines, as in the DIF), frozen so they stay in sight, then the rows;
// number cells with the column's decimals as their number format ("0.00"),
// date cells with the format yyyy-mm-dd, the group, subtotal and total rows
// in bold, column widths from the report.  At most 1,048,576 rows
// and 16,384 columns: a larger table is refused (RPTOUT_TABLE), never cut.
// With a subtotal break (RptChartOf) a second sheet "Chart" holds the
// groups and their first figure and a native column chart of them.
//
// HTML: one file with no script and nothing outside it: the titles, a
// table per page of the report (a page break's new value starts one; each
// repeats the headings, and print CSS begins it on a new page), its
// heading rows in <thead>, the rows with classes "group", "subtotal" and
// "total" set apart, numbers right-aligned, a date's ISO form in its
// <time>; every text escaped.  With a subtotal break, an inline SVG bar
// chart of the first figure per group with the values on the bars.
//
// PDF (cairo, the monospaced DejaVu Sans Mono): the printed report's
// pages, one PDF page each, its lines in UTF-8 at their print positions;
// the page A4, portrait or landscape, whichever gives the larger type
// with the page width and page length fitting (at most 12 points).
//
// Each file is written under a temporary name and takes its name only
// when complete (platform/safefile.h); the results are rptout's.
#ifndef RW_DRIVER_RPTFORM_H
#define RW_DRIVER_RPTFORM_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/rptout.h"

// Form codes: 'C' CSV, 'X' XLSX, 'H' HTML, 'P' PDF.
constexpr char RPT_FORM_CSV = 'C', RPT_FORM_XLSX = 'X', RPT_FORM_HTML = 'H', RPT_FORM_PDF = 'P';

// The code of a form name (CSV, XLSX, HTML, PDF; case-blind), 0 for any other.
char RptFormCode(const char* name);
// Whether the form is written from the table (CSV, XLSX, HTML).
inline bool RptTableForm(char form) { return form == RPT_FORM_CSV || form == RPT_FORM_XLSX || form == RPT_FORM_HTML; }

// The chart of a table with a subtotal break: per group of the outermost
// subtotal break that has one, its heading and the first figure of the
// group (the first column that holds a figure there); `column` is that
// column, `title` the figure's label and the column's heading, `group` the
// words every group's heading begins with (the break's own heading,
// "DEPARTMENT"), which the bars' labels leave out.  The bars themselves are
// read from the table when they are drawn (RptChartBars), so a chart of
// any number of groups takes no memory of its own.
struct RptChart {
  std::string title;  // UTF-8
  std::string group;  // UTF-8; empty with a single group
  size_t common = 0;  // bytes every group's heading begins with: `group` and a blank
  size_t column = 0;
  bool figured = false;  // `column` holds the groups' figures (else no bar has a value)
  int level = -1;        // the break level whose groups are the bars
  size_t bars = 0;       // how many bars: the groups of that level
  double high = 0, low = 0;  // the largest and least bar value as shown, 0 within
  bool failed = false;   // the table's rows could not be read back (errno)
  struct Bar {
    std::string label;  // UTF-8
    RptCell value;      // a number, or empty when the group has no figure there
  };
};
// False when the table has no group row (no subtotal break), or its rows
// could not be read back (chart.failed).
bool RptChartOf(const RptTable& t, RptChart& chart);
// Calls `each` with every bar of the chart, in the table's order; false
// when the table's rows could not be read back (errno).
bool RptChartBars(const RptTable& t, const RptChart& chart, const std::function<void(const RptChart::Bar&)>& each);
// The chart's caption: "SUM GROSS PAY by DEPARTMENT".
std::string RptChartCaption(const RptChart& chart);

// The UTF-8 text of a table cell as the forms of our own show it.
std::string RptShownText(const RptCell& c, const RptColumn& col);

[[nodiscard]] int16_t WriteCsv(const char* dospath, const RptTable& table);
[[nodiscard]] int16_t WriteXlsx(const char* dospath, const RptTable& table);
[[nodiscard]] int16_t WriteHtml(const char* dospath, const RptTable& table);
// The printed report's bytes (code page 437, CR LF, a form feed between
// pages) are in the file open as `fd` (a scratch file of the run), read from
// its start in blocks (its offset is left alone), so a report of any length
// makes its PDF in bounded memory; `pageWidth` print positions, `pageLength`
// lines a page.
[[nodiscard]] int16_t WritePdfFrom(const char* dospath, int fd, int pageWidth, int pageLength);

// The writer of a table form (CSV, XLSX, HTML); RPTOUT_TABLE for another code.
[[nodiscard]] int16_t WriteRptForm(char form, const char* dospath, const RptTable& table);

// Shared by the writers of these forms: a yyyymmdd date as YYYY-MM-DD; a
// column's two heading lines joined by a blank (UTF-8).
std::string RptIsoDate(int32_t yyyymmdd);
std::string RptHeading(const RptColumn& col);

#endif
