// Every figure of the report run against an independent computation.
//
// Generated report formats (items of every record with every qualifier,
// calculations, label columns, breaks of each kind and direction, every
// figure flag, selection groups with every operator and both quote
// characters) run over generated personnel data; every detail value,
// subtotal, total and statistic of the printed report, the summary, the DIF
// and the worksheet is compared with what a small evaluator here computes
// from the CSV files the database was loaded from.  The evaluator holds
// values as exact fractions of 128-bit integers and follows the report
// run's stated rules: a quotient rounded half away from zero to 10
// decimals, a figure rounded half away from zero once, where it is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/rptblk.h"
#include "platform/codepage.h"
#include "platform/field.h"
#include "rwf/rwfwr412.h"
#include "tests/driver/boskfix.h"
#include "tests/driver/rptread.h"
#include "tools/sampledata.h"

namespace {

using i128 = __int128;

// ---------------------------------------------------------------------------
// Exact fractions.

i128 P10(int n) {
  i128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}
i128 Abs(i128 v) { return v < 0 ? -v : v; }
i128 Gcd(i128 a, i128 b) {
  a = Abs(a), b = Abs(b);
  while (b) {
    i128 t = a % b;
    a = b;
    b = t;
  }
  return a ? a : 1;
}

struct Q {
  i128 n = 0, d = 1;  // d > 0
};
Q Norm(i128 n, i128 d) {
  if (d < 0) n = -n, d = -d;
  i128 g = Gcd(n, d);
  return {n / g, d / g};
}
Q Add(Q a, Q b) { return Norm(a.n * b.d + b.n * a.d, a.d * b.d); }
Q Sub(Q a, Q b) { return Norm(a.n * b.d - b.n * a.d, a.d * b.d); }
Q Mul(Q a, Q b) { return Norm(a.n * b.n, a.d * b.d); }
int Cmp(Q a, Q b) {
  i128 x = a.n * b.d, y = b.n * a.d;
  return x < y ? -1 : x > y ? 1 : 0;
}
// n / d to `places` decimals, half away from zero, as units of 10^-places.
i128 RoundUnits(i128 n, i128 d, int places) {
  i128 num = Abs(n) * P10(places), q = num / Abs(d), r = num % Abs(d);
  if (2 * r >= Abs(d)) ++q;
  return (n < 0) != (d < 0) ? -q : q;
}
Q Div10(Q a, Q b) { return Norm(RoundUnits(a.n * b.d, a.d * b.n, 10), P10(10)); }
// The digits of `v` with `places` decimals, no sign on a zero.
std::string Shown(Q v, int places) {
  i128 u = RoundUnits(v.n, v.d, places);
  std::string digits;
  for (i128 m = Abs(u); m > 0 || static_cast<int>(digits.size()) <= places; m /= 10)
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
  if (places > 0) digits.insert(digits.size() - static_cast<size_t>(places), ".");
  return (u < 0 ? "-" : "") + digits;
}
// A decimal text of the data ("-1234.50").
Q Parse(const std::string& t) {
  bool neg = !t.empty() && t[0] == '-';
  i128 n = 0;
  int places = -1;
  for (char c : t.substr(neg ? 1 : 0)) {
    if (c == '.') {
      places = 0;
      continue;
    }
    n = n * 10 + (c - '0');
    if (places >= 0) ++places;
  }
  return Norm(neg ? -n : n, P10(places < 0 ? 0 : places));
}

// ---------------------------------------------------------------------------
// The data, read from the CSV files.

std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else if (c != '\r') {
      out.back() += c;
    }
  }
  return out;
}
// The CSV files are UTF-8, the database holds code page 437.
std::string ToDos(const std::string& utf8) {
  static const std::map<std::string, char> back = [] {
    std::map<std::string, char> m;
    for (int b = 0x80; b <= 0xFF; ++b) {
      char c = static_cast<char>(b);
      m[DosToUtf8(&c, 1)] = c;
    }
    return m;
  }();
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    size_t n = 1;
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    auto it = n > 1 ? back.find(utf8.substr(i, n)) : back.end();
    out += it != back.end() ? std::string(1, it->second) : utf8.substr(i, n);
    i += n;
  }
  return out;
}

using CsvRow = std::map<std::string, std::string>;
std::vector<CsvRow> ReadCsv(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> head = CsvFields(line);
  std::vector<CsvRow> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> f = CsvFields(line);
    CsvRow r;
    for (size_t i = 0; i < head.size() && i < f.size(); ++i) r[head[i]] = ToDos(f[i]);
    rows.push_back(r);
  }
  return rows;
}

struct Emp {
  CsvRow emp, rate, ytd;
  std::vector<CsvRow> checks;  // by CHECKNO
  std::vector<CsvRow> accums;  // by ACCNO
};
struct Data {
  std::vector<Emp> emps;  // by EMPNO
  std::map<std::string, std::map<std::string, std::string>> labels;  // item -> value -> label
};
Data ReadData(const std::string& dir) {
  Data d;
  std::map<long, Emp> by;
  for (CsvRow& r : ReadCsv(dir + "/EMPLOYEE.csv")) by[std::stol(r["EMPNO"])].emp = r;
  for (CsvRow& r : ReadCsv(dir + "/PAYRATE.csv")) by[std::stol(r["EMPNO"])].rate = r;
  for (CsvRow& r : ReadCsv(dir + "/PAYYTD.csv")) by[std::stol(r["EMPNO"])].ytd = r;
  for (CsvRow& r : ReadCsv(dir + "/PAYHIST.csv")) by[std::stol(r["EMPNO"])].checks.push_back(r);
  for (CsvRow& r : ReadCsv(dir + "/ACCUM.csv")) by[std::stol(r["EMPNO"])].accums.push_back(r);
  for (auto& [no, e] : by) {
    std::stable_sort(e.checks.begin(), e.checks.end(),
                     [](const CsvRow& a, const CsvRow& b) { return std::stol(a.at("CHECKNO")) < std::stol(b.at("CHECKNO")); });
    std::stable_sort(e.accums.begin(), e.accums.end(), [](const CsvRow& a, const CsvRow& b) { return a.at("ACCNO") < b.at("ACCNO"); });
    d.emps.push_back(e);
  }
  for (CsvRow& r : ReadCsv(dir + "/LABELS.csv")) d.labels[r["ITEM"]][r["VALUE"]] = r["LABEL"];
  return d;
}

// ---------------------------------------------------------------------------
// Items of the dictionary (samples/dict/NEWA.ITM) the formats use.

enum Rec { R_EMP, R_HIST, R_RATE, R_YTD, R_ACC };
struct Item {
  const char* name;
  Rec rec;
  const char* field;  // the CSV column
  bool number;
  int width;  // the item's length
};
const Item kItems[] = {
    {"EMPNO", R_EMP, "EMPNO", true, 6},       {"LASTNAME", R_EMP, "LNAME", false, 20},
    {"DEPT", R_EMP, "HOMEDEPT", false, 6},    {"DEPTNO", R_EMP, "DEPT", true, 4},
    {"STATUS", R_EMP, "STATUS", false, 1},    {"LOCN", R_EMP, "LOCN", false, 4},
    {"GROSS", R_HIST, "GROSSERN", true, 9},   {"GROSSPAY", R_HIST, "GROSS", true, 9},
    {"REGEARN", R_HIST, "REGEARN", true, 9},  {"OVTPAY", R_HIST, "OVTPAY", true, 9},
    {"MEDTAX", R_HIST, "MEDI", true, 9},      {"NETPAY", R_HIST, "NET", true, 9},
    {"FEDTAX", R_HIST, "FWT", true, 9},       {"CHECKNO", R_HIST, "CHECKNO", true, 6},
    {"RATE", R_RATE, "RATE", true, 8},        {"HOURLYRT", R_RATE, "HRATE", true, 7},
    {"YTDGROSS", R_YTD, "YTDGROSS", true, 11}, {"ACCAMT", R_ACC, "AMOUNT", true, 9},
};
const Item& ItemNamed(const char* n) {
  for (const Item& i : kItems)
    if (std::strcmp(i.name, n) == 0) return i;
  std::abort();
}

// A value while a line is evaluated.
struct Val {
  bool null = false, bad = false, text = false;
  std::string s;
  Q q;
};

// An item with its qualifier: 'C' current, '1', '2' prior, 'K' keyed
// (CHECKNO or ACCNO = key), 'A' the line's check.
struct Use {
  const Item* item = nullptr;
  char occ = 'C';
  std::string key{};
};

// An expression: an item, a constant or an operator.
struct Ex {
  char kind = 'N';  // 'I' item, 'N' number, '+', '-', '*', '/', '^'
  Use use{};
  std::string num{};
  int l = -1, r = -1;  // operands (indexes into the format's nodes)
};

// ---------------------------------------------------------------------------
// A generated format.

struct ColSpec {
  bool calc = false;
  Use use{};    // item columns
  int expr = -1;
  std::string name{};  // the calculation's name and label
  bool number = false;
  int width = 0, decimals = 0;
  bool hidden = false, totals = false, stats = false, labels = false;
};
struct BrkSpec {
  int col;
  char kind, order;
  std::string heading, figures;  // S C A N m M
};
struct CondSpec {
  bool groupStart;
  int left;  // an expression
  std::string op, right;  // the right text as written (quoted or a number)
  bool rightText;
  std::string rightValue;  // the text inside the quotes
};
struct Format {
  std::vector<Ex> nodes;
  std::vector<ColSpec> cols;
  std::vector<BrkSpec> breaks;
  std::vector<CondSpec> conds;
  char form;
  bool all = false;  // some item asks for ALL checks
};

std::string ItemText(const Format& f, int e, std::vector<const Use*>& uses);

struct Gen {
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  template <class T, size_t N> const T& of(const T (&a)[N]) { return a[pick(static_cast<int>(N))]; }

  Use use_of(const Item& it, Format&) {
    Use u{&it};
    if (it.rec == R_HIST) {
      const char occs[] = {'C', 'C', '1', '2', 'K', 'A'};
      u.occ = occs[pick(6)];
      if (u.occ == 'K') u.key = of({"1", "02", "3", "004", "9"});  // 9: no such check
    } else if (it.rec == R_ACC) {
      u.occ = 'K';
      u.key = of({"01", "02", "03"});
    }
    return u;
  }
  int node(Format& f, Ex e) {
    f.nodes.push_back(e);
    return static_cast<int>(f.nodes.size()) - 1;
  }
  int op(Format& f, char kind, int l, int r) {
    Ex e;
    e.kind = kind;
    e.l = l;
    e.r = r;
    return node(f, e);
  }
  int number_item(Format& f) {
    const char* names[] = {"GROSS", "GROSSPAY", "REGEARN", "OVTPAY", "MEDTAX", "NETPAY",
                           "FEDTAX", "RATE", "HOURLYRT", "YTDGROSS", "ACCAMT"};
    Ex e{'I'};
    e.use = use_of(ItemNamed(of(names)), f);
    return node(f, e);
  }
  int constant(Format& f, const char* const* set, int n) {
    Ex e{'N'};
    e.num = set[pick(n)];
    return node(f, e);
  }
  // A calculation: sums, differences, products with constants, quotients
  // by constants or items (a zero divisor shows), squares.
  int calc(Format& f) {
    static const char* const mults[] = {"3", "1.5", "0.25", "2", "0.07", "12"};
    static const char* const divs[] = {"2", "3", "7", "0.3", "4"};
    int a = number_item(f), b = number_item(f);
    switch (pick(7)) {
      case 0: return op(f, '+', a, b);
      case 1: return op(f, '-', a, b);
      case 2: return op(f, '-', a, op(f, '*', b, constant(f, mults, 6)));
      case 3: return op(f, '/', op(f, '+', a, b), constant(f, divs, 5));
      case 4: return op(f, '/', a, b);
      case 5: return op(f, '*', a, constant(f, mults, 6));
      default: {
        Ex two;
        two.num = "2";
        return op(f, '^', a, node(f, two));
      }
    }
  }

  Format format() {
    Format f;
    static const char forms[] = {'1', '1', '2', '3', '4', '5'};
    f.form = forms[pick(6)];
    // The first column shows no figures: the figure labels go there.
    ColSpec first{false, {&ItemNamed(pick(2) ? "EMPNO" : "LASTNAME")}};
    f.cols.push_back(first);
    int ncols = 2 + pick(3);
    std::vector<std::string> usedItems = {first.use.item->name};
    for (int i = 0; i < ncols; ++i) {
      ColSpec c{};
      if (pick(2)) {
        c.calc = true;
        c.expr = calc(f);
        c.name = "CALC" + std::to_string(i);
        c.number = true;
      } else {
        const char* names[] = {"DEPT", "DEPTNO", "STATUS", "LOCN", "GROSS", "OVTPAY", "MEDTAX", "NETPAY", "RATE",
                               "HOURLYRT", "YTDGROSS", "ACCAMT"};
        const Item& it = ItemNamed(of(names));
        if (std::find(usedItems.begin(), usedItems.end(), std::string(it.name)) != usedItems.end()) continue;
        usedItems.push_back(it.name);
        c.use = use_of(it, f);
        c.number = it.number;
        c.labels = (std::strcmp(it.name, "DEPT") == 0 || std::strcmp(it.name, "DEPTNO") == 0) && pick(2);
      }
      f.cols.push_back(c);
    }
    for (ColSpec& c : f.cols) {
      c.decimals = c.number ? pick(5) : 0;
      c.width = c.number ? 5 + pick(8) : 3 + pick(8);
      if (c.number && !c.labels && &c != &f.cols[0]) {
        c.totals = pick(2);
        c.stats = pick(2);
      }
    }
    f.cols[0].width = 8;
    // Breaks on one or two columns, a hidden one of their own now and then.
    int nbreaks = pick(3);
    for (int k = 0; k < nbreaks; ++k) {
      int col;
      if (pick(3) == 0) {
        const char* names[] = {"DEPT", "LOCN", "STATUS", "DEPTNO"};
        const Item& it = ItemNamed(of(names));
        if (std::find(usedItems.begin(), usedItems.end(), std::string(it.name)) != usedItems.end()) continue;
        usedItems.push_back(it.name);
        ColSpec h{false, {&it}};
        h.number = it.number;
        h.width = 6;
        h.decimals = 0;
        h.hidden = true;
        f.cols.push_back(h);
        col = static_cast<int>(f.cols.size()) - 1;
      } else {
        col = 1 + pick(static_cast<int>(f.cols.size()) - 1);
      }
      bool taken = false;
      for (const BrkSpec& b : f.breaks) taken = taken || b.col == col;
      if (taken) continue;
      std::string figs;
      for (char x : std::string("SCANmM"))
        if (pick(2)) figs += x;
      f.breaks.push_back({col, of({'0', '1', '1', '2'}), pick(2) ? '0' : '1', pick(3) ? "BY" : "", figs});
    }
    // Selection groups: every operator, both quote characters.
    int nconds = pick(3) == 0 ? 0 : 1 + pick(3);
    for (int k = 0; k < nconds; ++k) {
      CondSpec c{};
      c.groupStart = k == 0 || pick(2);
      c.op = of({"=", ">", "<", "<>", ">=", "<="});
      if (pick(3) == 0) {
        const char* names[] = {"DEPT", "STATUS", "LOCN"};
        Ex e{'I'};
        e.use = use_of(ItemNamed(of(names)), f);
        c.left = node(f, e);
        c.rightText = true;
        c.rightValue = std::strcmp(e.use.item->name, "DEPT") == 0 ? of({"SALES", "PROD", "IT", "ADMIN"})
                       : std::strcmp(e.use.item->name, "STATUS") == 0 ? of({"A", "T"})
                                                                        : of({"HQ01", "PL01", "WH01"});
        char q = pick(2) ? '\'' : '"';
        c.right = q + c.rightValue + q;
      } else {
        c.left = pick(2) ? number_item(f) : calc(f);
        c.right = of({"1000", "1234.5", "0", "500.25", "60.00", "2000.005", "25"});
      }
      f.conds.push_back(c);
    }
    // ALL lines when an item the format uses asks for every check (a
    // node made but left out of every text does not count).
    std::vector<const Use*> uses;
    for (const ColSpec& c : f.cols) {
      if (c.calc) ItemText(f, c.expr, uses);
      else uses.push_back(&c.use);
    }
    for (const CondSpec& c : f.conds) ItemText(f, c.left, uses);
    for (const Use* u : uses) f.all = f.all || u->occ == 'A';
    return f;
  }
};

// ---------------------------------------------------------------------------
// The format as a report format file.

std::string ItemText(const Format& f, int e, std::vector<const Use*>& uses) {
  const Ex& x = f.nodes[static_cast<size_t>(e)];
  if (x.kind == 'I') {
    uses.push_back(&x.use);
    return x.use.item->name;
  }
  if (x.kind == 'N') return x.num;
  std::string op = x.kind == '^' ? "**" : std::string(1, x.kind);
  std::string l = ItemText(f, x.l, uses);  // the qualifiers in the text's order
  std::string r = ItemText(f, x.r, uses);
  return "(" + l + " " + op + " " + r + ")";
}

skey* Qualifiers(const std::vector<const Use*>& uses) {
  skey* head = nullptr;
  skey** tail = &head;
  for (const Use* u : uses) {
    // Pay history items name their occurrence always (a later GROSS{1ST
    // PRIOR} must not take an earlier plain GROSS's place); the others
    // only when keyed.
    if (u->item->rec != R_HIST && u->occ != 'K') continue;
    skey* q = getskey();
    q->cOcc = u->occ;
    fld_put_blank(q->szItem, u->item->name);
    if (u->occ == 'K') {
      key* k = getkeyb();
      fld_put_blank(k->szKey, u->item->rec == R_ACC ? "ACCNO" : "CHECKNO");
      fld_put_zero(k->szValue, u->key.c_str());
      q->pKey = k;
    }
    *tail = q;
    tail = &q->pNext;
  }
  return head;
}

char* Text(const std::string& t) {
  char* p = gettext(t.size() + 1);
  std::memcpy(p, t.c_str(), t.size() + 1);
  return p;
}

void WriteFormat(const std::string& path, const Format& f) {
  rel_mem();
  clrrpt(&Rptblk);
  Rptblk.nSettings[0] = 255;
  Rptblk.cFormat = f.form;
  Rptblk.cTitleJust = 'L';
  Rptblk.cPageNo = '0';
  Rptblk.cDateTime = '0';
  Rptblk.cDict = '1';
  fld_put_zero(Rptblk.szTitle1, "T");
  col** ctail = &Rptblk.pCol;
  calc** ktail = &Rptblk.pCalc;
  int16_t no = 0;
  for (const ColSpec& c : f.cols) {
    col* k = getcol();
    k->nColNo = ++no;
    k->cDisplay = c.hidden ? '1' : '0';
    k->cType = c.number ? '2' : '0';
    k->nWidth = static_cast<int16_t>(c.number ? c.width * 10 + c.decimals : c.width);
    k->nLength = static_cast<int16_t>(c.width);
    k->cTotals = c.totals ? '1' : '0';
    k->cStats = c.stats ? '1' : '0';
    k->cLabels = c.labels ? '1' : '0';
    fld_put_zero(k->szHead1, ("C" + std::to_string(no)).c_str());
    if (c.calc) {
      k->cSource = '1';
      fld_put_zero(k->szCalcName, c.name.c_str());
      calc* kc = getcalc();
      kc->cLevel = 'R';
      fld_put_blank(kc->szName, c.name.c_str());
      fld_put_zero(kc->szLabel, c.name.c_str());
      std::vector<const Use*> uses;
      kc->pExpr = Text(ItemText(f, c.expr, uses));
      kc->pSok = Qualifiers(uses);
      *ktail = kc;
      ktail = &kc->pNext;
    } else {
      k->cSource = '0';
      fld_put_blank(k->szItem, c.use.item->name);
      k->pSok = Qualifiers({&c.use});
    }
    *ctail = k;
    ctail = &k->pNext;
  }
  sel* last = nullptr;
  for (const CondSpec& c : f.conds) {
    sel* s = getsel();
    fld_put_zero(s->szOp, c.op.c_str());
    std::vector<const Use*> uses;
    s->pLeft = Text(ItemText(f, c.left, uses));
    s->pLeftSok = Qualifiers(uses);
    s->pRight = Text(c.right);
    if (!last) {
      Rptblk.pSel = s;
    } else if (c.groupStart) {
      last->pNextGroup = s;
    } else {
      sel* a = last;
      while (a->pNextAnd) a = a->pNextAnd;
      a->pNextAnd = s;
    }
    if (c.groupStart || !last) last = s;
  }
  for (const BrkSpec& b : f.breaks) {
    const ColSpec& c = f.cols[static_cast<size_t>(b.col)];
    ctrl* k = getctrl();
    fld_put_zero(k->szField, c.calc ? ("[" + c.name + "]").c_str() : c.use.item->name);
    fld_put_zero(k->szHeading, b.heading.c_str());
    k->cBreak = b.kind;
    k->cOrder = b.order;
    k->nColNo = static_cast<int16_t>(b.col + 1);
    auto has = [&](char x) { return b.figures.find(x) != std::string::npos ? '1' : '0'; };
    k->cSum = has('S'), k->cCount = has('C'), k->cAvg = has('A'), k->cAvgNonZero = has('N');
    k->cMin = has('m'), k->cMax = has('M');
    link_ctrl(k);
  }
  ASSERT_EQ(CreateRwf(path.c_str()), 0);
  rel_mem();
}

// ---------------------------------------------------------------------------
// The evaluator.

struct Line {
  const Emp* e;
  long check;  // the line's check (ALL), -1 none
};

Val Fetch(const Data& d, const Line& ln, const Use& u) {
  Val v;
  const CsvRow* row = nullptr;
  const Emp& e = *ln.e;
  switch (u.item->rec) {
    case R_EMP: row = &e.emp; break;
    case R_RATE: row = e.rate.empty() ? nullptr : &e.rate; break;
    case R_YTD: row = e.ytd.empty() ? nullptr : &e.ytd; break;
    case R_ACC:
      for (const CsvRow& a : e.accums)
        if (a.at("ACCNO") == u.key) row = &a;
      break;
    case R_HIST: {
      size_t n = e.checks.size();
      if (u.occ == 'A') row = ln.check >= 0 ? &e.checks[static_cast<size_t>(ln.check)] : nullptr;
      else if (u.occ == 'C') row = n ? &e.checks[n - 1] : nullptr;
      else if (u.occ == '1') row = n >= 2 ? &e.checks[n - 2] : nullptr;
      else if (u.occ == '2') row = n >= 3 ? &e.checks[n - 3] : nullptr;
      else
        for (const CsvRow& c : e.checks)
          if (std::stol(c.at("CHECKNO")) == std::stol(u.key)) row = &c;
      break;
    }
  }
  std::string s = row && row->count(u.item->field) ? row->at(u.item->field) : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.empty()) {
    v.null = true;
    return v;
  }
  if (u.item->number) {
    v.q = Parse(s);
  } else {
    v.text = true;
    v.s = s;
  }
  (void)d;
  return v;
}

Val Eval(const Data& d, const Format& f, const Line& ln, int e) {
  const Ex& x = f.nodes[static_cast<size_t>(e)];
  if (x.kind == 'I') return Fetch(d, ln, x.use);
  Val v;
  if (x.kind == 'N') {
    v.q = Parse(x.num);
    return v;
  }
  Val a = Eval(d, f, ln, x.l), b = Eval(d, f, ln, x.r);
  if (a.bad || b.bad) return a.bad ? a : b;
  if (a.null || b.null) return a.null ? a : b;
  switch (x.kind) {
    case '+': v.q = Add(a.q, b.q); break;
    case '-': v.q = Sub(a.q, b.q); break;
    case '*': v.q = Mul(a.q, b.q); break;  // the generated products keep at most 10 decimals
    case '/':
      if (b.q.n == 0) v.bad = true;
      else v.q = Div10(a.q, b.q);
      break;
    default: v.q = Mul(a.q, a.q); break;  // squares of at most 4 decimals
  }
  return v;
}

Val ColValue(const Data& d, const Format& f, const Line& ln, const ColSpec& c) {
  if (c.calc) return Eval(d, f, ln, c.expr);
  return Fetch(d, ln, c.use);
}

const std::string* LabelOf(const Data& d, const ColSpec& c, const Val& v) {
  if (!c.labels || v.null || v.bad) return nullptr;
  auto it = d.labels.find(c.use.item->name);
  if (it == d.labels.end()) return nullptr;
  std::string key = v.text ? v.s : Shown(v.q, 0);
  auto l = it->second.find(key);
  return l == it->second.end() ? nullptr : &l->second;
}

bool Selected(const Data& d, const Format& f, const Line& ln) {
  if (f.conds.empty()) return true;
  bool any = false, all = true;
  for (size_t i = 0; i < f.conds.size(); ++i) {
    const CondSpec& c = f.conds[i];
    if (c.groupStart && i > 0) {
      any = any || all;
      all = true;
    }
    Val l = Eval(d, f, ln, c.left);
    bool holds = false;
    if (!l.null && !l.bad) {
      int k = l.text ? (l.s < c.rightValue ? -1 : l.s > c.rightValue ? 1 : 0) : Cmp(l.q, Parse(c.right));
      holds = c.op == "=" ? k == 0 : c.op == ">" ? k > 0 : c.op == "<" ? k < 0 : c.op == "<>" ? k != 0
            : c.op == ">=" ? k >= 0 : k <= 0;
    }
    all = all && holds;
  }
  return any || all;
}

// Order of break values: none first, numbers by size, texts by bytes.
int Order(const Val& a, const Val& b) {
  bool an = a.null || a.bad, bn = b.null || b.bad;
  if (an || bn) return an == bn ? 0 : an ? -1 : 1;
  if (a.text) return a.s < b.s ? -1 : a.s > b.s ? 1 : 0;
  return Cmp(a.q, b.q);
}

struct Acc {
  Q sum, nzSum, min, max;
  long count = 0, nz = 0;
  void add(Q v) {
    if (count == 0 || Cmp(v, min) < 0) min = v;
    if (count == 0 || Cmp(v, max) > 0) max = v;
    sum = Add(sum, v);
    ++count;
    if (v.n != 0) nzSum = Add(nzSum, v), ++nz;
  }
};

// A figure line: its label and per column the figure's digits ("" blank),
// or absent where the line shows nothing.
struct Fig {
  std::string label{};
  bool count = false;
  std::vector<std::pair<bool, std::string>> at{};  // shown, digits
};

bool Gathers(const ColSpec& c) { return !c.hidden && (c.totals || c.stats); }

std::string FigDigits(char kind, const Acc& a, int decimals) {
  switch (kind) {
    case 'S': return Shown(a.sum, decimals);
    case 'C': return std::to_string(a.count);
    case 'A': return a.count ? Shown(Norm(a.sum.n, a.sum.d * a.count), decimals) : "";
    case 'N': return a.nz ? Shown(Norm(a.nzSum.n, a.nzSum.d * a.nz), decimals) : "";
    case 'm': return a.count ? Shown(a.min, decimals) : "";
    default: return a.count ? Shown(a.max, decimals) : "";
  }
}

// What every form holds, from the rules: the rows in the report's order,
// with the figure lines after each group and at the end.
struct Out {
  enum Kind { DETAIL, HEAD, FIG, RULE } kind = DETAIL;
  std::vector<Val> vals{};  // DETAIL
  std::string head{};       // HEAD
  Fig fig{};                // FIG
};

std::string PlainText(const Data& d, const ColSpec& c, const Val& v) {
  if (v.null || v.bad) return "";
  if (const std::string* l = LabelOf(d, c, v)) return *l;
  return v.text ? v.s : Shown(v.q, c.decimals);
}

std::vector<Out> Expected(const Data& d, const Format& f) {
  std::vector<std::vector<Val>> rows;
  for (const Emp& e : d.emps) {
    std::vector<Line> lines;
    if (f.all)
      for (size_t k = 0; k < std::max<size_t>(e.checks.size(), 1); ++k)
        lines.push_back({&e, k < e.checks.size() ? static_cast<long>(k) : -1});
    else
      lines.push_back({&e, -1});
    for (const Line& ln : lines) {
      if (!Selected(d, f, ln)) continue;
      std::vector<Val> r;
      for (const ColSpec& c : f.cols) r.push_back(ColValue(d, f, ln, c));
      rows.push_back(r);
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [&](const std::vector<Val>& a, const std::vector<Val>& b) {
    for (const BrkSpec& k : f.breaks) {
      int c = Order(a[static_cast<size_t>(k.col)], b[static_cast<size_t>(k.col)]);
      if (c != 0) return k.order == '0' ? c < 0 : c > 0;
    }
    return false;
  });
  const size_t nc = f.cols.size();
  std::vector<Acc> totals(nc);
  std::vector<std::vector<Acc>> levels(f.breaks.size(), std::vector<Acc>(nc));
  std::vector<Out> out;
  auto subtotal = [&](size_t k, const std::vector<Val>& last) {
    const BrkSpec& b = f.breaks[k];
    bool figs = b.figures.find_first_of("SCAm") != std::string::npos || b.figures.find('M') != std::string::npos;
    if (!(b.kind == '1' || (b.kind == '2' && (figs || !b.heading.empty())))) return;
    std::string value = PlainText(d, f.cols[static_cast<size_t>(b.col)], last[static_cast<size_t>(b.col)]);
    out.push_back({Out::HEAD, {}, b.heading + (!b.heading.empty() && !value.empty() ? " " : "") + value});
    bool nz = b.figures.find('N') != std::string::npos;
    const struct {
      char flag, kind;
      const char* label;
    } asked[] = {{'S', 'S', "SUM"}, {'C', 'C', "COUNT"}, {'A', nz ? 'N' : 'A', nz ? "AVGNZ" : "AVG"},
                 {'m', 'm', "MIN"}, {'M', 'M', "MAX"}};
    for (const auto& a : asked) {
      if (b.figures.find(a.flag) == std::string::npos) continue;
      Fig g{a.label, a.kind == 'C'};
      for (size_t i = 0; i < nc; ++i)
        g.at.push_back({Gathers(f.cols[i]), Gathers(f.cols[i]) ? FigDigits(a.kind, levels[k][i], f.cols[i].decimals) : ""});
      out.push_back({Out::FIG, {}, "", g});
    }
    out.push_back({Out::RULE});  // the blank line after the group
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      size_t changed = f.breaks.size();
      for (size_t k = 0; k < f.breaks.size() && changed == f.breaks.size(); ++k)
        if (Order(rows[r][static_cast<size_t>(f.breaks[k].col)], rows[r - 1][static_cast<size_t>(f.breaks[k].col)]) != 0)
          changed = k;
      for (size_t k = f.breaks.size(); k-- > changed;) {
        subtotal(k, rows[r - 1]);
        levels[k].assign(nc, Acc());
      }
    }
    for (size_t i = 0; i < nc; ++i) {
      const Val& v = rows[r][i];
      if (v.null || v.bad || v.text) continue;
      totals[i].add(v.q);
      for (auto& l : levels) l[i].add(v.q);
    }
    out.push_back({Out::DETAIL, rows[r]});
  }
  if (!rows.empty())
    for (size_t k = f.breaks.size(); k-- > 0;) subtotal(k, rows.back());
  const struct {
    char kind;
    const char* label;
    bool stats;
  } ends[] = {{'S', "TOTAL", false}, {'C', "COUNT", true}, {'m', "MIN", true}, {'M', "MAX", true}, {'A', "AVG", true}};
  for (const auto& e : ends) {
    Fig g{e.label, e.kind == 'C'};
    bool any = false;
    for (size_t i = 0; i < nc; ++i) {
      bool shown = Gathers(f.cols[i]) && (e.stats ? f.cols[i].stats : f.cols[i].totals);
      any = any || shown;
      g.at.push_back({shown, shown ? FigDigits(e.kind, totals[i], f.cols[i].decimals) : ""});
    }
    if (any) out.push_back({Out::FIG, {}, "", g});
  }
  return out;
}

// ---------------------------------------------------------------------------
// The forms.

std::vector<int> Positions(const Format& f) {
  std::vector<int> pos;
  int p = 0;
  for (const ColSpec& c : f.cols) {
    if (c.hidden) {
      pos.push_back(-1);
      continue;
    }
    int w = std::max(c.width, 2);  // the heading "Cn"
    if (p > 0) ++p;
    pos.push_back(p);
    p += w;
  }
  return pos;
}

void Put(std::string& line, int pos, const std::string& t) {
  if (line.size() < static_cast<size_t>(pos) + t.size()) line.resize(static_cast<size_t>(pos) + t.size(), ' ');
  line.replace(static_cast<size_t>(pos), t.size(), t);
}
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::string Right(const std::string& digits, int w) {
  if (static_cast<int>(digits.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - digits.size(), ' ') + digits;
}

std::vector<std::string> PrintedBody(const Data& d, const Format& f, const std::vector<Out>& out) {
  std::vector<int> pos = Positions(f);
  std::vector<std::string> lines;
  bool ruled = false;
  auto figLine = [&](const Fig& g) {
    std::string l = g.label;
    for (size_t i = 0; i < f.cols.size(); ++i) {
      if (!g.at[i].first) continue;
      int w = f.cols[i].width;
      Put(l, pos[i], g.at[i].second.empty() ? std::string(static_cast<size_t>(w), ' ') : Right(g.at[i].second, w));
    }
    return Trim(l);
  };
  for (size_t k = 0; k < out.size(); ++k) {
    const Out& o = out[k];
    if (o.kind == Out::DETAIL) {
      if (f.form == '3') continue;
      std::string l;
      for (size_t i = 0; i < f.cols.size(); ++i) {
        const ColSpec& c = f.cols[i];
        if (c.hidden) continue;
        const Val& v = o.vals[i];
        size_t w = static_cast<size_t>(c.width);
        std::string t;
        const std::string* lab = LabelOf(d, c, v);
        if (v.bad) t = std::string(w, '*');
        else if (v.null) t = std::string(w, ' ');
        else if (lab || v.text) t = (lab ? *lab : v.s).substr(0, w), t.resize(w, ' ');
        else t = Right(Shown(v.q, c.decimals), c.width);
        Put(l, pos[i], t);
      }
      lines.push_back(Trim(l));
    } else if (o.kind == Out::HEAD) {
      lines.push_back(Trim(o.head));
    } else if (o.kind == Out::RULE) {
      lines.push_back("");
    } else {
      bool endFigure = true;
      for (size_t j = k; j < out.size(); ++j) endFigure = endFigure && out[j].kind == Out::FIG;
      if (endFigure && !ruled) {
        std::string rule;
        for (size_t i = 0; i < f.cols.size(); ++i)
          if (Gathers(f.cols[i])) Put(rule, pos[i], std::string(static_cast<size_t>(f.cols[i].width), '='));
        lines.push_back(rule);
        ruled = true;
      }
      lines.push_back(figLine(o.fig));
    }
  }
  bool gathers = false;
  for (const ColSpec& c : f.cols) gathers = gathers || Gathers(c);
  if (gathers && !ruled) {
    std::string rule;
    for (size_t i = 0; i < f.cols.size(); ++i)
      if (Gathers(f.cols[i])) Put(rule, pos[i], std::string(static_cast<size_t>(f.cols[i].width), '='));
    lines.push_back(rule);
  }
  return lines;
}

// The body of a printed report: its pages without their heading lines.
std::vector<std::string> ReadBody(const std::string& text, char form) {
  std::vector<std::string> lines;
  size_t head = form == '1' ? 6 : 3;
  std::stringstream pages(text);
  std::string page;
  while (std::getline(pages, page, '\f')) {
    std::stringstream in(page);
    std::string l;
    for (size_t n = 0; std::getline(in, l); ++n) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (n >= head) lines.push_back(l);
    }
  }
  return lines;
}

SeenGrid TableCells(const Data& d, const Format& f, const std::vector<Out>& out, bool wks) {
  std::vector<size_t> shown;
  for (size_t i = 0; i < f.cols.size(); ++i)
    if (!f.cols[i].hidden) shown.push_back(i);
  const Seen none{' ', "", 0};
  // The DIF holds its texts in Windows-1252 (driver/rptout.h), the worksheet the DOS bytes.
  auto text = [&](const std::string& t) {
    return Seen{'T', wks ? t : DosToWindows1252(t.data(), t.size()), 0};
  };
  auto num = [&](const std::string& digits) {
    return wks ? Seen{'N', "", std::strtod(digits.c_str(), nullptr)} : Seen{'N', digits, 0};
  };
  SeenGrid g;
  std::vector<Seen> heads;
  for (size_t i = 0; i < shown.size(); ++i) heads.push_back({'T', "C" + std::to_string(shown[i] + 1), 0});
  g.push_back(heads);
  for (const Out& o : out) {
    std::vector<Seen> row(shown.size(), none);
    if (o.kind == Out::DETAIL) {
      for (size_t c = 0; c < shown.size(); ++c) {
        const ColSpec& col = f.cols[shown[c]];
        const Val& v = o.vals[shown[c]];
        if (v.bad) row[c] = {'T', "ERR", 0};
        else if (v.null) row[c] = none;
        else if (!v.text && !LabelOf(d, col, v)) row[c] = num(Shown(v.q, col.decimals));
        else row[c] = Trim(PlainText(d, col, v)).empty() ? none : text(Trim(PlainText(d, col, v)));
      }
    } else if (o.kind == Out::HEAD) {
      if (!Trim(o.head).empty()) row[0] = text(Trim(o.head));
    } else if (o.kind == Out::RULE) {
      continue;
    } else {
      row[0] = {'T', o.fig.label, 0};
      for (size_t c = 0; c < shown.size(); ++c) {
        const auto& at = o.fig.at[shown[c]];
        if (at.first && !at.second.empty()) row[c] = num(at.second);
      }
    }
    g.push_back(row);
  }
  return g;
}

std::string Describe(const Format& f) {
  std::string s = std::string("form ") + f.form + "\n";
  for (const ColSpec& c : f.cols) {
    std::vector<const Use*> uses;
    s += "  col " + (c.calc ? c.name + " = " + ItemText(f, c.expr, uses) : std::string(c.use.item->name)) + " " +
         std::to_string(c.width) + "." + std::to_string(c.decimals) + (c.hidden ? " hidden" : "") +
         (c.totals ? " totals" : "") + (c.stats ? " stats" : "") + (c.labels ? " labels" : "");
    if (!c.calc) s += std::string(" {") + c.use.occ + c.use.key + "}";
    for (const Use* u : uses) s += std::string(" {") + u->item->name + ":" + u->occ + u->key + "}";
    s += "\n";
  }
  for (const BrkSpec& b : f.breaks)
    s += "  break col " + std::to_string(b.col + 1) + " kind " + b.kind + " order " + b.order + " [" + b.heading + "] " +
         b.figures + "\n";
  for (const CondSpec& c : f.conds) {
    std::vector<const Use*> uses;
    s += std::string("  ") + (c.groupStart ? "OR " : "AND ") + ItemText(f, c.left, uses) + " " + c.op + " " + c.right;
    for (const Use* u : uses) s += std::string(" {") + u->item->name + ":" + u->occ + u->key + "}";
    s += "\n";
  }
  return s;
}

// ---------------------------------------------------------------------------

struct Figures : BoskSite {
  Data data;
  explicit Figures(long employees) {
    WriteEnv("CCC   ");
    MakeDb("lastuser|ABC|MASTER|MASTER|AB CD EF\n");
    for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB"}) CopySample(f);
    std::string dataDir = dir / "data", err;
    EXPECT_TRUE(WritePersonnelSample(dataDir, employees, 4, 7, err)) << err;
    RunResult r = RunProgram("rwadmin", {"load", Velmar('C', "VELMAR01.DB"), dataDir}, dir.path, "", Env());
    EXPECT_EQ(r.status, 0) << r.err;
    data = ReadData(dataDir);
  }

  // Runs `formats` generated formats from `seed`; false at the first that
  // differs (reported).
  void RunFormats(unsigned seed, int formats) {
    Gen gen(seed);
    for (int n = 0; n < formats; ++n) {
      Format f = gen.format();
      SCOPED_TRACE("format " + std::to_string(n) + " of seed " + std::to_string(seed) + "\n" + Describe(f));
      WriteFormat(Velmar('C', "GEN.RWF"), f);
      bool file = f.form == '4' || f.form == '5';
      const char* outName = f.form == '4' ? "GEN.DIF" : "GEN.WK1";
      WriteRequest("ABC", std::string("REPORT=C:\\VELMAR\\GEN.RWF\n") +
                              (file ? std::string("OUTPUT=C:\\VELMAR\\") + outName + "\n" : ""));
      RunResult r = Run({"/I=ABCDEF0000000000"});
      ASSERT_EQ(r.status, 0) << r.out << r.err << ReadFile(Velmar('C', "rwcmplst.ABC"));
      std::vector<Out> want = Expected(data, f);
      if (!file) {
        std::vector<std::string> got = ReadBody(ReadFile(Velmar('C', "boskdat.ABC")), f.form);
        std::vector<std::string> exp = PrintedBody(data, f, want);
        std::string all;
        for (size_t i = 0; i < std::max(got.size(), exp.size()); ++i)
          all += (i < got.size() ? got[i] : "-") + " | " + (i < exp.size() ? exp[i] : "-") + "\n";
        ASSERT_EQ(got.size(), exp.size()) << all;
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], exp[i]) << "line " << i << "\n" << all;
      } else {
        size_t ncols = 0;
        for (const ColSpec& c : f.cols) ncols += c.hidden ? 0 : 1;
        SeenGrid exp = TableCells(data, f, want, f.form == '5');
        std::string bytes = ReadFile(Velmar('C', outName));
        SeenGrid got = f.form == '4' ? DecodeDif(bytes, ncols) : DecodeWks(bytes, ncols, exp.size());
        ASSERT_EQ(got.size(), exp.size());
        for (size_t i = 0; i < got.size(); ++i)
          for (size_t c = 0; c < ncols; ++c)
            ASSERT_TRUE(got[i][c] == exp[i][c]) << "row " << i << " col " << c << ": " << got[i][c].kind << " '"
                                                << got[i][c].text << "' " << got[i][c].value << " want "
                                                << exp[i][c].kind << " '" << exp[i][c].text << "' " << exp[i][c].value;
      }
    }
  }
};

long EnvLong(const char* name, long dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : dflt;
}

// RW_FIGURES_EMPLOYEES and RW_FIGURES_FORMATS make the run larger (the
// suite's default: 200 employees, 3 x 100 formats).
class FiguresTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(FiguresTest, EveryFigureOfEveryFormEqualsTheExactComputation) {
  Figures site(EnvLong("RW_FIGURES_EMPLOYEES", 200));
  site.RunFormats(GetParam(), static_cast<int>(EnvLong("RW_FIGURES_FORMATS", 100)));
}

INSTANTIATE_TEST_SUITE_P(Seeds, FiguresTest, ::testing::Values(11u, 12u, 13u));

}  // namespace
