// The PDF form of a printed report (cairo); the rules are in rptform.h.
#include "driver/rptpdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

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

cairo_status_t to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

RptPdfPage RptPdfLayout(int pageWidth, int pageLength) {
  int cols = pageWidth > 0 ? pageWidth : 80, lines = pageLength > 0 ? pageLength : 66;
  double portrait = fit(kA4Short, kA4Long, cols, lines), landscape = fit(kA4Long, kA4Short, cols, lines);
  if (landscape > portrait) return {kA4Long, kA4Short, landscape, true};
  return {kA4Short, kA4Long, portrait, false};
}

int16_t WritePdf(const char* dospath, const std::string& printed, int pageWidth, int pageLength) {
  std::vector<std::vector<std::string>> pages = RptPrintedPages(printed);
  // A longest line beyond the page width (a title never is; kept whole)
  // widens the type's fit rather than running off the paper, and so does a
  // page longer than the page length (a record or subtotal block is never
  // split, so a short page can run over).
  int cols = pageWidth, lines = pageLength > 0 ? pageLength : 66;
  for (const auto& p : pages) {
    lines = static_cast<int>(p.size()) > lines ? static_cast<int>(p.size()) : lines;
    for (const std::string& l : p) {
      int n = 0;
      for (unsigned char c : l) n += (c & 0xC0) != 0x80;
      cols = n > cols ? n : cols;
    }
  }
  RptPdfPage page = RptPdfLayout(cols, lines);
  std::string bytes;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(to_string, &bytes, page.width, page.height);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, page.fontSize);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_text_extents_t te;
  cairo_text_extents(cr, "0", &te);
  const double advance = te.x_advance;  // one print position
  if (pages.empty()) pages.emplace_back();  // a report with nothing on it is still a page
  for (const auto& p : pages) {
    double y = kMargin + fe.ascent;
    for (const std::string& line : p) {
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
    }
    cairo_show_page(cr);
  }
  cairo_status_t st = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // The font caches go with the document: nothing of cairo's or
  // fontconfig's outlives the file (the next PDF sets them up again).
  cairo_debug_reset_static_data();
  FcFini();
  if (st != CAIRO_STATUS_SUCCESS) return RPTOUT_WRITE;
  return RptWriteWhole(dospath, bytes);
}
