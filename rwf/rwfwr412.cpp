// Writer of the current layout; see rwfwr412.h and rwfrec.h.
#include "rwf/rwfwr412.h"

#include <cstdio>

#include "front/msg.h"
#include "front/settings.h"
#include "front/text.h"
#include "model/rptblk.h"
#include "platform/dosfile.h"
#include "platform/safefile.h"
#include "rwf/rwfrec.h"

const char szRwfHeader[17] = "Velmar RWF v4.22";

// Largest count of one kind of record the layout can store.
constexpr long RWF_COUNT_MAX = 32767;

// Counts the lists of the block and checks every text against the layout's
// limits.  False when something does not fit.
static bool count_block(RwfCounts* n) {
  long cols = 0, ctrls = 0, calcs = 0, groups = 0, rtps = 0;
  for (const col* c = Rptblk.pCol; c != nullptr; c = c->pNext) cols++;
  for (const ctrl* c = Rptblk.pCtrl; c != nullptr; c = c->pNext) ctrls++;
  for (const calc* c = Rptblk.pCalc; c != nullptr; c = c->pNext) {
    calcs++;
    if (RwfTextLen(c->pExpr) > RWF_TEXT_MAX) return false;
  }
  for (const sel* g = Rptblk.pSel; g != nullptr; g = g->pNextGroup) {
    groups++;
    long conds = 0;
    for (const sel* s = g; s != nullptr; s = s->pNextAnd) {
      conds++;
      if (RwfTextLen(s->pLeft) > RWF_TEXT_MAX || RwfTextLen(s->pRight) > RWF_TEXT_MAX) return false;
    }
    if (conds > RWF_COUNT_MAX) return false;
  }
  for (const rtp* r = Rptblk.pRtp; r != nullptr; r = r->pNext) rtps++;
  if (cols > RWF_COUNT_MAX || ctrls > RWF_COUNT_MAX || calcs > RWF_COUNT_MAX || groups > RWF_COUNT_MAX ||
      rtps > RWF_COUNT_MAX)
    return false;
  *n = {static_cast<int16_t>(cols), static_cast<int16_t>(ctrls), static_cast<int16_t>(calcs),
        static_cast<int16_t>(groups), static_cast<int16_t>(rtps)};
  return true;
}

// A sok list is checked only for its count; a list longer than the layout
// can store cannot be built by any reader, so it is not looked for here.
bool RwfImage(std::vector<uint8_t>* out) {
  RwfCounts n;
  if (!count_block(&n)) return false;
  ByteWriter w;
  w.buf.reserve(4096);
  w.buf.assign(szRwfHeader, szRwfHeader + RWF_HEADER_SIZE);
  EncodeFixed41x(&w, n, Rptblk);
  for (const col* c = Rptblk.pCol; c != nullptr; c = c->pNext) {
    EncodeCol41x(&w, *c);
    EncodeSok(&w, c->pSok);
  }
  for (const ctrl* c = Rptblk.pCtrl; c != nullptr; c = c->pNext) EncodeCtrl41x(&w, *c);
  for (const calc* c = Rptblk.pCalc; c != nullptr; c = c->pNext) EncodeCalc(&w, *c);
  for (const sel* g = Rptblk.pSel; g != nullptr; g = g->pNextGroup) EncodeGroup(&w, *g);
  for (const rtp* r = Rptblk.pRtp; r != nullptr; r = r->pNext) EncodeRtp(&w, *r);
  out->swap(w.buf);
  return true;
}

int16_t CreateRwf(const char* path) {
  std::vector<uint8_t> image;
  if (!RwfImage(&image)) {
    PrintMsg("Error RWF9002 : Report format too large for file %s.\n", path);
    return -1;
  }
  int rc = safe_write_whole(path, image.data(), image.size());
  // A write that does not complete is the fatal stop.
  if (rc == SAFE_NOT_WRITTEN) error(2);
  if (rc == SAFE_NOT_CREATED) {
    PrintMsg("Error RWF9000 : Unable to create new RWN file %s.\n", path);
    PrintFileReason(path);
    return -1;
  }
  if (rc != SAFE_OK) {
    PrintMsg("Error RWF9001 : Unable to close file %s.\n", path);
    PrintFileReason(path);
    return -1;
  }
  return 0;
}
