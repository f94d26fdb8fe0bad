// The XLSX form of a report's table (WriteXlsx, declared with the other
// forms in driver/rptform.h, which has the rules) and where its rows go:
// the rows above the heading rows (title 1, title 2 when the report has
// one, the run's date and time when it shows them, a blank row), then the
// heading rows (one per heading line that some column has), then the
// table's rows.
#ifndef RW_DRIVER_RPTXLSX_H
#define RW_DRIVER_RPTXLSX_H

#include <cstddef>

#include "driver/rptform.h"

size_t RptXlsxTopRows(const RptTable& t);
size_t RptXlsxHeadingRows(const RptTable& t);

#endif
