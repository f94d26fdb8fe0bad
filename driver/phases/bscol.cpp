// The columns of the report run; see bscol.h.
#include "driver/phases/bscol.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/phases/bsdate.h"
#include "driver/phases/bslabel.h"
#include "driver/phases/phases.h"

namespace pogo {

std::vector<ColOut> gCols;
int gPrintLines = 1;

namespace {

int decimals_of(const col* c) { return c && bs_numeric_type(c->cType) && c->nWidth >= 10 ? c->nWidth % 10 : 0; }

}  // namespace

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
  gPrintLines = 1;
  for (const BsPrintLine* l = printLineList; l; l = l->next) {
    if (l->lineNo < 1) continue;
    for (const BsColRef* r = l->columns; r; r = r->next)
      for (ColOut& co : gCols)
        if (co.column == r->column) co.line = l->lineNo - 1;
    if (l->lineNo > gPrintLines) gPrintLines = l->lineNo;
  }
}

void evaluate_row_into(Row& row) {
  row.resize(gCols.size());
  for (size_t i = 0; i < gCols.size(); ++i) {
    gWhere = gCols[i].column->name;
    row[i] = evaluate(gCols[i].column->expr);
  }
}

Row evaluate_row() {
  Row row;
  evaluate_row_into(row);
  return row;
}

// The label the database gives the value of a label column, or null.
const std::string* label_of(const ColOut& co, const PVal& v) {
  if (v.null || v.bad || !BsLabelColumn(co.column->colNo)) return nullptr;
  if (v.kind == PVal::NUM) return BsLabelNumber(co.column->colNo, v.dec);
  if (v.kind == PVal::TEXT) return BsLabelText(co.column->colNo, v.text);
  if (v.kind != PVal::DATE) return nullptr;
  int y, m, d;
  from_day_number(static_cast<long>(v.num), y, m, d);
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", m, d, y % 100);
  return BsLabelText(co.column->colNo, date);
}

namespace {

// `t` cut or padded with blanks to `w` characters, into `out`.
void fit(const char* t, size_t n, size_t w, std::string& out) {
  out.assign(t, n < w ? n : w);
  out.resize(w, ' ');
}

}  // namespace

void cell_into(ColOut& co, const PVal& v, std::string& out) {
  size_t w = co.column->width < 0 ? 0 : static_cast<size_t>(co.column->width);
  if (v.bad || v.null) {
    out.assign(w, v.bad ? '*' : ' ');
    return;
  }
  const std::string* label = label_of(co, v);  // printed as a text, cut to the width
  if (label || v.kind == PVal::TEXT) {
    const std::string& t = label ? *label : v.text;
    fit(t.data(), t.size(), w, out);
    return;
  }
  if (v.kind == PVal::DATE) {
    int y, m, d;
    from_day_number(static_cast<long>(v.num), y, m, d);
    char date[64];
    int n = std::snprintf(date, sizeof date, "%02d/%02d/%02d", m, d, y % 100);
    fit(date, n > 0 ? static_cast<size_t>(n) : 0, w, out);
    return;
  }
  char t[kDecFormatMax];
  size_t n = dec_format_to(v.dec, co.decimals, t);
  if (n > w) {
    out.assign(w, '*');
  } else {
    out.assign(w - n, ' ');
    out.append(t, n);
  }
}

std::string cell(ColOut& co, const PVal& v) {
  std::string out;
  cell_into(co, v, out);
  return out;
}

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
    return dec_format(v.dec, co.decimals);
  }
  return out;
}

}  // namespace pogo

void bs_format_number(const Decimal& value, int width, int decimals, char* out) {
  char t[kDecFormatMax];
  size_t n = dec_format_to(value, decimals, t);
  size_t w = width < 0 ? 0 : static_cast<size_t>(width);
  if (n > w) {
    std::memset(out, '*', w);
  } else {
    std::memset(out, ' ', w - n);
    std::memcpy(out + (w - n), t, n);
  }
  out[w] = '\0';
}
