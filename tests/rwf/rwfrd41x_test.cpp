// ReadRwf41x (through ReadRwf): the round trip with CreateRwf, the reading
// rules of the layout, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/settings.h"
#include "model/rptblk.h"
#include "model/rwfread.h"
#include "rwf/rwfrec.h"
#include "rwf/rwfwr412.h"
#include "tests/support/msgcapture.h"
#include "tests/rwf/rwfrd41x_fixture.h"
#include "tests/support/harness.h"

namespace {

int16_t ReadBytes(const TempDir& d, const std::string& bytes) {
  std::string path = d / "IN.RWF";
  WriteFile(path, bytes);
  return ReadRwf(path.c_str());
}

TEST(ReadRwf41x, ReadsEveryField) {
  TempDir d;
  MsgCapture cap;
  ASSERT_EQ(ReadBytes(d, FixtureImage()), 0);
  EXPECT_EQ(cap.Text(), "");
  EXPECT_STREQ(szFileFormat, "4.22");
  EXPECT_EQ(Rptblk.cVersion, '4');
  EXPECT_EQ(Rptblk.cFormat, '2');
  EXPECT_EQ(Rptblk.cOpt4, 'y');
  EXPECT_EQ(Rptblk.cDict, '0');
  EXPECT_EQ(Rptblk.szTitle2[200], 'Q');
  EXPECT_EQ(Rptblk.nSettings[0], -3000);
  EXPECT_EQ(Rptblk.nSettings[11], 8000);

  const col* c1 = Rptblk.pCol;
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(c1->cFlag2, 'f');
  EXPECT_EQ(c1->nAux2, -2);
  EXPECT_EQ(c1->nWidth, 92);
  EXPECT_EQ(c1->nAux6, 0x1234);
  EXPECT_EQ(std::string(c1->szMask, 4), "0101");
  EXPECT_STREQ(c1->szHead2, "PAY");
  EXPECT_STREQ(c1->szAux, "AUX");
  EXPECT_EQ(std::string(c1->szItem, 8), "GROSS   ");
  EXPECT_EQ(c1->nSortFrom, 0);  // not in this layout
  EXPECT_EQ(c1->nSortTo, 0);
  ASSERT_NE(c1->pSok, nullptr);
  EXPECT_EQ(c1->pSok->cOcc, 'K');
  ASSERT_NE(c1->pSok->pKey, nullptr);
  EXPECT_STREQ(c1->pSok->pKey->szValue, "10");
  ASSERT_NE(c1->pSok->pKey->pNext, nullptr);
  EXPECT_EQ(std::string(c1->pSok->pKey->pNext->szKey, 8), "YEAR    ");
  EXPECT_EQ(c1->pSok->pKey->pNext->pNext, nullptr);
  const col* c2 = c1->pNext;
  ASSERT_NE(c2, nullptr);
  EXPECT_STREQ(c2->szCalcName, "NET PAY");
  EXPECT_EQ(c2->pSok, nullptr);
  EXPECT_EQ(c2->pNext, nullptr);

  // Breaks: doubly linked, pCtrlLast rebuilt, tied to their columns.
  const ctrl* b1 = Rptblk.pCtrl;
  ASSERT_NE(b1, nullptr);
  const ctrl* b2 = b1->pNext;
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b1->pPrev, nullptr);
  EXPECT_EQ(b2->pPrev, b1);
  EXPECT_EQ(Rptblk.pCtrlLast, b2);
  EXPECT_EQ(b1->nAux2, -12);
  EXPECT_STREQ(b1->szHeading, "GROSS TOTAL");
  EXPECT_EQ(b1->pCol, c1);
  EXPECT_EQ(b2->pCol, c2);  // [NET] is a prefix of NET PAY

  const calc* k = Rptblk.pCalc;
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->cFlag, 'F');
  EXPECT_STREQ(k->pExpr, "GROSS - DED");
  ASSERT_NE(k->pSok, nullptr);
  EXPECT_EQ(k->pSok->cOcc, 'C');
  ASSERT_NE(k->pNext, nullptr);
  EXPECT_EQ(k->pNext->pExpr, nullptr);
  EXPECT_EQ(k->pNext->pSok, nullptr);

  const sel* g1 = Rptblk.pSel;
  ASSERT_NE(g1, nullptr);
  EXPECT_STREQ(g1->pLeft, "A");
  ASSERT_NE(g1->pNextAnd, nullptr);
  EXPECT_STREQ(g1->pNextAnd->szOp, "<>");
  EXPECT_EQ(g1->pNextAnd->pLeftSok->cOcc, 'A');
  ASSERT_NE(g1->pNextAnd->pNextAnd, nullptr);
  EXPECT_EQ(g1->pNextAnd->pNextAnd->pLeft, nullptr);
  EXPECT_EQ(g1->pNextAnd->pNextAnd->pNextAnd, nullptr);
  const sel* g2 = g1->pNextGroup;
  ASSERT_NE(g2, nullptr);
  EXPECT_EQ(std::string(g2->szOp, 3), "<=X");
  EXPECT_STREQ(g2->pLeft, "");
  EXPECT_EQ(g2->pNextGroup, nullptr);

  ASSERT_NE(Rptblk.pRtp, nullptr);
  EXPECT_EQ(Rptblk.pRtp->nValue, -1);
  EXPECT_STREQ(Rptblk.pRtp->szText2, "T2");
  ASSERT_NE(Rptblk.pRtp->pNext, nullptr);
  EXPECT_EQ(Rptblk.pRtp->pNext->pNext, nullptr);
  rel_mem();
}

// Written, read and written again, a file is reproduced byte for byte
// (the samples included).
TEST(ReadRwf41x, WriteReadWriteIsIdentical) {
  TempDir d;
  std::vector<std::string> files = {FixtureImage()};
  for (const char* s : {"PAYLIST", "DEPTTOT", "PAYHIST", "SELECT", "ROSTER"})
    files.push_back(ReadFile(std::string(RW_SOURCE_DIR) + "/samples/" + s + ".RWF"));
  for (const std::string& f : files) {
    ASSERT_GT(f.size(), RWF_FIXED_SIZE);
    ASSERT_EQ(ReadBytes(d, f), 0);
    std::string once = d / "ONCE.RWN";
    ASSERT_EQ(CreateRwf(once.c_str()), 0);
    rel_mem();
    ASSERT_EQ(ReadRwf(once.c_str()), 0);
    std::string twice = d / "TWICE.RWN";
    ASSERT_EQ(CreateRwf(twice.c_str()), 0);
    EXPECT_EQ(ReadFile(once), ReadFile(twice));
    rel_mem();
  }
}

TEST(ReadRwf41x, GroupOfNoConditionsAddsNothing) {
  TempDir d;
  RwfBytes m;
  m.b = "Velmar RWF v4.10";
  m.i16(0).i16(0).i16(0).i16(3).i16(0);
  m.b += "1  ABC0";
  m.b.append(512 + 24, '\0');
  m.i16(0);                                             // an empty group first
  m.i16(1).zero("=", 3).text("A").i16(0).text("B").i16(0);  // a real one
  m.i16(0);                                             // another empty one
  m.b += "trailing bytes are ignored";
  MsgCapture cap;
  ASSERT_EQ(ReadBytes(d, m.b), 0);
  ASSERT_NE(Rptblk.pSel, nullptr);
  EXPECT_STREQ(Rptblk.pSel->pLeft, "A");
  EXPECT_EQ(Rptblk.pSel->pNextGroup, nullptr);
  EXPECT_EQ(Rptblk.pSel->pNextAnd, nullptr);
  EXPECT_STREQ(szFileFormat, "4.10");
  rel_mem();
}

// Every file shorter than its counts and lengths need is damaged: each
// prefix of the fixture from the end of the header on.
TEST(ReadRwf41x, EveryTruncationIsDamaged) {
  TempDir d;
  std::string full = FixtureImage();
  MsgCapture cap;
  for (size_t n = 15; n < full.size(); n++) {
    int16_t r = ReadBytes(d, full.substr(0, n));
    if (r != RWF_DAMAGED) {
      ADD_FAILURE() << "prefix of " << n << " bytes gave " << r;
      break;
    }
    EXPECT_EQ(Rptblk.pCol, nullptr);
    EXPECT_EQ(Rptblk.pCalc, nullptr);
    EXPECT_EQ(Rptblk.pSel, nullptr);
  }
  EXPECT_EQ(nPgmRtn, 1);
}

struct DamageCase {
  const char* what;
  size_t offset;      // where the fixture is changed
  const char* bytes;  // the two bytes (a 16-bit value) put there
};

TEST(ReadRwf41x, DamagedFiles) {
  std::string full = FixtureImage();
  // Offsets in the fixture image.
  const size_t cols = RWF_FIXED_SIZE;
  const size_t sok1 = cols + RWF_COL_SIZE;       // first column's sok count
  const size_t key1 = sok1 + 2 + 9;              // its key count
  const size_t calc1 = sok1 + 2 + RWF_SKEY_SIZE + 2 * RWF_KEY_SIZE + RWF_COL_SIZE + 2 + 2 * RWF_CTRL_SIZE;
  const size_t len1 = calc1 + 31;                // expression length
  const size_t groups = calc1 + RWF_CALC_FIXED + 12 + 2 + RWF_SKEY_SIZE + RWF_CALC_FIXED + 2;
  ASSERT_EQ(full.substr(calc1, 2), "RF");
  ASSERT_EQ(full.substr(groups, 2), std::string("\x03\x00", 2));
  const DamageCase cases[] = {
      {"absurd column count", 16, "\xff\x7f"},
      {"absurd run-time count", 24, "\xff\x7f"},
      {"absurd qualifier count", sok1, "\xff\x7f"},
      {"absurd key count", key1, "\x00\x7f"},
      {"text length past the end", len1, "\xff\xff"},
      {"text without its zero byte", len1, "\x0b\x00"},
      {"absurd condition count", groups, "\xff\x7f"},
  };
  TempDir d;
  MsgCapture cap;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string f = full;
    f.replace(c.offset, 2, std::string(c.bytes, 2));
    EXPECT_EQ(ReadBytes(d, f), RWF_DAMAGED);
    EXPECT_EQ(Rptblk.pCol, nullptr);
    EXPECT_EQ(Rptblk.pCtrl, nullptr);
    EXPECT_EQ(Rptblk.pCalc, nullptr);
    EXPECT_EQ(Rptblk.pSel, nullptr);
    EXPECT_EQ(Rptblk.pRtp, nullptr);
  }
  // The untouched fixture reads.
  EXPECT_EQ(ReadBytes(d, full), 0);
  rel_mem();
}

}  // namespace
