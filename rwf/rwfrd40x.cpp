// Reader of the release 4.0x layout; see rwfrd40x.h.
#include "rwf/rwfrd40x.h"

#include "model/rwfread.h"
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

static int16_t read_cols40x(StreamIn* in, int16_t n) {
  col** link = &Rptblk.pCol;
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[COL40X_SIZE];
    if (!in->bytes(img, sizeof img)) return RWF_SHORT;
    ByteReader r(img, sizeof img);
    col* c = getcol();
    dec_col40x(r, c);
    *link = c;
    link = &c->pNext;
    int16_t rc = ReadSok40x(&c->pSok, in);
    if (rc != 0) return rc;
  }
  return 0;
}

static int16_t read_ctrls40x(StreamIn* in, int16_t n) {
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[CTRL40X_SIZE];
    if (!in->bytes(img, sizeof img)) return RWF_SHORT;
    ByteReader r(img, sizeof img);
    ctrl* c = getctrl();
    dec_ctrl40x(r, c);
    // Kept current at every step, so a damaged rest still leaves a list
    // that the release walks whole.
    link_ctrl(c);
  }
  return 0;
}

int16_t ReadRwf40x(DosFile* fp) {
  clrrpt(&Rptblk);
  Rptblk.cVersion = '4';
  // The dispatcher read the header; this reader takes the file to its end.
  StreamIn in(fp, static_cast<long>(RWF_HEADER_SIZE), true);
  uint8_t img[FIXED4X_SIZE];
  if (!in.bytes(img, sizeof img)) return RwfDamaged(kDamage40x);
  ByteReader r(img, sizeof img);
  RwfCounts n;
  dec_fixed4x(r, &n, &Rptblk);
  // A negative count reads no records of its kind (the loops run while
  // i < count).
  int16_t rc = read_cols40x(&in, n.nCols);
  if (rc == 0) rc = read_ctrls40x(&in, n.nCtrls);
  if (rc == 0) rc = ReadCalc40x(&in, n.nCalcs);
  if (rc == 0) rc = ReadSel40x(&in, n.nGroups);
  if (rc == 0) rc = ReadRtp40x(&in, n.nRtps);
  if (rc == 0 && !RwfTailOk(&in)) rc = RWF_SHORT;
  return rc == RWF_SHORT ? RwfDamaged(kDamage40x) : rc;
}
