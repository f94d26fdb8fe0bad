// Reader of the report format files of release 4.0x (headers
// "Velmar RWF v4.0" and "Velmar RWF v4.9", any sixteenth byte).
//
// The layout is that of releases 4.1x/4.2x except for two records: the
// column record carries the sort positions nSortFrom/nSortTo after szItem
// (136 bytes), and the control-break record lacks nAux1/nAux2 (59 bytes).
// Calculations, selection groups, run-time records and sok lists are read
// by the shared section readers of rwf/rwfrec.h.
#ifndef RW_RWF_RWFRD40X_H
#define RW_RWF_RWFRD40X_H

#include <cstddef>
#include <cstdint>

#include "model/rptblk.h"
#include "platform/bytes.h"
#include "platform/dosfile.h"
#include "rwf/rwfrec.h"

// The fixed part after the 16-byte header: five counts (columns, breaks,
// calculations, groups, run-time records), cFormat, cPageNo, cDateTime,
// cOpt3, cOpt4, cTitleJust, cDict, szTitle1, szTitle2, nSettings[12].
inline constexpr uint16_t kFixed4xWidths[] = {2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 256, 256, 24};
constexpr size_t FIXED4X_SIZE = 553;  // file offsets 16 to 568
// The column record: eight flags, nine int16 values, szMask, szHead1,
// szHead2, szAux, szCalcName, szItem, nSortFrom, nSortTo.
inline constexpr uint16_t kCol40xWidths[] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                            2, 2, 2, 4, 26, 26, 21, 21, 8, 2, 2};
constexpr size_t COL40X_SIZE = 136;
// The control-break record: six statistics flags, cBreak, cOrder, nColNo,
// szField, szHeading.
inline constexpr uint16_t kCtrl40xWidths[] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 23, 26};
constexpr size_t CTRL40X_SIZE = 59;

// Decoders of one record image each, over a reader that holds at least the
// record's size (a short reader leaves the rest of the fields zero).
void dec_fixed4x(ByteReader& r, RwfCounts* n, RPTBLK* b);
void dec_col40x(ByteReader& r, col* c);
void dec_ctrl40x(ByteReader& r, ctrl* c);

// Reads the file from the open binary stream `fp`, standing at offset 16
// just after the header the dispatcher recognised, into Rptblk (reset
// first with clrrpt; cVersion becomes '4').  0 when read; -1 after a text
// allocation failure reported by a section reader; RWF_DAMAGED (damage
// number 5400) when the file ends early, holds a text without its zero
// byte or more than RWF_TAIL_MAX bytes behind its last section.  A negative
// count reads no records of its kind.  Fixed fields keep every stored byte.
// The stream is neither opened nor closed here.
int16_t ReadRwf40x(DosFile* fp);

#endif
