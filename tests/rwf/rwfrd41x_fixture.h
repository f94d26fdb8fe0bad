// Test fixtures of the 4.1x/4.2x layout: a report block with one record of
// every kind, and the bytes that block must give, built here field by
// field from the layout tables (independently of the writer's encoders)
// with the tests' byte builder.
#ifndef RW_TESTS_RWF_RWFRD41X_FIXTURE_H
#define RW_TESTS_RWF_RWFRD41X_FIXTURE_H

#include <cstring>
#include <string>

#include "model/rptblk.h"
#include "platform/field.h"
#include "tests/support/block.h"
#include "tests/support/rwfbuild.h"

// Fills Rptblk with: the scalar fields; two columns (the first with a keyed
// qualifier of two keys, the second a calculation); two breaks; two
// calculations (one without expression); two selection groups (three
// conditions, then one); two run-time records.
inline void FillFixtureBlock() {
  BlockScope::Clear();
  Rptblk.cFormat = '2';
  Rptblk.cPageNo = '1';
  Rptblk.cDateTime = ' ';
  Rptblk.cOpt3 = 'x';
  Rptblk.cOpt4 = 'y';
  Rptblk.cTitleJust = 'R';
  Rptblk.cDict = '0';
  fld_put_zero(Rptblk.szTitle1, "FIRST TITLE");
  fld_put_zero(Rptblk.szTitle2, "SECOND");
  Rptblk.szTitle2[200] = 'Q';  // a byte behind the text's zero: carried too
  for (int i = 0; i < 12; i++) Rptblk.nSettings[i] = static_cast<int16_t>(i * 1000 - 3000);

  col* c1 = getcol();
  c1->cLabels = '1'; c1->cFlag2 = 'f'; c1->cStats = '1'; c1->cTotals = ' ';
  c1->cType = '2'; c1->cDisplay = '0'; c1->cSource = '0'; c1->cSuppress = '1';
  c1->nAux1 = 1; c1->nAux2 = -2; c1->nAux3 = 300; c1->nLength = 9; c1->nAux4 = 4;
  c1->nAux5 = 5; c1->nWidth = 92; c1->nColNo = 1; c1->nAux6 = 0x1234;
  std::memcpy(c1->szMask, "0101", 4);
  fld_put_zero(c1->szHead1, "GROSS");
  fld_put_zero(c1->szHead2, "PAY");
  fld_put_zero(c1->szAux, "AUX");
  fld_put_blank(c1->szItem, "GROSS");
  c1->nSortFrom = 3;  // not stored by this layout
  c1->nSortTo = 7;
  skey* q = getskey();
  q->cOcc = 'K';
  fld_put_blank(q->szItem, "GROSS");
  key* k1 = getkeyb();
  fld_put_blank(k1->szKey, "DEPT");
  fld_put_zero(k1->szValue, "10");
  key* k2 = getkeyb();
  fld_put_blank(k2->szKey, "YEAR");
  k1->pNext = k2;
  q->pKey = k1;
  c1->pSok = q;
  col* c2 = getcol();
  c2->cSource = '1'; c2->cType = '4'; c2->cDisplay = '0';
  c2->nWidth = 100; c2->nColNo = 2;
  fld_put_zero(c2->szCalcName, "NET PAY");
  c1->pNext = c2;
  Rptblk.pCol = c1;

  ctrl* b1 = getctrl();
  b1->cMin = '1'; b1->cMax = ' '; b1->cAvg = '1'; b1->cAvgNonZero = '1';
  b1->cSum = '1'; b1->cCount = ' '; b1->cBreak = '1'; b1->cOrder = '0';
  b1->nAux1 = 11; b1->nAux2 = -12; b1->nColNo = 1;
  fld_put_zero(b1->szField, "GROSS");
  fld_put_zero(b1->szHeading, "GROSS TOTAL");
  ctrl* b2 = getctrl();
  b2->cBreak = '2'; b2->cOrder = '1'; b2->nColNo = 2;
  fld_put_zero(b2->szField, "[NET]");
  b1->pNext = b2;
  b2->pPrev = b1;
  Rptblk.pCtrl = b1;
  Rptblk.pCtrlLast = b2;

  calc* k = getcalc();
  k->cLevel = 'R'; k->cFlag = 'F';
  fld_put_blank(k->szName, "NETPAY");
  fld_put_zero(k->szLabel, "NET PAY");
  k->pExpr = Text("GROSS - DED");
  k->pSok = getskey();
  k->pSok->cOcc = 'C';
  fld_put_blank(k->pSok->szItem, "GROSS");
  calc* k2b = getcalc();
  k2b->cLevel = 'S';
  fld_put_blank(k2b->szName, "EMPTY");
  k->pNext = k2b;
  Rptblk.pCalc = k;

  sel* g1 = getsel();
  fld_put_zero(g1->szOp, "=");
  g1->pLeft = Text("A");
  g1->pRight = Text("'X'");
  sel* g1b = getsel();
  fld_put_zero(g1b->szOp, "<>");
  g1b->pLeft = Text("GROSS");
  g1b->pLeftSok = getskey();
  g1b->pLeftSok->cOcc = 'A';
  fld_put_blank(g1b->pLeftSok->szItem, "GROSS");
  g1b->pRight = Text("0");
  sel* g1c = getsel();
  fld_put_zero(g1c->szOp, ">=");  // no texts at all
  g1->pNextAnd = g1b;
  g1b->pNextAnd = g1c;
  sel* g2 = getsel();
  std::memcpy(g2->szOp, "<=X", 3);  // three characters, no terminator
  g2->pLeft = Text("");
  g1->pNextGroup = g2;
  Rptblk.pSel = g1;

  rtp* r1 = getrtp();
  fld_put_zero(r1->szName, "OUTFILE");
  r1->cKind = 'F';
  r1->nValue = -1;
  fld_put_zero(r1->szText1, "ROSTER.WK1");
  fld_put_zero(r1->szText2, "T2");
  rtp* r2 = getrtp();
  r1->pNext = r2;
  Rptblk.pRtp = r1;
}

// The bytes of the fixture block, from the layout tables.
inline std::string FixtureImage() {
  RwfBytes m;
  m.b = "Velmar RWF v4.22";
  m.i16(2).i16(2).i16(2).i16(2).i16(2);
  m.c('2').c('1').c(' ').c('x').c('y').c('R').c('0');
  m.zero("FIRST TITLE", 256);
  std::string t2("SECOND");
  t2.resize(256, '\0');
  t2[200] = 'Q';
  m.b += t2;
  for (int i = 0; i < 12; i++) m.i16(i * 1000 - 3000);
  // column 1 and its sok list
  m.c('1').c('f').c('1').c(' ').c('2').c('0').c('0').c('1');
  m.i16(1).i16(-2).i16(300).i16(9).i16(4).i16(5).i16(92).i16(1).i16(0x1234);
  m.field("0101", 4, '0').zero("GROSS", 26).zero("PAY", 26).zero("AUX", 21).zero("", 21).blank("GROSS", 8);
  m.i16(1).c('K').blank("GROSS", 8).i16(2);
  m.blank("DEPT", 8).zero("10", 81).blank("YEAR", 8).zero("", 81);
  // column 2, empty sok list
  m.c(' ').c(' ').c(' ').c(' ').c('4').c('0').c('1').c(' ');
  m.i16(0).i16(0).i16(0).i16(0).i16(0).i16(0).i16(100).i16(2).i16(0);
  m.field("0000", 4, '0').zero("", 26).zero("", 26).zero("", 21).zero("NET PAY", 21).blank("", 8);
  m.i16(0);
  // breaks
  m.c('1').c(' ').c('1').c('1').c('1').c(' ').c('1').c('0').i16(11).i16(-12).i16(1);
  m.zero("GROSS", 23).zero("GROSS TOTAL", 26);
  m.c(' ').c(' ').c(' ').c(' ').c(' ').c(' ').c('2').c('1').i16(0).i16(0).i16(2);
  m.zero("[NET]", 23).zero("", 26);
  // calculations
  m.c('R').c('F').blank("NETPAY", 8).zero("NET PAY", 21).text("GROSS - DED");
  m.i16(1).c('C').blank("GROSS", 8).i16(0);
  m.c('S').c(' ').blank("EMPTY", 8).zero("", 21).text(nullptr).i16(0);
  // selection groups
  m.i16(3);
  m.zero("=", 3).text("A").i16(0).text("'X'").i16(0);
  m.zero("<>", 3).text("GROSS").i16(1).c('A').blank("GROSS", 8).i16(0).text("0").i16(0);
  m.zero(">=", 3).text(nullptr).i16(0).text(nullptr).i16(0);
  m.i16(1);
  m.field("<=X", 3, '\0').text("").i16(0).text(nullptr).i16(0);
  // run-time records
  m.zero("OUTFILE", 16).c('F').i16(-1).zero("ROSTER.WK1", 81).zero("T2", 81);
  m.zero("", 16).c(' ').i16(0).zero("", 81).zero("", 81);
  return m.b;
}

#endif
