// A writer of the 4.0x and 3.xx report format layouts, for the sample
// builder and the tests only: the utility itself never writes these
// layouts.
//
// It works from the layout tables, field by field at its stated offset in
// a record image, and shares no code with the readers.  Its input is a
// report block built with the get... routines or the builders of
// model/rptbld.h.  The 3.xx layout carries texts that the current releases
// no longer keep; the writer takes them from fields the readers leave
// empty: a column's pExtra is its old text, a condition's pAux1 and pAux2
// its two old texts.  Pointer images and padding bytes are filled with
// noise, as a memory image would hold them, so a reader that takes them
// for data shows it.
//
// Also here: BuildOldSample, the report the old-release samples hold.
#ifndef RW_RWF_RWFWROLD_H
#define RW_RWF_RWFWROLD_H

#include <cstdint>
#include <string>

#include "model/rptblk.h"

namespace oldlayout {

// The bytes of block `b` in the 4.0x layout, with the header
// "Velmar RWF v" `major` `sixteenth` ("4.0" and '5' make v4.05).
std::string Write40x(const RPTBLK& b, const char* major = "4.0", char sixteenth = '5');

// The bytes of block `b` in the 3.xx layout with identification word
// `word` (0xFFFE or 0xFFFA); `withRtp` false leaves out the run-time
// records and their count, as the oldest files do.
std::string Write3xx(const RPTBLK& b, uint16_t word = 0xFFFE, bool withRtp = true);

// The report of the old-release samples, built into block b (reset first;
// whatever it held is not released): shown and hidden columns, a keyed
// qualifier, sort positions, two breaks, a report and a system
// calculation, two selection groups and a run-time record.  `letter` is
// the block's cVersion ('4', 'B' or 'C'); the 'C' sample also has a column
// on an accumulator item.  For the 3.xx layout (`oldTexts`) the column and
// the first condition also carry the texts the current releases drop.
void BuildOldSample(RPTBLK& b, char letter, bool oldTexts);

// The records of a list linked through pNext, and the selection groups.
template <typename T> int count(const T* p) {
  int n = 0;
  for (; p; p = p->pNext) n++;
  return n;
}
inline int count_groups(const sel* s) {
  int n = 0;
  for (; s; s = s->pNextGroup) n++;
  return n;
}

}  // namespace oldlayout

#endif
