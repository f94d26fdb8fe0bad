// The report output files: a report run whose format code asks for a file
// rather than a printed report writes its table as a DIF file ('4') or as a
// worksheet file in the classic binary WK1 layout ('5').
//
// The run hands over a plain table: column headings (the two heading lines
// of the report), column widths and decimals, and rows of cells, each empty,
// a number or a text.  What goes into both files, the same way:
//
//  * Heading lines come first, one row each, line 1 above line 2.  A heading
//    line that is empty in every column is left out, so a report with
//    one-line headings gets one heading row and one without headings none.
//    Each heading is a text cell (an empty heading an empty cell).
//  * Texts are bytes of the DOS code page: the worksheet keeps those bytes
//    (spreadsheet programs read its texts in a DOS code page); the DIF has
//    them in Windows-1252, the character set LibreOffice and gnumeric read
//    a DIF in, a character it lacks as its nearest ASCII (a box line '-',
//    '=', '|' or '+', a block '#', else '?'; DosToWindows1252).  Trailing blanks are dropped (the
//    report pads its fields with them), leading ones kept; CR, LF and NUL,
//    which would break the files' structure, become blanks.  A text left
//    empty is an empty cell.
//  * A number is an exact decimal (platform/decimal.h) and goes into the
//    file as the report prints it: rounded to its decimals (0 to 15; the
//    cell's own, or its column's when the cell says -1) half away from
//    zero, without a minus sign when it prints as zero.  A value the
//    report cannot give is no number: the run puts the text "ERR" there.
//
// DIF: DOS text (CR LF).  Header TABLE (version 1, the table's title),
// VECTORS (the columns), TUPLES (heading and data rows), DATA; then per row
// a BOT, and per cell "1,0" with the text in quotes (a quote inside doubled,
// as spreadsheet programs write it), "0,<digits>" with V for a number, or
// "1,0" with "" for an empty cell; EOD at the end.
//
// Worksheet: records of an opcode, a body length (both 16-bit
// little-endian) and the body: BOF (revision 0x0406), RANGE (the used
// columns and rows), one COLW1 per column (the report width plus the blank
// that separates report columns, 1 to 240), the cells row by row, EOF.  A
// number is an INTEGER cell when its rounded value is whole and fits in 16
// bits, else a NUMBER cell (IEEE double: the one nearest the printed
// decimal, so a spreadsheet shows the report's digits); both carry the fixed format with
// the number's decimals.  A text is a LABEL cell, left-aligned ("'"
// prefix), NUL-terminated.  Empty cells are not written.  The layout holds
// at most 256 columns and 65,536 rows (heading rows included): what
// today's spreadsheet programs read; the DOS-era programs read only the
// first 8,192 rows.
//
// What a report run puts in the table (driver/phases/bspogo.h): the
// report's displayed columns; the detail rows in the report's order; after
// each group of a subtotal break a row with the break's heading and the
// value that ends (a text in the first column) and a row per figure the
// break asks for (SUM, COUNT, one average AVG or AVGNZ, MIN, MAX); at the end a row per
// total or statistics line (TOTAL, COUNT, MIN, MAX, AVG).  A figure row has
// its label as a text in the first column that gathers no figures (or in a
// label column of its own in front, empty in the other rows, when every
// column gathers) and the figures as number cells under their columns --
// counts without decimals, the others with the column's -- so a
// spreadsheet can compute with them; a figure with nothing to compute it
// from is an empty cell.
//
// A file is written under a temporary name in the target's directory and
// takes the target's name only when every byte was written, flushed to the
// disk and closed (platform/safefile.h): a run that fails leaves the
// previous file (or none) and never a partial file under the target's name.
#ifndef RW_DRIVER_RPTOUT_H
#define RW_DRIVER_RPTOUT_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/decimal.h"

// What a cell holds.
enum RptKind : char { RPT_EMPTY = ' ', RPT_NUMBER = 'N', RPT_TEXT = 'T' };

struct RptCell {
  RptKind cKind = RPT_EMPTY;
  Decimal decValue;        // RPT_NUMBER: the exact value
  int16_t nDecimals = -1;  // RPT_NUMBER: places shown; -1: the column's
  std::string szText;      // RPT_TEXT: bytes of the DOS code page
  int32_t nDate = 0;       // RPT_TEXT of a date: the date as yyyymmdd (forms of our own); else 0
};

struct RptColumn {
  std::string szHead1;    // heading line 1
  std::string szHead2;    // heading line 2
  int16_t nWidth = 0;     // printed width in characters
  int16_t nDecimals = 0;  // places of the column's numbers
};

// What a row of the table is, for the forms that set rows apart (CSV,
// XLSX, HTML; driver/rptform.h): a detail row, the heading row of a
// subtotal break's group, a figure row of that break, a total or
// statistics row.  `level` is the break level (0 = outermost) of a group
// or subtotal row; `newPage` marks the first row after a page break.
enum RptRowKind : char { RPT_DETAIL = 'D', RPT_GROUP = 'G', RPT_SUBTOTAL = 'S', RPT_TOTAL = 'T' };
struct RptRowInfo {
  RptRowKind kind = RPT_DETAIL;
  int16_t level = -1;
  bool newPage = false;
};

// Every row has exactly one cell per column (the writers refuse a table
// where one has not).
//
// A table of any size: rows added with RptAddRow are held in memory up to
// the table's budget (RptHoldRows); past it the rows held go to a scratch
// file in the table's directory (an unnamed temporary file: nothing is left
// behind whatever ends the process) and memory starts again.  The rows are
// then the spilled ones, in order, followed by those in `rows`; the writers
// read them in that order (RptRowReader), as often as they need, and know
// the row count (RptRowCount) before they write a byte, so every file comes
// out as from a table held whole.  A copy of a table shares its spilled
// rows: rows are added to one table only.
struct RptSpill;  // the rows past the budget (rptout.cpp)
struct RptTable {
  std::string szTitle;   // the report's title (DIF; and the forms of our own)
  std::string szTitle2;  // the report's second title (forms of our own)
  std::string szStamp;   // the run's date and time when the report shows it (forms of our own)
  std::vector<RptColumn> cols;
  std::vector<std::vector<RptCell>> rows;  // held in memory: the rows after the spilled ones
  std::vector<RptRowInfo> info;  // one per row in `rows`, or none: every row a detail row
  size_t budget = 0;  // bytes of rows RptAddRow holds in memory; 0: no limit
  size_t held = 0;    // bytes the rows in memory take (an estimate)
  std::string dir;    // host directory of the scratch file
  std::shared_ptr<RptSpill> spill;  // the rows spilled, or null
};

// Rows from now on are held within `budget` bytes (at least one row),
// spilled past it to a scratch file in host directory `dir`.
void RptHoldRows(RptTable& t, size_t budget, const std::string& dir);
// Adds a row; 0, or RPTOUT_CREATE / RPTOUT_WRITE when the scratch file
// cannot be made or written (errno tells why; the table is then unusable).
[[nodiscard]] int16_t RptAddRow(RptTable& t, std::vector<RptCell>&& cells, RptRowInfo info = {});
// The rows of the table, spilled ones included; those spilled; the times
// rows were spilled.
size_t RptRowCount(const RptTable& t);
size_t RptSpilledRows(const RptTable& t);
size_t RptSpills(const RptTable& t);

// The rows of a table in order, each with its row information.  Any number
// of readers may read one table at a time.  A spilled row is read into a
// buffer of the reader's own (valid until the next call); a failed read of
// the scratch file ends the rows early with failed() set (errno the reason).
class RptRowReader {
 public:
  explicit RptRowReader(const RptTable& t);
  bool next();
  const std::vector<RptCell>& cells() const { return *cur_; }
  const RptRowInfo& info() const { return info_; }
  size_t index() const { return index_ - 1; }  // of the row last read
  bool failed() const { return failed_; }

 private:
  const RptTable& t_;
  size_t index_ = 0;     // rows read so far
  size_t spilled_ = 0;   // of them, from the scratch file
  long long at_ = 0;     // the scratch file's offset of the bytes in buf_
  std::string buf_;      // bytes of the scratch file read ahead
  size_t used_ = 0;      // of them, taken
  std::vector<RptCell> row_;  // the spilled row last read
  const std::vector<RptCell>* cur_ = &row_;
  RptRowInfo info_;
  bool failed_ = false;
  bool fill(size_t n);
};

// The bytes of the longest text in the table (the writers' limits on a
// cell's text need a look at every cell only when this passes them).
size_t RptLongestText(const RptTable& t);
// Whether a row has not one cell per column.
bool RptRagged(const RptTable& t);

inline RptCell RptNumber(const Decimal& value, int16_t decimals = -1) {
  RptCell c;
  c.cKind = RPT_NUMBER;
  c.decValue = value;
  c.nDecimals = decimals;
  return c;
}
inline RptCell RptText(std::string text) {
  RptCell c;
  c.cKind = RPT_TEXT;
  c.szText = std::move(text);
  return c;
}

// Results of the writers: 0 success, or one of these (errno tells the
// system's reason for the first two).  Nothing is printed: the caller turns
// a failure into its own message and result.
constexpr int16_t RPTOUT_CREATE = -1;  // the temporary file could not be made
constexpr int16_t RPTOUT_WRITE = -2;   // a write, the flush, the close or the rename failed
constexpr int16_t RPTOUT_TABLE = -3;   // the file cannot hold the table (a row of the
                                       // wrong length, a worksheet beyond its limits)

// A file of a form being written: a temporary file beside the target
// (platform/safefile.h) that takes the target's name only at a successful
// RptClose; the bytes go out in blocks.  Given up (nothing left) when it is
// not closed, on any path.
struct RptOutFile;
struct RptOut {
  std::unique_ptr<RptOutFile> f;
  RptOut();
  ~RptOut();
};
// 0 or RPTOUT_CREATE (errno).
[[nodiscard]] int16_t RptOpen(const char* dospath, RptOut& out);
void RptPut(RptOut& out, std::string_view bytes);
// A failure of the writer's own (a row of the table that could not be read
// back, errno its reason): the file is given up at RptClose.
void RptFail(RptOut& out);
// 0, or RPTOUT_WRITE (errno): a write failed, or RptFail was called.
[[nodiscard]] int16_t RptClose(RptOut& out);

// The time a report is stamped with, in its heading and in the files that
// carry a date of their own (PDF, XLSX): the clock's, or SOURCE_DATE_EPOCH's
// when that is set, so that a run can be repeated byte for byte.
std::time_t RptReportTime();

// The least break level of a group row (RPT_GROUP), -1 when there is none.
int RptGroupLevel(const RptTable& t);

// Cells as every form shows them: a text without trailing blanks and with
// CR, LF and NUL as blanks; a number's decimals (the cell's, else its
// column's, 0 to 15) and its digits as the files print them.
std::string RptCellText(const std::string& s);
int RptShownDecimals(const RptCell& c, const RptColumn& col);
std::string RptShownNumber(const RptCell& c, const RptColumn& col);

// Write the table to the file at DOS path `dospath`.
[[nodiscard]] int16_t WriteDif(const char* dospath, const RptTable& table);
[[nodiscard]] int16_t WriteWks(const char* dospath, const RptTable& table);

// The writer of format code `cFormat` ('4' DIF, '5' worksheet); any other
// code is RPTOUT_TABLE.
[[nodiscard]] int16_t WriteRptFile(char cFormat, const char* dospath, const RptTable& table);

#endif
