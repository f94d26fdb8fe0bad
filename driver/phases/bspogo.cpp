// The report run; see bspogo.h.
#include "driver/phases/bspogo.h"

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <string>
#include <vector>

#include "db/dmscall.h"
#include "driver/bosk.h"
#include "driver/bsfetch.h"
#include "driver/bsschema.h"
#include "driver/phases/bslabel.h"
#include "driver/phases/phases.h"
#include "driver/rptout.h"
#include "model/rptblk.h"
#include "platform/field.h"
#include "platform/safefile.h"

namespace {

// One value while a line is evaluated.
struct PVal {
  enum Kind { NUM, TEXT, DATE, SPAN } kind = NUM;
  bool null = false;  // no value: prints blank
  bool bad = false;   // cannot be given: prints asterisks
  double num = 0;     // NUM, SPAN (with `unit`), DATE (days since 1900-01-01)
  uint8_t unit = BS_UNIT_NONE;
  std::string text;
};

// The members of each record type under the current employee, in set order
// (index = recordTable index); filled when first asked for.
struct Occurrences {
  bool loaded = false;
  std::vector<std::string> images;
};
std::vector<Occurrences> gOcc;
std::string gEmployee;  // the current employee's image
char gEmpNo[16];        // its key, for the debug channel

const BsSchemaRecord* record_of(int16_t recIndex) {
  if (recIndex < 0 || recIndex >= nRecords) return nullptr;
  const BsRecordEntry& e = recordTable[recIndex];
  return bs_schema_record_at(static_cast<uint8_t>(e.schemaIndex[0]) | (static_cast<uint8_t>(e.schemaIndex[1]) << 8));
}

int16_t record_index(const char* name) {
  for (int16_t i = 0; i < nRecords; ++i) {
    const BsSchemaRecord* r = record_of(i);
    if (r && std::strcmp(r->name, name) == 0) return i;
  }
  return -1;
}

const std::string* current_image(int16_t recIndex);

// Loads the members of `recIndex`'s set under its owner's current
// occurrence: FMSK with the owner's key, then GETM/ONM while the members'
// keys begin with it.
Occurrences& members_of(int16_t recIndex) {
  Occurrences& o = gOcc[static_cast<size_t>(recIndex)];
  if (o.loaded) return o;
  o.loaded = true;
  const BsSchemaRecord* rec = record_of(recIndex);
  int s = rec ? bs_schema_set_of(rec->name) : -1;
  if (s < 0) return o;
  const DmsOwnedSet& set = kPersonnelSets[s];
  if (!set.owner) {
    o.images.push_back(gEmployee);
    return o;
  }
  int16_t ownerIndex = record_index(set.owner);
  const std::string* owner = ownerIndex >= 0 ? current_image(ownerIndex) : nullptr;
  int os = bs_schema_set_of(set.owner);
  if (!owner || os < 0) return o;
  size_t prefix = static_cast<size_t>(kPersonnelSets[os].keyWidth);
  std::vector<char> key(static_cast<size_t>(rec->size) + 1, '\0');
  std::memcpy(key.data(), owner->data(), prefix);
  std::vector<char> buf(static_cast<size_t>(rec->size) + 1, '\0');
  (void)dmscall2(FMSK, set.name, key.data());  // the loop below checks each member's key
  for (int16_t rc = dmscall2(GETM, set.name, buf.data());
       rc == 0 && std::memcmp(buf.data(), owner->data(), prefix) == 0; rc = dmscall2(ONM, set.name, buf.data()))
    o.images.emplace_back(buf.data(), static_cast<size_t>(rec->size));
  return o;
}

const std::string* current_image(int16_t recIndex) {
  Occurrences& o = members_of(recIndex);
  return o.images.empty() ? nullptr : &o.images.back();
}

// The value of a key item read from a candidate member image.
bool key_matches(const BsVariable& v, const std::string& image) {
  for (const BsCriterion* c = v.criteria; c; c = c->next) {
    if (c->kind != BS_CMP_EQ || !c->left || !c->left->var || !c->right) continue;
    BsValue got = {};
    bs_fetch_value(*c->left->var, image.data(), got);
    if (got.isNull) return false;
    if (bs_type_is_number(c->left->var->type)) {
      if (got.number != std::strtod(c->right->text, nullptr)) return false;
    } else if (std::strcmp(got.text, c->right->text) != 0) {
      return false;
    }
  }
  return true;
}

// The image that holds `v`'s value: the occurrence its qualifier names.
// The record whose every occurrence gets a detail line of its own (the
// first record an ALL variable reads; -1: none), and the occurrence of the
// line being made.
int16_t gAllRecord = -1;
size_t gAllIndex;

const std::string* image_for(const BsVariable& v) {
  Occurrences& o = members_of(v.recIndex);
  size_t n = o.images.size();
  if (v.occurrence == 'A' && v.recIndex == gAllRecord) return gAllIndex < n ? &o.images[gAllIndex] : nullptr;
  switch (v.occurrence) {
    case '1':
      return n >= 2 ? &o.images[n - 2] : nullptr;
    case '2':
      return n >= 3 ? &o.images[n - 3] : nullptr;
    case 'K':
      for (size_t i = n; i-- > 0;)
        if (key_matches(v, o.images[i])) return &o.images[i];
      return nullptr;
    default:
      return n ? &o.images[n - 1] : nullptr;
  }
}

// ---------------------------------------------------------------------------
// Dates: the stored MMDDYY text, years below 50 in the 2000s.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int month_days(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}
long day_number(int y, int m, int d) {
  long n = 0;
  for (int yy = 1900; yy < y; ++yy) n += leap(yy) ? 366 : 365;
  for (int mm = 1; mm < m; ++mm) n += month_days(y, mm);
  return n + d - 1;
}
void from_day_number(long n, int& y, int& m, int& d) {
  y = 1900;
  while (n >= (leap(y) ? 366 : 365)) n -= leap(y++) ? 366 : 365;
  m = 1;
  while (n >= month_days(y, m)) n -= month_days(y, m++);
  d = static_cast<int>(n) + 1;
}
bool parse_date(const char* t, long& out) {
  if (std::strlen(t) != 6) return false;
  for (int i = 0; i < 6; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  int m = (t[0] - '0') * 10 + t[1] - '0', d = (t[2] - '0') * 10 + t[3] - '0', yy = (t[4] - '0') * 10 + t[5] - '0';
  int y = yy < 50 ? 2000 + yy : 1900 + yy;
  if (m < 1 || m > 12 || d < 1 || d > month_days(y, m)) return false;
  out = day_number(y, m, d);
  return true;
}
// A date moved by a number of days, months or years (the day kept within
// the new month).
long shift_date(long date, double n, uint8_t unit) {
  if (unit == BS_UNIT_DAYS) return date + static_cast<long>(n);
  int y, m, d;
  from_day_number(date, y, m, d);
  long months = static_cast<long>(n) * (unit == BS_UNIT_YEARS ? 12 : 1);
  long total = y * 12L + (m - 1) + months;
  y = static_cast<int>(total / 12);
  m = static_cast<int>(total % 12) + 1;
  if (y < 1900 || y > 2099) return -1;
  if (d > month_days(y, m)) d = month_days(y, m);
  return day_number(y, m, d);
}

// ---------------------------------------------------------------------------
// Evaluation.
const char* gWhere = "";  // the column or selection being evaluated

// Values the run could not give: each on the debug channel, the first
// kListed also in the compile listing's "Run problems" (rewritten after the
// run), with the count of the rest.
constexpr long kListed = 20;
long gProblemCount;
std::string gRunProblems;

void run_problem(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void run_problem(const char* fmt, ...) {
  char what[200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(what, sizeof what, fmt, ap);
  va_end(ap);
  DebugPrint("pogo: employee %s, %s: %s\n", gEmpNo, gWhere, what);
  if (++gProblemCount <= kListed)
    gRunProblems += std::string("  employee ") + gEmpNo + ", " + gWhere + ": " + what + "\n";
}

// Adds the run's problems to the compile listing.
void list_run_problems() {
  if (gProblemCount == 0) return;
  bsListing += "\nRun problems:\n" + gRunProblems;
  if (gProblemCount > kListed) bsListing += "  ... and " + std::to_string(gProblemCount - kListed) + " more\n";
  bs_write_listing();
}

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
    run_problem("%s has no such occurrence", var.name);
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
    v.num = got.number;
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
  if (e.unit == BS_UNIT_TEXT) {
    v.kind = PVal::TEXT;
    v.text = e.text;
    return v;
  }
  char* end = nullptr;
  v.num = std::strtod(e.text, &end);
  if (end == e.text) {
    v.kind = PVal::TEXT;
    v.text = e.text;
    return v;
  }
  if (e.unit == BS_UNIT_DAYS || e.unit == BS_UNIT_MONTHS || e.unit == BS_UNIT_YEARS) {
    v.kind = PVal::SPAN;
    v.unit = e.unit;
  }
  return v;
}

PVal evaluate(const BsExpr* e);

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
    r.num = a.num - b.num;  // days between
    return r;
  }
  if (a.kind != PVal::NUM || b.kind != PVal::NUM) return bad("arithmetic on a value that is not a number");
  switch (op) {
    case BS_OP_ADD: r.num = a.num + b.num; break;
    case BS_OP_SUB: r.num = a.num - b.num; break;
    case BS_OP_MUL: r.num = a.num * b.num; break;
    case BS_OP_DIV:
      if (b.num == 0) return bad("division by zero");
      r.num = a.num / b.num;
      break;
    default: r.num = std::pow(a.num, b.num); break;
  }
  if (!std::isfinite(r.num) || std::fabs(r.num) >= 1e15) return bad("overflow");
  return r;
}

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

bool compare(uint8_t kind, const PVal& a, const PVal& b) {
  if (a.bad || b.bad || a.null || b.null) return false;
  int c;
  if (a.kind == PVal::TEXT || b.kind == PVal::TEXT) {
    std::string x = a.kind == PVal::TEXT ? a.text : std::to_string(a.num);
    std::string y = b.kind == PVal::TEXT ? b.text : std::to_string(b.num);
    c = x.compare(y);
  } else {
    c = a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
  }
  switch (kind) {
    case BS_CMP_EQ: return c == 0;
    case BS_CMP_GT: return c > 0;
    case BS_CMP_LT: return c < 0;
    case BS_CMP_NE: return c != 0;
    case BS_CMP_GE: return c >= 0;
    default: return c <= 0;
  }
}

// Groups ORed, their criteria ANDed; no groups selects everything.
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

// ---------------------------------------------------------------------------
// Layout.
struct ColOut {
  const BsColumn* column;
  const col* source;  // the report's column
  int decimals;
  std::string last;   // the previous line's text (duplicates)
  bool totals, stats;
  double sum = 0, min = 0, max = 0;
  long count = 0;
};
std::vector<ColOut> gCols;

int decimals_of(const col* c) { return c && c->nWidth >= 10 ? c->nWidth % 10 : 0; }

// The label the database gives the value of a label column, or null.
const std::string* label_of(const ColOut& co, const PVal& v) {
  if (v.null || v.bad || !BsLabelColumn(co.column->colNo)) return nullptr;
  if (v.kind == PVal::NUM) return BsLabelNumber(co.column->colNo, v.num);
  if (v.kind == PVal::TEXT) return BsLabelText(co.column->colNo, v.text);
  if (v.kind != PVal::DATE) return nullptr;
  int y, m, d;
  from_day_number(static_cast<long>(v.num), y, m, d);
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", m, d, y % 100);
  return BsLabelText(co.column->colNo, date);
}

std::string cell(ColOut& co, const PVal& v) {
  int w = co.column->width;
  if (v.bad) return std::string(static_cast<size_t>(w), '*');
  if (v.null) return std::string(static_cast<size_t>(w), ' ');
  std::vector<char> out(static_cast<size_t>(w) + 64, '\0');
  const std::string* label = label_of(co, v);  // printed as a text, cut to the width
  if (label || v.kind == PVal::TEXT) {
    std::string t = (label ? *label : v.text).substr(0, static_cast<size_t>(w));
    return t + std::string(static_cast<size_t>(w) - t.size(), ' ');
  }
  if (v.kind == PVal::DATE) {
    int y, m, d;
    from_day_number(static_cast<long>(v.num), y, m, d);
    std::snprintf(out.data(), out.size(), "%02d/%02d/%02d", m, d, y % 100);
    std::string t = std::string(out.data()).substr(0, static_cast<size_t>(w));
    return t + std::string(static_cast<size_t>(w) - t.size(), ' ');
  }
  bs_format_number(v.num, w, co.decimals, out.data());
  return out.data();
}

// A value as a subtotal heading shows it: whole, without the column's
// padding or cut.
std::string plain_text(const ColOut& co, const PVal& v) {
  if (v.null || v.bad) return "";
  if (const std::string* label = label_of(co, v)) return *label;
  if (v.kind == PVal::TEXT) return v.text;
  char out[400];
  if (v.kind == PVal::DATE) {
    int y, m, d;
    from_day_number(static_cast<long>(v.num), y, m, d);
    std::snprintf(out, sizeof out, "%02d/%02d/%02d", m, d, y % 100);
  } else {
    std::snprintf(out, sizeof out, "%.*f", co.decimals, v.num);
  }
  return out;
}

// Puts `text` at `pos` of `line`, widening it with blanks.
void put(std::string& line, int pos, const std::string& text) {
  if (line.size() < static_cast<size_t>(pos) + text.size()) line.resize(static_cast<size_t>(pos) + text.size(), ' ');
  line.replace(static_cast<size_t>(pos), text.size(), text);
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct Writer {
  SafeFile sf;
  bool ok = true;
  int lineOnPage = 0, page = 0, pageLength = 66, pageWidth = 80;
  std::string stamp;
  void raw(const std::string& s) {
    if (ok && dos_fwrite(s.data(), 1, s.size(), sf.fp) != s.size()) ok = false;
  }
  void line(const std::string& s) {
    raw(trim_right(s) + "\r\n");
    ++lineOnPage;
  }
};

std::string justified(const char* text, int width) {
  std::string t(text);
  if (static_cast<int>(t.size()) >= width) return t.substr(0, static_cast<size_t>(width));
  int pad = Rptblk.cTitleJust == 'R' ? width - static_cast<int>(t.size())
            : Rptblk.cTitleJust == 'L' ? 0
                                       : (width - static_cast<int>(t.size())) / 2;
  return std::string(static_cast<size_t>(pad), ' ') + t;
}

void page_head(Writer& w) {
  if (w.page > 0) w.raw("\f");
  ++w.page;
  w.lineOnPage = 0;
  char t1[257], t2[257];
  fld_get(Rptblk.szTitle1, sizeof Rptblk.szTitle1, t1, sizeof t1);
  fld_get(Rptblk.szTitle2, sizeof Rptblk.szTitle2, t2, sizeof t2);
  std::string l1 = justified(t1, w.pageWidth);
  if (Rptblk.cPageNo == '1') {
    // The page number takes the right end; a title that would run into it
    // is justified within the positions before it (and a blank).
    std::string p = "PAGE " + std::to_string(w.page);
    int at = w.pageWidth - static_cast<int>(p.size());
    if (at < 0) at = 0;
    if (static_cast<int>(trim_right(l1).size()) > at - 1) l1 = justified(t1, at > 0 ? at - 1 : 0);
    put(l1, at, p);
  }
  w.line(l1);
  w.line(justified(t2, w.pageWidth));
  if (Rptblk.cDateTime == '1') w.line(w.stamp);
  w.line("");
  if (Rptblk.cFormat != '1') return;
  std::string h1, h2, dash;
  for (const ColOut& co : gCols) {
    if (co.column->hidden == '1' || !co.source) continue;
    char a[27], b[27];
    fld_get(co.source->szHead1, sizeof co.source->szHead1, a, sizeof a);
    fld_get(co.source->szHead2, sizeof co.source->szHead2, b, sizeof b);
    put(h1, co.column->position, a);
    put(h2, co.column->position, b);
    put(dash, co.column->position, std::string(static_cast<size_t>(co.column->width), '-'));
  }
  w.line(h1);
  w.line(h2);
  w.line(dash);
}

// Room for `n` more lines on the page, else a new page.
void need(Writer& w, int n) {
  if (w.page == 0 || w.lineOnPage + n > w.pageLength) page_head(w);
}

// One break level's figures for every column (index as gCols).
struct Acc {
  double sum = 0, min = 0, max = 0, nonZeroSum = 0;
  long count = 0, nonZero = 0;
};
void add_to(Acc& a, double v) {
  if (a.count == 0 || v < a.min) a.min = v;
  if (a.count == 0 || v > a.max) a.max = v;
  a.sum += v;
  ++a.count;
  if (v != 0) {
    a.nonZeroSum += v;
    ++a.nonZero;
  }
}

// The break levels in force (the report's control breaks, first = outermost)
// with the column each sorts on and the figures gathered since its value
// last changed.
struct Level {
  const ctrl* brk;
  size_t column;
  std::vector<Acc> acc;
};
std::vector<Level> gLevels;

using Row = std::vector<PVal>;

Row evaluate_row() {
  Row row;
  row.reserve(gCols.size());
  for (ColOut& co : gCols) {
    gWhere = co.column->name;
    row.push_back(evaluate(co.column->expr));
  }
  return row;
}

bool numeric(const PVal& v) { return !v.bad && !v.null && v.kind == PVal::NUM; }

void print_row(Writer& w, const Row& row) {
  std::string line;
  for (size_t i = 0; i < gCols.size(); ++i) {
    ColOut& co = gCols[i];
    const PVal& v = row[i];
    if (numeric(v)) {
      if (co.count == 0 || v.num < co.min) co.min = v.num;
      if (co.count == 0 || v.num > co.max) co.max = v.num;
      co.sum += v.num;
      ++co.count;
      for (Level& l : gLevels) add_to(l.acc[i], v.num);
    }
    if (co.column->hidden == '1') continue;
    std::string text = cell(co, v);
    bool dup = co.source && co.source->cSuppress == '1' && text == co.last;
    co.last = text;
    put(line, co.column->position, dup ? std::string(text.size(), ' ') : text);
  }
  if (Rptblk.cFormat == '3') return;
  need(w, 1);
  w.line(line);
}

// Order of two values of a break column: no value first, then numbers and
// dates by size, texts by their bytes.
int order(const PVal& a, const PVal& b) {
  bool an = a.null || a.bad, bn = b.null || b.bad;
  if (an || bn) return an == bn ? 0 : an ? -1 : 1;
  if (a.kind == PVal::TEXT || b.kind == PVal::TEXT) return a.text.compare(b.text) < 0 ? -1 : a.text == b.text ? 0 : 1;
  return a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
}

bool same(const PVal& a, const PVal& b) { return order(a, b) == 0; }

// The lines of a subtotal break: its heading with the value that ends, then
// one line per figure the break asks for, under the columns that gather
// totals or statistics.
void subtotal_lines(Writer& w, Level& l, const Row& last) {
  struct Figure {
    char want;
    const char* label;
    int kind;
  };
  // Labels of five characters at most: the first figure column may begin
  // at print position 5.
  const Figure figures[] = {{l.brk->cSum, "SUM", 0}, {l.brk->cCount, "COUNT", 1}, {l.brk->cAvg, "AVG", 2},
                            {l.brk->cAvgNonZero, "AVGNZ", 3}, {l.brk->cMin, "MIN", 4}, {l.brk->cMax, "MAX", 5}};
  char heading[27];
  fld_get(l.brk->szHeading, sizeof l.brk->szHeading, heading, sizeof heading);
  std::string value = plain_text(gCols[l.column], last[l.column]);
  std::vector<std::string> lines;
  lines.push_back(std::string(heading) + (heading[0] && !value.empty() ? " " : "") + value);
  for (const Figure& f : figures) {
    if (f.want != '1') continue;
    std::string line = f.label;
    for (size_t i = 0; i < gCols.size(); ++i) {
      const ColOut& co = gCols[i];
      if (co.column->hidden == '1' || !(co.totals || co.stats)) continue;
      const Acc& a = l.acc[i];
      long n = f.kind == 3 ? a.nonZero : a.count;
      double v = f.kind == 0 ? a.sum : f.kind == 1 ? double(a.count) : f.kind == 2 ? (n ? a.sum / double(n) : 0)
               : f.kind == 3 ? (n ? a.nonZeroSum / double(n) : 0) : f.kind == 4 ? a.min : a.max;
      bool none = f.kind != 0 && f.kind != 1 && n == 0;
      std::vector<char> out(static_cast<size_t>(co.column->width) + 64, '\0');
      bs_format_number(v, co.column->width, f.kind == 1 ? 0 : co.decimals, out.data());
      put(line, co.column->position, none ? std::string(static_cast<size_t>(co.column->width), ' ') : out.data());
    }
    lines.push_back(line);
  }
  lines.push_back("");
  need(w, static_cast<int>(lines.size()) < w.pageLength ? static_cast<int>(lines.size()) : 1);
  for (const std::string& t : lines) w.line(t);
}

// Closes the levels from the innermost out to `outer`: their subtotals
// are printed and their figures start again.
void close_levels(Writer& w, size_t outer, const Row& last) {
  for (size_t k = gLevels.size(); k-- > outer;) {
    Level& l = gLevels[k];
    if (l.brk->cBreak == '1') subtotal_lines(w, l, last);
    l.acc.assign(gCols.size(), Acc());
  }
}

// The rows of a report with control breaks: sorted by the break columns
// (each ascending or descending as its break says; equal rows keep the
// employees' order), printed with the subtotals where a value changes and a
// new page where a page break's value changes.
void sort_rows(std::vector<Row>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    for (const Level& l : gLevels) {
      int c = order(a[l.column], b[l.column]);
      if (c != 0) return l.brk->cOrder == '0' ? c < 0 : c > 0;
    }
    return false;
  });
}

void print_sorted(Writer& w, std::vector<Row>& rows) {
  sort_rows(rows);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      size_t changed = gLevels.size();
      for (size_t k = 0; k < gLevels.size() && changed == gLevels.size(); ++k)
        if (!same(rows[r][gLevels[k].column], rows[r - 1][gLevels[k].column])) changed = k;
      if (changed < gLevels.size()) {
        close_levels(w, changed, rows[r - 1]);
        for (size_t k = changed; k < gLevels.size(); ++k)
          if (gLevels[k].brk->cBreak == '2' && Rptblk.cFormat != '3') w.lineOnPage = w.pageLength;  // new page next
        for (ColOut& co : gCols) co.last.clear();  // a new group shows its first values again
      }
    }
    print_row(w, rows[r]);
  }
  if (!rows.empty()) close_levels(w, 0, rows.back());
}

void set_up_levels() {
  gLevels.clear();
  for (const ctrl* b = Rptblk.pCtrl; b; b = b->pNext)
    for (size_t i = 0; i < gCols.size(); ++i)
      if (gCols[i].column->colNo == b->nColNo) {
        gLevels.push_back({b, i, std::vector<Acc>(gCols.size())});
        break;
      }
}

void total_lines(Writer& w) {
  struct Stat {
    const char* label;
    bool (*wanted)(const ColOut&);
    double (*value)(const ColOut&, bool&);
  };
  static const Stat kStats[] = {
      {"TOTAL", [](const ColOut& c) { return c.totals; }, [](const ColOut& c, bool&) { return c.sum; }},
      {"COUNT", [](const ColOut& c) { return c.stats; }, [](const ColOut& c, bool&) { return double(c.count); }},
      {"MIN", [](const ColOut& c) { return c.stats; }, [](const ColOut& c, bool& none) { none = !c.count; return c.min; }},
      {"MAX", [](const ColOut& c) { return c.stats; }, [](const ColOut& c, bool& none) { none = !c.count; return c.max; }},
      {"AVG", [](const ColOut& c) { return c.stats; },
       [](const ColOut& c, bool& none) { none = !c.count; return c.count ? c.sum / double(c.count) : 0; }},
  };
  std::string rule;
  for (const ColOut& co : gCols)
    if (co.column->hidden != '1' && (co.totals || co.stats))
      put(rule, co.column->position, std::string(static_cast<size_t>(co.column->width), '='));
  if (rule.empty()) return;
  need(w, 1);
  w.line(rule);
  for (const Stat& s : kStats) {
    std::string line = s.label;
    bool any = false;
    for (ColOut& co : gCols) {
      if (co.column->hidden == '1' || !s.wanted(co)) continue;
      bool none = false;
      double v = s.value(co, none);
      std::vector<char> out(static_cast<size_t>(co.column->width) + 64, '\0');
      bs_format_number(v, co.column->width, std::strcmp(s.label, "COUNT") == 0 ? 0 : co.decimals, out.data());
      put(line, co.column->position, none ? std::string(static_cast<size_t>(co.column->width), ' ') : out.data());
      any = true;
    }
    if (!any) continue;
    need(w, 1);
    w.line(line);
  }
}

std::string run_stamp() {
  std::time_t now = std::time(nullptr);
  if (const char* e = std::getenv("SOURCE_DATE_EPOCH"); e && *e) now = static_cast<std::time_t>(std::strtoll(e, nullptr, 10));
  std::tm tm = {};
  gmtime_r(&now, &tm);
  char s[32];
  std::snprintf(s, sizeof s, "%02d/%02d/%02d %02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, tm.tm_hour,
                tm.tm_min);
  return s;
}

void set_up_columns() {
  gCols.clear();
  for (const BsColumn* c = columnList; c; c = c->next) {
    ColOut co;
    co.column = c;
    co.source = nullptr;
    for (const col* rc = Rptblk.pCol; rc; rc = rc->pNext)
      if (rc->nColNo == c->colNo) co.source = rc;
    co.decimals = decimals_of(co.source);
    co.totals = co.source && co.source->cTotals == '1';
    co.stats = co.source && co.source->cStats == '1';
    gCols.push_back(co);
  }
}

// The table of a DIF or worksheet output: the displayed columns with their
// headings, widths and decimals, one row per detail line in the report's
// order (breaks sort it; subtotal lines are not part of it).  No value is an
// empty cell; a value that cannot be given is the text "ERR".
RptTable file_table(const std::vector<Row>& rows) {
  RptTable t;
  char title[257];
  fld_get(Rptblk.szTitle1, sizeof Rptblk.szTitle1, title, sizeof title);
  t.szTitle = title;
  std::vector<size_t> shown;
  for (size_t i = 0; i < gCols.size(); ++i) {
    const ColOut& co = gCols[i];
    if (co.column->hidden == '1') continue;
    shown.push_back(i);
    RptColumn c;
    if (co.source) {
      char a[27], b[27];
      fld_get(co.source->szHead1, sizeof co.source->szHead1, a, sizeof a);
      fld_get(co.source->szHead2, sizeof co.source->szHead2, b, sizeof b);
      c.szHead1 = a;
      c.szHead2 = b;
    }
    c.nWidth = co.column->width;
    c.nDecimals = static_cast<int16_t>(co.decimals);
    t.cols.push_back(c);
  }
  for (const Row& row : rows) {
    std::vector<RptCell> cells;
    for (size_t i : shown) {
      const PVal& v = row[i];
      if (v.bad) cells.push_back(RptText("ERR"));
      else if (v.null) cells.emplace_back();
      else if (v.kind == PVal::NUM && !label_of(gCols[i], v)) cells.push_back(RptNumber(v.num));
      else cells.push_back(RptText(plain_text(gCols[i], v)));
    }
    t.rows.push_back(std::move(cells));
  }
  return t;
}

}  // namespace

void bs_format_number(double value, int width, int decimals, char* out) {
  // Money rounds half away from zero at the last decimal shown; a sum of
  // amounts such as 24081.48 / 8 is 3010.185 in decimal but a little less
  // as a binary number, so a value within a billionth of the half counts
  // as the half.
  double scale = std::pow(10.0, decimals);
  double x = std::fabs(value) * scale;
  if (std::isfinite(x) && x < 1e17) {
    double r = std::floor(x + 0.5 + 1e-9 * (x > 1 ? x : 1));
    value = std::copysign(r / scale, value);
    if (r == 0) value = 0;  // no "-0.00"
  }
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
  if (n < 0 || n > width) n = -1;
  if (n < 0) {
    std::memset(out, '*', static_cast<size_t>(width));
    out[width] = '\0';
    return;
  }
  std::memcpy(out, buf, static_cast<size_t>(n) + 1);
}

int16_t BsPogo(BsPathStep*, int16_t) {
  const bool file = Rptblk.cFormat == '4' || Rptblk.cFormat == '5';
  Writer w;
  w.pageWidth = bsRequest.pageWidth;
  int16_t len = Rptblk.nSettings[0];
  if (len >= 8 && len <= 255) w.pageLength = len;  // 8: the seven heading lines and one more
  w.stamp = run_stamp();
  set_up_columns();
  BsLabelLoad();
  if (!file && safe_create(bsRequest.output, false, &w.sf) != 0) {
    DebugPrint("pogo: cannot create the report output %s\n", bsRequest.output);
    BsAbort();
  }
  const int16_t entry = record_index("EMPLOYEE");
  const BsSchemaRecord* emp = record_of(entry);
  std::vector<char> buf(emp ? static_cast<size_t>(emp->size) + 1 : 1, '\0');
  gOcc.assign(static_cast<size_t>(nRecords), Occurrences());
  gProblemCount = 0;
  gRunProblems.clear();
  gAllRecord = -1;
  for (const BsVariable* v = variableList; v && gAllRecord < 0; v = v->next)
    if (v->occurrence == 'A' && record_of(v->recIndex) && kPersonnelSets[bs_schema_set_of(record_of(v->recIndex)->name)].owner)
      gAllRecord = v->recIndex;
  set_up_levels();
  // Rows are held only for a sort (control breaks) or a file output; a
  // printed report without breaks streams.
  const bool hold = file || !gLevels.empty();
  std::vector<Row> rows;
  for (int16_t rc = emp ? dmscall2(OFM, "SEMPLOY", buf.data()) : -1; rc == 0 && w.ok;
       rc = dmscall2(ONM, "SEMPLOY", buf.data())) {
    gEmployee.assign(buf.data(), static_cast<size_t>(emp->size));
    std::snprintf(gEmpNo, sizeof gEmpNo, "%.6s", gEmployee.c_str());
    gOcc.assign(static_cast<size_t>(nRecords), Occurrences());
    // One line per occurrence of the ALL record (one line when it has none).
    size_t lines = gAllRecord >= 0 ? members_of(gAllRecord).images.size() : 1;
    for (gAllIndex = 0; gAllIndex < (lines ? lines : 1); ++gAllIndex) {
      if (!selected()) continue;
      if (hold)
        rows.push_back(evaluate_row());
      else
        print_row(w, evaluate_row());
    }
  }
  gOcc.clear();
  list_run_problems();
  if (file) {
    sort_rows(rows);
    int16_t rc = WriteRptFile(Rptblk.cFormat, bsRequest.output, file_table(rows));
    if (rc != 0) {
      DebugPrint("pogo: cannot write the report output %s (%s)\n", bsRequest.output,
                 rc == RPTOUT_TABLE ? "the file cannot hold the table" : std::strerror(errno));
      BsAbort();
    }
    return 0;
  }
  if (!gLevels.empty()) print_sorted(w, rows);
  rows.clear();
  need(w, 0);
  total_lines(w);
  bool written = w.ok;
  if (!written) safe_abandon(&w.sf);
  if (!written || safe_commit(&w.sf) != 0) {
    DebugPrint("pogo: cannot write the report output %s\n", bsRequest.output);
    BsAbort();
  }
  return 0;
}
