// The report block: reset values, release, and link_sfld.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/rptblk.h"
#include "platform/field.h"
#include "tests/support/block.h"

namespace {

// A column described by the few fields link_sfld looks at.
struct ColDef {
  char display;      // '1' hidden, '4' name in szCalcName, '0' shown
  const char* item;  // szItem (blank padded)
  const char* calc;  // szCalcName
  int16_t colno;
};

// A break: its field text and stored column number.
struct BreakDef {
  const char* field;
  int16_t colno;
};

void Build(const std::vector<ColDef>& cols, const std::vector<BreakDef>& breaks) {
  BlockScope::Clear();
  col** tail = &Rptblk.pCol;
  for (const ColDef& s : cols) {
    col* c = getcol();
    c->cDisplay = s.display;
    fld_put_blank(c->szItem, s.item);
    fld_put_zero(c->szCalcName, s.calc);
    c->nColNo = s.colno;
    *tail = c;
    tail = &c->pNext;
  }
  for (const BreakDef& s : breaks) {
    ctrl* b = getctrl();
    fld_put_zero(b->szField, s.field);
    b->nColNo = s.colno;
    link_ctrl(b);
  }
}

// Index (0-based, in the column list after linking) of each break's
// column, -1 for none.
std::vector<int> BreakColumns() {
  std::vector<int> out;
  for (ctrl* b = Rptblk.pCtrl; b; b = b->pNext) {
    int idx = -1, i = 0;
    for (col* c = Rptblk.pCol; c; c = c->pNext, i++)
      if (c == b->pCol) idx = i;
    out.push_back(idx);
  }
  return out;
}

// The item names of the columns left, in order, with their numbers.
std::string Columns() {
  std::string s;
  for (col* c = Rptblk.pCol; c; c = c->pNext) {
    char item[9];
    std::memcpy(item, c->szItem, 8);
    item[8] = 0;
    std::string name(item);
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.empty()) name = c->szCalcName;
    s += name + "#" + std::to_string(c->nColNo) + " ";
  }
  return s;
}

struct LinkCase {
  const char* what;
  const char* version;
  std::vector<ColDef> cols;
  std::vector<BreakDef> breaks;
  int16_t result;
  std::vector<int> tied;       // column index of each break after linking
  std::string columns;         // columns left, with their new numbers
  std::vector<int16_t> colnos; // each break's nColNo afterwards
};

TEST(LinkSfld, Table) {
  const std::vector<LinkCase> cases = {
      {"by name: shown item", "4.22", {{'0', "EMPNO", "", 7}, {'0', "DEPT", "", 9}}, {{"DEPT", 5}}, 1, {1},
       "EMPNO#1 DEPT#2 ", {2}},
      {"hidden column sorted on is kept and renumbered", "4.22",
       {{'0', "EMPNO", "", 1}, {'1', "LOC", "", 2}, {'1', "DEPT", "", 3}, {'0', "NAME", "", 4}}, {{"DEPT", 3}}, 1,
       {1}, "EMPNO#1 DEPT#2 NAME#3 ", {2}},
      {"unreferenced hidden first column removed", "4.10", {{'1', "LOC", "", 1}, {'0', "EMPNO", "", 2}}, {}, 1, {},
       "EMPNO#1 ", {}},
      {"two shown matches, no hidden: no column", "4.22", {{'0', "DEPT", "", 1}, {'0', "DEPT", "", 2}},
       {{"DEPT", 2}}, 1, {-1}, "DEPT#1 DEPT#2 ", {2}},
      {"two shown matches and hidden ones: the last hidden", "4.22",
       {{'1', "DEPT", "", 1}, {'0', "DEPT", "", 2}, {'1', "DEPT", "", 3}, {'0', "DEPT", "", 4}}, {{"DEPT", 9}}, 1,
       {1}, "DEPT#1 DEPT#2 DEPT#3 ", {2}},
      {"one shown match wins over hidden ones", "4.22", {{'1', "DEPT", "", 1}, {'0', "DEPT", "", 2}},
       {{"DEPT", 1}}, 1, {0}, "DEPT#1 ", {1}},
      {"bracket name is a prefix of the calculation name", "4.22",
       {{'0', "EMPNO", "", 1}, {'0', "", "GROSS PAY", 2}}, {{"[GROSS]", 0}}, 1, {1}, "EMPNO#1 GROSS PAY#2 ", {2}},
      {"bracket name longer than the calculation name", "4.22", {{'0', "", "GROSS", 1}}, {{"[GROSS PAY]", 4}}, 1,
       {-1}, "GROSS#1 ", {4}},
      {"display 4 matches szCalcName exactly", "4.22", {{'4', "EMPNO", "EMP NUMBER", 1}},
       {{"EMP NUMBER", 0}, {"EMPNO", 0}, {"EMP", 0}}, 1, {0, -1, -1}, "EMPNO#1 ", {1, 0, 0}},
      {"comparison is case-sensitive", "4.22", {{'0', "DEPT", "", 1}}, {{"dept", 3}}, 1, {-1}, "DEPT#1 ", {3}},
      {"trailing blanks of the item are ignored", "4.22", {{'0', "DEPT    ", "", 1}}, {{"DEPT", 3}}, 1, {0},
       "DEPT#1 ", {1}},
      {"4.2 links by number and removes nothing", "4.2",
       {{'1', "LOC", "", 4}, {'0', "DEPT", "", 7}, {'0', "DEPT", "", 7}}, {{"XX", 7}, {"DEPT", 5}}, 0, {1, -1},
       "LOC#4 DEPT#7 DEPT#7 ", {7, 5}},
      {"4.2 with a 16th byte is linked by name", "4.21", {{'1', "LOC", "", 4}, {'0', "DEPT", "", 7}},
       {{"DEPT", 5}}, 1, {0}, "DEPT#1 ", {1}},
      {"a lone [ matches only an empty calculation name", "4.22", {{'0', "A", "", 1}, {'0', "B", "X", 2}},
       {{"[", 0}}, 1, {0}, "A#1 B#2 ", {1}},
      {"3.0B links by name", "3.0B", {{'0', "A", "", 0}, {'1', "B", "", 0}, {'0', "C", "", 0}}, {{"C", 0}}, 1,
       {1}, "A#1 C#2 ", {2}},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.cols, c.breaks);
    EXPECT_EQ(link_sfld(c.version), c.result);
    EXPECT_EQ(BreakColumns(), c.tied);
    EXPECT_EQ(Columns(), c.columns);
    std::vector<int16_t> colnos;
    for (ctrl* b = Rptblk.pCtrl; b; b = b->pNext) colnos.push_back(b->nColNo);
    EXPECT_EQ(colnos, c.colnos);
  }
  rel_mem();
}

// szItem's text ends at its first NUL or at its width; the bytes behind
// the NUL and its trailing blanks never take part in the match.
TEST(LinkSfld, ItemTextEndsAtItsNulOrWidth) {
  struct ItemCase {
    const char* what;
    char item[8];       // szItem exactly as stored
    const char* field;  // the break's field text
    bool tied;
  };
  const std::vector<ItemCase> cases = {
      {"bytes behind the NUL", {'D', 'E', 'P', 'T', '\0', 'X', 'Y', 'Z'}, "DEPT", true},
      {"blanks, then a NUL, then bytes", {'D', 'E', 'P', ' ', '\0', 'Q', ' ', 'Q'}, "DEP", true},
      {"full width", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "ABCDEFGH", true},
      {"full width, last byte differs", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "ABCDEFGX", false},
      {"first byte differs", {'X', 'B', 'C', 'D', ' ', ' ', ' ', ' '}, "ABCD", false},
      {"break name longer than the width", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "ABCDEFGHI", false},
      {"break name with a trailing blank", {'D', 'E', 'P', 'T', ' ', ' ', ' ', ' '}, "DEPT ", false},
      {"blank inside the name", {'A', ' ', 'B', ' ', ' ', ' ', ' ', ' '}, "A B", true},
      {"item is a prefix of the break name", {'D', 'E', 'P', '\0', 'T', ' ', ' ', ' '}, "DEPT", false},
      {"break name is a prefix of the item", {'D', 'E', 'P', 'T', 'S', ' ', ' ', ' '}, "DEPT", false},
      {"empty name, blank item", {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "", true},
      {"empty name, NUL first", {'\0', 'A', 'B', 'C', 'D', 'E', 'F', 'G'}, "", true},
      {"empty name, item with text", {'A', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "", false},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.what);
    Build({{'0', "OTHER", "", 1}, {'0', "", "", 2}}, {{c.field, 0}});
    std::memcpy(Rptblk.pCol->pNext->szItem, c.item, sizeof c.item);
    EXPECT_EQ(link_sfld("4.22"), 1);
    EXPECT_EQ(BreakColumns(), std::vector<int>{c.tied ? 1 : -1});
  }
  rel_mem();
}

// Many breaks (more than are tied in one walk of the columns) each find
// their own column, hidden ones included, in any order.
TEST(LinkSfld, ManyBreaks) {
  std::vector<ColDef> cols;
  std::vector<BreakDef> breaks;
  std::vector<std::string> names;
  for (int i = 0; i < 40; i++) names.push_back(std::string(1, 'C') + std::to_string(i));
  for (int i = 0; i < 40; i++) cols.push_back({i % 3 == 0 ? '1' : '0', names[i].c_str(), "", 0});
  std::vector<int> want;
  for (int i = 39; i >= 0; i -= 2) {  // C39, C37, ... C1: 20 breaks
    breaks.push_back({names[i].c_str(), 0});
    want.push_back(i);
  }
  breaks.push_back({"NONE", 0});
  want.push_back(-1);
  Build(cols, breaks);
  EXPECT_EQ(link_sfld("4.22"), 1);
  // Hidden columns no break refers to are gone: map old index to new.
  std::vector<int> index(40, -1);
  int left = 0;
  for (int i = 0; i < 40; i++) {
    bool referenced = i % 2 == 1;
    if (i % 3 != 0 || referenced) index[i] = left++;
  }
  for (int& w : want)
    if (w >= 0) w = index[w];
  EXPECT_EQ(BreakColumns(), want);
  rel_mem();
}

TEST(LinkSfld, WithoutBreaksStillRemovesHiddenColumns) {
  Build({{'1', "A", "", 5}, {'0', "B", "", 6}, {'1', "C", "", 7}}, {});
  EXPECT_EQ(link_sfld("4.22"), 1);
  EXPECT_EQ(Columns(), "B#1 ");
  Build({{'1', "A", "", 5}}, {});
  EXPECT_EQ(link_sfld("4.2"), 0);
  EXPECT_EQ(Columns(), "A#5 ");
  rel_mem();
}

TEST(ReportBlock, ResetValues) {
  col* c = getcol();
  EXPECT_EQ(std::string(c->szMask, 4), "0000");
  EXPECT_EQ(std::string(c->szItem, 8), "        ");
  EXPECT_EQ(c->cDisplay, ' ');
  EXPECT_EQ(c->pSok, nullptr);
  EXPECT_EQ(c->szHead1[0], 0);
  EXPECT_EQ(c->szCalcName[20], 0);
  rel_col1(c);
  calc* k = getcalc();
  EXPECT_EQ(std::string(k->szName, 8), "        ");
  EXPECT_EQ(k->cLevel, ' ');
  rel_calc1(k);
  key* kb = getkeyb();
  EXPECT_EQ(std::string(kb->szKey, 8), "        ");
  EXPECT_EQ(kb->szValue[80], 0);
  rel_key(kb);
  RPTBLK r;
  std::memset(&r, 'x', sizeof r);
  clrrpt(&r);
  EXPECT_EQ(r.pCol, nullptr);
  EXPECT_EQ(r.cFormat, ' ');
  EXPECT_EQ(r.cDict, ' ');
  EXPECT_EQ(r.szTitle2[255], 0);
  EXPECT_EQ(r.nSettings[11], 0);
}

// One record of every kind, with everything that can hang from it, in
// block `b`.
void FillEveryKind(RPTBLK& b) {
  col* c = getcol();
  c->pSok = getskey();
  c->pSok->pKey = getkeyb();
  c->pSok->pKey->pNext = getkeyb();
  c->pExtra = gettext(10);
  c->pTot = new tot{nullptr};
  c->pTbl = new tbl{0};
  b.pCol = c;
  b.pCtrl = b.pCtrlLast = getctrl();
  b.pCtrl->pCol = c;
  calc* k = getcalc();
  k->pExpr = gettext(4);
  k->pSok = getskey();
  b.pCalc = k;
  sel* g1 = getsel();
  g1->pLeft = gettext(3);
  g1->pRightSok = getskey();
  g1->pAux1 = gettext(1);
  g1->pAux2 = gettext(1);
  g1->pNextAnd = getsel();
  g1->pNextAnd->pRight = gettext(2);
  g1->pNextGroup = getsel();
  g1->pNextGroup->pLeftSok = getskey();
  b.pSel = g1;
  b.pRtp = getrtp();
  b.pRtp->pNext = getrtp();
}

void ExpectReleased(const RPTBLK& b) {
  EXPECT_EQ(b.pCol, nullptr);
  EXPECT_EQ(b.pCtrl, nullptr);
  EXPECT_EQ(b.pCtrlLast, nullptr);
  EXPECT_EQ(b.pCalc, nullptr);
  EXPECT_EQ(b.pSel, nullptr);
  EXPECT_EQ(b.pRtp, nullptr);
  EXPECT_EQ(b.cFormat, '3');
}

// rel_mem releases every list with everything hanging from it (the leak
// check of the sanitizer build sees anything left), empties every head and
// leaves the scalar fields alone.
TEST(ReportBlock, RelMemReleasesEverything) {
  rel_mem();  // an empty block: nothing happens
  clrrpt(&Rptblk);
  Rptblk.cFormat = '3';
  FillEveryKind(Rptblk);
  rel_mem();
  ExpectReleased(Rptblk);
  rel_mem();
}

// rel_blk does the same for a block other than Rptblk, and leaves Rptblk
// alone.
TEST(ReportBlock, RelBlkReleasesAnotherBlockOnly) {
  BlockScope scope;
  RPTBLK other;
  clrrpt(&other);
  other.cFormat = '3';
  FillEveryKind(other);
  col* kept = AddCol("KEPT", 4);
  rel_blk(&other);
  ExpectReleased(other);
  EXPECT_EQ(Rptblk.pCol, kept);
  rel_blk(&other);  // released again: nothing happens
}

TEST(ReportBlock, ReprList) {
  repr* r = getrepr();
  EXPECT_EQ(r->nVal1, 0);
  EXPECT_EQ(r->nVal3, 0);
  r->pNext = getrepr();
  reprec = r;
  rel_repr();
  EXPECT_EQ(reprec, nullptr);
}

}  // namespace
