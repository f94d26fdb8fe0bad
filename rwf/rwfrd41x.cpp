// Reader of the releases 4.1x and 4.2x layout; see rwfrd41x.h and
// rwfrec.h for the records.
#include "rwf/rwfrd41x.h"

#include "model/rptblk.h"
#include "rwf/rwfrec.h"

// Damage number of this layout's files.
constexpr int RWF41X_DAMAGED = 5100;

constexpr Rwf4xLayout kLayout41x = {RWF_COL_SIZE, DecodeCol41x, RWF_CTRL_SIZE, DecodeCtrl41x, RWF41X_DAMAGED};
static_assert(RWF_COL_SIZE <= RWF4X_RECORD_MAX && RWF_CTRL_SIZE <= RWF4X_RECORD_MAX);

int16_t ReadRwf41x(DosFile* fp) { return ReadRwf4x(fp, kLayout41x); }
