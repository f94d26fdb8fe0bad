// The file table of the report run; see bsftab.h.
#include "driver/phases/bsftab.h"

#include <cerrno>
#include <cstring>

#include "driver/bosk.h"
#include "driver/bsstate.h"
#include "driver/phases/bsdate.h"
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
    if (out.cKind == RPT_TEXT && v.kind == PVal::DATE && !label_of(gCols[ft.shown[c]], v)) {
      int y = 0, m = 0, d = 0;
      from_day_number(static_cast<long>(v.num), y, m, d);
      out.nDate = y * 10000 + m * 100 + d;
    }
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
  fld_get(Rptblk.szTitle2, sizeof Rptblk.szTitle2, title, sizeof title);
  ft.t.szTitle2 = title;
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

RptTable file_table(RowSort& rows, const std::string& stamp) {
  FileTable ft = file_columns();
  if (Rptblk.cDateTime == '1') ft.t.szStamp = stamp;
  // Half the sort's budget: the other half is the merge's while the rows
  // come in, and what the sort held in memory is given back row by row as
  // the table takes it.
  RptHoldRows(ft.t, rows.budget / 2, rows.dir);
  const bool figures = !ft.t.cols.empty();  // a table without columns has no cell to hold them
  bool newPage = false;                     // a page break's value changed before this row
  auto add = [&](std::vector<RptCell> cells, RptRowKind kind, int16_t level) {
    if (int16_t rc = RptAddRow(ft.t, std::move(cells), {kind, level, newPage})) {
      DebugPrint("pogo: the file table cannot %s: %s\n",
                 rc == RPTOUT_CREATE ? "make a temporary file in the work directory"
                                     : "write its rows to its temporary file",
                 std::strerror(errno));
      BsAbort();
    }
    newPage = false;
  };
  BreakWalk walk;
  walk.detail = [&](const Row& row) { add(detail_cells(ft, row), RPT_DETAIL, -1); };
  walk.subtotal = [&](const Level& l, const Row& last) {
    if (!figures) return;
    const auto level = static_cast<int16_t>(&l - gLevels.data());
    std::vector<RptCell> head(ft.t.cols.size());
    head[0] = RptText(break_heading(l, last));
    add(std::move(head), RPT_GROUP, level);
    for (const FigureLine& f : break_figures(l)) add(figure_cells(ft, f), RPT_SUBTOTAL, level);
  };
  walk.regroup = [&](size_t changed) {
    for (size_t k = changed; k < gLevels.size(); ++k)
      if (gLevels[k].brk->cBreak == '2') newPage = true;
  };
  walk_rows([&rows](Row& row) { return sort_next(rows, row); }, walk);
  if (figures)
    for (const FigureLine& f : total_figures()) add(figure_cells(ft, f), RPT_TOTAL, -1);
  // The sort's read buffers are not needed for the writing.
  sort_end(rows);
  if (RptSpilledRows(ft.t) > 0)
    DebugPrint("pogo: file table: %zu of %zu rows in its temporary file, written out %zu times\n",
               RptSpilledRows(ft.t), RptRowCount(ft.t), RptSpills(ft.t));
  return std::move(ft.t);
}

}  // namespace pogo
