// The item mapping of the conversion.
//
// Every data item a report definition names is mapped: a bracketed label
// through the old dictionary to its item (or to a calculation of the
// report or of the database), the item through the fixed renaming table of
// the items that changed, and, where the definition used a label, back
// through the new dictionary to the new release's label.
//
// The database is asked through the engine's call wrapper (db/dbcalc.h).
// Under -c no database is open: the engine then answers every question with
// a nonzero result, and the calculation counts as not found.
#ifndef RW_CONVERT_RWFITEM_H
#define RW_CONVERT_RWFITEM_H

#include <cstdint>
#include <string>

#include "model/rptblk.h"

// The item name or bracketed label that made the last mapping fail (for
// the warnings); it keeps its value until the next failure.  Longer names
// are cut to 24 characters here only; the texts keep them whole.
constexpr int BADDATA_SIZE = 25;
extern char szBadData[BADDATA_SIZE];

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
[[nodiscard]] int16_t ConvertItem(std::string& in, std::string& out, skey* pSok, skey** ppSok, int16_t* pFlag);

// "[label]" in place to the item name it stands for: through the old
// dictionary, then the report's calculations (by szLabel), then the
// database's system-level calculations.  0 found; 2 not defined.
[[nodiscard]] int16_t LabelToItem(std::string& text);

// An item name (at most 8 characters count, trailing blanks allowed) in
// place to "[label]" of the new release: through the new dictionary, then
// the report's calculations (by szName), then, only under -u, the
// database's system-level calculations.  0 found; -1 not (text unchanged).
[[nodiscard]] int16_t ItemToLabel(std::string& name);

// True when `name` is exactly one of the eight code items (whole text).
bool IsCodeItem(const char* name);

#endif
