// The printed forms of the report run: the standard report ('1'), the
// report without column headings ('2') and the summary ('3') as DOS text,
// paged, with the titles, the detail lines, the subtotal lines of the
// breaks and the column totals.  The rules are in bspogo.h ("Page").
#ifndef RW_DRIVER_PHASES_BSPRINT_H
#define RW_DRIVER_PHASES_BSPRINT_H

#include <string>
#include <vector>

#include "driver/phases/bsbreak.h"
#include "driver/phases/bssort.h"
#include "platform/dosfile.h"
#include "platform/safefile.h"

namespace pogo {

// The printed report being written: the output file, the page position and
// the run's date and time; `ok` turns false at the first failed write.
struct Writer {
  SafeFile sf;
  bool ok = true;
  int lineOnPage = 0, page = 0, pageLength = 66, pageWidth = 80;
  std::string stamp;
  std::string out;  // the bytes of the line being written
  void raw(const std::string& s);   // bytes as they are
  void raw(const char* p, size_t n);
  void line(const std::string& s);  // a line, trailing blanks cut, CR LF
};


// Room for `n` more lines on the page, else a new page.
void need(Writer& w, int n);
// Prints a detail row (the summary '3' prints none).
void print_row(Writer& w, const Row& row);
// Prints the rows, sorted, with the subtotals where a value changes and a
// new page where a page break's value changes.
void print_sorted(Writer& w, RowSort& rows);
// The column totals and statistics at the end, under a rule of equal signs.
void total_lines(Writer& w);

// The run's date and time "MM/DD/YY HH:MM" in local time (TZ): the
// clock's, or SOURCE_DATE_EPOCH's when that is set.
std::string run_stamp();

}  // namespace pogo

#endif
