// Control breaks and figures of the report run: the break levels with the
// column each sorts on, the sums, counts, averages, minima and maxima
// gathered per level and for the whole report, the sort of the rows by the
// break columns and the walk over them that closes a level where its value
// changes.  Computed once for every output form.  The rules are in
// bspogo.h ("Control breaks", "Column totals").
#ifndef RW_DRIVER_PHASES_BSBREAK_H
#define RW_DRIVER_PHASES_BSBREAK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/phases/bscol.h"
#include "model/rptblk.h"

namespace pogo {

// The figures gathered from a column's numbers: the whole report's, or a
// break level's since its value last changed.
struct Acc {
  Decimal sum, min, max, nonZeroSum;  // exact
  long count = 0, nonZero = 0;
  bool overflow = false;              // a sum left the decimals' range: its figures show asterisks
};
// The break levels in force (the report's control breaks, first = outermost)
// with the column each sorts on and the figures gathered since its value
// last changed.
struct Level {
  const ctrl* brk;
  size_t column;
  std::vector<Acc> acc;
};
extern std::vector<Level> gLevels;

// The levels of the report's control breaks, and the whole report's
// figures started.
void set_up_levels();

// Adds a detail row's numbers to the column totals and to every break
// level's figures.
void gather(const Row& row);

// Figures: the subtotal lines of a break and the column totals and
// statistics at the end.
enum FigureKind { FIG_SUM, FIG_COUNT, FIG_AVG, FIG_AVGNZ, FIG_MIN, FIG_MAX };

// A line of figures: its label and, per column (index as gCols), whether
// the line shows a figure there, the figure, and whether it is blank or
// cannot be given.  Sums, counts, minima and maxima are exact; an average
// is the exact quotient rounded once, half away from zero, to its column's
// decimals -- the figure every form shows.  Counts show no decimals.
struct Figure {
  bool shown = false, none = false, bad = false;
  Decimal value;
};
struct FigureLine {
  const char* label;
  FigureKind kind;
  std::vector<Figure> at;
};

// True when the column shows figures: a displayed column that gathers
// totals or statistics.
bool gathers(const ColOut& co);

// The heading of a subtotal break with the value that ends.
std::string break_heading(const Level& l, const Row& last);
// The figures a subtotal break asks for.
std::vector<FigureLine> break_figures(const Level& l);
// The column totals and statistics of the whole report.
std::vector<FigureLine> total_figures();

// The rows in the report's order, gathered: `detail` for each row; where
// a break's value changes (and after the last row) the levels from the
// innermost out to the outermost one that changed close -- `subtotal` for
// each subtotal break among them, and their figures start again -- and,
// between rows, `regroup` with the outermost level that changed.
struct BreakWalk {
  std::function<void(const Row&)> detail;
  std::function<void(const Level&, const Row&)> subtotal;
  std::function<void(size_t)> regroup;
};


// The order of two rows by the break columns (each ascending or descending
// as its break says): true when `a` comes before `b`; false for equal rows,
// which keep the employees' order (bssort.h).
bool row_before(const Row& a, const Row& b);

// The rows' order as bytes: when each break column's values are of one
// kind (texts, numbers of one scale, or dates and spans) -- the columns a
// report's expressions give -- a key of each row's break columns compares
// as row_before compares the rows (the bytes in order, a shorter key
// first on a common start); equal keys are equal rows.
struct BreakKeyForm {
  uint8_t kind = 0;
  int16_t scale = 0;
  bool descending = false;
};
// The forms of the break columns before the first row.
void break_key_forms(std::vector<BreakKeyForm>& forms);
// Whether the row's break columns can be keyed with the rows' before it
// (`forms` learns the kind of a column's first value).
bool break_key_fits(const Row& row, std::vector<BreakKeyForm>& forms);
// Appends the row's key to `key`.
void append_break_key(const Row& row, const std::vector<BreakKeyForm>& forms, std::string& key);
// The rows in the report's order, as `next` gives them (false after the
// last), walked as BreakWalk says.
void walk_rows(const std::function<bool(Row&)>& next, const BreakWalk& walk);

}  // namespace pogo

#endif
