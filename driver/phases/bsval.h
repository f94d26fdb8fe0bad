// Values of the report run: a value while a line is evaluated, the
// evaluation of columns' expressions and of the selection groups, and the
// run problems (values that cannot be given), which go to the debug channel
// and to the compile listing.  The rules are in bspogo.h ("Values that
// cannot be given").
#ifndef RW_DRIVER_PHASES_BSVAL_H
#define RW_DRIVER_PHASES_BSVAL_H

#include <cstdint>
#include <string>

#include "driver/bsstate.h"

namespace pogo {

// Numbers are exact decimals (platform/decimal.h): a stored number with
// its field's decimals, a constant with the decimals it is written with.
// Sums and differences are exact; a product keeps every decimal up to
// kCalcDecimals, and a product, quotient or power with more is rounded to
// kCalcDecimals, half away from zero.  A power's exponent is a whole
// number (exact, by repeated products); any other exponent is a run
// problem.  A figure is rounded again only where it is shown, to its
// column's decimals.
constexpr int16_t kCalcDecimals = 10;

// One value while a line is evaluated (its members largest first, so that
// no padding comes between them).
struct PVal {
  Decimal dec;        // NUM: the exact value; SPAN: its count as written
  double num = 0;     // SPAN (a count of `unit`), DATE (days since 1900-01-01)
  std::string text;
  enum Kind : uint8_t { NUM, TEXT, DATE, SPAN } kind = NUM;
  bool null = false;  // no value: prints blank
  bool bad = false;   // cannot be given: prints asterisks
  uint8_t unit = BS_UNIT_NONE;
};

// The column or selection being evaluated, named with each run problem.
extern const char* gWhere;

// Before the first employee: no run problems yet.
void problems_begin_run();
// Adds the run's problems to the compile listing and writes it again.
void list_run_problems();

// The value of an expression on the current line (bsocc.h); no expression
// is no value.
PVal evaluate(const BsExpr* e);

// Whether the current line is selected: the groups ORed, their criteria
// ANDed; no groups selects everything.
bool selected();

}  // namespace pogo

#endif
