// BlockDiff: which field two report blocks first differ in, for tests that
// compare a block read from a file with the block it was written from.
#ifndef RW_TESTS_SUPPORT_BLOCKDIFF_H
#define RW_TESTS_SUPPORT_BLOCKDIFF_H

#include <cstring>
#include <string>

#include "model/rptblk.h"

namespace blockdiff {

static inline bool same(const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); }
#define OLD_CMP(cond, what)      \
  do {                           \
    if (!(cond)) return (what);  \
  } while (0)
#define OLD_FLD(a, b, f, what) OLD_CMP(std::memcmp(&(a).f, &(b).f, sizeof (a).f) == 0, std::string(what) + "." #f)

inline std::string sok_diff(const skey* a, const skey* b, const std::string& where) {
  for (int i = 0; a || b; a = a->pNext, b = b->pNext, i++) {
    std::string w = where + ".sok[" + std::to_string(i) + "]";
    OLD_CMP(a && b, w + " missing");
    OLD_FLD(*a, *b, cOcc, w);
    OLD_FLD(*a, *b, szItem, w);
    const key* ka = a->pKey;
    const key* kb = b->pKey;
    for (int j = 0; ka || kb; ka = ka->pNext, kb = kb->pNext, j++) {
      std::string kw = w + ".key[" + std::to_string(j) + "]";
      OLD_CMP(ka && kb, kw + " missing");
      OLD_FLD(*ka, *kb, szKey, kw);
      OLD_FLD(*ka, *kb, szValue, kw);
    }
  }
  return "";
}

inline std::string col_diff(const col& a, const col& b, const std::string& w) {
  OLD_FLD(a, b, cLabels, w); OLD_FLD(a, b, cFlag2, w); OLD_FLD(a, b, cStats, w); OLD_FLD(a, b, cTotals, w);
  OLD_FLD(a, b, cType, w); OLD_FLD(a, b, cDisplay, w); OLD_FLD(a, b, cSource, w); OLD_FLD(a, b, cSuppress, w);
  OLD_FLD(a, b, nAux1, w); OLD_FLD(a, b, nAux2, w); OLD_FLD(a, b, nAux3, w); OLD_FLD(a, b, nLength, w);
  OLD_FLD(a, b, nAux4, w); OLD_FLD(a, b, nAux5, w); OLD_FLD(a, b, nWidth, w); OLD_FLD(a, b, nColNo, w);
  OLD_FLD(a, b, nAux6, w); OLD_FLD(a, b, szMask, w); OLD_FLD(a, b, szHead1, w); OLD_FLD(a, b, szHead2, w);
  OLD_FLD(a, b, szAux, w); OLD_FLD(a, b, szCalcName, w); OLD_FLD(a, b, szItem, w);
  OLD_FLD(a, b, nSortFrom, w); OLD_FLD(a, b, nSortTo, w);
  OLD_CMP(same(a.pExtra, b.pExtra), w + ".pExtra");
  OLD_CMP(!a.pTot && !b.pTot && !a.pTbl && !b.pTbl, w + ".pTot/pTbl");
  return sok_diff(a.pSok, b.pSok, w);
}

inline std::string ctrl_diff(const ctrl& a, const ctrl& b, const std::string& w) {
  OLD_FLD(a, b, cMin, w); OLD_FLD(a, b, cMax, w); OLD_FLD(a, b, cAvg, w); OLD_FLD(a, b, cAvgNonZero, w);
  OLD_FLD(a, b, cSum, w); OLD_FLD(a, b, cCount, w); OLD_FLD(a, b, cBreak, w); OLD_FLD(a, b, cOrder, w);
  OLD_FLD(a, b, nColNo, w); OLD_FLD(a, b, szField, w); OLD_FLD(a, b, szHeading, w);
  OLD_FLD(a, b, nAux1, w); OLD_FLD(a, b, nAux2, w);
  OLD_CMP(!a.pAux && !b.pAux, w + ".pAux");
  return "";
}

inline std::string cond_diff(const sel& a, const sel& b, const std::string& w) {
  OLD_FLD(a, b, szOp, w);
  OLD_CMP(same(a.pLeft, b.pLeft), w + ".pLeft");
  OLD_CMP(same(a.pRight, b.pRight), w + ".pRight");
  OLD_CMP(same(a.pAux1, b.pAux1), w + ".pAux1");
  OLD_CMP(same(a.pAux2, b.pAux2), w + ".pAux2");
  std::string d = sok_diff(a.pLeftSok, b.pLeftSok, w + ".left");
  return d.empty() ? sok_diff(a.pRightSok, b.pRightSok, w + ".right") : d;
}

// "" when the blocks hold the same report (links compared by shape, texts
// by content); otherwise the first field that differs.
inline std::string BlockDiff(const RPTBLK& a, const RPTBLK& b) {
  OLD_FLD(a, b, cFormat, "block"); OLD_FLD(a, b, cVersion, "block"); OLD_FLD(a, b, cPageNo, "block");
  OLD_FLD(a, b, cDateTime, "block"); OLD_FLD(a, b, cOpt3, "block"); OLD_FLD(a, b, cOpt4, "block");
  OLD_FLD(a, b, cTitleJust, "block"); OLD_FLD(a, b, cDict, "block"); OLD_FLD(a, b, szTitle1, "block");
  OLD_FLD(a, b, szTitle2, "block"); OLD_FLD(a, b, nSettings, "block");
  std::string d;
  int i = 0;
  const col* ca = a.pCol;
  const col* cb = b.pCol;
  for (; ca || cb; ca = ca->pNext, cb = cb->pNext, i++) {
    std::string w = "col[" + std::to_string(i) + "]";
    OLD_CMP(ca && cb, w + " missing");
    if (!(d = col_diff(*ca, *cb, w)).empty()) return d;
  }
  i = 0;
  const ctrl* ta = a.pCtrl;
  const ctrl* tb = b.pCtrl;
  const ctrl* pa = nullptr;
  for (; ta || tb; pa = ta, ta = ta->pNext, tb = tb->pNext, i++) {
    std::string w = "ctrl[" + std::to_string(i) + "]";
    OLD_CMP(ta && tb, w + " missing");
    OLD_CMP(ta->pPrev == pa, w + ".pPrev");
    if (!(d = ctrl_diff(*ta, *tb, w)).empty()) return d;
  }
  OLD_CMP(a.pCtrlLast == pa, "block.pCtrlLast");
  i = 0;
  const calc* la = a.pCalc;
  const calc* lb = b.pCalc;
  for (; la || lb; la = la->pNext, lb = lb->pNext, i++) {
    std::string w = "calc[" + std::to_string(i) + "]";
    OLD_CMP(la && lb, w + " missing");
    OLD_FLD(*la, *lb, cLevel, w); OLD_FLD(*la, *lb, cFlag, w); OLD_FLD(*la, *lb, szName, w);
    OLD_FLD(*la, *lb, szLabel, w);
    OLD_CMP(same(la->pExpr, lb->pExpr), w + ".pExpr");
    if (!(d = sok_diff(la->pSok, lb->pSok, w)).empty()) return d;
  }
  i = 0;
  const sel* ga = a.pSel;
  const sel* gb = b.pSel;
  for (; ga || gb; ga = ga->pNextGroup, gb = gb->pNextGroup, i++) {
    OLD_CMP(ga && gb, "group[" + std::to_string(i) + "] missing");
    int j = 0;
    const sel* sa = ga;
    const sel* sb = gb;
    for (; sa || sb; sa = sa->pNextAnd, sb = sb->pNextAnd, j++) {
      std::string w = "group[" + std::to_string(i) + "].cond[" + std::to_string(j) + "]";
      OLD_CMP(sa && sb, w + " missing");
      OLD_CMP(j == 0 || (!sa->pNextGroup && !sb->pNextGroup), w + ".pNextGroup");
      if (!(d = cond_diff(*sa, *sb, w)).empty()) return d;
    }
  }
  i = 0;
  const rtp* ra = a.pRtp;
  const rtp* rb = b.pRtp;
  for (; ra || rb; ra = ra->pNext, rb = rb->pNext, i++) {
    std::string w = "rtp[" + std::to_string(i) + "]";
    OLD_CMP(ra && rb, w + " missing");
    OLD_FLD(*ra, *rb, szName, w); OLD_FLD(*ra, *rb, cKind, w); OLD_FLD(*ra, *rb, nValue, w);
    OLD_FLD(*ra, *rb, szText1, w); OLD_FLD(*ra, *rb, szText2, w);
  }
  return "";
}
#undef OLD_FLD
#undef OLD_CMP
}  // namespace blockdiff

using blockdiff::BlockDiff;

#endif
