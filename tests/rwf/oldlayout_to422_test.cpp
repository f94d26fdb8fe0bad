// Report formats of the old layouts (4.0x, 3.0B, 3.0C) written in the 4.22
// layout and read back: everything the block held survives except what the
// 4.22 layout has no place for (the sort positions of 4.0x columns) and the
// generation letter, which a 4.22 file reads back as '4'.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "model/rptblk.h"
#include "model/rwfread.h"
#include "rwf/rwfwr412.h"
#include "tests/support/harness.h"

namespace {

// The fields of a record from `first` up to (not including) `end`, as
// bytes: the record without its links.
template <typename T>
std::string Span(const T* r, size_t first, size_t end) {
  return std::string(reinterpret_cast<const char*>(r) + first, end - first);
}

std::string Text(const char* t) { return t ? std::string(t) + '\x01' : std::string("<none>"); }

std::string Sok(const skey* s) {
  std::string out;
  for (; s; s = s->pNext) {
    out += s->cOcc;
    out.append(s->szItem, sizeof s->szItem);
    for (const key* k = s->pKey; k; k = k->pNext) out += Span(k, offsetof(key, szKey), offsetof(key, szValue) + 81);
    out += '|';
  }
  return out;
}

// Everything the block holds, one entry per record, with the sort
// positions of the columns kept apart.
struct Snapshot {
  std::string head;
  std::vector<std::string> cols, ctrls, calcs, sels, rtps;
  std::vector<std::pair<int16_t, int16_t>> sorts;
};

Snapshot Take() {
  Snapshot s;
  // (Spans end at the last byte of a field, so no padding is compared.)
  s.head = std::string(1, Rptblk.cFormat) +
           Span(&Rptblk, offsetof(RPTBLK, cPageNo), offsetof(RPTBLK, szTitle2) + sizeof Rptblk.szTitle2) +
           Span(&Rptblk, offsetof(RPTBLK, nSettings), offsetof(RPTBLK, nSettings) + sizeof Rptblk.nSettings);
  for (const col* c = Rptblk.pCol; c; c = c->pNext) {
    s.cols.push_back(Span(c, offsetof(col, cLabels), offsetof(col, nSortFrom)) + Sok(c->pSok));
    s.sorts.emplace_back(c->nSortFrom, c->nSortTo);
  }
  for (const ctrl* b = Rptblk.pCtrl; b; b = b->pNext) {
    s.ctrls.push_back(Span(b, offsetof(ctrl, cMin), offsetof(ctrl, szHeading) + sizeof b->szHeading) +
                      std::to_string(b->nAux1) + "," + std::to_string(b->nAux2) + (b->pCol ? "linked" : "free"));
  }
  for (const calc* c = Rptblk.pCalc; c; c = c->pNext)
    s.calcs.push_back(Span(c, offsetof(calc, cLevel), offsetof(calc, szLabel) + sizeof c->szLabel) + Text(c->pExpr) +
                      Sok(c->pSok));
  for (const sel* g = Rptblk.pSel; g; g = g->pNextGroup) {
    std::string grp;
    for (const sel* c = g; c; c = c->pNextAnd)
      grp += std::string(c->szOp, 3) + Text(c->pLeft) + Sok(c->pLeftSok) + Text(c->pRight) + Sok(c->pRightSok) + ';';
    s.sels.push_back(grp);
  }
  for (const rtp* r = Rptblk.pRtp; r; r = r->pNext)
    s.rtps.push_back(Span(r, offsetof(rtp, szName), offsetof(rtp, cKind) + 1) + std::to_string(r->nValue) +
                     Span(r, offsetof(rtp, szText1), offsetof(rtp, szText2) + sizeof r->szText2));
  return s;
}

class OldLayoutTo422 : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { rel_mem(); }
};

TEST_P(OldLayoutTo422, LosesOnlyTheSortPositions) {
  TempDir d;
  std::string sample = std::string(RW_SOURCE_DIR) + "/samples/" + GetParam();
  ASSERT_EQ(ReadRwf(sample.c_str()), 0);
  char letter = Rptblk.cVersion;
  Snapshot before = Take();
  ASSERT_FALSE(before.cols.empty());
  ASSERT_FALSE(before.ctrls.empty());
  // The old layouts store no break settings of their own.
  for (const ctrl* b = Rptblk.pCtrl; b; b = b->pNext) {
    EXPECT_EQ(b->nAux1, 0);
    EXPECT_EQ(b->nAux2, 0);
  }
  std::string out = d / "NEW.RWN";
  ASSERT_EQ(CreateRwf(out.c_str()), 0);

  ASSERT_EQ(ReadRwf(out.c_str()), 0);
  EXPECT_STREQ(szFileFormat, "4.22");
  EXPECT_EQ(Rptblk.cVersion, '4') << "read from " << letter;
  Snapshot after = Take();
  EXPECT_EQ(after.head, before.head);
  EXPECT_EQ(after.cols, before.cols);
  EXPECT_EQ(after.ctrls, before.ctrls);
  EXPECT_EQ(after.calcs, before.calcs);
  EXPECT_EQ(after.sels, before.sels);
  EXPECT_EQ(after.rtps, before.rtps);
  for (const auto& p : after.sorts) {
    EXPECT_EQ(p.first, 0);
    EXPECT_EQ(p.second, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, OldLayoutTo422,
                         ::testing::Values("OLD40X.RWF", "OLD49X.RWF", "OLD30B.RWF", "OLD30C.RWF"));

// The 4.0x sample carries sort positions, so the test above shows them lost.
TEST(OldLayoutTo422Sample, FourOhSampleHasSortPositions) {
  std::string sample = std::string(RW_SOURCE_DIR) + "/samples/OLD40X.RWF";
  ASSERT_EQ(ReadRwf(sample.c_str()), 0);
  bool any = false;
  for (const col* c = Rptblk.pCol; c; c = c->pNext) any = any || c->nSortFrom != 0;
  rel_mem();
  EXPECT_TRUE(any);
}

}  // namespace
