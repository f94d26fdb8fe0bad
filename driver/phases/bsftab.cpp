// The file table of the report run; see bsftab.h.
#include "driver/phases/bsftab.h"

#include "platform/field.h"

namespace pogo {
namespace {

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
    else if (v.kind == PVal::NUM && !label_of(gCols[ft.shown[c]], v)) out = RptNumber(v.dec);
    else out = RptText(plain_text(gCols[ft.shown[c]], v));
  }
  return cells;
}

std::vector<RptCell> figure_cells(const FileTable& ft, const FigureLine& f) {
  std::vector<RptCell> cells(ft.t.cols.size());
  cells[ft.labelAt] = RptText(f.label);
  for (size_t c = 0; c < ft.shown.size(); ++c) {
    const Figure& g = f.at[ft.shown[c]];
    RptCell& out = cells[c + (ft.labelColumn ? 1 : 0)];
    if (g.shown && g.bad)
      out = RptText("ERR");
    else if (g.shown && !g.none)
      out = RptNumber(g.value, f.kind == FIG_COUNT ? 0 : -1);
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

}  // namespace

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

}  // namespace pogo
