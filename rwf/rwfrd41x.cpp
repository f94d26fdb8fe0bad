// Reader of the releases 4.1x and 4.2x layout; see rwfrd41x.h and
// rwfrec.h for the records.
#include "rwf/rwfrd41x.h"

#include <vector>

#include "model/rptblk.h"
#include "rwf/rwfrec.h"

// Damage number of this layout's files.
constexpr int RWF41X_DAMAGED = 5100;

// Largest file buffer kept between two reads.
constexpr size_t kKeepRoom = 1 << 20;

// Reads the column section: n columns, each with its sok list.
static int16_t read_cols(ByteReader* in, int16_t n) {
  col** tail = &Rptblk.pCol;
  for (int16_t i = 0; i < n; i++) {
    if (in->left < RWF_COL_SIZE) return RWF_DAMAGED;
    col* c = getcol();
    DecodeCol41x(in, c);
    *tail = c;
    tail = &c->pNext;
    int16_t r = ReadSok40x(&c->pSok, in);
    if (r != 0) return r;
  }
  return 0;
}

// Reads the control-break section into the doubly linked list.
static int16_t read_ctrls(ByteReader* in, int16_t n) {
  for (int16_t i = 0; i < n; i++) {
    if (in->left < RWF_CTRL_SIZE) return RWF_DAMAGED;
    ctrl* c = getctrl();
    DecodeCtrl41x(in, c);
    link_ctrl(c);
  }
  return 0;
}

// Reads the block from the bytes after the header.
static int16_t read_image(const std::vector<uint8_t>& image) {
  ByteReader in(image.data(), image.size());
  RwfCounts n;
  DecodeFixed41x(&in, &n, &Rptblk);
  // The writer never stores a negative count: such a file is damaged, as
  // is one that ends inside its fixed part.
  if (!in.ok || n.nCols < 0 || n.nCtrls < 0 || n.nCalcs < 0 || n.nGroups < 0 || n.nRtps < 0)
    return RwfDamaged(RWF41X_DAMAGED);

  int16_t r = read_cols(&in, n.nCols);
  if (r == 0) r = read_ctrls(&in, n.nCtrls);
  if (r == 0) r = ReadCalc40x(&in, n.nCalcs);
  if (r == 0) r = ReadSel40x(&in, n.nGroups);
  if (r == 0) r = ReadRtp40x(&in, n.nRtps);
  if (r == RWF_DAMAGED || (r == 0 && !in.ok)) return RwfDamaged(RWF41X_DAMAGED);
  return r;
}

int16_t ReadRwf41x(DosFile* fp) {
  clrrpt(&Rptblk);
  Rptblk.cVersion = '4';
  // The file's bytes; the buffer keeps its room for the next file (up to
  // kKeepRoom bytes), the records keep nothing of it.
  static std::vector<uint8_t> image;
  bool loaded = RwfLoad(fp, &image);
  int16_t r = loaded ? read_image(image) : RwfDamaged(RWF41X_DAMAGED);
  if (image.capacity() > kKeepRoom) std::vector<uint8_t>().swap(image);
  return r;
}

