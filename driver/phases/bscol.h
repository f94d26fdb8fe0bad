// The columns of the report run and how their values show: the displayed
// and hidden columns in the compiled order with their report columns,
// decimals and figure flags; a line's values; a value as a column shows it
// and as a subtotal heading shows it.  The rules are in bspogo.h.
#ifndef RW_DRIVER_PHASES_BSCOL_H
#define RW_DRIVER_PHASES_BSCOL_H

#include <string>
#include <vector>

#include "driver/bsstate.h"
#include "driver/phases/bsval.h"
#include "model/rptblk.h"

// Formats a number into exactly `width` characters with `decimals`
// decimals, right-justified, rounded half away from zero (as money is);
// asterisks when it does not fit.  `out` holds width + 1 bytes.
void bs_format_number(const Decimal& value, int width, int decimals, char* out);

namespace pogo {

struct ColOut {
  const BsColumn* column;
  const col* source;  // the report's column
  int decimals;
  std::string last;   // the previous line's text (duplicates)
  bool totals, stats;
  int line = 0;       // its print line, 0 for the first (a hidden column: 0)
};
extern std::vector<ColOut> gCols;
// The print lines of a detail line: 1 when it fits the page, else the
// number of lines the columns were laid out on.
extern int gPrintLines;

// The run's columns, from the compiled columns and the report's own, each
// on the print line the print set-up placed it on.
void set_up_columns();

// The values of one detail line, in the order of gCols.
using Row = std::vector<PVal>;
Row evaluate_row();
// The same into `row` (its room kept from line to line).
void evaluate_row_into(Row& row);

// The label the database gives the value of a label column, or null.
const std::string* label_of(const ColOut& co, const PVal& v);
// The value as its column shows it: exactly the column's width.
std::string cell(ColOut& co, const PVal& v);
// The same into `out` (its room kept from line to line).
void cell_into(ColOut& co, const PVal& v, std::string& out);
// The value as a subtotal heading shows it: whole, without the column's
// padding or cut.
std::string plain_text(const ColOut& co, const PVal& v);

}  // namespace pogo

#endif
