// Conversion of the report block to the current release.
//
// Every data item the report definition names is mapped: a bracketed
// label through the old dictionary to its item (or to a calculation of the
// report or of the database), the item through the fixed renaming table of
// the items that changed, and, where the definition used a label, back
// through the new dictionary to the new release's label.  Columns and
// break fields that cannot be mapped refuse the whole file; calculation and
// selection texts only warn (rwfcnvtx.h).
//
// The database is asked through the engine's call wrapper (db/dbcalc.h).
// Under -c no database is open: the engine then answers every question with
// a nonzero result, and the calculation counts as not found.
#ifndef RW_CONVERT_RWFCNV_H
#define RW_CONVERT_RWFCNV_H

#include <cstdint>
#include <string>

#include "model/rptblk.h"

// The item name or bracketed label that made the last mapping fail (for
// the warnings); it keeps its value until the next failure.  Longer names
// are cut to 24 characters here only; the texts keep them whole.
constexpr int BADDATA_SIZE = 25;
extern char szBadData[BADDATA_SIZE];

// Maps Rptblk (just read from `path`) in place and writes it as NAME.RWN
// in the current directory, or in szOutputRwfDir under -t.
//   0    converted and written;
//   1    refused: an item or label of a column or break field cannot be
//        mapped; nothing is written; the warning block is printed;
//   <0   no memory for a keyed qualifier, an output name that is too
//        long, or the writer's failure (reported).
// The block stays as converted; the caller releases it.
int16_t ConvertRwf(const char* path);

// The name of the converted file for `path` into out[RW_NAMEBUF]: the
// file name with the extension RWN, under szOutputRwfDir when -t is
// present.  0, or -1 when the name would be longer than a path may be.
int16_t RwnName(const char* path, char* out);

// Maps one name.  `in` is an item name, a bracketed label or any other
// text (which comes out unchanged); it may be rewritten (a label becomes
// its item name).  `out` receives the mapped name.  When `ppSok` is given
// it receives `pSok`, or a new keyed qualifier for an ACCUM item (the
// caller then owns it; `pSok` is not released here).  When `pFlag` is
// given it receives 2 for a code item, else 0.
//   0  mapped;  1  the item has no place in the new release (ACCWEEK...),
//   szBadData = the item, `out` empty;  2  a label defined nowhere,
//   szBadData = the bracketed text, `out` unchanged;  -1  no memory for a
//   keyed qualifier (RWF1000 / RWF1001 printed).
int16_t ConvertItem(std::string& in, std::string& out, skey* pSok, skey** ppSok, int16_t* pFlag);

// "[label]" in place to the item name it stands for: through the old
// dictionary, then the report's calculations (by szLabel), then the
// database's system-level calculations.  0 found; 2 not defined.
int16_t LabelToItem(std::string& text);

// An item name (at most 8 characters count, trailing blanks allowed) in
// place to "[label]" of the new release: through the new dictionary, then
// the report's calculations (by szName), then, only under -u, the
// database's system-level calculations.  0 found; -1 not (text unchanged).
int16_t ItemToLabel(std::string& name);

// True when `name` is exactly one of the eight code items (whole text).
bool IsCodeItem(const char* name);

// The column and break-field steps of ConvertRwf, in list order; the first
// nonzero status of ConvertItem or of the label lookup ends them.
int16_t ConvertCols();
int16_t ConvertCtrls();

#endif
