// The XLSX form of a report's table (libxlsxwriter); the rules are in
// rptform.h.
//
// The library writes the workbook to a file it opens by name: an unnamed
// scratch file of ours (named for it through /proc), whose bytes then go to
// the target the way every form's do (rptout's RptOut).  Constant-memory
// mode streams the rows to the library's own temporary files, which go to
// the same directory (the table's, the run's work directory), so a table
// of a million rows takes no memory to speak of.
#include "driver/rptxlsx.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "driver/rptform.h"
#include "platform/codepage.h"
#include "platform/safefile.h"

namespace {

constexpr size_t kMaxRows = LXW_ROW_MAX;
constexpr size_t kMaxCols = LXW_COL_MAX;
constexpr size_t kMaxText = 32767;  // bytes of one cell's text (the format's limit in characters)

// The workbook and its formats; the workbook is closed on every path.
struct Book {
  lxw_workbook* wb = nullptr;
  std::map<int, lxw_format*> numbers;  // decimals * 2 + bold
  lxw_format* bold = nullptr;
  lxw_format* title = nullptr;
  lxw_format* head = nullptr;
  lxw_format* date = nullptr;
  lxw_format* dateBold = nullptr;
  ~Book() {
    if (wb) (void)workbook_close(wb);
  }
  lxw_format* number(int decimals, bool isBold) {
    lxw_format*& f = numbers[decimals * 2 + (isBold ? 1 : 0)];
    if (!f) {
      f = workbook_add_format(wb);
      std::string code = decimals > 0 ? "0." + std::string(static_cast<size_t>(decimals), '0') : "0";
      format_set_num_format(f, code.c_str());
      if (isBold) format_set_bold(f);
    }
    return f;
  }
};

// The file the library writes: a scratch file in `dir` (nothing left
// behind whatever ends the process), which the library opens by its /proc
// name; where there is no /proc, a private file (mode 0600) removed when
// done.
struct LibFile {
  int fd = -1;
  std::string path;    // what the library opens
  bool named = false;  // `path` is a file of its own, removed at the end
  explicit LibFile(const std::string& dir) {
    if (access("/proc/self/fd", X_OK) == 0) {
      fd = safe_scratch_fd(dir);
      if (fd >= 0) path = "/proc/self/fd/" + std::to_string(fd);
      return;
    }
    path = dir + "/.rwxlsx.XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) path.clear();
    named = fd >= 0;
  }
  ~LibFile() {
    if (fd >= 0) close(fd);
    if (named) std::remove(path.c_str());
  }
};

// 0, RPTOUT_TABLE, or RPTOUT_WRITE when the rows cannot be read back.
int16_t table_fits(const RptTable& t, size_t nrows) {
  if (t.cols.size() > kMaxCols || nrows > kMaxRows || RptRagged(t)) return RPTOUT_TABLE;
  // A code page byte is at most 3 bytes of UTF-8.
  if (RptLongestText(t) <= kMaxText / 3) return 0;
  RptRowReader rd(t);
  while (rd.next()) {
    const auto& row = rd.cells();
    for (size_t c = 0; c < row.size(); ++c)
      if (row[c].cKind == RPT_TEXT && RptShownText(row[c], t.cols[c]).size() > kMaxText) return RPTOUT_TABLE;
  }
  return rd.failed() ? RPTOUT_WRITE : 0;
}

// The library's file to the target, in blocks.
int16_t copy_out(int fd, const char* dospath) {
  RptOut out;
  if (int16_t rc = RptOpen(dospath, out)) return rc;
  std::string buf(size_t{1} << 16, '\0');
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      RptFail(out);
      break;
    }
    if (n == 0) break;
    RptPut(out, std::string_view(buf.data(), static_cast<size_t>(n)));
    at += n;
  }
  return RptClose(out);
}

}  // namespace

size_t RptXlsxTopRows(const RptTable& t) {
  size_t n = 1;  // title 1, even when empty: the sheet's first row
  if (!RptCellText(t.szTitle2).empty()) ++n;
  if (!t.szStamp.empty()) ++n;
  return n + 1;  // and a blank row
}

size_t RptXlsxHeadingRows(const RptTable& t) {
  size_t n = 0;
  for (int line = 1; line <= 2; ++line)
    for (const RptColumn& col : t.cols)
      if (!RptCellText(line == 1 ? col.szHead1 : col.szHead2).empty()) {
        ++n;
        break;
      }
  return n;
}

int16_t WriteXlsx(const char* dospath, const RptTable& t) {
  const size_t top = RptXlsxTopRows(t), heads = RptXlsxHeadingRows(t);
  if (int16_t rc = table_fits(t, top + heads + RptRowCount(t))) return rc;
  RptChart chart;
  const bool charted = RptChartOf(t, chart);
  if (chart.failed) return RPTOUT_WRITE;
  std::string dir = t.dir;
  if (dir.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
  }
  LibFile tmp(dir);
  if (tmp.fd < 0) return RPTOUT_CREATE;
  lxw_workbook_options opt = {};
  opt.constant_memory = LXW_TRUE;
  opt.use_zip64 = LXW_TRUE;
  opt.tmpdir = dir.data();
  Book b;
  b.wb = workbook_new_opt(tmp.path.c_str(), &opt);
  if (!b.wb) return RPTOUT_CREATE;
  lxw_doc_properties props = {};
  props.created = RptReportTime();  // the report's date, SOURCE_DATE_EPOCH's when set
  if (workbook_set_properties(b.wb, &props) != LXW_NO_ERROR) return RPTOUT_CREATE;
  b.bold = workbook_add_format(b.wb);
  format_set_bold(b.bold);
  b.title = workbook_add_format(b.wb);
  format_set_bold(b.title);
  format_set_font_size(b.title, 14);
  b.head = workbook_add_format(b.wb);
  format_set_bold(b.head);
  format_set_bottom(b.head, LXW_BORDER_THIN);
  b.date = workbook_add_format(b.wb);
  format_set_num_format(b.date, "yyyy-mm-dd");
  b.dateBold = workbook_add_format(b.wb);
  format_set_num_format(b.dateBold, "yyyy-mm-dd");
  format_set_bold(b.dateBold);

  lxw_worksheet* ws = workbook_add_worksheet(b.wb, "Report");
  lxw_worksheet* cs = charted ? workbook_add_worksheet(b.wb, "Chart") : nullptr;
  if (!ws || (charted && !cs)) return RPTOUT_CREATE;
  bool ok = true;
  auto check = [&](lxw_error e) { ok = ok && e == LXW_NO_ERROR; };
  for (size_t c = 0; c < t.cols.size(); ++c) {
    // The report's width and the blank between report columns, as the
    // worksheet form; a date column holds yyyy-mm-dd.
    double w = t.cols[c].nWidth + 1;
    check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), w < 10 ? 10 : w, nullptr));
  }
  auto utf8 = [](const std::string& s) {
    std::string c = RptCellText(s);
    return DosToUtf8(c.data(), c.size());
  };
  lxw_row_t r = 0;
  check(worksheet_write_string(ws, r++, 0, utf8(t.szTitle).c_str(), b.title));
  if (!utf8(t.szTitle2).empty()) check(worksheet_write_string(ws, r++, 0, utf8(t.szTitle2).c_str(), b.bold));
  if (!t.szStamp.empty()) check(worksheet_write_string(ws, r++, 0, utf8(t.szStamp).c_str(), nullptr));
  ++r;  // the blank row
  for (int line = 1; line <= 2; ++line) {
    bool any = false;
    for (const RptColumn& col : t.cols) any = any || !RptCellText(line == 1 ? col.szHead1 : col.szHead2).empty();
    if (!any) continue;
    for (size_t c = 0; c < t.cols.size(); ++c) {
      std::string h = utf8(line == 1 ? t.cols[c].szHead1 : t.cols[c].szHead2);
      // Every heading cell carries the rule under the headings.
      if (h.empty())
        check(worksheet_write_blank(ws, r, static_cast<lxw_col_t>(c), b.head));
      else
        check(worksheet_write_string(ws, r, static_cast<lxw_col_t>(c), h.c_str(), b.head));
    }
    ++r;
  }
  worksheet_freeze_panes(ws, r, 0);
  RptRowReader rd(t);
  for (; ok && rd.next(); ++r) {
    const bool isBold = rd.info().kind != RPT_DETAIL;
    const auto& row = rd.cells();
    for (size_t c = 0; c < row.size(); ++c) {
      const RptCell& cell = row[c];
      const auto col = static_cast<lxw_col_t>(c);
      if (cell.cKind == RPT_NUMBER) {
        // The shown digits as the sheet's number (a double, as every
        // spreadsheet holds it), formatted with those decimals.
        std::string digits = RptShownNumber(cell, t.cols[c]);
        check(worksheet_write_number(ws, r, col, std::strtod(digits.c_str(), nullptr),
                                     b.number(RptShownDecimals(cell, t.cols[c]), isBold)));
      } else if (cell.cKind == RPT_TEXT && cell.nDate) {
        lxw_datetime d = {cell.nDate / 10000, cell.nDate / 100 % 100, cell.nDate % 100, 0, 0, 0};
        check(worksheet_write_datetime(ws, r, col, &d, isBold ? b.dateBold : b.date));
      } else if (cell.cKind == RPT_TEXT) {
        std::string text = RptShownText(cell, t.cols[c]);
        if (!text.empty()) check(worksheet_write_string(ws, r, col, text.c_str(), isBold ? b.bold : nullptr));
      }
    }
  }
  if (rd.failed()) return RPTOUT_WRITE;
  if (charted && ok) {
    check(worksheet_write_string(cs, 0, 0, chart.group.empty() ? "Group" : chart.group.c_str(), b.head));
    check(worksheet_write_string(cs, 0, 1, chart.title.empty() ? "Figure" : chart.title.c_str(), b.head));
    check(worksheet_set_column(cs, 0, 0, 24, nullptr));
    check(worksheet_set_column(cs, 1, 1, 16, nullptr));
    const RptColumn& fig = t.cols[chart.column];
    lxw_row_t row = 1;
    if (!RptChartBars(t, chart, [&](const RptChart::Bar& bar) {
          check(worksheet_write_string(cs, row, 0, bar.label.c_str(), nullptr));
          const RptCell& v = bar.value;
          if (v.cKind == RPT_NUMBER)
            check(worksheet_write_number(cs, row, 1, std::strtod(RptShownNumber(v, fig).c_str(), nullptr),
                                         b.number(RptShownDecimals(v, fig), false)));
          ++row;
        }))
      return RPTOUT_WRITE;
    lxw_chart* ch = workbook_add_chart(b.wb, LXW_CHART_COLUMN);
    if (!ch) return RPTOUT_CREATE;
    lxw_chart_series* s = chart_add_series(ch, nullptr, nullptr);
    const auto last = static_cast<lxw_row_t>(chart.bars);
    chart_series_set_categories(s, "Chart", 1, 0, last, 0);
    chart_series_set_values(s, "Chart", 1, 1, last, 1);
    chart_series_set_name(s, chart.title.empty() ? "Figure" : chart.title.c_str());
    chart_series_set_labels(s);
    const std::string caption = RptChartCaption(chart);
    chart_title_set_name(ch, caption.c_str());
    chart_legend_set_position(ch, LXW_CHART_LEGEND_NONE);
    lxw_chart_options place = {};
    place.x_scale = chart.bars > 8 ? static_cast<double>(chart.bars) / 8 : 1;
    place.y_scale = 1.2;
    check(worksheet_insert_chart_opt(cs, 0, 3, ch, &place));
  }
  if (!ok) return RPTOUT_TABLE;
  lxw_workbook* wb = b.wb;
  b.wb = nullptr;
  if (workbook_close(wb) != LXW_NO_ERROR) return RPTOUT_WRITE;
  return copy_out(tmp.fd, dospath);
}
