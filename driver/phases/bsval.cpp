// Values of the report run; see bsval.h.
#include "driver/phases/bsval.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/bsfetch.h"
#include "driver/phases/bsdate.h"
#include "driver/phases/bsocc.h"
#include "driver/phases/phases.h"
#include "platform/field.h"

namespace pogo {

const char* gWhere = "";

namespace {

// Values the run could not give: each on the debug channel, the first
// kListed also in the compile listing's "Run problems" (rewritten after the
// run), with the count of the rest.
constexpr long kListed = 20;
long gProblemCount;
std::string gRunProblems;

void run_problem(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void run_problem(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string what = str_vformat(200, fmt, ap);
  va_end(ap);
  DebugPrint("pogo: employee %s, %s: %s\n", occ_employee_no(), gWhere, what.c_str());
  if (++gProblemCount <= kListed)
    gRunProblems += std::string("  employee ") + occ_employee_no() + ", " + gWhere + ": " + what + "\n";
}


}  // namespace

void problems_begin_run() {
  gProblemCount = 0;
  gRunProblems.clear();
}

void list_run_problems() {
  if (gProblemCount == 0) return;
  bsListing.text += "\nRun problems:\n" + gRunProblems;
  if (gProblemCount > kListed) bsListing.text += "  ... and " + std::to_string(gProblemCount - kListed) + " more\n";
  bs_write_listing();
}

namespace {

PVal bad(const char* why) {
  run_problem("%s", why);
  PVal v;
  v.bad = true;
  return v;
}

PVal var_value(const BsVariable& var) {
  PVal v;
  const std::string* img = image_for(var);
  if (!img) {
    // A line that holds no occurrence of an ALL record leaves its columns
    // empty by design; any other missing occurrence is a problem.
    if (!line_item(var)) run_problem("%s has no such occurrence", var.name);
    v.null = true;
    return v;
  }
  BsValue got = {};
  BsFetchResult r = bs_fetch_value(var, img->data(), got);
  if (r == BS_FETCH_BAD) run_problem("%s is not a number", var.name);
  if (got.isNull) {
    v.null = true;
    return v;
  }
  if (bs_type_is_number(var.type)) {
    v.dec = got.exact;
  } else if (var.type == 5) {
    long d;
    if (!parse_date(got.text, d)) return bad("not a date");
    v.kind = PVal::DATE;
    v.num = static_cast<double>(d);
  } else {
    v.kind = PVal::TEXT;
    v.text = got.text;
  }
  return v;
}

PVal const_value(const BsExpr& e) {
  PVal v;
  if (e.unit == BS_UNIT_TEXT || dec_parse(e.text, v.dec) != DEC_OK) {
    v.kind = PVal::TEXT;
    v.text = e.text;
    return v;
  }
  if (e.unit == BS_UNIT_DAYS || e.unit == BS_UNIT_MONTHS || e.unit == BS_UNIT_YEARS) {
    v.kind = PVal::SPAN;
    v.unit = e.unit;
    v.num = dec_to_double(v.dec);
  }
  return v;
}

PVal number(int16_t rc, const Decimal& d) {
  if (rc == DEC_DIVZERO) return bad("division by zero");
  if (rc == DEC_DOMAIN) return bad("zero to a negative power");
  if (rc != DEC_OK) return bad("overflow");
  PVal r;
  r.dec = d;
  return r;
}

PVal power(const Decimal& base, const Decimal& exponent) {
  long long n = 0;
  if (!dec_is_whole(exponent) || !dec_to_ll(exponent, n)) return bad("a power whose exponent is not a whole number");
  Decimal r;
  return number(dec_pow(base, n, kCalcDecimals, r), r);
}

PVal operate(uint8_t op, const PVal& a, const PVal& b) {
  if (a.bad || b.bad) return a.bad ? a : b;
  if (a.null || b.null) return a.null ? a : b;
  PVal r;
  if (a.kind == PVal::SPAN || b.kind == PVal::SPAN) {
    const PVal& date = a.kind == PVal::SPAN ? b : a;
    const PVal& span = a.kind == PVal::SPAN ? a : b;
    if (date.kind != PVal::DATE || (op != BS_OP_ADD && !(op == BS_OP_SUB && b.kind == PVal::SPAN)))
      return bad("a date unit on a value that is not a date");
    long d = shift_date(static_cast<long>(date.num), op == BS_OP_SUB ? -span.num : span.num, span.unit);
    if (d < 0) return bad("date out of range");
    r.kind = PVal::DATE;
    r.num = static_cast<double>(d);
    return r;
  }
  if (a.kind == PVal::DATE && b.kind == PVal::DATE && op == BS_OP_SUB) {
    r.dec = dec_from_int(static_cast<long long>(a.num - b.num));  // days between
    return r;
  }
  if (a.kind != PVal::NUM || b.kind != PVal::NUM) return bad("arithmetic on a value that is not a number");
  Decimal d;
  switch (op) {
    case BS_OP_ADD: return number(dec_add(a.dec, b.dec, d), d);
    case BS_OP_SUB: return number(dec_sub(a.dec, b.dec, d), d);
    case BS_OP_MUL: return number(dec_mul(a.dec, b.dec, kCalcDecimals, d), d);
    case BS_OP_DIV: return number(dec_div(a.dec, b.dec, kCalcDecimals, d), d);
    default: return power(a.dec, b.dec);
  }
}

}  // namespace

PVal evaluate(const BsExpr* e) {
  if (!e) {
    PVal v;
    v.null = true;
    return v;
  }
  if (e->kind == BS_NODE_VAR && e->var) return var_value(*e->var);
  if (e->kind == BS_NODE_CONST) return const_value(*e);
  if (!e->left) {  // unary minus
    PVal zero;
    return operate(BS_OP_SUB, zero, evaluate(e->right));
  }
  return operate(e->op, evaluate(e->left), evaluate(e->right));
}

namespace {

// A text against a number: as numbers when the text is one ("0100" is
// 100), else as texts, the number with its own decimals.
int text_vs_number(const std::string& t, const Decimal& n) {
  Decimal d;
  if (dec_parse(t, d) == DEC_OK) return dec_cmp(d, n);
  return t.compare(dec_text(n));
}

// A text against a date: as dates when the text is one (MMDDYY, or
// MM/DD/YY), else as texts, the date as MM/DD/YY.
int text_vs_date(const std::string& t, double days) {
  std::string digits;
  for (char ch : t)
    if (ch != '/') digits += ch;
  long d;
  if ((t.size() == 6 || (t.size() == 8 && t[2] == '/' && t[5] == '/')) && parse_date(digits.c_str(), d))
    return d < days ? -1 : d > days ? 1 : 0;
  int y, m, dd;
  from_day_number(static_cast<long>(days), y, m, dd);
  char shown[16];
  std::snprintf(shown, sizeof shown, "%02d/%02d/%02d", m, dd, y % 100);
  return t.compare(shown);
}

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// -1, 0, 1; dates and spans by their count, numbers exactly.
int order(const PVal& a, const PVal& b) {
  bool at = a.kind == PVal::TEXT, bt = b.kind == PVal::TEXT;
  bool ad = a.kind == PVal::DATE || a.kind == PVal::SPAN, bd = b.kind == PVal::DATE || b.kind == PVal::SPAN;
  if (at && bt) return sign(a.text.compare(b.text));
  if (at) return sign(bd ? text_vs_date(a.text, b.num) : text_vs_number(a.text, b.dec));
  if (bt) return -sign(ad ? text_vs_date(b.text, a.num) : text_vs_number(b.text, a.dec));
  if (ad && bd) return a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
  if (ad) return dec_cmp(dec_from_int(static_cast<long long>(a.num)), b.dec);
  if (bd) return dec_cmp(a.dec, dec_from_int(static_cast<long long>(b.num)));
  return dec_cmp(a.dec, b.dec);
}

bool compare(uint8_t kind, const PVal& a, const PVal& b) {
  if (a.bad || b.bad || a.null || b.null) return false;
  int c = order(a, b);
  switch (kind) {
    case BS_CMP_EQ: return c == 0;
    case BS_CMP_GT: return c > 0;
    case BS_CMP_LT: return c < 0;
    case BS_CMP_NE: return c != 0;
    case BS_CMP_GE: return c >= 0;
    default: return c <= 0;
  }
}

}  // namespace

bool selected() {
  if (!selectionList) return true;
  for (const BsSelGroup* g = selectionList; g; g = g->next) {
    bool all = true;
    for (const BsCriterion* c = &g->first; c && all; c = c->next) {
      gWhere = "selection";
      all = compare(c->kind, evaluate(c->left), evaluate(c->right));
    }
    if (all) return true;
  }
  return false;
}


}  // namespace pogo
