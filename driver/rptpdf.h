// The PDF form of a printed report (WritePdfFrom, declared with the other
// forms in driver/rptform.h, which has the rules) and its page layout.
#ifndef RW_DRIVER_RPTPDF_H
#define RW_DRIVER_RPTPDF_H

#include "driver/rptform.h"

// The page of a report `pageWidth` positions wide and `pageLength` lines
// long: A4 in points, portrait or landscape, and the type size.
struct RptPdfPage {
  double width, height;  // points
  double fontSize;       // points; the line advance is 1.15 times this
  bool landscape;
};
RptPdfPage RptPdfLayout(int pageWidth, int pageLength);

#endif
