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
#include <functional>
#include <map>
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
// (index = recordTable index): one list per occurrence of the owner (by the
// owner's key), loaded when first asked for.  The lists stay unchanged
// until the next employee, so an image's address stays valid meanwhile.
struct Occurrences {
  std::map<std::string, std::vector<std::string>> byOwner;
  const std::string* lastOwner = nullptr;  // the owner image last asked for
  const std::vector<std::string>* last = nullptr;
};
std::vector<Occurrences> gOcc;
std::string gEmployee;  // the current employee's image
char gEmpNo[16];        // its key, for the debug channel
const std::vector<std::string> kNoMembers;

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

// The set that `recIndex` is the member of (null when it has none).
const DmsOwnedSet* set_of(int16_t recIndex) {
  const BsSchemaRecord* rec = record_of(recIndex);
  int s = rec ? bs_schema_set_of(rec->name) : -1;
  return s < 0 ? nullptr : &kPersonnelSets[s];
}

// The records whose every occurrence gets detail lines of its own: those of
// the report's ALL items that have an owner record.  For each, the nearest
// of them above it in the schema (its owner, its owner's owner, ...; -1:
// none), and its occurrence on the line being made (-1: the line holds
// none of it).
struct AllRecord {
  int16_t rec;
  int parent;
};
std::vector<AllRecord> gAll;
std::vector<long> gLineOcc;

int all_slot(int16_t recIndex) {
  for (size_t i = 0; i < gAll.size(); ++i)
    if (gAll[i].rec == recIndex) return static_cast<int>(i);
  return -1;
}

const std::string* line_image(int16_t recIndex);

// Loads the members of `recIndex`'s set under the line's occurrence of its
// owner: FMSK with the owner's key, then GETM/ONM while the members' keys
// begin with it.
const std::vector<std::string>& members_of(int16_t recIndex) {
  const DmsOwnedSet* set = set_of(recIndex);
  if (!set) return kNoMembers;
  Occurrences& o = gOcc[static_cast<size_t>(recIndex)];
  if (!set->owner) {
    if (o.byOwner.empty()) o.byOwner[""].push_back(gEmployee);
    return o.byOwner.begin()->second;
  }
  int16_t ownerIndex = record_index(set->owner);
  const std::string* owner = ownerIndex >= 0 ? line_image(ownerIndex) : nullptr;
  int os = bs_schema_set_of(set->owner);
  if (!owner || os < 0) return kNoMembers;
  if (o.last && o.lastOwner == owner) return *o.last;
  size_t prefix = static_cast<size_t>(kPersonnelSets[os].keyWidth);
  auto [it, fresh] = o.byOwner.try_emplace(owner->substr(0, prefix));
  o.lastOwner = owner;
  o.last = &it->second;
  if (!fresh) return it->second;
  const BsSchemaRecord* rec = record_of(recIndex);
  std::vector<char> key(static_cast<size_t>(rec->size) + 1, '\0');
  std::memcpy(key.data(), owner->data(), prefix);
  std::vector<char> buf(static_cast<size_t>(rec->size) + 1, '\0');
  (void)dmscall2(FMSK, set->name, key.data());  // the loop below checks each member's key
  for (int16_t rc = dmscall2(GETM, set->name, buf.data());
       rc == 0 && std::memcmp(buf.data(), owner->data(), prefix) == 0; rc = dmscall2(ONM, set->name, buf.data()))
    it->second.emplace_back(buf.data(), static_cast<size_t>(rec->size));
  return it->second;
}

// The occurrence of `recIndex` the line stands on: for an ALL record the
// line's own, else the current one (the last).  Members of it are read
// under this occurrence.
const std::string* line_image(int16_t recIndex) {
  const std::vector<std::string>& m = members_of(recIndex);
  int slot = all_slot(recIndex);
  if (slot < 0) return m.empty() ? nullptr : &m.back();
  long k = gLineOcc[static_cast<size_t>(slot)];
  return k >= 0 && static_cast<size_t>(k) < m.size() ? &m[static_cast<size_t>(k)] : nullptr;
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

// True when `v` asks for every occurrence of a record that gets lines of
// its own: its value is the line's occurrence.
bool line_item(const BsVariable& v) { return v.occurrence == 'A' && all_slot(v.recIndex) >= 0; }

// The image that holds `v`'s value: the occurrence its qualifier names.
const std::string* image_for(const BsVariable& v) {
  if (line_item(v)) return line_image(v.recIndex);
  const std::vector<std::string>& o = members_of(v.recIndex);
  size_t n = o.size();
  switch (v.occurrence) {
    case '1':
      return n >= 2 ? &o[n - 2] : nullptr;
    case '2':
      return n >= 3 ? &o[n - 3] : nullptr;
    case 'K':
      for (size_t i = n; i-- > 0;)
        if (key_matches(v, o[i])) return &o[i];
      return nullptr;
    default:
      return n ? &o[n - 1] : nullptr;
  }
}

// The ALL records of the report, each with the nearest one above it.
void set_up_all_records() {
  gAll.clear();
  for (const BsVariable* v = variableList; v; v = v->next) {
    const DmsOwnedSet* set = set_of(v->recIndex);
    if (v->occurrence == 'A' && set && set->owner && all_slot(v->recIndex) < 0) gAll.push_back({v->recIndex, -1});
  }
  for (AllRecord& a : gAll) {
    const DmsOwnedSet* set = set_of(a.rec);
    for (int guard = 0; set && set->owner && a.parent < 0 && guard < 16; ++guard) {
      a.parent = all_slot(record_index(set->owner));
      int s = bs_schema_set_of(set->owner);
      set = s < 0 ? nullptr : &kPersonnelSets[s];
    }
  }
  gLineOcc.assign(gAll.size(), -1);
}

// The occurrences of the ALL records on each detail line of the current
// employee.  An ALL record's occurrences are lines one after the other;
// under each, the lines of the ALL records that are its members (one line
// when it has none; nested); ALL records side by side (under the same one,
// or under none) share lines: line i holds occurrence i of each, as many
// lines as the longest has, the others' columns empty beyond their own.
using LinePlan = std::vector<std::vector<long>>;
LinePlan side_by_side(int parent);

LinePlan lines_of(int slot) {
  size_t n = members_of(gAll[static_cast<size_t>(slot)].rec).size();
  if (n == 0) return LinePlan(1, std::vector<long>(gAll.size(), -1));
  LinePlan out;
  for (size_t k = 0; k < n; ++k) {
    gLineOcc[static_cast<size_t>(slot)] = static_cast<long>(k);
    for (std::vector<long>& line : side_by_side(slot)) {
      line[static_cast<size_t>(slot)] = static_cast<long>(k);
      out.push_back(std::move(line));
    }
  }
  gLineOcc[static_cast<size_t>(slot)] = -1;
  return out;
}

LinePlan side_by_side(int parent) {
  LinePlan out(1, std::vector<long>(gAll.size(), -1));
  for (size_t c = 0; c < gAll.size(); ++c) {
    if (gAll[c].parent != parent) continue;
    LinePlan lines = lines_of(static_cast<int>(c));
    if (lines.size() > out.size()) out.resize(lines.size(), std::vector<long>(gAll.size(), -1));
    for (size_t i = 0; i < lines.size(); ++i)
      for (size_t s = 0; s < gAll.size(); ++s)
        if (lines[i][s] >= 0) out[i][s] = lines[i][s];
  }
  return out;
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
// The figures gathered from a column's numbers: the whole report's, or a
// break level's since its value last changed.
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

struct ColOut {
  const BsColumn* column;
  const col* source;  // the report's column
  int decimals;
  std::string last;   // the previous line's text (duplicates)
  bool totals, stats;
  Acc all;            // the whole report's figures
};
std::vector<ColOut> gCols;

int decimals_of(const col* c) { return c && bs_numeric_type(c->cType) && c->nWidth >= 10 ? c->nWidth % 10 : 0; }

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

// Adds a detail row's numbers to the column totals and to every break
// level's figures.
void gather(const Row& row) {
  for (size_t i = 0; i < gCols.size(); ++i) {
    if (!numeric(row[i])) continue;
    add_to(gCols[i].all, row[i].num);
    for (Level& l : gLevels) add_to(l.acc[i], row[i].num);
  }
}

// Prints a detail row (the summary '3' prints none).
void print_row(Writer& w, const Row& row) {
  std::string line;
  for (size_t i = 0; i < gCols.size(); ++i) {
    ColOut& co = gCols[i];
    if (co.column->hidden == '1') continue;
    std::string text = cell(co, row[i]);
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

// ---------------------------------------------------------------------------
// Figures: the subtotal lines of a break and the column totals and
// statistics at the end, computed once for every output form.
enum FigureKind { FIG_SUM, FIG_COUNT, FIG_AVG, FIG_AVGNZ, FIG_MIN, FIG_MAX };

// One figure of the values gathered in `a`; `none` when there is nothing to
// compute it from (it shows blank).
double figure(const Acc& a, FigureKind kind, bool& none) {
  none = false;
  switch (kind) {
    case FIG_SUM: return a.sum;
    case FIG_COUNT: return static_cast<double>(a.count);
    case FIG_AVG: none = a.count == 0; return none ? 0 : a.sum / static_cast<double>(a.count);
    case FIG_AVGNZ: none = a.nonZero == 0; return none ? 0 : a.nonZeroSum / static_cast<double>(a.nonZero);
    case FIG_MIN: none = a.count == 0; return a.min;
    default: none = a.count == 0; return a.max;
  }
}

// A line of figures: its label and, per column (index as gCols), whether
// the line shows a figure there, the figure, and whether it is blank.
// Counts show no decimals.
struct Figure {
  bool shown = false, none = false;
  double value = 0;
};
struct FigureLine {
  const char* label;
  FigureKind kind;
  std::vector<Figure> at;
};

// True when the column shows figures: a displayed column that gathers
// totals or statistics.
bool gathers(const ColOut& co) { return co.column->hidden != '1' && (co.totals || co.stats); }

// The line of figure `kind` under the columns for which `wanted` holds.
FigureLine figure_line(const char* label, FigureKind kind, bool (*wanted)(const ColOut&),
                       const std::vector<Acc>* acc) {
  FigureLine f{label, kind, std::vector<Figure>(gCols.size())};
  for (size_t i = 0; i < gCols.size(); ++i) {
    if (!gathers(gCols[i]) || !wanted(gCols[i])) continue;
    Figure& g = f.at[i];
    g.shown = true;
    g.value = figure(acc ? (*acc)[i] : gCols[i].all, kind, g.none);
  }
  return f;
}

bool any_shown(const FigureLine& f) {
  for (const Figure& g : f.at)
    if (g.shown) return true;
  return false;
}

// The heading of a subtotal break with the value that ends.
std::string break_heading(const Level& l, const Row& last) {
  char heading[27];
  fld_get(l.brk->szHeading, sizeof l.brk->szHeading, heading, sizeof heading);
  std::string value = plain_text(gCols[l.column], last[l.column]);
  return std::string(heading) + (heading[0] && !value.empty() ? " " : "") + value;
}

// The figures a subtotal break asks for, under the columns that gather
// totals or statistics.  Labels of five characters at most: the first
// figure column may begin at print position 5.
std::vector<FigureLine> break_figures(const Level& l) {
  const struct {
    char want;
    const char* label;
    FigureKind kind;
  } asked[] = {{l.brk->cSum, "SUM", FIG_SUM},         {l.brk->cCount, "COUNT", FIG_COUNT},
               {l.brk->cAvg, "AVG", FIG_AVG},         {l.brk->cAvgNonZero, "AVGNZ", FIG_AVGNZ},
               {l.brk->cMin, "MIN", FIG_MIN},         {l.brk->cMax, "MAX", FIG_MAX}};
  std::vector<FigureLine> lines;
  for (const auto& a : asked)
    if (a.want == '1') lines.push_back(figure_line(a.label, a.kind, [](const ColOut&) { return true; }, &l.acc));
  return lines;
}

// The column totals (columns with totals) and statistics (columns with
// statistics) of the whole report; lines under no column are left out.
std::vector<FigureLine> total_figures() {
  auto totals = [](const ColOut& c) { return c.totals; };
  auto stats = [](const ColOut& c) { return c.stats; };
  std::vector<FigureLine> lines{figure_line("TOTAL", FIG_SUM, totals, nullptr), figure_line("COUNT", FIG_COUNT, stats, nullptr),
                                figure_line("MIN", FIG_MIN, stats, nullptr), figure_line("MAX", FIG_MAX, stats, nullptr),
                                figure_line("AVG", FIG_AVG, stats, nullptr)};
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const FigureLine& f) { return !any_shown(f); }), lines.end());
  return lines;
}

// A line of figures as the printed report shows it.
std::string printed(const FigureLine& f) {
  std::string line = f.label;
  for (size_t i = 0; i < gCols.size(); ++i) {
    const ColOut& co = gCols[i];
    const Figure& g = f.at[i];
    if (!g.shown) continue;
    std::vector<char> out(static_cast<size_t>(co.column->width) + 64, '\0');
    bs_format_number(g.value, co.column->width, f.kind == FIG_COUNT ? 0 : co.decimals, out.data());
    put(line, co.column->position, g.none ? std::string(static_cast<size_t>(co.column->width), ' ') : out.data());
  }
  return line;
}

// The lines of a subtotal break: its heading with the value that ends, its
// figures, and a blank line.
void subtotal_lines(Writer& w, const Level& l, const Row& last) {
  std::vector<std::string> lines{break_heading(l, last)};
  for (const FigureLine& f : break_figures(l)) lines.push_back(printed(f));
  lines.push_back("");
  need(w, static_cast<int>(lines.size()) < w.pageLength ? static_cast<int>(lines.size()) : 1);
  for (const std::string& t : lines) w.line(t);
}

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

// A subtotal break prints its lines; so does a page break that has a
// subtotal heading or asks for a figure (before its new page), as its
// format's listing shows it with them.
bool prints_subtotal(const ctrl& b) {
  if (b.cBreak == '1') return true;
  if (b.cBreak != '2') return false;
  bool figure = b.cSum == '1' || b.cCount == '1' || b.cAvg == '1' || b.cAvgNonZero == '1' || b.cMin == '1' || b.cMax == '1';
  return figure || fld_trim_len(b.szHeading, sizeof b.szHeading) > 0;
}

void close_levels(const BreakWalk& walk, size_t outer, const Row& last) {
  for (size_t k = gLevels.size(); k-- > outer;) {
    Level& l = gLevels[k];
    if (prints_subtotal(*l.brk)) walk.subtotal(l, last);
    l.acc.assign(gCols.size(), Acc());
  }
}

void walk_rows(const std::vector<Row>& rows, const BreakWalk& walk) {
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      size_t changed = gLevels.size();
      for (size_t k = 0; k < gLevels.size() && changed == gLevels.size(); ++k)
        if (!same(rows[r][gLevels[k].column], rows[r - 1][gLevels[k].column])) changed = k;
      if (changed < gLevels.size()) {
        close_levels(walk, changed, rows[r - 1]);
        walk.regroup(changed);
      }
    }
    gather(rows[r]);
    walk.detail(rows[r]);
  }
  if (!rows.empty()) close_levels(walk, 0, rows.back());
}

// The rows of a report with control breaks: sorted by the break columns
// (each ascending or descending as its break says; equal rows keep the
// employees' order).
void sort_rows(std::vector<Row>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    for (const Level& l : gLevels) {
      int c = order(a[l.column], b[l.column]);
      if (c != 0) return l.brk->cOrder == '0' ? c < 0 : c > 0;
    }
    return false;
  });
}

// Prints the sorted rows with the subtotals where a value changes and a
// new page where a page break's value changes.
void print_sorted(Writer& w, std::vector<Row>& rows) {
  sort_rows(rows);
  BreakWalk walk;
  walk.detail = [&](const Row& row) { print_row(w, row); };
  walk.subtotal = [&](const Level& l, const Row& last) { subtotal_lines(w, l, last); };
  walk.regroup = [&](size_t changed) {
    for (size_t k = changed; k < gLevels.size(); ++k)
      if (gLevels[k].brk->cBreak == '2' && Rptblk.cFormat != '3') w.lineOnPage = w.pageLength;  // new page next
    for (ColOut& co : gCols) co.last.clear();  // a new group shows its first values again
  };
  walk_rows(rows, walk);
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

// The column totals and statistics at the end, under a rule of equal signs.
void total_lines(Writer& w) {
  std::string rule;
  for (const ColOut& co : gCols)
    if (gathers(co)) put(rule, co.column->position, std::string(static_cast<size_t>(co.column->width), '='));
  if (rule.empty()) return;
  need(w, 1);
  w.line(rule);
  for (const FigureLine& f : total_figures()) {
    need(w, 1);
    w.line(printed(f));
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

// ---------------------------------------------------------------------------
// The table of a DIF or worksheet output: the displayed columns with their
// headings, widths and decimals, and the rows in the report's order -- the
// detail rows (no value is an empty cell, a value that cannot be given the
// text "ERR"), after each group of a subtotal break a row with the break's
// heading and ending value as a text in the first column and a row per
// figure it asks for, and at the end a row per total or statistics line.
// A figure row has its label as a text in the first column that gathers no
// figures, and the figures as numbers under their columns (a blank figure
// an empty cell).  When every column gathers figures, the table begins with
// a column of its own for the labels.
struct FileTable {
  RptTable t;
  std::vector<size_t> shown;  // the gCols index of each table column after the label column
  size_t labelAt = 0;         // the table column of the figure labels
  bool labelColumn = false;   // the labels have a column of their own (column 0)
};

std::vector<RptCell> detail_cells(const FileTable& ft, const Row& row) {
  std::vector<RptCell> cells(ft.t.cols.size());
  for (size_t c = 0; c < ft.shown.size(); ++c) {
    const PVal& v = row[ft.shown[c]];
    RptCell& out = cells[c + (ft.labelColumn ? 1 : 0)];
    if (v.bad) out = RptText("ERR");
    else if (v.null) out = RptCell();
    else if (v.kind == PVal::NUM && !label_of(gCols[ft.shown[c]], v)) out = RptNumber(v.num);
    else out = RptText(plain_text(gCols[ft.shown[c]], v));
  }
  return cells;
}

std::vector<RptCell> figure_cells(const FileTable& ft, const FigureLine& f) {
  std::vector<RptCell> cells(ft.t.cols.size());
  cells[ft.labelAt] = RptText(f.label);
  for (size_t c = 0; c < ft.shown.size(); ++c) {
    const Figure& g = f.at[ft.shown[c]];
    if (g.shown && !g.none) cells[c + (ft.labelColumn ? 1 : 0)] = RptNumber(g.value, f.kind == FIG_COUNT ? 0 : -1);
  }
  return cells;
}

FileTable file_columns() {
  FileTable ft;
  char title[257];
  fld_get(Rptblk.szTitle1, sizeof Rptblk.szTitle1, title, sizeof title);
  ft.t.szTitle = title;
  bool labelFound = false;
  for (size_t i = 0; i < gCols.size(); ++i) {
    const ColOut& co = gCols[i];
    if (co.column->hidden == '1') continue;
    if (!labelFound && !gathers(co)) {
      ft.labelAt = ft.shown.size();
      labelFound = true;
    }
    ft.shown.push_back(i);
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
    ft.t.cols.push_back(c);
  }
  if (!labelFound && !ft.shown.empty()) {
    RptColumn c;
    c.nWidth = 5;  // the longest label, "COUNT" or "AVGNZ"
    ft.t.cols.insert(ft.t.cols.begin(), c);
    ft.labelColumn = true;
    ft.labelAt = 0;
  }
  return ft;
}

RptTable file_table(std::vector<Row>& rows) {
  FileTable ft = file_columns();
  sort_rows(rows);
  const bool figures = !ft.t.cols.empty();  // a table without columns has no cell to hold them
  BreakWalk walk;
  walk.detail = [&](const Row& row) { ft.t.rows.push_back(detail_cells(ft, row)); };
  walk.subtotal = [&](const Level& l, const Row& last) {
    if (!figures) return;
    std::vector<RptCell> head(ft.t.cols.size());
    head[0] = RptText(break_heading(l, last));
    ft.t.rows.push_back(std::move(head));
    for (const FigureLine& f : break_figures(l)) ft.t.rows.push_back(figure_cells(ft, f));
  };
  walk.regroup = [](size_t) {};
  walk_rows(rows, walk);
  if (figures)
    for (const FigureLine& f : total_figures()) ft.t.rows.push_back(figure_cells(ft, f));
  return ft.t;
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
  set_up_all_records();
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
    for (const std::vector<long>& line : side_by_side(-1)) {
      gLineOcc = line;
      if (!selected()) continue;
      Row row = evaluate_row();
      if (hold) {
        rows.push_back(std::move(row));
      } else {
        gather(row);
        print_row(w, row);
      }
    }
  }
  gOcc.clear();
  list_run_problems();
  if (file) {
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
