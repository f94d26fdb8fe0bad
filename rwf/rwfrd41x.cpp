// Reader of the releases 4.1x and 4.2x layout; see rwfrd41x.h and
// rwfrec.h for the records.
#include "rwf/rwfrd41x.h"

#include "model/rptblk.h"
#include "model/rwfread.h"
#include "rwf/rwfrec.h"

// Damage number of this layout's files.
constexpr int RWF41X_DAMAGED = 5100;

// Reads the column section: n columns, each with its sok list.
static int16_t read_cols(StreamIn* in, int16_t n) {
  col** tail = &Rptblk.pCol;
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[RWF_COL_SIZE];
    if (!in->bytes(img, sizeof img)) return RWF_SHORT;
    ByteReader r(img, sizeof img);
    col* c = getcol();
    DecodeCol41x(&r, c);
    *tail = c;
    tail = &c->pNext;
    int16_t rc = ReadSok40x(&c->pSok, in);
    if (rc != 0) return rc;
  }
  return 0;
}

// Reads the control-break section into the doubly linked list.
static int16_t read_ctrls(StreamIn* in, int16_t n) {
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[RWF_CTRL_SIZE];
    if (!in->bytes(img, sizeof img)) return RWF_SHORT;
    ByteReader r(img, sizeof img);
    ctrl* c = getctrl();
    DecodeCtrl41x(&r, c);
    link_ctrl(c);
  }
  return 0;
}

int16_t ReadRwf41x(DosFile* fp) {
  clrrpt(&Rptblk);
  Rptblk.cVersion = '4';
  // The dispatcher read the header; this reader takes the file to its end.
  StreamIn in(fp, static_cast<long>(RWF_HEADER_SIZE), true);
  uint8_t img[RWF_FIXED_SIZE - RWF_HEADER_SIZE];
  // A file that ends inside its fixed part is damaged.
  if (!in.bytes(img, sizeof img)) return RwfDamaged(RWF41X_DAMAGED);
  ByteReader fixed(img, sizeof img);
  RwfCounts n;
  DecodeFixed41x(&fixed, &n, &Rptblk);
  // A negative count reads no records of its kind (the loops run while
  // i < count).
  int16_t r = read_cols(&in, n.nCols);
  if (r == 0) r = read_ctrls(&in, n.nCtrls);
  if (r == 0) r = ReadCalc40x(&in, n.nCalcs);
  if (r == 0) r = ReadSel40x(&in, n.nGroups);
  if (r == 0) r = ReadRtp40x(&in, n.nRtps);
  if (r == 0 && !RwfTailOk(&in)) r = RWF_SHORT;
  return r == RWF_SHORT ? RwfDamaged(RWF41X_DAMAGED) : r;
}
