// The writer of the 4.0x and 3.xx report format layouts and the sample
// report of the old releases; see rwfwrold.h.
#include "rwf/rwfwrold.h"

#include <cstring>

#include "model/rptbld.h"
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

static void put16(std::string& out, int16_t v) {
  out += static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
  out += static_cast<char>(static_cast<uint16_t>(v) >> 8);
}

// Length (text length + 1) of a stored text; 0 for none.
static int16_t text_len(const char* t) { return t ? static_cast<int16_t>(std::strlen(t) + 1) : 0; }
static void put_text(std::string& out, const char* t) {
  put16(out, text_len(t));
  if (t) out.append(t, std::strlen(t) + 1);
}


// ---- 4.0x ----------------------------------------------------------------------

// 16-byte header, five counts, the report fields: 569 bytes.
static std::string fixed40x(const RPTBLK& b, const char* major, char sixteenth) {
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

static void sok40x(std::string& out, const skey* s) {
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

static std::string col40x(const col& c) {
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

static std::string ctrl40x(const ctrl& c) {
  Image im(59);
  const char flags[8] = {c.cMin, c.cMax, c.cAvg, c.cAvgNonZero, c.cSum, c.cCount, c.cBreak, c.cOrder};
  im.f(0, flags, 8);
  im.i16(8, c.nColNo);
  im.f(10, c.szField, 23);
  im.f(33, c.szHeading, 26);
  return im.b;
}

static std::string calc40x(const calc& c) {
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

static void cond40x(std::string& out, const sel& s) {
  out.append(s.szOp, 3);
  put_text(out, s.pLeft);
  sok40x(out, s.pLeftSok);
  put_text(out, s.pRight);
  sok40x(out, s.pRightSok);
}

static std::string rtp40x(const rtp& t) {
  Image im(181);
  im.f(0, t.szName, 16);
  im.c(16, t.cKind);
  im.i16(17, t.nValue);
  im.f(19, t.szText1, 81);
  im.f(100, t.szText2, 81);
  return im.b;
}

// The whole 4.0x file of block b; `major` is "4.0" or "4.9".
std::string Write40x(const RPTBLK& b, const char* major, char sixteenth) {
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
static std::string fixed3xx(const RPTBLK& b, uint16_t word) {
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
static void sok3xx(std::string& out, const skey* s) {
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
static std::string col3xx(const col& c, char letter) {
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

static std::string ctrl3xx(const ctrl& c) {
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

static std::string calc3xx(const calc& c) {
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

static void cond3xx(std::string& out, const sel& s) {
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

static std::string rtp3xx(const rtp& t) {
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
std::string Write3xx(const RPTBLK& b, uint16_t word, bool withRtp) {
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

// ---- the sample report ---------------------------------------------------------

// A column of data item `item` with its first heading, of type `type`,
// shown, `width` wide and as long.
static col* item_col(RPTBLK& b, const char* item, const char* head, char type, int16_t width) {
  col* c = AddCol(item, width, b);
  c->cType = type;
  c->cDisplay = '0';
  c->nLength = width;
  fld_put_zero(c->szHead1, head);
  return c;
}

// A control break on `field` of kind `cBreak`, sorted ascending.
static ctrl* brk(RPTBLK& b, const char* field, const char* heading, char cBreak) {
  ctrl* t = AddBreak(field, b);
  t->cBreak = cBreak;
  t->cOrder = '0';
  fld_put_zero(t->szHeading, heading);
  return t;
}

void BuildOldSample(RPTBLK& b, char letter, bool oldTexts) {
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

  col* dept = item_col(b, "DEPT", "DEPT", '1', 6);
  dept->nColNo = 1;
  dept->nSortFrom = 1;
  dept->nSortTo = 4;
  if (oldTexts) dept->pExtra = Text("DEPT COLUMN");
  col* name = item_col(b, "EMPNAME", "EMPLOYEE", '1', 25);
  name->nColNo = 2;
  fld_put_zero(name->szHead2, "NAME");
  col* earn = item_col(b, "EARNAMT", "REGULAR", '2', 92);
  earn->nColNo = 3;
  earn->cStats = '1';
  earn->cTotals = '1';
  fld_put_zero(earn->szHead2, "EARNINGS");
  earn->pSok = Qual('K', "EARNAMT");
  earn->pSok->pKey = Key("EARNCODE", "REG");
  col* gross = item_col(b, "TOTPAY", "GROSS", '2', 102);  // shows the calculation TOTPAY
  gross->nColNo = 4;
  gross->cSource = '1';
  gross->cTotals = '1';
  fld_put_zero(gross->szCalcName, "GROSS PAY");
  col* locn = item_col(b, "LOCN", "", '1', 4);
  locn->nColNo = 5;
  locn->cDisplay = '1';
  if (letter == 'C') {
    // An accumulator, which the current releases keep as one item keyed by
    // the accumulator number.
    col* bonus = item_col(b, "ACCUM01", "BONUS", '2', 92);
    bonus->nColNo = 6;
    bonus->cTotals = '1';
  }

  ctrl* b1 = brk(b, "LOCN", "", '0');
  b1->nColNo = 5;
  ctrl* b2 = brk(b, "DEPT", "DEPARTMENT TOTAL", '1');
  b2->nColNo = 1;
  b2->cSum = '1';
  b2->cCount = '1';

  calc* c1 = AddCalc('R', "TOTPAY", "GROSS PAY", "[Regular Earnings] + OVTPAY * 1.5", b);
  c1->pSok = Qual('C', "OVTPAY");
  AddCalc('S', "GROSSYTD", "YTD GROSS", nullptr, b);

  sel* g1 = AddCond(true, "DEPT", ">=", "100", b);
  if (oldTexts) {
    g1->pAux1 = Text("OLD LEFT");
    g1->pAux2 = Text("OLD RIGHT");
  }
  AddCond(false, "[GROSS PAY]", ">", "0", b);
  sel* g2 = AddCond(true, "EARNAMT", "=", "0", b);
  g2->pLeftSok = Qual('1', "EARNAMT");

  rtp* t = getrtp();
  fld_put_zero(t->szName, "DEPTFROM");
  t->cKind = 'A';
  t->nValue = 3;
  fld_put_zero(t->szText1, "First department");
  fld_put_zero(t->szText2, "100");
  b.pRtp = t;
}

}  // namespace oldlayout
