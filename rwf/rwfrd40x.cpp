// Reader of the release 4.0x layout; see rwfrd40x.h.
#include "rwf/rwfrd40x.h"

#include "rwf/rwfchk.h"
#include "rwf/rwfrec.h"

static_assert(width_sum(kFixed4xWidths) == FIXED4X_SIZE);
static_assert(width_sum(kCol40xWidths) == COL40X_SIZE);
static_assert(width_sum(kCtrl40xWidths) == CTRL40X_SIZE);

constexpr int kDamage40x = 5400;

void dec_fixed4x(ByteReader& r, RwfCounts* n, RPTBLK* b) {
  // The fixed part is laid out as in 4.1x.
  DecodeFixed41x(&r, n, b);
}

void dec_col40x(ByteReader& r, col* c) {
  // The 4.0x column is the 4.1x column followed by the sort positions.
  DecodeCol41x(&r, c);
  c->nSortFrom = r.i16();
  c->nSortTo = r.i16();
}

// The break fields of the 4.0x and 3.xx layouts (without nAux1/nAux2).
void dec_ctrl40x(ByteReader& r, ctrl* c) {
  c->cMin = get_char(r);
  c->cMax = get_char(r);
  c->cAvg = get_char(r);
  c->cAvgNonZero = get_char(r);
  c->cSum = get_char(r);
  c->cCount = get_char(r);
  c->cBreak = get_char(r);
  c->cOrder = get_char(r);
  c->nColNo = r.i16();
  get_fixed(r, c->szField);
  get_fixed(r, c->szHeading);
  // nAux1 and nAux2 are not stored: they keep their reset 0.
}

// The 4.0x records over the readers' pointer interface.
static void col40x(ByteReader* r, col* c) { dec_col40x(*r, c); }
static void ctrl40x(ByteReader* r, ctrl* c) { dec_ctrl40x(*r, c); }

constexpr Rwf4xLayout kLayout40x = {COL40X_SIZE, col40x, CTRL40X_SIZE, ctrl40x, kDamage40x};
static_assert(COL40X_SIZE <= RWF4X_RECORD_MAX && CTRL40X_SIZE <= RWF4X_RECORD_MAX);
static_assert(FIXED4X_SIZE == RWF_FIXED_SIZE - RWF_HEADER_SIZE, "the fixed part is that of 4.1x");

int16_t ReadRwf40x(DosFile* fp) { return ReadRwf4x(fp, kLayout40x); }
