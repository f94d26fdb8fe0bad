// The PDF form of a printed report (cairo); the rules are in rptform.h.
#include "driver/rptpdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace {

constexpr double kA4Short = 595.276, kA4Long = 841.89;  // points
constexpr double kMargin = 36;                           // half an inch all round
constexpr double kAdvance = 0.602;                       // DejaVu Sans Mono: a glyph's advance per point of size
constexpr double kLeading = 1.15;                        // line advance per point of size
constexpr double kMaxSize = 12;
constexpr const char* kFont = "DejaVu Sans Mono";

double fit(double w, double h, int cols, int lines) {
  double byWidth = (w - 2 * kMargin) / (cols * kAdvance);
  double byHeight = (h - 2 * kMargin) / (lines * kLeading);
  double s = byWidth < byHeight ? byWidth : byHeight;
  return s < kMaxSize ? s : kMaxSize;
}

// cairo's bytes go straight to the file being written.
cairo_status_t to_file(void* closure, const unsigned char* data, unsigned int length) {
  RptPut(*static_cast<RptOut*>(closure), std::string_view(reinterpret_cast<const char*>(data), length));
  return CAIRO_STATUS_SUCCESS;
}

// Calls line(dos) with the code page bytes of each line (a byte a print
// position) and page() at the end of each page of the printed report in
// the file open as `fd`: pages at form feeds, lines at LF with a CR before
// it dropped, a last page only when it has a line.
// False when the file could not be read (errno).
template <class Line, class Page>
bool each_line(int fd, Line line, Page page) {
  std::string cur;   // the line's DOS bytes so far
  bool lines = false;  // the page has a line
  auto end_line = [&] {
    if (!cur.empty() && cur.back() == '\r') cur.pop_back();
    line(cur);
    cur.clear();
    lines = true;
  };
  auto take = [&](const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const char c = p[i];
      if (c == '\n') {
        end_line();
      } else if (c == '\f') {
        if (!cur.empty()) end_line();
        page();
        lines = false;
      } else {
        cur += c;
      }
    }
  };
  std::string buf(size_t{1} << 16, '\0');
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    take(buf.data(), static_cast<size_t>(n));
    at += n;
  }
  if (!cur.empty()) end_line();
  if (lines) page();
  return true;
}

int16_t write_pdf(const char* dospath, int fd, int pageWidth, int pageLength) {
  // A longest line beyond the page width (a title never is; kept whole)
  // widens the type's fit rather than running off the paper, and so does a
  // page longer than the page length (a record or a block of figure lines
  // is never split, so a short page can run over).
  int cols = pageWidth, lines = pageLength > 0 ? pageLength : 66, onPage = 0;
  size_t pages = 0;
  if (!each_line(
          fd,
          [&](const std::string& dos) {
            const int n = static_cast<int>(dos.size());
            cols = n > cols ? n : cols;
            lines = ++onPage > lines ? onPage : lines;
          },
          [&] { ++pages, onPage = 0; }))
    return RPTOUT_WRITE;
  RptPdfPage page = RptPdfLayout(cols, lines);
  RptOut out;
  if (int16_t rc = RptOpen(dospath, out)) return rc;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(to_file, &out, page.width, page.height);
  // The document's date is the report's (SOURCE_DATE_EPOCH's when set), not
  // the moment the library happens to write it.
  std::time_t when = RptReportTime();
  std::tm tm = {};
  gmtime_r(&when, &tm);
  char date[64];
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, page.fontSize);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_text_extents_t te;
  cairo_text_extents(cr, "0", &te);
  const double advance = te.x_advance;  // one print position
  double y = kMargin + fe.ascent;
  const bool read = each_line(
      fd,
      [&](const std::string& dos) {
        const std::string line = DosToUtf8(dos.data(), dos.size());
        // Each run of non-blank characters at its print position, so that a
        // reader of the text finds the columns where the report has them.
        size_t i = 0;
        int pos = 0;
        while (i < line.size()) {
          if (line[i] == ' ') {
            ++i, ++pos;
            continue;
          }
          size_t j = i;
          int n = 0;
          while (j < line.size() && line[j] != ' ') {
            n += (static_cast<unsigned char>(line[j]) & 0xC0) != 0x80;
            ++j;
          }
          std::string run = line.substr(i, j - i);
          cairo_move_to(cr, kMargin + pos * advance, y);
          cairo_show_text(cr, run.c_str());
          pos += n;
          i = j;
        }
        y += page.fontSize * kLeading;
      },
      [&] {
        cairo_show_page(cr);
        y = kMargin + fe.ascent;
      });
  if (pages == 0) cairo_show_page(cr);  // a report with nothing on it is still a page
  cairo_status_t st = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // The font caches go with the document: nothing of cairo's or
  // fontconfig's outlives the file (the next PDF sets them up again).
  cairo_debug_reset_static_data();
  FcFini();
  if (!read) RptFail(out);
  if (st != CAIRO_STATUS_SUCCESS) {
    errno = EIO;
    RptFail(out);
  }
  return RptClose(out);
}

}  // namespace

RptPdfPage RptPdfLayout(int pageWidth, int pageLength) {
  int cols = pageWidth > 0 ? pageWidth : 80, lines = pageLength > 0 ? pageLength : 66;
  double portrait = fit(kA4Short, kA4Long, cols, lines), landscape = fit(kA4Long, kA4Short, cols, lines);
  if (landscape > portrait) return {kA4Long, kA4Short, landscape, true};
  return {kA4Short, kA4Long, portrait, false};
}

int16_t WritePdfFrom(const char* dospath, int fd, int pageWidth, int pageLength) {
  return write_pdf(dospath, fd, pageWidth, pageLength);
}
