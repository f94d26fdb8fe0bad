// The forms of our own: CSV and HTML, the chart of a table, the shared
// pieces; XLSX is in rptxlsx.cpp, PDF in rptpdf.cpp.  See rptform.h.
#include "driver/rptform.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/codepage.h"
#include "platform/dosfile.h"
#include "platform/safefile.h"

char RptFormCode(const char* name) {
  static const struct {
    const char* name;
    char code;
  } kForms[] = {{"CSV", RPT_FORM_CSV}, {"XLSX", RPT_FORM_XLSX}, {"HTML", RPT_FORM_HTML}, {"PDF", RPT_FORM_PDF}};
  for (const auto& f : kForms)
    if (strcasecmp(name, f.name) == 0) return f.code;
  return 0;
}

std::string RptShownText(const RptCell& c, const RptColumn& col) {
  if (c.cKind == RPT_NUMBER) return RptShownNumber(c, col);
  if (c.cKind == RPT_TEXT) {
    std::string t = RptCellText(c.szText);
    return DosToUtf8(t.data(), t.size());
  }
  return "";
}

std::string RptIsoDate(int32_t yyyymmdd) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", yyyymmdd / 10000 % 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
  return b;
}

std::string RptHeading(const RptColumn& col) {
  std::string a = RptCellText(col.szHead1), b = RptCellText(col.szHead2);
  std::string h = a.empty() ? b : b.empty() ? a : a + " " + b;
  return DosToUtf8(h.data(), h.size());
}

namespace {

// The heading text of a group row (its first cell), UTF-8.
std::string group_label(const RptTable& t, const std::vector<RptCell>& cells) {
  return cells.empty() || t.cols.empty() ? std::string() : RptShownText(cells[0], t.cols[0]);
}

}  // namespace

bool RptChartOf(const RptTable& t, RptChart& chart) {
  chart = RptChart{};
  const int level = RptGroupLevel(t);
  if (level < 0) return false;
  // One pass: each group of that level is its heading row and, when the
  // next row is a figure row of the same level, that row.
  const size_t ncols = t.cols.size();
  size_t column = ncols, groups = 0;
  std::string label, common;
  std::vector<double> high(ncols, 0), low(ncols, 0);  // per column: its figures' range
  bool afterHead = false;
  RptRowReader rd(t);
  while (rd.next()) {
    const RptRowInfo i = rd.info();
    const std::vector<RptCell>& cells = rd.cells();
    if (afterHead && i.kind == RPT_SUBTOTAL && i.level == level) {
      for (size_t c = 0; c < cells.size() && c < column; ++c)
        if (cells[c].cKind == RPT_NUMBER) column = c;
      if (label.empty())
        for (const RptCell& c : cells)
          if (c.cKind == RPT_TEXT) {
            label = ncols > 0 ? RptShownText(c, t.cols[0]) : std::string();
            break;
          }
      for (size_t c = 0; c < cells.size() && c < ncols; ++c)
        if (cells[c].cKind == RPT_NUMBER) {
          double v = std::strtod(RptShownNumber(cells[c], t.cols[c]).c_str(), nullptr);
          high[c] = v > high[c] ? v : high[c];
          low[c] = v < low[c] ? v : low[c];
        }
    }
    afterHead = i.kind == RPT_GROUP && i.level == level;
    if (!afterHead) continue;
    // The heading every group's label begins with ("DEPARTMENT ") is the
    // chart's, not the bars'.
    std::string l = group_label(t, cells);
    if (groups++ == 0) {
      common = l.substr(0, l.rfind(' ') == std::string::npos ? 0 : l.rfind(' ') + 1);
    } else {
      while (!common.empty() && l.compare(0, common.size(), common) != 0) {
        common.pop_back();
        size_t sp = common.rfind(' ');
        common.resize(sp == std::string::npos ? 0 : sp + 1);
      }
    }
  }
  if (rd.failed()) {
    chart = RptChart{};
    chart.failed = true;
    return false;
  }
  if (groups < 2) common.clear();
  chart.level = level;
  chart.bars = groups;
  chart.figured = column < ncols;
  chart.column = chart.figured ? column : 0;
  if (chart.figured) {
    chart.high = high[column];
    chart.low = low[column];
  }
  std::string heading = chart.figured ? RptHeading(t.cols[column]) : std::string();
  chart.title = label.empty() ? heading : heading.empty() ? label : label + " " + heading;
  if (!common.empty()) chart.group = common.substr(0, common.size() - 1);
  chart.common = common.size();
  return true;
}

bool RptChartBars(const RptTable& t, const RptChart& chart, const std::function<void(const RptChart::Bar&)>& each) {
  RptChart::Bar bar;
  bool pending = false;  // `bar` holds a group's label, its figure not yet looked for
  RptRowReader rd(t);
  while (rd.next()) {
    const RptRowInfo i = rd.info();
    const std::vector<RptCell>& cells = rd.cells();
    if (pending) {
      bar.value = RptCell();
      if (i.kind == RPT_SUBTOTAL && i.level == chart.level && chart.figured && chart.column < cells.size() &&
          cells[chart.column].cKind == RPT_NUMBER)
        bar.value = cells[chart.column];
      each(bar);
      pending = false;
    }
    if (i.kind == RPT_GROUP && i.level == chart.level) {
      std::string l = group_label(t, cells);
      bar.label = l.size() >= chart.common ? l.substr(chart.common) : std::string();
      pending = true;
    }
  }
  if (rd.failed()) return false;
  if (pending) {
    bar.value = RptCell();
    each(bar);
  }
  return true;
}

std::string RptChartCaption(const RptChart& ch) {
  std::string t = ch.title.empty() ? "Figure" : ch.title;
  return ch.group.empty() ? t : t + " by " + ch.group;
}

// ---------------------------------------------------------------------------
// CSV.

namespace {

void csv_field(std::string& out, const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

const char* row_mark(RptRowKind k) {
  switch (k) {
    case RPT_GROUP: return "group";
    case RPT_SUBTOTAL: return "subtotal";
    case RPT_TOTAL: return "total";
    default: return "detail";
  }
}

// Bytes of a form gathered before they go to the file.
constexpr size_t kBlock = size_t{1} << 16;

void flush_some(RptOut& f, std::string& out) {
  if (out.size() < kBlock) return;
  RptPut(f, out);
  out.clear();
}

}  // namespace

int16_t WriteCsv(const char* dospath, const RptTable& t) {
  if (RptRagged(t)) return RPTOUT_TABLE;
  RptOut f;
  if (int16_t rc = RptOpen(dospath, f)) return rc;
  std::string out = "Row";
  for (const RptColumn& col : t.cols) {
    out += ',';
    csv_field(out, RptHeading(col));
  }
  out += "\r\n";
  RptRowReader rd(t);
  while (rd.next()) {
    out += row_mark(rd.info().kind);
    const auto& row = rd.cells();
    for (size_t c = 0; c < row.size(); ++c) {
      out += ',';
      if (row[c].cKind == RPT_TEXT && row[c].nDate)
        out += RptIsoDate(row[c].nDate);
      else
        csv_field(out, RptShownText(row[c], t.cols[c]));
    }
    out += "\r\n";
    flush_some(f, out);
  }
  RptPut(f, out);
  if (rd.failed()) RptFail(f);
  return RptClose(f);
}

// ---------------------------------------------------------------------------
// HTML.

namespace {

void esc(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

const char kCss[] =
    "body{font-family:'DejaVu Sans',sans-serif;margin:1.5em;color:#111;background:#fff}"
    "h1{font-size:1.3em;margin:0 0 .2em}p.title2,p.stamp{margin:0 0 .2em}"
    "table{border-collapse:collapse;margin:1em 0}"
    "th,td{padding:2px 10px;text-align:left;white-space:pre;vertical-align:top}"
    "thead tr:last-child th{border-bottom:1px solid #444}"
    "td.num{text-align:right;font-variant-numeric:tabular-nums}"
    "tr.group td{font-weight:bold;padding-top:.7em}"
    "tr.subtotal td{background:#eef2f7}"
    "tr.total td{font-weight:bold;background:#e4e4e4}"
    "tr.total:first-of-type td,tr.detail+tr.total td,tr.subtotal+tr.total td{border-top:1px solid #444}"
    "thead{display:table-header-group}"
    "section.page+section.page{break-before:page}"
    "figure{margin:1em 0}figcaption{font-weight:bold;margin-bottom:.3em}"
    "svg text{font-family:'DejaVu Sans',sans-serif;font-size:11px}"
    "rect.bar{fill:#4a78b0}"
    "@media print{body{margin:0}figure{break-inside:avoid}tr{break-inside:avoid}}";

std::string fmt_num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// False when the bars could not be read back from the table (errno).
bool svg_chart(RptOut& f, std::string& out, const RptChart& ch, const RptTable& t) {
  const double barW = 60, gap = 16, left = 80, top = 24, plotH = 180, labelH = 90;
  const size_t n = ch.bars;
  const double width = left + 20 + static_cast<double>(n) * (barW + gap);
  const double height = top + plotH + labelH;
  const double hi = ch.high, lo = ch.low;
  double range = hi - lo > 0 ? hi - lo : 1;
  double y0 = top + plotH * hi / range;  // the zero line
  const std::string caption = RptChartCaption(ch);
  out += "<figure><figcaption>";
  esc(out, caption);
  out += "</figcaption><svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" + fmt_num(width) +
         "\" height=\"" + fmt_num(height) + "\" viewBox=\"0 0 " + fmt_num(width) + " " + fmt_num(height) + "\"><title>";
  esc(out, caption);
  out += "</title>";
  out += "<line x1=\"" + fmt_num(left - gap / 2) + "\" y1=\"" + fmt_num(y0) + "\" x2=\"" + fmt_num(width - 10) +
         "\" y2=\"" + fmt_num(y0) + "\" stroke=\"#444\"/>";
  size_t i = 0;
  const bool read = RptChartBars(t, ch, [&](const RptChart::Bar& bar) {
    const bool valued = bar.value.cKind == RPT_NUMBER;
    const std::string shown = valued ? RptShownNumber(bar.value, t.cols[ch.column]) : std::string();
    const double v = valued ? std::strtod(shown.c_str(), nullptr) : 0;
    double x = left + static_cast<double>(i++) * (barW + gap) + gap / 2;
    double yv = top + plotH * (hi - v) / range;
    double y = yv < y0 ? yv : y0, h = std::fabs(yv - y0);
    out += "<rect class=\"bar\" x=\"" + fmt_num(x) + "\" y=\"" + fmt_num(y) + "\" width=\"" + fmt_num(barW) +
           "\" height=\"" + fmt_num(h) + "\"/>";
    if (valued) {
      // The value at the bar's end: above a bar that rises, below one that falls.
      double ty = v >= 0 ? y - 4 : y + h + 12;
      out += "<text class=\"value\" x=\"" + fmt_num(x + barW / 2) + "\" y=\"" + fmt_num(ty) +
             "\" text-anchor=\"middle\">";
      esc(out, shown);
      out += "</text>";
    }
    double lx = x + barW / 2, ly = top + plotH + 14;
    out += "<text class=\"label\" x=\"" + fmt_num(lx) + "\" y=\"" + fmt_num(ly) +
           "\" text-anchor=\"end\" transform=\"rotate(-35 " + fmt_num(lx) + " " + fmt_num(ly) + ")\">";
    esc(out, bar.label);
    out += "</text>";
    flush_some(f, out);
  });
  out += "</svg></figure>\n";
  return read;
}

void html_head_rows(std::string& out, const RptTable& t) {
  out += "<thead>";
  for (int line = 1; line <= 2; ++line) {
    std::string row;
    bool any = false;
    for (const RptColumn& col : t.cols) {
      std::string h = RptCellText(line == 1 ? col.szHead1 : col.szHead2);
      any = any || !h.empty();
      row += "<th>";
      esc(row, DosToUtf8(h.data(), h.size()));
      row += "</th>";
    }
    if (any) out += "<tr>" + row + "</tr>";
  }
  out += "</thead>\n";
}

}  // namespace

int16_t WriteHtml(const char* dospath, const RptTable& t) {
  if (RptRagged(t)) return RPTOUT_TABLE;
  RptChart chart;
  const bool charted = RptChartOf(t, chart);
  if (chart.failed) return RPTOUT_WRITE;
  RptOut f;
  if (int16_t rc = RptOpen(dospath, f)) return rc;
  auto utf8 = [](const std::string& s) {
    std::string c = RptCellText(s);
    return DosToUtf8(c.data(), c.size());
  };
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  esc(out, utf8(t.szTitle));
  out += "</title>\n<style>";
  out += kCss;
  out += "</style>\n</head>\n<body>\n<header><h1>";
  esc(out, utf8(t.szTitle));
  out += "</h1>";
  if (!utf8(t.szTitle2).empty()) {
    out += "<p class=\"title2\">";
    esc(out, utf8(t.szTitle2));
    out += "</p>";
  }
  if (!t.szStamp.empty()) {
    out += "<p class=\"stamp\">";
    esc(out, utf8(t.szStamp));
    out += "</p>";
  }
  out += "</header>\n";
  bool open = false, any = false;
  RptRowReader rd(t);
  while (rd.next()) {
    const RptRowInfo info = rd.info();
    if (open && info.newPage) {
      out += "</tbody></table></section>\n";
      open = false;
    }
    if (!open) {
      out += "<section class=\"page\"><table>";
      html_head_rows(out, t);
      out += "<tbody>\n";
      open = true;
    }
    any = true;
    out += "<tr class=\"";
    out += row_mark(info.kind);
    out += "\">";
    const auto& row = rd.cells();
    for (size_t c = 0; c < row.size(); ++c) {
      const RptCell& cell = row[c];
      out += cell.cKind == RPT_NUMBER ? "<td class=\"num\">" : "<td>";
      if (cell.cKind == RPT_TEXT && cell.nDate) {
        out += "<time datetime=\"" + RptIsoDate(cell.nDate) + "\">";
        esc(out, RptShownText(cell, t.cols[c]));
        out += "</time>";
      } else {
        esc(out, RptShownText(cell, t.cols[c]));
      }
      out += "</td>";
    }
    out += "</tr>\n";
    flush_some(f, out);
  }
  if (open) out += "</tbody></table></section>\n";
  if (!any) {
    out += "<section class=\"page\"><table>";
    html_head_rows(out, t);
    out += "<tbody></tbody></table></section>\n";
  }
  bool read = !rd.failed();
  if (read && charted) read = svg_chart(f, out, chart, t);
  out += "</body>\n</html>\n";
  RptPut(f, out);
  if (!read) RptFail(f);
  return RptClose(f);
}

int16_t WriteRptForm(char form, const char* dospath, const RptTable& table) {
  switch (form) {
    case RPT_FORM_CSV: return WriteCsv(dospath, table);
    case RPT_FORM_XLSX: return WriteXlsx(dospath, table);
    case RPT_FORM_HTML: return WriteHtml(dospath, table);
    default: return RPTOUT_TABLE;
  }
}
