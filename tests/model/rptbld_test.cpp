// The report block builders: where each record lands in its list, and the
// fields each fills.
#include "model/rptbld.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/block.h"

namespace {

// The condition texts of a block, groups separated by " | ", the
// conditions of a group by " & ".
std::string Selection(const RPTBLK& b) {
  std::string s;
  for (const sel* g = b.pSel; g != nullptr; g = g->pNextGroup) {
    if (g != b.pSel) s += " | ";
    for (const sel* c = g; c != nullptr; c = c->pNextAnd) {
      if (c != g) s += " & ";
      s += std::string(c->pLeft ? c->pLeft : "-") + c->szOp + (c->pRight ? c->pRight : "-");
      if (c != g) {
        EXPECT_EQ(c->pNextGroup, nullptr) << "only a group's first condition links groups";
      }
    }
  }
  return s;
}

TEST(BlockBuilders, RecordsGoToTheEndOfTheNamedBlocksLists) {
  BlockScope scope;
  RPTBLK other;
  clrrpt(&other);
  col* a = AddCol("EMPNO", 6, other);
  col* b = AddCol("LONGITEMNAME", 9, other);
  EXPECT_EQ(other.pCol, a);
  EXPECT_EQ(a->pNext, b);
  EXPECT_EQ(b->pNext, nullptr);
  EXPECT_EQ(std::string(a->szItem, sizeof a->szItem), "EMPNO   ");
  EXPECT_EQ(std::string(b->szItem, sizeof b->szItem), "LONGITEM");
  EXPECT_EQ(a->cSource, '0');
  EXPECT_EQ(b->nWidth, 9);

  ctrl* t1 = AddBreak("DEPT", other);
  ctrl* t2 = AddBreak("LOCN", other);
  EXPECT_EQ(other.pCtrl, t1);
  EXPECT_EQ(other.pCtrlLast, t2);
  EXPECT_EQ(t1->pPrev, nullptr);
  EXPECT_EQ(t1->pNext, t2);
  EXPECT_EQ(t2->pPrev, t1);
  EXPECT_EQ(std::string(t2->szField), "LOCN");

  calc* k1 = AddCalc('R', "TOTPAY", "GROSS PAY", "A+B", other);
  calc* k2 = AddCalc('S', "NONE", "NO TEXT", nullptr, other);
  EXPECT_EQ(other.pCalc, k1);
  EXPECT_EQ(k1->pNext, k2);
  EXPECT_EQ(std::string(k1->szName, sizeof k1->szName), "TOTPAY  ");
  EXPECT_EQ(std::string(k1->szLabel), "GROSS PAY");
  EXPECT_EQ(std::string(k1->pExpr), "A+B");
  EXPECT_EQ(k2->cLevel, 'S');
  EXPECT_EQ(k2->pExpr, nullptr);

  // Rptblk was not touched.
  EXPECT_EQ(Rptblk.pCol, nullptr);
  EXPECT_EQ(Rptblk.pCtrl, nullptr);
  EXPECT_EQ(Rptblk.pCalc, nullptr);
  rel_blk(&other);
}

TEST(BlockBuilders, ConditionsJoinTheLastGroupOrBeginOne) {
  BlockScope scope;
  AddCond(false, "A", "=", "1");  // the first condition always begins a group
  AddCond(false, "B", ">", "2");
  AddCond(true, "C", "<", nullptr);
  AddCond(false, nullptr, "<>", "4");
  AddCond(true, "E", "=", "5");
  EXPECT_EQ(Selection(Rptblk), "A=1 & B>2 | C<- & -<>4 | E=5");
}

TEST(BlockBuilders, QualifiersKeysAndTexts) {
  skey* tail = Qual('1', "GROSS");
  skey* s = Qual('K', "EARNAMT", tail);
  s->pKey = Key("EARNCODE", "REG");
  EXPECT_EQ(s->cOcc, 'K');
  EXPECT_EQ(std::string(s->szItem, sizeof s->szItem), "EARNAMT ");
  EXPECT_EQ(s->pNext, tail);
  EXPECT_EQ(tail->pNext, nullptr);
  EXPECT_EQ(std::string(s->pKey->szKey, sizeof s->pKey->szKey), "EARNCODE");
  EXPECT_EQ(std::string(s->pKey->szValue), "REG");
  rel_skey(s);

  EXPECT_EQ(Text(nullptr), nullptr);
  char* t = Text("A + B");
  EXPECT_EQ(std::string(t), "A + B");
  reltext(t);
}

}  // namespace
