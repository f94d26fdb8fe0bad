// A writer of the 4.0x and 3.xx report format layouts, for tests and the
// sample builder only: the utility itself never writes these layouts.
//
// It works from the layout tables, field by field at its stated offset in
// a record image, and shares no code with the readers.  Its input is a
// report block built with the get... routines.  The 3.xx layout carries
// texts that the current releases no longer keep; the writer takes them
// from fields the readers leave empty: a column's pExtra is its old text,
// a condition's pAux1 and pAux2 its two old texts.  Pointer images and
// padding bytes are filled with noise, as a memory image would hold them,
// so a reader that takes them for data shows it.
//
// Also here: BlockDiff, which names the first field in which two report
// blocks differ, and BuildOldSample, the report the samples hold.
#ifndef RW_TESTS_RWF_OLDLAYOUT_WRITER_H
#define RW_TESTS_RWF_OLDLAYOUT_WRITER_H

#include <cstdint>
#include <cstring>
#include <string>

#include "model/rptblk.h"
#include "platform/field.h"

namespace oldlayout {

// A record image of fixed size, filled at stated offsets.
struct Image {
  std::string b;
  explicit Image(size_t n, char fill = '\0') : b(n, fill) {}
  void c(size_t off, char v) { b.at(off) = v; }
  void i16(size_t off, int16_t v) {
    b.at(off) = static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
    b.at(off + 1) = static_cast<char>(static_cast<uint16_t>(v) >> 8);
  }
  void f(size_t off, const char* src, size_t w) {
    for (size_t i = 0; i < w; i++) b.at(off + i) = src[i];
  }
  // A pointer image: noise, never read.
  void ptr(size_t off) { f(off, "\x3c\xa1\x07\x5e", 4); }
  void pad(size_t off) { b.at(off) = '\xcc'; }
};

inline void put16(std::string& out, int16_t v) {
  out += static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
  out += static_cast<char>(static_cast<uint16_t>(v) >> 8);
}

// Length (text length + 1) of a stored text; 0 for none.
inline int16_t text_len(const char* t) { return t ? static_cast<int16_t>(std::strlen(t) + 1) : 0; }
inline void put_text(std::string& out, const char* t) {
  put16(out, text_len(t));
  if (t) out.append(t, std::strlen(t) + 1);
}

template <typename T> int count(const T* p) {
  int n = 0;
  for (; p; p = p->pNext) n++;
  return n;
}
inline int count_groups(const sel* s) {
  int n = 0;
  for (; s; s = s->pNextGroup) n++;
  return n;
}

// ---- 4.0x ----------------------------------------------------------------------

// 16-byte header, five counts, the report fields: 569 bytes.
inline std::string fixed40x(const RPTBLK& b, const char* major, char sixteenth) {
  Image im(569);
  im.f(0, "Velmar RWF v", 12);
  im.f(12, major, 3);
  im.c(15, sixteenth);
  im.i16(16, static_cast<int16_t>(count(b.pCol)));
  im.i16(18, static_cast<int16_t>(count(b.pCtrl)));
  im.i16(20, static_cast<int16_t>(count(b.pCalc)));
  im.i16(22, static_cast<int16_t>(count_groups(b.pSel)));
  im.i16(24, static_cast<int16_t>(count(b.pRtp)));
  im.c(26, b.cFormat);
  im.c(27, b.cPageNo);
  im.c(28, b.cDateTime);
  im.c(29, b.cOpt3);
  im.c(30, b.cOpt4);
  im.c(31, b.cTitleJust);
  im.c(32, b.cDict);
  im.f(33, b.szTitle1, 256);
  im.f(289, b.szTitle2, 256);
  for (int i = 0; i < 12; i++) im.i16(545 + 2 * i, b.nSettings[i]);
  return im.b;
}

inline void sok40x(std::string& out, const skey* s) {
  put16(out, static_cast<int16_t>(count(s)));
  for (; s; s = s->pNext) {
    Image im(11);
    im.c(0, s->cOcc);
    im.f(1, s->szItem, 8);
    im.i16(9, static_cast<int16_t>(count(s->pKey)));
    out += im.b;
    for (const key* k = s->pKey; k; k = k->pNext) {
      Image ki(89);
      ki.f(0, k->szKey, 8);
      ki.f(8, k->szValue, 81);
      out += ki.b;
    }
  }
}

inline std::string col40x(const col& c) {
  Image im(136);
  const char flags[8] = {c.cLabels, c.cFlag2, c.cStats, c.cTotals, c.cType, c.cDisplay, c.cSource, c.cSuppress};
  im.f(0, flags, 8);
  const int16_t v[9] = {c.nAux1, c.nAux2, c.nAux3, c.nLength, c.nAux4, c.nAux5, c.nWidth, c.nColNo, c.nAux6};
  for (int i = 0; i < 9; i++) im.i16(8 + 2 * i, v[i]);
  im.f(26, c.szMask, 4);
  im.f(30, c.szHead1, 26);
  im.f(56, c.szHead2, 26);
  im.f(82, c.szAux, 21);
  im.f(103, c.szCalcName, 21);
  im.f(124, c.szItem, 8);
  im.i16(132, c.nSortFrom);
  im.i16(134, c.nSortTo);
  return im.b;
}

inline std::string ctrl40x(const ctrl& c) {
  Image im(59);
  const char flags[8] = {c.cMin, c.cMax, c.cAvg, c.cAvgNonZero, c.cSum, c.cCount, c.cBreak, c.cOrder};
  im.f(0, flags, 8);
  im.i16(8, c.nColNo);
  im.f(10, c.szField, 23);
  im.f(33, c.szHeading, 26);
  return im.b;
}

inline std::string calc40x(const calc& c) {
  Image im(31);
  im.c(0, c.cLevel);
  im.c(1, c.cFlag);
  im.f(2, c.szName, 8);
  im.f(10, c.szLabel, 21);
  std::string out = im.b;
  put_text(out, c.pExpr);
  sok40x(out, c.pSok);
  return out;
}

inline void cond40x(std::string& out, const sel& s) {
  out.append(s.szOp, 3);
  put_text(out, s.pLeft);
  sok40x(out, s.pLeftSok);
  put_text(out, s.pRight);
  sok40x(out, s.pRightSok);
}

inline std::string rtp40x(const rtp& t) {
  Image im(181);
  im.f(0, t.szName, 16);
  im.c(16, t.cKind);
  im.i16(17, t.nValue);
  im.f(19, t.szText1, 81);
  im.f(100, t.szText2, 81);
  return im.b;
}

// The whole 4.0x file of block b; `major` is "4.0" or "4.9".
inline std::string Write40x(const RPTBLK& b, const char* major = "4.0", char sixteenth = '5') {
  std::string out = fixed40x(b, major, sixteenth);
  for (const col* c = b.pCol; c; c = c->pNext) {
    out += col40x(*c);
    sok40x(out, c->pSok);
  }
  for (const ctrl* c = b.pCtrl; c; c = c->pNext) out += ctrl40x(*c);
  for (const calc* c = b.pCalc; c; c = c->pNext) out += calc40x(*c);
  for (const sel* g = b.pSel; g; g = g->pNextGroup) {
    int n = 0;
    for (const sel* s = g; s; s = s->pNextAnd) n++;
    put16(out, static_cast<int16_t>(n));
    for (const sel* s = g; s; s = s->pNextAnd) cond40x(out, *s);
  }
  for (const rtp* t = b.pRtp; t; t = t->pNext) out += rtp40x(*t);
  return out;
}

// ---- 3.xx --------------------------------------------------------------------

// Identification word, four counts and the 568-byte image of the block:
// 578 bytes.  The block's cVersion is the release letter.
inline std::string fixed3xx(const RPTBLK& b, uint16_t word) {
  Image im(578);
  im.i16(0, static_cast<int16_t>(word));
  im.i16(2, static_cast<int16_t>(count(b.pCol)));
  im.i16(4, static_cast<int16_t>(count(b.pCtrl)));
  im.i16(6, static_cast<int16_t>(count(b.pCalc)));
  im.i16(8, static_cast<int16_t>(count_groups(b.pSel)));
  for (size_t off = 10; off < 30; off += 4) im.ptr(off);
  im.c(30, b.cFormat);
  im.c(31, b.cVersion);
  im.ptr(32);
  im.c(36, b.cPageNo);
  im.c(37, b.cDateTime);
  im.c(38, b.cOpt3);
  im.c(39, b.cOpt4);
  im.c(40, b.cTitleJust);
  im.c(41, b.cDict);
  im.f(42, b.szTitle1, 256);
  im.f(298, b.szTitle2, 256);
  for (int i = 0; i < 12; i++) im.i16(554 + 2 * i, b.nSettings[i]);
  return im.b;
}

// A qualifier count and, when not 0, the list.
inline void sok3xx(std::string& out, const skey* s) {
  put16(out, static_cast<int16_t>(count(s)));
  for (; s; s = s->pNext) {
    Image im(18);
    im.ptr(0);
    im.ptr(4);
    im.c(8, s->cOcc);
    im.f(9, s->szItem, 8);
    im.pad(17);
    out += im.b;
    put16(out, static_cast<int16_t>(count(s->pKey)));
    for (const key* k = s->pKey; k; k = k->pNext) {
      Image ki(94);
      ki.ptr(0);
      ki.f(4, k->szKey, 8);
      ki.f(12, k->szValue, 81);
      ki.pad(93);
      out += ki.b;
    }
  }
}

// The column image: 156 bytes for 'C', 152 for 'B'.
inline std::string col3xx(const col& c, char letter) {
  Image im(156);
  for (size_t off = 0; off < 20; off += 4) im.ptr(off);
  const char flags[8] = {c.cLabels, c.cFlag2, c.cStats, c.cTotals, c.cType, c.cDisplay, c.cSource, c.cSuppress};
  im.f(20, flags, 8);
  const int16_t v[9] = {c.nAux1, c.nAux2, c.nAux3, c.nLength, c.nAux4, c.nAux5, c.nWidth, c.nColNo, c.nAux6};
  for (int i = 0; i < 9; i++) im.i16(28 + 2 * i, v[i]);
  im.f(46, c.szMask, 4);
  im.f(50, c.szHead1, 26);
  im.f(76, c.szHead2, 26);
  im.f(102, c.szAux, 21);
  im.f(123, c.szCalcName, 21);
  im.f(144, c.szItem, 8);
  im.i16(152, c.nSortFrom);
  im.i16(154, c.nSortTo);
  return letter == 'B' ? im.b.substr(0, 152) : im.b;
}

inline std::string ctrl3xx(const ctrl& c) {
  Image im(76);
  for (size_t off = 0; off < 16; off += 4) im.ptr(off);
  const char flags[8] = {c.cMin, c.cMax, c.cAvg, c.cAvgNonZero, c.cSum, c.cCount, c.cBreak, c.cOrder};
  im.f(16, flags, 8);
  im.i16(24, c.nColNo);
  im.f(26, c.szField, 23);
  im.f(49, c.szHeading, 26);
  im.pad(75);
  return im.b;
}

inline std::string calc3xx(const calc& c) {
  Image im(44);
  im.ptr(0);
  im.ptr(4);
  im.c(8, c.cLevel);
  im.c(9, c.cFlag);
  im.f(10, c.szName, 8);
  im.f(18, c.szLabel, 21);
  im.pad(39);
  im.ptr(40);
  std::string out = im.b;
  // Without an expression nothing follows the length.
  put_text(out, c.pExpr);
  if (c.pExpr) sok3xx(out, c.pSok);
  return out;
}

inline void cond3xx(std::string& out, const sel& s) {
  Image im(36);
  im.ptr(0);
  im.ptr(4);
  im.f(8, s.szOp, 3);
  im.pad(11);
  for (size_t off = 12; off < 36; off += 4) im.ptr(off);
  out += im.b;
  put_text(out, s.pAux1);
  put_text(out, s.pAux2);
  put_text(out, s.pLeft);
  sok3xx(out, s.pLeftSok);
  put_text(out, s.pRight);
  sok3xx(out, s.pRightSok);
}

inline std::string rtp3xx(const rtp& t) {
  Image im(186);
  im.ptr(0);
  im.f(4, t.szName, 16);
  im.c(20, t.cKind);
  im.pad(21);
  im.i16(22, t.nValue);
  im.f(24, t.szText1, 81);
  im.f(105, t.szText2, 81);
  return im.b;
}

// The whole 3.xx file of block b (release letter b.cVersion).  With
// `withRtp` false the file ends after the selection section.
inline std::string Write3xx(const RPTBLK& b, uint16_t word = 0xFFFE, bool withRtp = true) {
  std::string out = fixed3xx(b, word);
  for (const col* c = b.pCol; c; c = c->pNext) {
    out += col3xx(*c, b.cVersion);
    put_text(out, c->pExtra);
    sok3xx(out, c->pSok);
  }
  for (const ctrl* c = b.pCtrl; c; c = c->pNext) out += ctrl3xx(*c);
  for (const calc* c = b.pCalc; c; c = c->pNext) out += calc3xx(*c);
  for (const sel* g = b.pSel; g; g = g->pNextGroup) {
    cond3xx(out, *g);
    int m = 0;
    for (const sel* s = g->pNextAnd; s; s = s->pNextAnd) m++;
    put16(out, static_cast<int16_t>(m));
    for (const sel* s = g->pNextAnd; s; s = s->pNextAnd) cond3xx(out, *s);
  }
  if (withRtp) {
    put16(out, static_cast<int16_t>(count(b.pRtp)));
    for (const rtp* t = b.pRtp; t; t = t->pNext) out += rtp3xx(*t);
  }
  return out;
}

// ---- comparison ----------------------------------------------------------------

inline bool same(const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); }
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

// ---- building blocks -------------------------------------------------------------

inline char* text(const char* s) {
  char* t = gettext(std::strlen(s) + 1);
  std::memcpy(t, s, std::strlen(s) + 1);
  return t;
}
inline skey* qual(char occ, const char* item) {
  skey* s = getskey();
  s->cOcc = occ;
  fld_put_blank(s->szItem, item);
  return s;
}
inline key* keyv(const char* item, const char* value) {
  key* k = getkeyb();
  fld_put_blank(k->szKey, item);
  fld_put_zero(k->szValue, value);
  return k;
}
inline col* item_col(const char* item, const char* head, char type, int16_t width) {
  col* c = getcol();
  c->cSource = '0';
  c->cType = type;
  c->cDisplay = '0';
  c->nWidth = width;
  c->nLength = width;
  fld_put_blank(c->szItem, item);
  fld_put_zero(c->szHead1, head);
  return c;
}
inline ctrl* brk(const char* field, const char* heading, char cBreak) {
  ctrl* t = getctrl();
  t->cBreak = cBreak;
  t->cOrder = '0';
  fld_put_zero(t->szField, field);
  fld_put_zero(t->szHeading, heading);
  return t;
}
inline sel* cond(const char* left, const char* op, const char* right) {
  sel* s = getsel();
  fld_put_zero(s->szOp, op);
  s->pLeft = text(left);
  s->pRight = text(right);
  return s;
}

// Releases everything a block built here (or read) holds, as rel_mem does
// for Rptblk, and resets it.
inline void ReleaseBlock(RPTBLK& b) {
  RPTBLK keep = Rptblk;
  Rptblk = b;
  rel_mem();
  Rptblk = keep;
  clrrpt(&b);
}

// The report of the old-release samples, built into the reset block b:
// shown and hidden columns, a keyed qualifier, sort positions, two breaks,
// a report and a system calculation, two selection groups and a run-time
// record.  `letter` is the block's cVersion ('4', 'B' or 'C'); the 'C'
// sample also has a column on an accumulator item.  For the 3.xx layout
// (`oldTexts`) the column and the first condition also carry the texts the
// current releases drop.
inline void BuildOldSample(RPTBLK& b, char letter, bool oldTexts) {
  clrrpt(&b);
  b.cFormat = '1';
  b.cVersion = letter;
  b.cPageNo = '1';
  b.cDateTime = '1';
  b.cTitleJust = 'C';
  b.cDict = '1';
  fld_put_zero(b.szTitle1, "EMPLOYEE EARNINGS BY DEPARTMENT");
  fld_put_zero(b.szTitle2, "OLD RELEASE SAMPLE");
  for (int i = 0; i < 12; i++) b.nSettings[i] = static_cast<int16_t>(i == 0 ? 66 : i == 1 ? 132 : 0);

  col* dept = item_col("DEPT", "DEPT", '1', 6);
  dept->nColNo = 1;
  dept->nSortFrom = 1;
  dept->nSortTo = 4;
  if (oldTexts) dept->pExtra = text("DEPT COLUMN");
  col* name = item_col("EMPNAME", "EMPLOYEE", '1', 25);
  name->nColNo = 2;
  fld_put_zero(name->szHead2, "NAME");
  col* earn = item_col("EARNAMT", "REGULAR", '2', 92);
  earn->nColNo = 3;
  earn->cStats = '1';
  earn->cTotals = '1';
  fld_put_zero(earn->szHead2, "EARNINGS");
  earn->pSok = qual('K', "EARNAMT");
  earn->pSok->pKey = keyv("EARNCODE", "REG");
  col* gross = item_col("TOTPAY", "GROSS", '2', 102);  // shows the calculation TOTPAY
  gross->nColNo = 4;
  gross->cSource = '1';
  gross->cTotals = '1';
  fld_put_zero(gross->szCalcName, "GROSS PAY");
  col* locn = item_col("LOCN", "", '1', 4);
  locn->nColNo = 5;
  locn->cDisplay = '1';
  dept->pNext = name;
  name->pNext = earn;
  earn->pNext = gross;
  gross->pNext = locn;
  b.pCol = dept;
  if (letter == 'C') {
    // An accumulator, which the current releases keep as one item keyed by
    // the accumulator number.
    col* bonus = item_col("ACCUM01", "BONUS", '2', 92);
    bonus->nColNo = 6;
    bonus->cTotals = '1';
    locn->pNext = bonus;
  }

  ctrl* b1 = brk("LOCN", "", '0');
  b1->nColNo = 5;
  ctrl* b2 = brk("DEPT", "DEPARTMENT TOTAL", '1');
  b2->nColNo = 1;
  b2->cSum = '1';
  b2->cCount = '1';
  b1->pNext = b2;
  b2->pPrev = b1;
  b.pCtrl = b1;
  b.pCtrlLast = b2;

  calc* c1 = getcalc();
  c1->cLevel = 'R';
  fld_put_blank(c1->szName, "TOTPAY");
  fld_put_zero(c1->szLabel, "GROSS PAY");
  c1->pExpr = text("[Regular Earnings] + OVTPAY * 1.5");
  c1->pSok = qual('C', "OVTPAY");
  calc* c2 = getcalc();
  c2->cLevel = 'S';
  fld_put_blank(c2->szName, "GROSSYTD");
  fld_put_zero(c2->szLabel, "YTD GROSS");
  c1->pNext = c2;
  b.pCalc = c1;

  sel* g1 = cond("DEPT", ">=", "100");
  if (oldTexts) {
    g1->pAux1 = text("OLD LEFT");
    g1->pAux2 = text("OLD RIGHT");
  }
  sel* g1b = cond("[GROSS PAY]", ">", "0");
  g1->pNextAnd = g1b;
  sel* g2 = cond("EARNAMT", "=", "0");
  g2->pLeftSok = qual('1', "EARNAMT");
  g1->pNextGroup = g2;
  b.pSel = g1;

  rtp* t = getrtp();
  fld_put_zero(t->szName, "DEPTFROM");
  t->cKind = 'A';
  t->nValue = 3;
  fld_put_zero(t->szText1, "First department");
  fld_put_zero(t->szText2, "100");
  b.pRtp = t;
}

}  // namespace oldlayout

#endif
