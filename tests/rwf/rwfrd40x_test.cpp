// The 4.0x report format reader: record layouts, a hand-built file read
// field by field, the sample report read back whole, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/rptblk.h"
#include "model/rwfread.h"
#include "rwf/rwfchk.h"
#include "rwf/rwfrd40x.h"
#include "rwf/rwfrec.h"
#include "rwf/rwfwrold.h"
#include "tests/rwf/readtest.h"
#include "tests/support/blockdiff.h"
#include "tests/support/harness.h"
#include "tests/support/msgcapture.h"

namespace {

// The 569-byte fixed part of an empty 4.05 file, built from the layout.
std::string EmptyFile() {
  std::string f(569, '\0');
  PutText(f, 0, "Velmar RWF v4.05");
  return f;
}

const char kDamaged[] =
    "\nWARNING - The following report writer file cannot be converted:\n"
    "%s, Title unknown\n"
    "Error RWF5400 : Report format file is damaged.\n\n\n";

class Rwfrd40x : public testing::Test {
 protected:
  void SetUp() override {
    rel_mem();
    clrrpt(&Rptblk);
  }
  void TearDown() override { rel_mem(); }
};

TEST(Rwfrd40xLayout, WidthsSumToRecordSizes) {
  EXPECT_EQ(width_sum(kFixed4xWidths), FIXED4X_SIZE);
  EXPECT_EQ(16 + FIXED4X_SIZE, 569u);
  EXPECT_EQ(width_sum(kCol40xWidths), COL40X_SIZE);
  EXPECT_EQ(width_sum(kCtrl40xWidths), CTRL40X_SIZE);
}

// Each decoder takes exactly its record: all of a buffer of that size, and
// fails on one byte less.
TEST(Rwfrd40xLayout, DecodersTakeExactlyTheirRecord) {
  const DecoderCase cases[] = {
      {"fixed", FIXED4X_SIZE, [](ByteReader& r) { RwfCounts n; RPTBLK b; dec_fixed4x(r, &n, &b); }},
      {"col", COL40X_SIZE, [](ByteReader& r) { col c; clrcol(&c); dec_col40x(r, &c); }},
      {"ctrl", CTRL40X_SIZE, [](ByteReader& r) { ctrl c; clrctrl(&c); dec_ctrl40x(r, &c); }},
  };
  ExpectDecodersTakeTheirSize(cases);
}

// One column and one break placed by hand at the offsets of the layout.
TEST_F(Rwfrd40x, HandBuiltFileFieldsAtTheirOffsets) {
  std::string f = EmptyFile();
  Put16(f, 16, 1);  // columns
  Put16(f, 18, 1);  // breaks
  f[26] = '3';      // cFormat
  f[27] = '1';      // cPageNo
  f[31] = 'R';      // cTitleJust
  f[32] = '0';      // cDict
  PutText(f, 33, "TITLE ONE");
  PutText(f, 289, "TITLE TWO");
  Put16(f, 545, 7);
  Put16(f, 567, -2);  // nSettings[11]
  std::string c(136, '\0');
  c[0] = '1';  // cLabels
  c[4] = '2';  // cType
  c[5] = '0';  // cDisplay
  c[6] = '0';  // cSource
  Put16(c, 8, 11);   // nAux1
  Put16(c, 14, 9);   // nLength
  Put16(c, 20, 92);  // nWidth
  Put16(c, 22, 1);   // nColNo
  Put16(c, 24, 66);  // nAux6
  PutText(c, 26, "9999");
  PutText(c, 30, "GROSS");
  PutText(c, 56, "PAY");
  PutText(c, 82, "AUX");
  PutText(c, 103, "CALC NAME");
  PutText(c, 124, "EMPNO   ");
  Put16(c, 132, 3);  // nSortFrom
  Put16(c, 134, 7);  // nSortTo
  f += c;
  f += std::string(2, '\0');  // no qualifiers
  std::string b(59, '\0');
  b[4] = '1';  // cSum
  b[6] = '2';  // cBreak
  b[7] = '0';  // cOrder
  Put16(b, 8, 1);
  PutText(b, 10, "EMPNO");
  PutText(b, 33, "EMPLOYEE TOTAL");
  f += b;
  ASSERT_EQ(f.size(), 569u + 136 + 2 + 59);

  Outcome o = ReadBytes(f);
  ASSERT_EQ(o.rc, 0) << o.out;
  EXPECT_EQ(o.out, "");
  EXPECT_STREQ(szFileFormat, "4.05");
  EXPECT_EQ(Rptblk.cVersion, '4');
  EXPECT_EQ(Rptblk.cFormat, '3');
  EXPECT_EQ(Rptblk.cPageNo, '1');
  EXPECT_EQ(Rptblk.cDateTime, '\0');
  EXPECT_EQ(Rptblk.cTitleJust, 'R');
  EXPECT_EQ(Rptblk.cDict, '0');
  EXPECT_STREQ(Rptblk.szTitle1, "TITLE ONE");
  EXPECT_STREQ(Rptblk.szTitle2, "TITLE TWO");
  EXPECT_EQ(Rptblk.nSettings[0], 7);
  EXPECT_EQ(Rptblk.nSettings[11], -2);
  const col* k = Rptblk.pCol;
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->pNext, nullptr);
  EXPECT_EQ(k->cLabels, '1');
  EXPECT_EQ(k->cType, '2');
  EXPECT_EQ(k->nAux1, 11);
  EXPECT_EQ(k->nLength, 9);
  EXPECT_EQ(k->nWidth, 92);
  EXPECT_EQ(k->nColNo, 1);
  EXPECT_EQ(k->nAux6, 66);
  EXPECT_EQ(std::string(k->szMask, 4), "9999");
  EXPECT_STREQ(k->szHead1, "GROSS");
  EXPECT_STREQ(k->szHead2, "PAY");
  EXPECT_STREQ(k->szAux, "AUX");
  EXPECT_STREQ(k->szCalcName, "CALC NAME");
  EXPECT_EQ(std::string(k->szItem, 8), "EMPNO   ");
  EXPECT_EQ(k->nSortFrom, 3);
  EXPECT_EQ(k->nSortTo, 7);
  EXPECT_EQ(k->pSok, nullptr);
  const ctrl* t = Rptblk.pCtrl;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Rptblk.pCtrlLast, t);
  EXPECT_EQ(t->pPrev, nullptr);
  EXPECT_EQ(t->pNext, nullptr);
  EXPECT_EQ(t->cSum, '1');
  EXPECT_EQ(t->cBreak, '2');
  EXPECT_EQ(t->cOrder, '0');
  EXPECT_EQ(t->nColNo, 1);
  EXPECT_STREQ(t->szField, "EMPNO");
  EXPECT_STREQ(t->szHeading, "EMPLOYEE TOTAL");
  EXPECT_EQ(t->nAux1, 0);
  EXPECT_EQ(t->nAux2, 0);
  EXPECT_EQ(t->pCol, k);  // tied by name after the read
}

// The sample report, written in the 4.0x layout under both headers and any
// sixteenth byte, reads back field for field.  The 4.22 layout could not
// carry its sort positions; the breaks come without nAux1/nAux2.
TEST_F(Rwfrd40x, SampleReadsBackWhole) {
  struct Case {
    const char* major;
    char sixteenth;
    const char* version;
  };
  const Case cases[] = {{"4.0", '5', "4.05"}, {"4.9", '1', "4.91"}, {"4.0", '\0', "4.0"}, {"4.9", '\xff', "4.9\xff"}};
  for (const Case& c : cases) {
    RPTBLK want;
    oldlayout::BuildOldSample(want, '4', false);
    Outcome o = ReadBytes(oldlayout::Write40x(want, c.major, c.sixteenth));
    ASSERT_EQ(o.rc, 0) << c.version << o.out;
    EXPECT_STREQ(szFileFormat, c.version);
    EXPECT_EQ(BlockDiff(want, Rptblk), "") << c.version;
    EXPECT_EQ(Rptblk.pCol->nSortFrom, 1);
    EXPECT_EQ(Rptblk.pCol->nSortTo, 4);
    for (const ctrl* t = Rptblk.pCtrl; t; t = t->pNext) EXPECT_EQ(t->nAux1 | t->nAux2, 0);
    rel_blk(&want);
    rel_mem();
  }
}

TEST_F(Rwfrd40x, EmptyFileGivesEmptyBlock) {
  std::string f = EmptyFile();
  f[26] = '1';
  Put16(f, 555, 42);  // nSettings[5]
  Outcome o = ReadBytes(f);
  ASSERT_EQ(o.rc, 0);
  EXPECT_TRUE(BlockEmpty());
  EXPECT_EQ(Rptblk.cVersion, '4');
  EXPECT_EQ(Rptblk.cFormat, '1');
  EXPECT_EQ(Rptblk.nSettings[5], 42);
}

// A text that fills its whole field keeps every character.
TEST_F(Rwfrd40x, FullFieldsKeepEveryByte) {
  std::string f = EmptyFile();
  f.replace(33, 256, std::string(256, 'A'));
  Put16(f, 18, 1);
  std::string b(59, 'H');
  Put16(b, 8, 1);
  f += b;
  Outcome o = ReadBytes(f);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(std::string(Rptblk.szTitle1, 256), std::string(256, 'A'));
  ASSERT_NE(Rptblk.pCtrl, nullptr);
  EXPECT_EQ(std::string(Rptblk.pCtrl->szField, 23), std::string(23, 'H'));
  EXPECT_EQ(std::string(Rptblk.pCtrl->szHeading, 26), std::string(26, 'H'));
}

// Calculations and groups come through the shared section readers:
// an expression of length 0 is absent and its sok list follows at once;
// a group of no conditions adds nothing.
TEST_F(Rwfrd40x, SharedSections) {
  std::string f = EmptyFile();
  Put16(f, 20, 2);  // calculations
  Put16(f, 22, 2);  // groups
  std::string c1(33, '\0');
  c1[0] = 'S';
  PutText(c1, 2, "YTDGROSS");
  f += c1;                                   // L = 0
  f += std::string("\x01\x00" "C" "OVTPAY  " "\x00\x00", 13);  // one skey, no keys
  std::string c2(33, '\0');
  c2[0] = 'R';
  PutText(c2, 2, "NET     ");
  Put16(c2, 31, 4);
  f += c2 + std::string("A+B\0", 4) + std::string(2, '\0');
  f += std::string(2, '\0');                 // a group of no conditions
  f += std::string("\x01\x00" "=\0\0" "\x02\x00" "X\0" "\x00\x00" "\x00\x00" "\x00\x00", 15);
  Outcome o = ReadBytes(f);
  ASSERT_EQ(o.rc, 0) << o.out;
  const calc* a = Rptblk.pCalc;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->pExpr, nullptr);
  ASSERT_NE(a->pSok, nullptr);
  EXPECT_EQ(a->pSok->cOcc, 'C');
  ASSERT_NE(a->pNext, nullptr);
  EXPECT_STREQ(a->pNext->pExpr, "A+B");
  ASSERT_NE(Rptblk.pSel, nullptr);
  EXPECT_EQ(Rptblk.pSel->pNextGroup, nullptr);
  EXPECT_STREQ(Rptblk.pSel->pLeft, "X");
  EXPECT_EQ(Rptblk.pSel->pRight, nullptr);
}

// Every file cut short of its end is damaged: warned about with the path,
// nothing of it kept, the warning state raised.
TEST_F(Rwfrd40x, EveryTruncationIsDamaged) {
  RPTBLK want;
  oldlayout::BuildOldSample(want, '4', false);
  std::string whole = oldlayout::Write40x(want);
  rel_blk(&want);
  TempDir d;  // one directory: each cut is written over the last
  for (size_t len = 16; len < whole.size(); len++) {
    std::string path = d / "CUT.RWF";
    WriteFile(path, whole.substr(0, len));
    MsgCapture capture;
    int16_t rc = ReadRwf(path.c_str());
    std::string out = capture.Text();
    char want_out[512];
    std::snprintf(want_out, sizeof want_out, kDamaged, path.c_str());
    ASSERT_EQ(rc, RWF_DAMAGED) << len;
    ASSERT_EQ(out, want_out) << len;
    ASSERT_TRUE(BlockEmpty()) << len;
  }
}

// Counts larger than the file holds records for, and texts without their
// zero byte.
TEST_F(Rwfrd40x, ImpossibleContentIsDamaged) {
  struct Case {
    const char* what;
    std::string file;
  };
  std::vector<Case> cases;
  {
    std::string f = EmptyFile();
    Put16(f, 16, 32767);  // far more columns than the file holds
    cases.push_back({"absurd count", f + std::string(136 * 3, '\0')});
  }
  {
    std::string f = EmptyFile();
    Put16(f, 20, 1);
    std::string c(33, '\0');
    Put16(c, 31, 3);
    cases.push_back({"expression without zero byte", f + c + "ABC" + std::string(2, '\0')});
  }
  for (const Case& c : cases) {
    Outcome o = ReadBytes(c.file);
    EXPECT_EQ(o.rc, RWF_DAMAGED) << c.what;
    EXPECT_NE(o.out.find("Error RWF5400 : Report format file is damaged."), std::string::npos) << c.what;
    EXPECT_TRUE(BlockEmpty()) << c.what;
  }
}

}  // namespace

namespace {

// The committed samples hold the sample report in the 4.0x layout.
TEST_F(Rwfrd40x, CommittedSamplesRead) {
  struct Case {
    const char* file;
    const char* version;
  };
  const Case cases[] = {{"OLD40X.RWF", "4.05"}, {"OLD49X.RWF", "4.91"}};
  for (const Case& c : cases) {
    MsgCapture capture;
    int16_t rc = ReadRwf((std::string(RW_SOURCE_DIR) + "/samples/" + c.file).c_str());
    std::string out = capture.Text();
    ASSERT_EQ(rc, 0) << c.file << out;
    EXPECT_STREQ(szFileFormat, c.version);
    RPTBLK want;
    oldlayout::BuildOldSample(want, '4', false);
    EXPECT_EQ(BlockDiff(want, Rptblk), "") << c.file;
    rel_blk(&want);
    rel_mem();
  }
}

}  // namespace
