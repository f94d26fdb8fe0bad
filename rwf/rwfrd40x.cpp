// Reader of the release 4.0x layout; see rwfrd40x.h.
#include "rwf/rwfrd40x.h"

#include "rwf/rwfchk.h"
#include "rwf/rwfrec.h"

static_assert(width_sum(kFixed4xWidths) == FIXED4X_SIZE);
static_assert(width_sum(kCol40xWidths) == COL40X_SIZE);
static_assert(width_sum(kCtrl40xWidths) == CTRL40X_SIZE);

constexpr int kDamage40x = 5400;

void dec_fixed4x(ByteReader& r, RwfCounts* n, RPTBLK* b) {
  // The fixed part is laid out as in 4.1x; the titles keep a zero in their
  // last byte, as every zero-filled text of the old layouts does.
  DecodeFixed41x(&r, n, b);
  fld_terminate(b->szTitle1, sizeof b->szTitle1);
  fld_terminate(b->szTitle2, sizeof b->szTitle2);
}

void dec_col40x(ByteReader& r, col* c) {
  // The 4.0x column is the 4.1x column followed by the sort positions.
  DecodeCol41x(&r, c);
  terminate_col(c);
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
  get_zero(r, c->szField);
  get_zero(r, c->szHeading);
  // nAux1 and nAux2 are not stored: they keep their reset 0.
}

// A shared section's damage is reported under this layout's number.
static int16_t own(int16_t rc) { return rc == RWF_DAMAGED ? RwfDamaged(kDamage40x) : rc; }

static int16_t read_cols40x(DosFile* fp, int16_t n) {
  col** link = &Rptblk.pCol;
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[COL40X_SIZE];
    if (!chk_read(fp, img, sizeof img)) return RwfDamaged(kDamage40x);
    ByteReader r(img, sizeof img);
    col* c = getcol();
    dec_col40x(r, c);
    *link = c;
    link = &c->pNext;
    int16_t rc = own(ReadSok40x(&c->pSok, fp));
    if (rc != 0) return rc;
  }
  return 0;
}

static int16_t read_ctrls40x(DosFile* fp, int16_t n) {
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[CTRL40X_SIZE];
    if (!chk_read(fp, img, sizeof img)) return RwfDamaged(kDamage40x);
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
  uint8_t img[FIXED4X_SIZE];
  if (!chk_read(fp, img, sizeof img)) return RwfDamaged(kDamage40x);
  ByteReader r(img, sizeof img);
  RwfCounts n;
  dec_fixed4x(r, &n, &Rptblk);
  // No writer stores a negative count.
  if (n.nCols < 0 || n.nCtrls < 0 || n.nCalcs < 0 || n.nGroups < 0 || n.nRtps < 0) return RwfDamaged(kDamage40x);

  int16_t rc = read_cols40x(fp, n.nCols);
  if (rc == 0) rc = read_ctrls40x(fp, n.nCtrls);
  if (rc == 0 && n.nCalcs != 0) rc = own(ReadCalc40x(fp, n.nCalcs));
  if (rc == 0 && n.nGroups != 0) rc = own(ReadSel40x(fp, n.nGroups));
  if (rc == 0 && n.nRtps != 0) rc = own(ReadRtp40x(fp, n.nRtps));
  return rc;
}
