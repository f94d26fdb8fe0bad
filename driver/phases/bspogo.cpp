// The report run; see bspogo.h.
#include "driver/phases/bspogo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/dmscall.h"
#include "driver/bosk.h"
#include "driver/phases/bsbreak.h"
#include "driver/phases/bscol.h"
#include "driver/phases/bsftab.h"
#include "driver/phases/bslabel.h"
#include "driver/phases/bsocc.h"
#include "driver/phases/bsprint.h"
#include "driver/phases/bssort.h"
#include "driver/phases/bsval.h"
#include "driver/phases/phases.h"
#include "driver/rptform.h"
#include "driver/rptout.h"
#include "model/rptblk.h"
#include "platform/dospath.h"
#include "platform/safefile.h"

using namespace pogo;

namespace {

// The employees of the entry set in key order, each giving its detail
// lines; a selected line's row is printed at once (`w`) or, when `hold`,
// kept for the sort or the file table.  Stops at the first failed write.
void run_employees(Writer& w, bool hold, RowSort& rows) {
  const BsSchemaRecord* emp = record_of(record_index("EMPLOYEE"));
  std::vector<char> buf(emp ? static_cast<size_t>(emp->size) + 1 : 1, '\0');
  Row row;  // each line's values, its room kept from line to line
  for (int16_t rc = emp ? dmscall2(OFM, "SEMPLOY", buf.data()) : -1; rc == 0 && w.ok;
       rc = dmscall2(ONM, "SEMPLOY", buf.data())) {
    occ_employee(buf.data(), static_cast<size_t>(emp->size));
    for (const std::vector<long>& line : occ_lines()) {
      occ_set_line(line);
      if (!selected()) continue;
      evaluate_row_into(row);
      if (hold) {
        sort_add(rows, row);
      } else {
        gather(row);
        print_row(w, row);
      }
    }
  }
}

// A file of the table: DIF or worksheet through rptout, or a table form
// of our own (rptform).
void finish_file(RowSort& rows, const std::string& stamp) {
  RptTable table = file_table(rows, stamp);
  int16_t rc = RptTableForm(bsRequest.form) ? WriteRptForm(bsRequest.form, bsRequest.output, table)
                                            : WriteRptFile(Rptblk.cFormat, bsRequest.output, table);
  if (rc != 0) {
    DebugPrint("pogo: cannot write the report output %s (%s)\n", bsRequest.output,
               rc == RPTOUT_TABLE ? "the file cannot hold the table" : std::strerror(errno));
    BsAbort();
  }
}

// A printed report: the held rows sorted and printed, the totals, and the
// output put in place only when every line was written.
void finish_printed(Writer& w, RowSort& rows) {
  if (!gLevels.empty()) print_sorted(w, rows);
  sort_end(rows);
  need(w, 0);
  total_lines(w);
  if (bsRequest.form == RPT_FORM_PDF) {
    // The printed lines, held in their scratch file, as a PDF.
    const bool held = w.ok && std::fflush(w.sf.fp->fp) == 0;
    if (!held || WritePdfFrom(bsRequest.output, fileno(w.sf.fp->fp), w.pageWidth, w.pageLength) != 0) {
      DebugPrint("pogo: cannot write the report output %s (%s)\n", bsRequest.output, std::strerror(errno));
      BsAbort();
    }
    (void)dos_fclose(w.sf.fp);
    w.sf.fp = nullptr;
    return;
  }
  bool written = w.ok;
  if (!written) safe_abandon(&w.sf);
  if (!written || safe_commit(&w.sf) != 0) {
    DebugPrint("pogo: cannot write the report output %s\n", bsRequest.output);
    BsAbort();
  }
}

}  // namespace

int16_t BsPogo(BsPathStep*, int16_t) {
  // A PDF is of a printed report: a report whose format asks for a file
  // prints as the standard report.
  if (bsRequest.form == RPT_FORM_PDF && (Rptblk.cFormat == '4' || Rptblk.cFormat == '5')) Rptblk.cFormat = '1';
  const bool file = RptTableForm(bsRequest.form) || (!bsRequest.form && (Rptblk.cFormat == '4' || Rptblk.cFormat == '5'));
  Writer w;
  w.pageWidth = bsRequest.pageWidth;
  int16_t len = Rptblk.nSettings[0];
  if (len >= 8 && len <= 255) w.pageLength = len;  // 8: the seven heading lines and one more
  w.stamp = run_stamp();
  set_up_columns();
  BsLabelLoad();
  char work[16];
  std::snprintf(work, sizeof work, "%c:\\velmar\\", workDrive);
  if (bsRequest.form == RPT_FORM_PDF) {
    // A PDF is made from the printed lines: they go to a scratch file in
    // the work directory first (no name, so nothing is left behind), and
    // the PDF is made from it at the end.
    int fd = safe_scratch_fd(dos_resolve(work));
    FILE* fp = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!fp) {
      DebugPrint("pogo: cannot make a temporary file in the work directory (%s)\n", std::strerror(errno));
      if (fd >= 0) close(fd);
      BsAbort();
    }
    w.sf.fp = new DosFile{fp, false, false};
  } else if (!file && safe_create(bsRequest.output, false, &w.sf) != 0) {
    DebugPrint("pogo: cannot create the report output %s\n", bsRequest.output);
    BsAbort();
  }
  occ_begin_run();
  problems_begin_run();
  set_up_levels();
  // Rows are held only for a sort (control breaks) or a file output; a
  // printed report without breaks streams.
  RowSort rows;
  sort_begin(rows, sort_budget(), dos_resolve(work));
  run_employees(w, file || !gLevels.empty(), rows);
  sort_finish(rows);
  occ_end_run();
  list_run_problems();
  if (file)
    finish_file(rows, w.stamp);
  else
    finish_printed(w, rows);
  return 0;
}
