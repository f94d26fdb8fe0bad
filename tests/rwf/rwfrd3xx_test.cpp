// The 3.xx report format reader: image layouts, a hand-built 3.0C file
// read field by field, the 'B'/'C' column sizes, the lengths and counts that
// shape the file, the missing run-time section, and damaged files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/rptblk.h"
#include "model/rwfread.h"
#include "rwf/rwfchk.h"
#include "rwf/rwfrd3xx.h"
#include "rwf/rwfwrold.h"
#include "tests/rwf/readtest.h"
#include "tests/support/blockdiff.h"
#include "tests/support/harness.h"
#include "tests/support/msgcapture.h"

namespace {

// A stored text: its length (with the zero byte) and the bytes.
std::string Text(const char* s) { return I16(static_cast<int16_t>(std::strlen(s) + 1)) + std::string(s, std::strlen(s) + 1); }

// Noise where a record image holds pointers and padding.
std::string Image(size_t n) { return std::string(n, '\xab'); }

// Word, four counts and the block image (578 bytes) of release `letter`;
// the image's other fields are noise until set.
std::string Head(char letter, int16_t cols, int16_t ctrls, int16_t calcs, int16_t groups, uint16_t word = 0xFFFE) {
  std::string f = Image(578);
  Put16(f, 0, static_cast<int16_t>(word));
  Put16(f, 2, cols);
  Put16(f, 4, ctrls);
  Put16(f, 6, calcs);
  Put16(f, 8, groups);
  f[31] = letter;
  return f;
}

// A condition with no texts and no qualifiers: image, LA, LB, L1, q, L2, q.
std::string BareCond(const char* op) {
  std::string s = Image(36);
  s.replace(8, 3, std::string(op, 3));
  for (int i = 0; i < 6; i++) s += I16(0);
  return s;
}

class Rwfrd3xx : public testing::Test {
 protected:
  void SetUp() override {
    rel_mem();
    clrrpt(&Rptblk);
  }
  void TearDown() override { rel_mem(); }
};

TEST(Rwfrd3xxLayout, WidthsSumToImageSizes) {
  EXPECT_EQ(width_sum(kRpt3xxWidths), RPT3XX_SIZE);
  EXPECT_EQ(COUNTS3XX_OFFSET + 8 + RPT3XX_SIZE, DATA3XX_OFFSET);
  EXPECT_EQ(width_sum(kCol3xxWidths), COL3XXC_SIZE);
  EXPECT_EQ(COL3XXB_SIZE + 4, COL3XXC_SIZE);
  EXPECT_EQ(width_sum(kCtrl3xxWidths), CTRL3XX_SIZE);
  EXPECT_EQ(width_sum(kCalc3xxWidths), CALC3XX_SIZE);
  EXPECT_EQ(width_sum(kSel3xxWidths), SEL3XX_SIZE);
  EXPECT_EQ(width_sum(kRtp3xxWidths), RTP3XX_SIZE);
  EXPECT_EQ(width_sum(kSkey3xxWidths), SKEY3XX_SIZE);
  EXPECT_EQ(width_sum(kKey3xxWidths), KEY3XX_SIZE);
}

TEST(Rwfrd3xxLayout, DecodersTakeExactlyTheirImage) {
  const DecoderCase cases[] = {
      {"rpt", RPT3XX_SIZE, [](ByteReader& r) { RPTBLK b; dec_rpt3xx(r, &b); }},
      {"col C", COL3XXC_SIZE, [](ByteReader& r) { col c; clrcol(&c); dec_col3xx(r, &c, true); }},
      {"col B", COL3XXB_SIZE, [](ByteReader& r) { col c; clrcol(&c); dec_col3xx(r, &c, false); }},
      {"ctrl", CTRL3XX_SIZE, [](ByteReader& r) { ctrl c; clrctrl(&c); dec_ctrl3xx(r, &c); }},
      {"calc", CALC3XX_SIZE, [](ByteReader& r) { calc c; clrcalc(&c); dec_calc3xx(r, &c); }},
      {"sel", SEL3XX_SIZE, [](ByteReader& r) { sel s; clrsel(&s); dec_sel3xx(r, &s); }},
      {"rtp", RTP3XX_SIZE, [](ByteReader& r) { rtp t; clrruntp(&t); dec_rtp3xx(r, &t); }},
      {"skey", SKEY3XX_SIZE, [](ByteReader& r) { skey s; clrskey(&s); dec_skey3xx(r, &s); }},
      {"key", KEY3XX_SIZE, [](ByteReader& r) { key k; clrkey(&k); dec_key3xx(r, &k); }},
  };
  ExpectDecodersTakeTheirSize(cases);
}

// Every kind of record placed by hand at the offsets of the layout, with
// noise in every pointer image and padding byte.
TEST_F(Rwfrd3xx, HandBuiltFileFieldsAtTheirOffsets) {
  std::string f = Head('C', 1, 1, 3, 1);
  f[30] = '2';  // cFormat
  f[36] = '1';  // cPageNo
  f[37] = ' ';  // cDateTime
  f[38] = 'x';  // cOpt3
  f[39] = 'y';  // cOpt4
  f[40] = 'L';  // cTitleJust
  f[41] = '0';  // cDict
  f.replace(42, 256, std::string(256, '\0'));
  PutText(f, 42, "OLD TITLE");
  f.replace(298, 256, std::string(256, '\0'));
  for (int i = 0; i < 12; i++) Put16(f, 554 + 2 * i, static_cast<int16_t>(100 + i));

  std::string c = Image(156);
  c[20] = '1';  // cLabels
  c[21] = 'f';  // cFlag2
  c[22] = '1';  // cStats
  c[23] = ' ';  // cTotals
  c[24] = '4';  // cType
  c[25] = '0';  // cDisplay
  c[26] = '0';  // cSource
  c[27] = '1';  // cSuppress
  for (int i = 0; i < 9; i++) Put16(c, 28 + 2 * i, static_cast<int16_t>(i + 1));
  PutText(c, 46, "1234");
  c.replace(50, 26 + 26 + 21 + 21, std::string(94, '\0'));
  PutText(c, 50, "HEAD ONE");
  PutText(c, 76, "HEAD TWO");
  PutText(c, 102, "AUX TEXT");
  PutText(c, 123, "BRACKET NAME");
  PutText(c, 144, "EARNAMT ");
  Put16(c, 152, 5);
  Put16(c, 154, 9);
  f += c;
  f += Text("DROPPED COLUMN TEXT");
  f += I16(1);  // one qualifier
  std::string q = Image(18);
  q[8] = 'K';
  PutText(q, 9, "EARNAMT ");
  f += q + I16(1);
  std::string k = Image(94);
  PutText(k, 4, "EARNCODE");
  k.replace(12, 81, std::string(81, '\0'));
  PutText(k, 12, "OVT");
  f += k;

  std::string b = Image(76);
  b[16] = '1';  // cMin
  b[17] = ' ';  // cMax
  b[18] = '1';  // cAvg
  b[19] = '1';  // cAvgNonZero
  b[20] = ' ';  // cSum
  b[21] = '1';  // cCount
  b[22] = '1';  // cBreak
  b[23] = '1';  // cOrder
  Put16(b, 24, 1);
  b.replace(26, 49, std::string(49, '\0'));
  PutText(b, 26, "EARNAMT");
  PutText(b, 49, "SUBTOTAL");
  f += b;

  // Three calculations: L = 0 and L < 0 have nothing after the length,
  // the third its text and a qualifier count of 0.
  const char* names[] = {"FIRST   ", "SECOND  ", "THIRD   "};
  const int16_t lens[] = {0, -7, 0};
  for (int i = 0; i < 3; i++) {
    std::string m = Image(44);
    m[8] = 'R';
    m[9] = 'q';
    PutText(m, 10, names[i]);
    m.replace(18, 21, std::string(21, '\0'));
    PutText(m, 18, "LABEL");
    f += m;
    f += i < 2 ? I16(lens[i]) : Text("A * 2") + I16(0);
  }

  // One group: a condition with both dropped texts and both operands, m = 0.
  std::string s = Image(36);
  s.replace(8, 3, std::string("<>\0", 3));
  f += s + Text("DROP A") + Text("DROP B") + Text("DEPT") + I16(0) + Text("200") + I16(0);
  f += I16(0);
  // No run-time section: the file ends here.

  Outcome o = ReadBytes(f);
  ASSERT_EQ(o.rc, 0) << o.out;
  EXPECT_EQ(o.out, "");
  EXPECT_STREQ(szFileFormat, "3.0C");
  EXPECT_EQ(Rptblk.cVersion, 'C');
  EXPECT_EQ(Rptblk.cFormat, '2');
  EXPECT_EQ(Rptblk.cPageNo, '1');
  EXPECT_EQ(Rptblk.cOpt3, 'x');
  EXPECT_EQ(Rptblk.cOpt4, 'y');
  EXPECT_EQ(Rptblk.cTitleJust, 'L');
  EXPECT_EQ(Rptblk.cDict, '0');
  EXPECT_STREQ(Rptblk.szTitle1, "OLD TITLE");
  EXPECT_STREQ(Rptblk.szTitle2, "");
  for (int i = 0; i < 12; i++) EXPECT_EQ(Rptblk.nSettings[i], 100 + i);

  const col* cl = Rptblk.pCol;
  ASSERT_NE(cl, nullptr);
  EXPECT_EQ(cl->pNext, nullptr);
  EXPECT_EQ(cl->pTot, nullptr);
  EXPECT_EQ(cl->pTbl, nullptr);
  EXPECT_EQ(cl->pExtra, nullptr);
  EXPECT_EQ(std::string(&cl->cLabels, 1) + cl->cFlag2 + cl->cStats + cl->cTotals + cl->cType + cl->cDisplay +
                cl->cSource + cl->cSuppress,
            "1f1 4001");
  EXPECT_EQ(cl->nAux1, 1);
  EXPECT_EQ(cl->nAux2, 2);
  EXPECT_EQ(cl->nAux3, 3);
  EXPECT_EQ(cl->nLength, 4);
  EXPECT_EQ(cl->nAux4, 5);
  EXPECT_EQ(cl->nAux5, 6);
  EXPECT_EQ(cl->nWidth, 7);
  EXPECT_EQ(cl->nColNo, 1);  // 8 in the file; the columns are renumbered
  EXPECT_EQ(cl->nAux6, 9);
  EXPECT_EQ(std::string(cl->szMask, 4), "1234");
  EXPECT_STREQ(cl->szHead1, "HEAD ONE");
  EXPECT_STREQ(cl->szHead2, "HEAD TWO");
  EXPECT_STREQ(cl->szAux, "AUX TEXT");
  EXPECT_STREQ(cl->szCalcName, "BRACKET NAME");
  EXPECT_EQ(std::string(cl->szItem, 8), "EARNAMT ");
  EXPECT_EQ(cl->nSortFrom, 5);
  EXPECT_EQ(cl->nSortTo, 9);
  ASSERT_NE(cl->pSok, nullptr);
  EXPECT_EQ(cl->pSok->pNext, nullptr);
  EXPECT_EQ(cl->pSok->cOcc, 'K');
  EXPECT_EQ(std::string(cl->pSok->szItem, 8), "EARNAMT ");
  ASSERT_NE(cl->pSok->pKey, nullptr);
  EXPECT_EQ(cl->pSok->pKey->pNext, nullptr);
  EXPECT_EQ(std::string(cl->pSok->pKey->szKey, 8), "EARNCODE");
  EXPECT_STREQ(cl->pSok->pKey->szValue, "OVT");

  const ctrl* t = Rptblk.pCtrl;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Rptblk.pCtrlLast, t);
  EXPECT_EQ(t->pAux, nullptr);
  EXPECT_EQ(t->pPrev, nullptr);
  EXPECT_EQ(t->pNext, nullptr);
  EXPECT_EQ(std::string(&t->cMin, 1) + t->cMax + t->cAvg + t->cAvgNonZero + t->cSum + t->cCount + t->cBreak +
                t->cOrder,
            "1 11 111");
  EXPECT_EQ(t->nColNo, 1);
  EXPECT_STREQ(t->szField, "EARNAMT");
  EXPECT_STREQ(t->szHeading, "SUBTOTAL");
  EXPECT_EQ(t->nAux1, 0);
  EXPECT_EQ(t->nAux2, 0);
  EXPECT_EQ(t->pCol, cl);

  const calc* m = Rptblk.pCalc;
  for (int i = 0; i < 3; i++, m = m->pNext) {
    ASSERT_NE(m, nullptr) << i;
    EXPECT_EQ(m->cLevel, 'R');
    EXPECT_EQ(m->cFlag, 'q');
    EXPECT_EQ(std::string(m->szName, 8), names[i]);
    EXPECT_STREQ(m->szLabel, "LABEL");
    EXPECT_EQ(m->pSok, nullptr);
    if (i < 2)
      EXPECT_EQ(m->pExpr, nullptr) << i;
    else
      EXPECT_STREQ(m->pExpr, "A * 2");
  }
  EXPECT_EQ(m, nullptr);

  const sel* g = Rptblk.pSel;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->pNextGroup, nullptr);
  EXPECT_EQ(g->pNextAnd, nullptr);  // m = 0: the first condition only
  EXPECT_STREQ(g->szOp, "<>");
  EXPECT_STREQ(g->pLeft, "DEPT");
  EXPECT_STREQ(g->pRight, "200");
  EXPECT_EQ(g->pLeftSok, nullptr);
  EXPECT_EQ(g->pRightSok, nullptr);
  EXPECT_EQ(g->pAux1, nullptr);
  EXPECT_EQ(g->pAux2, nullptr);
  EXPECT_EQ(Rptblk.pRtp, nullptr);
}

// The sample report in both releases and under both identification words
// reads back whole, except what the layout or the current releases drop:
// 'B' columns have no sort positions, and no dropped text survives.
TEST_F(Rwfrd3xx, SampleReadsBackWhole) {
  struct Case {
    char letter;
    uint16_t word;
  };
  const Case cases[] = {{'B', 0xFFFE}, {'C', 0xFFFE}, {'B', 0xFFFA}, {'C', 0xFFFA}};
  for (const Case& c : cases) {
    RPTBLK want;
    oldlayout::BuildOldSample(want, c.letter, true);
    Outcome o = ReadBytes(oldlayout::Write3xx(want, c.word));
    ASSERT_EQ(o.rc, 0) << c.letter << o.out;
    EXPECT_EQ(szFileFormat, std::string("3.0") + c.letter);
    EXPECT_EQ(Rptblk.cVersion, c.letter);
    reltext(want.pCol->pExtra);
    want.pCol->pExtra = nullptr;
    reltext(want.pSel->pAux1);
    reltext(want.pSel->pAux2);
    want.pSel->pAux1 = want.pSel->pAux2 = nullptr;
    if (c.letter == 'B')
      for (col* k = want.pCol; k; k = k->pNext) k->nSortFrom = k->nSortTo = 0;
    EXPECT_EQ(BlockDiff(want, Rptblk), "") << c.letter << std::hex << c.word;
    rel_blk(&want);
    rel_mem();
  }
}

// 'B' column images are 4 bytes shorter than 'C' ones.
TEST_F(Rwfrd3xx, ColumnImageSizeFollowsTheReleaseLetter) {
  RPTBLK want;
  oldlayout::BuildOldSample(want, 'B', false);
  size_t b = oldlayout::Write3xx(want).size();
  want.cVersion = 'C';
  size_t c = oldlayout::Write3xx(want).size();
  int cols = oldlayout::count(want.pCol);
  rel_blk(&want);
  EXPECT_EQ(c - b, 4u * cols);
}

// A column's dropped-text length of 0 or less skips nothing; its qualifier
// count still follows.  The images here are noise throughout.
TEST_F(Rwfrd3xx, ColumnTextLengthNotPositive) {
  for (int16_t len : {0, -1, -32768}) {
    std::string q = Image(18);
    q[8] = 'A';
    PutText(q, 9, "HOURS   ");
    std::string f = Head('B', 1, 0, 0, 0) + Image(152) + I16(len) + I16(1) + q + I16(0) + I16(0);
    Outcome o = ReadBytes(f);
    ASSERT_EQ(o.rc, 0) << len << o.out;
    ASSERT_NE(Rptblk.pCol, nullptr);
    ASSERT_NE(Rptblk.pCol->pSok, nullptr) << len;
    EXPECT_EQ(Rptblk.pCol->pSok->cOcc, 'A');
    EXPECT_EQ(Rptblk.pCol->nSortFrom, 0);
    // Fields holding nothing but noise keep every stored byte.
    EXPECT_EQ(std::string(Rptblk.szTitle1, 256), Image(256));
    EXPECT_EQ(std::string(Rptblk.pCol->szHead1, 26), Image(26));
    EXPECT_EQ(std::string(Rptblk.pCol->szCalcName, 21), Image(21));
    rel_mem();
  }
}

// Further conditions of a group follow the count m, along pNextAnd.
TEST_F(Rwfrd3xx, GroupsWithFurtherConditions) {
  std::string f = Head('C', 0, 0, 0, 2);
  f += BareCond("=\0\0") + I16(2) + BareCond("<\0\0") + BareCond(">=\0");
  f += BareCond("<>\0") + I16(0);
  f += I16(0);
  Outcome o = ReadBytes(f);
  ASSERT_EQ(o.rc, 0) << o.out;
  const sel* g = Rptblk.pSel;
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->szOp, "=");
  ASSERT_NE(g->pNextAnd, nullptr);
  EXPECT_STREQ(g->pNextAnd->szOp, "<");
  ASSERT_NE(g->pNextAnd->pNextAnd, nullptr);
  EXPECT_EQ(std::string(g->pNextAnd->pNextAnd->szOp, 2), ">=");
  EXPECT_EQ(g->pNextAnd->pNextAnd->pNextAnd, nullptr);
  EXPECT_EQ(g->pNextAnd->pNextGroup, nullptr);
  ASSERT_NE(g->pNextGroup, nullptr);
  EXPECT_EQ(std::string(g->pNextGroup->szOp, 2), "<>");
  EXPECT_EQ(g->pNextGroup->pNextAnd, nullptr);
  EXPECT_EQ(g->pNextGroup->pNextGroup, nullptr);
}

// The run-time section: missing, a zero count, records; a file that ends
// inside the count is damaged.
TEST_F(Rwfrd3xx, RunTimeSection) {
  std::string base = Head('C', 0, 0, 0, 1) + BareCond("=\0\0") + I16(0);
  std::string r = Image(186);
  r.replace(4, 16, std::string(16, '\0'));
  PutText(r, 4, "PERIOD");
  r[20] = 'N';
  Put16(r, 22, -12);
  r.replace(24, 162, std::string(162, '\0'));
  PutText(r, 24, "Enter the period");
  PutText(r, 105, "12");
  struct Case {
    const char* what;
    std::string tail;
    int16_t rc;
    int records;
  };
  const Case cases[] = {{"missing", "", 0, 0},
                        {"zero count", I16(0), 0, 0},
                        {"two records", I16(2) + r + r, 0, 2},
                        {"half a count", std::string(1, '\x01'), RWF_DAMAGED, 0},
                        {"negative count", I16(-1), 0, 0},
                        {"record cut short", I16(1) + r.substr(0, 185), RWF_DAMAGED, 0}};
  for (const Case& c : cases) {
    Outcome o = ReadBytes(base + c.tail);
    ASSERT_EQ(o.rc, c.rc) << c.what << o.out;
    EXPECT_EQ(oldlayout::count(Rptblk.pRtp), c.records) << c.what;
    for (const rtp* t = Rptblk.pRtp; t; t = t->pNext) {
      EXPECT_STREQ(t->szName, "PERIOD");
      EXPECT_EQ(t->cKind, 'N');
      EXPECT_EQ(t->nValue, -12);
      EXPECT_STREQ(t->szText1, "Enter the period");
      EXPECT_STREQ(t->szText2, "12");
    }
    if (c.rc == RWF_DAMAGED) {
      EXPECT_NE(o.out.find("Error RWF3100 : Report format file is damaged."), std::string::npos);
    }
    rel_mem();
  }
}

// Every file cut short is damaged, except the cut right after the selection
// section, which is a file without run-time records.
TEST_F(Rwfrd3xx, EveryTruncationIsDamaged) {
  for (char letter : {'B', 'C'}) {
    RPTBLK want;
    oldlayout::BuildOldSample(want, letter, true);
    std::string whole = oldlayout::Write3xx(want);
    size_t noRtp = oldlayout::Write3xx(want, 0xFFFE, false).size();
    rel_blk(&want);
    TempDir d;  // one directory: each cut is written over the last
    for (size_t len = 32; len < whole.size(); len++) {
      std::string path = d / "CUT.RWF";
      WriteFile(path, whole.substr(0, len));
      MsgCapture capture;
      int16_t rc = ReadRwf(path.c_str());
      std::string out = capture.Text();
      if (len == noRtp) {
        ASSERT_EQ(rc, 0) << out;
        EXPECT_EQ(Rptblk.pRtp, nullptr);
        ASSERT_NE(Rptblk.pSel, nullptr);
        rel_mem();
        continue;
      }
      std::string want_out = "\nWARNING - The following report writer file cannot be converted:\n" + path +
                             ", Title unknown\nError RWF3100 : Report format file is damaged.\n\n\n";
      ASSERT_EQ(rc, RWF_DAMAGED) << letter << len;
      ASSERT_EQ(out, want_out) << letter << len;
      ASSERT_TRUE(BlockEmpty()) << letter << len;
    }
  }
}

// A negative count reads no records of its kind and a length of 0 or less
// stores no text: the file is valid, and what follows is read as the next
// part of the file.
TEST_F(Rwfrd3xx, NegativeCountsAndLengthsReadNothing) {
  std::string cond = BareCond("=\0\0");
  std::string colImg = Image(156) + I16(0);  // image, no old text
  std::string calcImg = Image(44) + I16(0);  // no expression, no qualifier count
  std::string rtpImg = Image(186);
  // A condition whose four lengths are all `len` (no texts), no qualifiers.
  auto condLen = [](int16_t len) {
    return Image(36) + I16(len) + I16(len) + I16(len) + I16(0) + I16(len) + I16(0);
  };
  struct Case {
    const char* what;
    std::string file;
    int cols, ctrls, calcs, groups, rtps, soks, keys, ands;
  };
  const Case cases[] = {
      {"column count", Head('C', -1, 0, 0, 1) + cond + I16(0), 0, 0, 0, 1, 0, 0, 0, 0},
      {"break count", Head('C', 0, -2, 1, 0) + calcImg, 0, 0, 1, 0, 0, 0, 0, 0},
      {"calculation count", Head('C', 0, 0, -1, 1) + cond + I16(0), 0, 0, 0, 1, 0, 0, 0, 0},
      {"group count", Head('C', 0, 0, 0, -32768) + I16(1) + rtpImg, 0, 0, 0, 0, 1, 0, 0, 0},
      {"run-time count", Head('C', 1, 0, 0, 0) + colImg + I16(0) + I16(-1), 1, 0, 0, 0, 0, 0, 0, 0},
      {"qualifier count", Head('C', 2, 0, 0, 0) + colImg + I16(-2) + colImg + I16(0), 2, 0, 0, 0, 0, 0, 0, 0},
      {"key count", Head('C', 1, 1, 0, 0) + colImg + I16(1) + Image(18) + I16(-1) + Image(76), 1, 1, 0, 0, 0, 1, 0, 0},
      {"further conditions m", Head('C', 0, 0, 0, 2) + cond + I16(-1) + cond + I16(0), 0, 0, 0, 2, 0, 0, 0, 0},
      {"condition lengths", Head('C', 0, 0, 0, 1) + condLen(-4) + I16(1) + condLen(-32768), 0, 0, 0, 1, 0, 0, 0, 1},
      {"calculation length", Head('C', 0, 0, 2, 0) + Image(44) + I16(-3) + calcImg, 0, 0, 2, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = ReadBytes(c.file);
    ASSERT_EQ(o.rc, 0) << o.out;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(oldlayout::count(Rptblk.pCol), c.cols);
    EXPECT_EQ(oldlayout::count(Rptblk.pCtrl), c.ctrls);
    EXPECT_EQ(oldlayout::count(Rptblk.pCalc), c.calcs);
    EXPECT_EQ(oldlayout::count_groups(Rptblk.pSel), c.groups);
    EXPECT_EQ(oldlayout::count(Rptblk.pRtp), c.rtps);
    int soks = 0, keys = 0, ands = 0;
    for (const col* k = Rptblk.pCol; k; k = k->pNext) soks += oldlayout::count(k->pSok);
    for (const col* k = Rptblk.pCol; k; k = k->pNext)
      for (const skey* q = k->pSok; q; q = q->pNext) keys += oldlayout::count(q->pKey);
    for (const sel* g = Rptblk.pSel; g; g = g->pNextGroup) {
      for (const sel* s = g->pNextAnd; s; s = s->pNextAnd) ands++;
      for (const sel* s = g; s; s = s->pNextAnd) {
        EXPECT_EQ(s->pLeft, nullptr);
        EXPECT_EQ(s->pRight, nullptr);
      }
    }
    for (const calc* k = Rptblk.pCalc; k; k = k->pNext) EXPECT_EQ(k->pExpr, nullptr);
    EXPECT_EQ(soks, c.soks);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(ands, c.ands);
    rel_mem();
  }
}

// Kept texts without their zero byte, lengths past the end, and counts
// larger than the file holds records for.
TEST_F(Rwfrd3xx, ImpossibleContentIsDamaged) {
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"absurd column count", Head('C', 32767, 0, 0, 0) + Image(156) + I16(0) + I16(0)},
      {"operand without zero byte",
       Head('C', 0, 0, 0, 1) + Image(36) + I16(0) + I16(0) + I16(2) + "AB" + I16(0) + I16(0) + I16(0) + I16(0)},
      {"expression without zero byte", Head('C', 0, 0, 1, 0) + Image(44) + I16(3) + "A+B" + I16(0)},
      {"column text past the end", Head('C', 1, 0, 0, 0) + Image(156) + I16(30000) + "short"},
  };
  for (const Case& c : cases) {
    Outcome o = ReadBytes(c.file);
    EXPECT_EQ(o.rc, RWF_DAMAGED) << c.what;
    EXPECT_NE(o.out.find("Error RWF3100 : Report format file is damaged."), std::string::npos) << c.what;
    EXPECT_TRUE(BlockEmpty()) << c.what;
  }
}

// A stream that cannot be positioned (a pipe) gives RWF3000 and -1.
TEST_F(Rwfrd3xx, StreamThatCannotSeek) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "\xfe\xff", 2), 2);
  close(fds[1]);
  DosFile df{fdopen(fds[0], "rb"), false, false};
  ASSERT_NE(df.fp, nullptr);
  MsgCapture capture;
  int16_t rc = ReadRwf3xx(&df);
  std::string out = capture.Text();
  std::fclose(df.fp);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, "Error RWF3000 : Unable to seek to {ning of RWF file.\n");
  EXPECT_TRUE(BlockEmpty());
}

}  // namespace

namespace {

// The committed samples hold the sample report in the 3.xx layout, the 3.0C
// one under the identification word 0xFFFA.
TEST_F(Rwfrd3xx, CommittedSamplesRead) {
  for (char letter : {'B', 'C'}) {
    std::string file = std::string(RW_SOURCE_DIR) + "/samples/OLD30" + letter + ".RWF";
    MsgCapture capture;
    int16_t rc = ReadRwf(file.c_str());
    std::string out = capture.Text();
    ASSERT_EQ(rc, 0) << file << out;
    EXPECT_EQ(szFileFormat, std::string("3.0") + letter);
    RPTBLK want;
    oldlayout::BuildOldSample(want, letter, false);
    if (letter == 'B')
      for (col* k = want.pCol; k; k = k->pNext) k->nSortFrom = k->nSortTo = 0;
    EXPECT_EQ(BlockDiff(want, Rptblk), "") << file;
    rel_blk(&want);
    rel_mem();
  }
}

}  // namespace
