// The report run (pogo): walks the employees of the entry set in key order,
// reads for every variable the occurrence its qualifier names, evaluates
// the columns and the selection groups, and writes the standard report
// ('1'), the report without column headings ('2') or the summary ('3') to
// the request's output, DOS text, under a temporary name that is renamed
// over the output only when the whole report is written; a DIF ('4') or
// worksheet ('5') file gets the table of the report through the report
// output writers (driver/rptout.h): the heading rows, the detail rows in
// break order, after each group of a subtotal break a row with the break's
// heading and ending value (a text in the first column) and a row per
// figure it asks for, and at the end a row per total or statistics line.
// A figure row has its label as a text in the first column that gathers
// no figures (a column of its own in front when every column gathers) and
// its figures as numbers under their columns, the same figures the printed
// report shows (a blank one is an empty cell).
//
// Occurrences: the members of a record's set under its owner's occurrence,
// in set order; CURRENT (and an item without a qualifier) is the last of
// them, 1ST PRIOR the one before, 2ND PRIOR the one before that; a keyed
// qualifier takes the last member whose key items equal the key values.
// A member of a member record hangs under the line's occurrence of its
// owner: the owner's current one, or the line's own when the owner has ALL
// items.  One detail line per employee, or, when items ask for ALL
// occurrences of member records, one line per occurrence: the lines of a
// member record's occurrences nest under each occurrence of an ALL record
// above it (one line with its columns empty when there is none), and ALL
// records not above one another go side by side (line i holds occurrence
// i of each, as many lines as the longest list has, the others' columns
// empty).  Each line is selected on its own; a column left empty this way
// is not a run problem.
//
// Page: width from the request (PAGEWIDTH); length from the report's
// settings word 0 when it lies in 8..255 (room for the up to seven heading
// lines and a detail line), else 66 lines.  Every page
// begins with the titles (title 1 with "PAGE n" at the right end when page
// numbers are asked for, title 2, the date and time "MM/DD/YY HH:MM" when
// asked for), a blank line and, for '1', the two heading lines and a line
// of dashes under every displayed column; pages are separated by a form
// feed.  A detail line wider than the page is laid out on print lines 1,
// 2, ... (putprint): each prints as a text line of its own, the headings
// print line by print line (heading lines and dashes each), a record never
// goes over a page end, and the figure lines take the print lines that
// hold columns with figures (the label on a line of its own when a figure
// column there begins within its five positions).  The run's date and
// time are the clock's in local time (TZ), or SOURCE_DATE_EPOCH's when
// that is set (reproducible runs).
//
// Figures: every number is an exact decimal (bsval.h); a figure is
// rounded once, half away from zero, where it is shown, so the printed
// forms, the DIF and the worksheet hold the same figures at any size.
//
// Values that cannot be given: a field of blanks, a malformed number, a
// qualifier that finds no occurrence print as blanks; division by zero,
// a result too large for the column or for a number, a date unit on a
// value that is not a date print as asterisks over the column's width.
// Each is told on the debug channel (DebugPrint) with the employee and the
// column, and the compile listing is written again with a "Run problems"
// section holding the first 20 of them and the count of the rest.  A selection comparison with such a value is false.
//
// Column totals ('1' totals): after the last detail line a line of equal
// signs under the totalled columns and a line "TOTAL" with their sums;
// statistics columns add the lines "COUNT", "MIN", "MAX" and "AVG".
//
// Control breaks: with any, the selected rows are sorted by the break
// columns (outermost first, each ascending or descending; equal rows keep
// the employees' order) -- within a memory budget, past which the rows
// spill to sorted runs on disk that are merged at the end (bssort.h).  Where a subtotal break's
// value changes: its heading followed by the value that ends, the lines
// "SUM", "COUNT", the average, "MIN", "MAX" the break asks for, under the
// columns that gather totals or statistics, and a blank line.  One average
// at most: cAvg asks for it, cAvgNonZero picks its kind -- "AVGNZ" (of the
// values that are not zero) or "AVG" (of all values).  Where a page break's value changes, a new
// page.  Sort-only breaks just order.  The summary '3' prints the titles,
// subtotals and totals without detail lines; '2' has no heading lines.
//
// The run's units, lowest first: bsdate (dates), bsocc (occurrences and
// the line walk), bsval (values, evaluation, selection, run problems),
// bscol (the run's columns and how values show), bsbreak (break levels,
// their order and the figures), bssort (the break sort within its memory
// budget), bsprint (the printed forms), bsftab (the
// table of the DIF and worksheet forms) and this unit, the phase itself.
#ifndef RW_DRIVER_PHASES_BSPOGO_H
#define RW_DRIVER_PHASES_BSPOGO_H

#include <cstdint>

#include "driver/bsstate.h"

// The phase: 0 when the report was written; otherwise the run is ended
// through the abort service (result '1'), the output left as it was.
[[nodiscard]] int16_t BsPogo(BsPathStep* paths, int16_t flag);

#endif
