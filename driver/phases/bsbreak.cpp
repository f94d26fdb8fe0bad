// Control breaks and figures of the report run; see bsbreak.h.
#include "driver/phases/bsbreak.h"

#include <algorithm>
#include <cstring>

#include "platform/field.h"

namespace pogo {

std::vector<Level> gLevels;

namespace {

std::vector<Acc> gTotals;  // the whole report's figures, per column
std::vector<size_t> gGathering;  // the columns whose figures are shown (gathers())

void add_to(Acc& a, const Decimal& v) {
  if (a.count == 0 || dec_cmp(v, a.min) < 0) a.min = v;
  if (a.count == 0 || dec_cmp(v, a.max) > 0) a.max = v;
  if (dec_add(a.sum, v, a.sum) != DEC_OK) a.overflow = true;
  ++a.count;
  if (!dec_is_zero(v)) {
    if (dec_add(a.nonZeroSum, v, a.nonZeroSum) != DEC_OK) a.overflow = true;
    ++a.nonZero;
  }
}

bool numeric(const PVal& v) { return !v.bad && !v.null && v.kind == PVal::NUM; }

// Order of two values of a break column: no value first, then numbers and
// dates by size, texts by their bytes.
int order(const PVal& a, const PVal& b) {
  bool an = a.null || a.bad, bn = b.null || b.bad;
  if (an || bn) return an == bn ? 0 : an ? -1 : 1;
  if (a.kind == PVal::TEXT || b.kind == PVal::TEXT) return a.text.compare(b.text) < 0 ? -1 : a.text == b.text ? 0 : 1;
  if (a.kind == PVal::NUM && b.kind == PVal::NUM) return dec_cmp(a.dec, b.dec);  // exactly: 78.39 - 94.32 is 78.42 - 94.35
  return a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
}

bool same(const PVal& a, const PVal& b) { return order(a, b) == 0; }

// One figure of the values gathered in `a`, an average at `decimals`;
// `g.none` when there is nothing to compute it from (it shows blank).
void figure(const Acc& a, FigureKind kind, int decimals, Figure& g) {
  g.none = kind == FIG_AVGNZ ? a.nonZero == 0 : kind != FIG_SUM && kind != FIG_COUNT && a.count == 0;
  g.bad = a.overflow && kind != FIG_COUNT && kind != FIG_MIN && kind != FIG_MAX;
  if (g.none || g.bad) return;
  switch (kind) {
    case FIG_SUM: g.value = a.sum; break;
    case FIG_COUNT: g.value = dec_from_int(a.count); break;
    case FIG_AVG: g.bad = dec_div(a.sum, dec_from_int(a.count), static_cast<int16_t>(decimals), g.value) != DEC_OK; break;
    case FIG_AVGNZ:
      g.bad = dec_div(a.nonZeroSum, dec_from_int(a.nonZero), static_cast<int16_t>(decimals), g.value) != DEC_OK;
      break;
    case FIG_MIN: g.value = a.min; break;
    default: g.value = a.max; break;
  }
}

}  // namespace

void set_up_levels() {
  gLevels.clear();
  for (const ctrl* b = Rptblk.pCtrl; b; b = b->pNext)
    for (size_t i = 0; i < gCols.size(); ++i)
      if (gCols[i].column->colNo == b->nColNo) {
        gLevels.push_back({b, i, std::vector<Acc>(gCols.size())});
        break;
      }
  gTotals.assign(gCols.size(), Acc());
  gGathering.clear();
  for (size_t i = 0; i < gCols.size(); ++i)
    if (gathers(gCols[i])) gGathering.push_back(i);
}

// Only the columns that show figures gather them: no other column's are
// ever read.
void gather(const Row& row) {
  for (size_t i : gGathering) {
    if (!numeric(row[i])) continue;
    add_to(gTotals[i], row[i].dec);
    for (Level& l : gLevels) add_to(l.acc[i], row[i].dec);
  }
}

bool gathers(const ColOut& co) { return co.column->hidden != '1' && (co.totals || co.stats); }

namespace {

// The line of figure `kind` under the columns for which `wanted` holds.
FigureLine figure_line(const char* label, FigureKind kind, bool (*wanted)(const ColOut&),
                       const std::vector<Acc>* acc) {
  FigureLine f{label, kind, std::vector<Figure>(gCols.size())};
  for (size_t i = 0; i < gCols.size(); ++i) {
    if (!gathers(gCols[i]) || !wanted(gCols[i])) continue;
    Figure& g = f.at[i];
    g.shown = true;
    figure(acc ? (*acc)[i] : gTotals[i], kind, gCols[i].decimals, g);
  }
  return f;
}

bool any_shown(const FigureLine& f) {
  for (const Figure& g : f.at)
    if (g.shown) return true;
  return false;
}

}  // namespace

std::string break_heading(const Level& l, const Row& last) {
  char heading[27];
  fld_get(l.brk->szHeading, sizeof l.brk->szHeading, heading, sizeof heading);
  std::string value = plain_text(gCols[l.column], last[l.column]);
  return std::string(heading) + (heading[0] && !value.empty() ? " " : "") + value;
}

// The figures a subtotal break asks for, under the columns that gather
// totals or statistics.  Labels of five characters at most: the first
// figure column may begin at print position 5.  One average at most: cAvg
// asks for it, cAvgNonZero only picks its kind.
std::vector<FigureLine> break_figures(const Level& l) {
  const bool nonZero = l.brk->cAvgNonZero == '1';
  const struct {
    char want;
    const char* label;
    FigureKind kind;
  } asked[] = {{l.brk->cSum, "SUM", FIG_SUM},
               {l.brk->cCount, "COUNT", FIG_COUNT},
               {l.brk->cAvg, nonZero ? "AVGNZ" : "AVG", nonZero ? FIG_AVGNZ : FIG_AVG},
               {l.brk->cMin, "MIN", FIG_MIN},
               {l.brk->cMax, "MAX", FIG_MAX}};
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

namespace {

// A subtotal break prints its lines; so does a page break that has a
// subtotal heading or asks for a figure (before its new page), as its
// format's listing shows it with them.
bool prints_subtotal(const ctrl& b) {
  if (b.cBreak == '1') return true;
  if (b.cBreak != '2') return false;
  bool figure = b.cSum == '1' || b.cCount == '1' || b.cAvg == '1' || b.cMin == '1' || b.cMax == '1';
  return figure || fld_trim_len(b.szHeading, sizeof b.szHeading) > 0;
}

void close_levels(const BreakWalk& walk, size_t outer, const Row& last) {
  for (size_t k = gLevels.size(); k-- > outer;) {
    Level& l = gLevels[k];
    if (prints_subtotal(*l.brk)) walk.subtotal(l, last);
    l.acc.assign(gCols.size(), Acc());
  }
}

}  // namespace

void walk_rows(const std::function<bool(Row&)>& next, const BreakWalk& walk) {
  Row prev, row;
  bool first = true;
  while (next(row)) {
    if (!first) {
      size_t changed = gLevels.size();
      for (size_t k = 0; k < gLevels.size() && changed == gLevels.size(); ++k)
        if (!same(row[gLevels[k].column], prev[gLevels[k].column])) changed = k;
      if (changed < gLevels.size()) {
        close_levels(walk, changed, prev);
        walk.regroup(changed);
      }
    }
    gather(row);
    walk.detail(row);
    std::swap(prev, row);
    first = false;
  }
  if (!first) close_levels(walk, 0, prev);
}

bool row_before(const Row& a, const Row& b) {
  for (const Level& l : gLevels) {
    int c = order(a[l.column], b[l.column]);
    if (c != 0) return l.brk->cOrder == '0' ? c < 0 : c > 0;
  }
  return false;
}

namespace {

// The kind of a break column's values for its sort key: one kind for all
// values that are there (null and bad ones aside), numbers of one scale;
// dates and spans both order by their count.
enum KeyKind { KEY_NONE, KEY_TEXT, KEY_NUM, KEY_COUNT, KEY_MIXED };

KeyKind key_kind(const PVal& v) {
  if (v.null || v.bad) return KEY_NONE;
  if (v.kind == PVal::TEXT) return KEY_TEXT;
  if (v.kind == PVal::NUM) return KEY_NUM;
  return v.num == v.num ? KEY_COUNT : KEY_MIXED;  // NaN has no place in an order
}

void put_be(std::string& key, unsigned __int128 v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) key += static_cast<char>(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

void break_key_forms(std::vector<BreakKeyForm>& forms) {
  forms.assign(gLevels.size(), BreakKeyForm{});
  for (size_t k = 0; k < gLevels.size(); ++k) forms[k].descending = gLevels[k].brk->cOrder != '0';
}

bool break_key_fits(const Row& row, std::vector<BreakKeyForm>& forms) {
  if (forms.size() != gLevels.size()) return false;
  for (size_t k = 0; k < gLevels.size(); ++k) {
    BreakKeyForm& f = forms[k];
    const PVal& v = row[gLevels[k].column];
    KeyKind vk = key_kind(v);
    if (vk == KEY_NONE) continue;  // no value: its key is the same whatever the kind
    if (vk == KEY_MIXED || (f.kind != KEY_NONE && vk != f.kind)) return false;
    if (vk == KEY_NUM && f.kind == KEY_NUM && v.dec.scale != f.scale) return false;
    f.kind = static_cast<uint8_t>(vk);
    f.scale = v.dec.scale;
  }
  return true;
}

// Per break column: a byte 0 for no value (it sorts first), else 1 and the
// value: a text's bytes, 0 and 1 written as 1 1 and 1 2, and a 0 after the
// last (shorter texts first, as their bytes compare); a number's units (one
// scale) or a count's double as big-endian bytes whose order is the
// value's.  A descending column's bytes are inverted.
void append_break_key(const Row& row, const std::vector<BreakKeyForm>& forms, std::string& key) {
  for (size_t k = 0; k < forms.size(); ++k) {
    const PVal& v = row[gLevels[k].column];
    size_t at = key.size();
    if (key_kind(v) == KEY_NONE) {
      key += '\0';
    } else {
      key += '\1';
      switch (forms[k].kind) {
        case KEY_TEXT:
          for (char ch : v.text) {
            uint8_t b = static_cast<uint8_t>(ch);
            if (b <= 1) key += '\1';
            key += static_cast<char>(b <= 1 ? b + 1 : b);
          }
          key += '\0';
          break;
        case KEY_NUM: {
          // Two's complement with the sign bit flipped orders as the value.
          unsigned __int128 u = static_cast<unsigned __int128>(v.dec.units) ^ (static_cast<unsigned __int128>(1) << 127);
          put_be(key, u, 16);
          break;
        }
        default: {
          double d = v.num == 0 ? 0.0 : v.num;  // -0 and 0 are one count
          uint64_t bits;
          std::memcpy(&bits, &d, sizeof bits);
          bits = bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
          put_be(key, bits, 8);
          break;
        }
      }
    }
    if (forms[k].descending)
      for (size_t i = at; i < key.size(); ++i) key[i] = static_cast<char>(~static_cast<uint8_t>(key[i]));
  }
}

}  // namespace pogo
