// The printed forms of the report run; see bsprint.h.
#include "driver/phases/bsprint.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "driver/rptout.h"
#include "platform/field.h"

namespace pogo {
namespace {

// Puts `text` at `pos` of `line`, widening it with blanks.
void put(std::string& line, int pos, const std::string& text) {
  if (line.size() < static_cast<size_t>(pos) + text.size()) line.resize(static_cast<size_t>(pos) + text.size(), ' ');
  line.replace(static_cast<size_t>(pos), text.size(), text);
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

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
  // Each print line's two heading lines and its line of dashes, print line
  // by print line.
  std::vector<std::string> h1(static_cast<size_t>(gPrintLines)), h2(h1), dash(h1);
  for (const ColOut& co : gCols) {
    if (co.column->hidden == '1' || !co.source) continue;
    char a[27], b[27];
    fld_get(co.source->szHead1, sizeof co.source->szHead1, a, sizeof a);
    fld_get(co.source->szHead2, sizeof co.source->szHead2, b, sizeof b);
    size_t k = static_cast<size_t>(co.line);
    put(h1[k], co.column->position, a);
    put(h2[k], co.column->position, b);
    put(dash[k], co.column->position, std::string(static_cast<size_t>(co.column->width), '-'));
  }
  for (size_t k = 0; k < h1.size(); ++k) {
    w.line(h1[k]);
    w.line(h2[k]);
    w.line(dash[k]);
  }
}

}  // namespace

void Writer::raw(const std::string& s) { raw(s.data(), s.size()); }

void Writer::raw(const char* p, size_t n) {
  if (ok && n > 0 && dos_fwrite(p, 1, n, sf.fp) != n)
    ok = false;
}

void Writer::line(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  out.assign(s.data(), n);
  out += "\r\n";
  raw(out.data(), out.size());
  ++lineOnPage;
}

void need(Writer& w, int n) {
  if (w.page == 0 || w.lineOnPage + n > w.pageLength) page_head(w);
}

void print_row(Writer& w, const Row& row) {
  // The text lines and a cell's text keep their room from row to row.
  static std::vector<std::string> lines;
  static std::string text;
  lines.resize(static_cast<size_t>(gPrintLines));
  for (std::string& l : lines) l.clear();
  for (size_t i = 0; i < gCols.size(); ++i) {
    ColOut& co = gCols[i];
    if (co.column->hidden == '1') continue;
    cell_into(co, row[i], text);
    bool dup = co.source && co.source->cSuppress == '1' && text == co.last;
    co.last = text;
    put(lines[static_cast<size_t>(co.line)], co.column->position, dup ? std::string(text.size(), ' ') : text);
  }
  if (Rptblk.cFormat == '3') return;
  need(w, gPrintLines);  // a detail line is never split over two pages
  for (const std::string& l : lines) w.line(l);
}

namespace {

// The text lines of a line of figures: the print lines holding a column
// that gathers figures, in order (the first line when none does), and
// whether the label takes a text line of its own before them.  Labels
// have five characters at most; on a one-line report the label and a
// figure column there share the line as they always did, while a layout
// of several print lines (whose later lines always begin with a column
// at position 0) gives the label its own line when a column with figures
// begins within its five positions.
struct FigureRows {
  std::vector<int> on;
  bool ownLabel = false;
};
FigureRows figure_rows() {
  std::vector<bool> holds(static_cast<size_t>(gPrintLines), false);
  for (const ColOut& co : gCols)
    if (gathers(co)) holds[static_cast<size_t>(co.line)] = true;
  FigureRows rows;
  for (size_t k = 0; k < holds.size(); ++k)
    if (holds[k]) rows.on.push_back(static_cast<int>(k));
  if (rows.on.empty()) rows.on.push_back(0);
  if (gPrintLines > 1)
    for (const ColOut& co : gCols)
      if (gathers(co) && co.line == rows.on[0] && co.column->position < 5) rows.ownLabel = true;
  return rows;
}

// Which of the figure print lines `on` is print line `line`.
size_t figure_line_of(const std::vector<int>& on, int line) {
  size_t k = 0;
  while (k + 1 < on.size() && on[k] != line) ++k;
  return k;
}

// A line of figures as the printed report shows it: a text line for each
// of the figure print lines, the label at the start of the first or on a
// line of its own before them.
std::vector<std::string> printed(const FigureLine& f, const FigureRows& rows) {
  const size_t first = rows.ownLabel ? 1 : 0;
  std::vector<std::string> out(rows.on.size() + first);
  out[0] = f.label;
  for (size_t i = 0; i < gCols.size(); ++i) {
    const ColOut& co = gCols[i];
    const Figure& g = f.at[i];
    if (!g.shown) continue;
    size_t k = first + figure_line_of(rows.on, co.line);  // a shown figure's column gathers: its line is among them
    std::vector<char> digits(static_cast<size_t>(co.column->width) + 1, '\0');
    bs_format_number(g.value, co.column->width, f.kind == FIG_COUNT ? 0 : co.decimals, digits.data());
    size_t w = static_cast<size_t>(co.column->width);
    put(out[k], co.column->position,
        g.none ? std::string(w, ' ') : g.bad ? std::string(w, '*') : std::string(digits.data()));
  }
  return out;
}

// The lines of a subtotal break: its heading with the value that ends, its
// figures, and a blank line.
void subtotal_lines(Writer& w, const Level& l, const Row& last) {
  const FigureRows rows = figure_rows();
  std::vector<std::string> lines{break_heading(l, last)};
  for (const FigureLine& f : break_figures(l))
    for (std::string& t : printed(f, rows)) lines.push_back(std::move(t));
  lines.push_back("");
  need(w, static_cast<int>(lines.size()) < w.pageLength ? static_cast<int>(lines.size()) : 1);
  for (const std::string& t : lines) w.line(t);
}

}  // namespace

void print_sorted(Writer& w, RowSort& rows) {
  BreakWalk walk;
  walk.detail = [&](const Row& row) { print_row(w, row); };
  walk.subtotal = [&](const Level& l, const Row& last) { subtotal_lines(w, l, last); };
  walk.regroup = [&](size_t changed) {
    for (size_t k = changed; k < gLevels.size(); ++k)
      if (gLevels[k].brk->cBreak == '2' && Rptblk.cFormat != '3') w.lineOnPage = w.pageLength;  // new page next
    for (ColOut& co : gCols) co.last.clear();  // a new group shows its first values again
  };
  walk_rows([&rows](Row& row) { return sort_next(rows, row); }, walk);
}

void total_lines(Writer& w) {
  const FigureRows rows = figure_rows();
  const std::vector<int>& on = rows.on;
  std::vector<std::string> rule(on.size());
  bool any = false;
  for (const ColOut& co : gCols) {
    if (!gathers(co)) continue;
    size_t k = figure_line_of(on, co.line);
    put(rule[k], co.column->position, std::string(static_cast<size_t>(co.column->width), '='));
    any = any || !rule[k].empty();
  }
  if (!any) return;
  // The rule and each line of figures stay together on a page.
  need(w, static_cast<int>(on.size()));
  for (const std::string& t : rule) w.line(t);
  for (const FigureLine& f : total_figures()) {
    std::vector<std::string> lines = printed(f, rows);
    need(w, static_cast<int>(lines.size()));
    for (const std::string& t : lines) w.line(t);
  }
}

std::string run_stamp() {
  std::time_t now = RptReportTime();
  std::tm tm = {};
  localtime_r(&now, &tm);  // the user's time zone (TZ)
  char s[32];
  std::snprintf(s, sizeof s, "%02d/%02d/%02d %02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, tm.tm_hour,
                tm.tm_min);
  return s;
}

}  // namespace pogo
