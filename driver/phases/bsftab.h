// The file table of the report run, for the DIF and worksheet forms;
// the rules are in bspogo.h.
#ifndef RW_DRIVER_PHASES_BSFTAB_H
#define RW_DRIVER_PHASES_BSFTAB_H

#include <string>
#include <vector>

#include "driver/phases/bsbreak.h"
#include "driver/phases/bssort.h"
#include "driver/rptout.h"

namespace pogo {

// The table of a DIF or worksheet output (driver/rptout.h): the displayed columns with their
// headings, widths and decimals, and the rows in the report's order -- the
// detail rows (no value is an empty cell, a value that cannot be given the
// text "ERR"), after each group of a subtotal break a row with the break's
// heading and ending value as a text in the first column and a row per
// figure it asks for, and at the end a row per total or statistics line.
// A figure row has its label as a text in the first column that gathers no
// figures, and the figures as numbers under their columns (a blank figure
// an empty cell).  When every column gathers figures, the table begins with
// a column of its own for the labels.  For the forms that set rows apart
// each row says what it is (RptRowInfo), a date cell carries its date, and
// the table has the report's titles and, when the report shows it, the
// run's date and time `stamp`.
RptTable file_table(RowSort& rows, const std::string& stamp);

}  // namespace pogo

#endif
