// The structure dumps over structures built by hand, written to a
// redirection file and compared with the texts the rules give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/bosk.h"
#include "driver/bsdump.h"
#include "driver/bsstate.h"
#include "platform/dosfile.h"
#include "platform/field.h"
#include "tests/support/harness.h"

namespace {

class Dump : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path;
  void SetUp() override {
    bs_release_state();
    path = dir / "junk";
    redirectFile = dos_fopen(path.c_str(), "w");
    ASSERT_NE(redirectFile, nullptr);
    debugOn = 1;
  }
  void TearDown() override {
    if (redirectFile) dos_fclose(redirectFile);
    redirectFile = nullptr;
    debugOn = 0;
    bs_release_state();
  }
  // What was written, with the CR LF line ends turned back.
  std::string Text() {
    dos_fclose(redirectFile);
    redirectFile = nullptr;
    std::string t = ReadFile(path), out;
    for (size_t i = 0; i < t.size(); ++i)
      if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) out += t[i];
    return out;
  }
  static BsExpr* Node(uint8_t kind, const char* text, uint8_t unit, uint8_t op = 0, BsExpr* l = nullptr,
                      BsExpr* r = nullptr) {
    BsExpr* e = bs_new<BsExpr>();
    e->kind = kind;
    str_copy(e->text, text);
    e->unit = unit;
    e->op = op;
    e->left = l;
    e->right = r;
    return e;
  }
  static void Record(const char* name) {
    fld_put_blank(recordTable[nRecords].name, sizeof recordTable[nRecords].name, name);
    ++nRecords;
  }
};

TEST_F(Dump, ExpressionsOfEveryKind) {
  struct Case {
    const char* what;
    BsExpr* e;
    const char* text;
  };
  Case cases[] = {
      {"text constant", Node('C', "A", 'S'), "'A'"},
      {"number constant", Node('C', "40", 0), "40  "},
      {"constant in days", Node('C', "30", 1), "30 D "},
      {"variable with a date unit", Node('V', "HIREDATE", 5), "HIREDATE MM/DD/YY "},
      {"unknown unit", Node('V', "X", 9), "X ? "},
      {"both operands", Node('O', "", 0, 14, Node('V', "A", 0), Node('C', "2", 0)), "( A  + 2  )  "},
      {"only a right operand", Node('O', "", 0, 15, nullptr, Node('C', "5", 0)), "- 5  )  "},
      {"only a left operand", Node('O', "", 0, 18, Node('V', "B", 0)), "( B  **  "},
      {"unknown operator", Node('O', "", 'S', 99), "???? "},
      {"unknown kind", Node('Q', "X", 0), ""},
      {"nested", Node('O', "", 6, 17, Node('O', "", 0, 16, Node('V', "A", 0), Node('V', "B", 0)), Node('C', "3", 0)),
       "( ( A  / B  )  * 3  ) Y,M "},
  };
  std::string expect;
  for (Case& c : cases) {
    PrintExpr(c.e);
    DebugPrint("|\n");
    expect += std::string(c.text) + "|\n";
    bs_free_expr(c.e);
  }
  EXPECT_EQ(Text(), expect);
}

TEST_F(Dump, UnitAndComparisonTexts) {
  const char* units[] = {" ", "D ", "M ", "Y ", "MM/DD/YYYY ", "MM/DD/YY ", "Y,M ", "Y,M,D ", "? "};
  for (int u = 0; u <= 8; ++u) EXPECT_STREQ(UnitText(static_cast<uint8_t>(u)), units[u]) << u;
  EXPECT_STREQ(UnitText('S'), "");
  const char* kinds[] = {" = ", " > ", " < ", " <> ", " >= ", " <= ", "", "", "", "", " Current ", " 1st Prior ",
                         " 2nd Prior "};
  for (int k = 19; k <= 31; ++k) EXPECT_STREQ(CompareText(static_cast<uint8_t>(k)), kinds[k - 19]) << k;
  EXPECT_STREQ(CompareText(18), "");
  EXPECT_STREQ(CompareText(32), "");
}

TEST_F(Dump, VariablesWithAndWithoutCriteria) {
  Record("EMPLOYEE");
  Record("DEDUCT");
  BsVariable* a = bs_new<BsVariable>();
  str_copy(a->name, "EMPNO");
  a->type = 2;
  a->storeType = 'K';
  BsVariable* b = bs_new<BsVariable>();
  str_copy(b->name, "DEDAMT");
  b->recIndex = 1;
  b->type = 4;
  // DEDCODE = '401K' AND (a prior kind prints its text only)
  b->criteria = bs_new<BsCriterion>();
  b->criteria->kind = 19;
  b->criteria->left = Node('V', "DEDCODE", 0);
  b->criteria->right = Node('C', "401K", 'S');
  b->criteria->next = bs_new<BsCriterion>();
  b->criteria->next->kind = 30;
  b->criteria->next->left = Node('V', "IGNORED", 0);
  a->next = b;
  variableList = a;
  DumpVariables();
  EXPECT_EQ(Text(),
            "\n\n\nVariable Information\n\n"
            "Variable  Record    Type  Storetype Criteria\n"
            "EMPNO     EMPLOYEE  2   K  \n"
            "DEDAMT    DEDUCT    4   0  DEDCODE   = '401K' AND  1st Prior \n");
}

TEST_F(Dump, ColumnsPathsAndPrintLines) {
  Record("EMPLOYEE");
  Record("PAYHIST");
  str_copy(setTable[0].name, "SEMPLOY");
  str_copy(setTable[1].name, "SEMPHIST");
  nSets = 2;
  BsColumn* c1 = bs_new<BsColumn>();
  str_copy(c1->name, "EMPNO");
  c1->type = '0';
  c1->expr = Node('V', "EMPNO", 0);
  BsColumn* c2 = bs_new<BsColumn>();
  str_copy(c2->name, "NETDUE");
  c2->type = '2';
  c2->expr = Node('O', "", 0, 15, Node('V', "GROSS", 0), Node('V', "DEDUCT", 0));
  c1->next = c2;
  columnList = c1;
  // One path of two steps, one of one step.
  BsPathStep* p1 = bs_new<BsPathStep>();
  *p1 = BsPathStep{nullptr, nullptr, 1, 0, -1, 0, 0};
  p1->next = bs_new<BsPathStep>();
  *p1->next = BsPathStep{nullptr, nullptr, 2, 1, 0, 1, 0};
  p1->nextPath = bs_new<BsPathStep>();
  *p1->nextPath = BsPathStep{nullptr, nullptr, 1, 0, -1, 0, 0};
  pathList = p1;
  BsPrintLine* l1 = bs_new<BsPrintLine>();
  l1->lineNo = 1;
  l1->columns = bs_new<BsColRef>();
  l1->columns->column = c1;
  l1->next = bs_new<BsPrintLine>();
  l1->next->lineNo = 2;
  l1->next->columns = bs_new<BsColRef>();
  l1->next->columns->column = c2;
  l1->next->columns->next = bs_new<BsColRef>();
  l1->next->columns->next->column = c1;
  printLineList = l1;
  DumpColumns();
  DumpPaths();
  DumpPrintLines();
  EXPECT_EQ(Text(),
            "\n\n\nColumn Information\n\n"
            "Column  Type  Calculation\n"
            "EMPNO     0     EMPNO  \n"
            "NETDUE    2     ( GROSS  - DEDUCT  )  \n"
            "\n\n\nPath information\n\n"
            "Fromrec   Torec         Set       Lvl  References\n"
            "          EMPLOYEE      SEMPLOY     1    /  \n"
            "EMPLOYEE  PAYHIST       SEMPHIST    2    /  \n"
            "\n"
            "          EMPLOYEE      SEMPLOY     1    /  \n"
            "\n"
            "\n\n\nPrint Line Information\n\n"
            "Lineno  Columns\n"
            "PL01 EMPNO, \n"
            "PL02 NETDUE, EMPNO, \n");
}

TEST_F(Dump, SelectionGroupsWithAndAndOr) {
  BsSelGroup* g1 = bs_new<BsSelGroup>();
  g1->groupNo = 1;
  g1->first.kind = 19;
  g1->first.left = Node('V', "STATUS", 0);
  g1->first.right = Node('C', "A", 'S');
  g1->first.next = bs_new<BsCriterion>();
  g1->first.next->kind = 23;
  g1->first.next->left = Node('V', "GROSS", 0);
  g1->first.next->right = Node('C', "1000", 0);
  BsSelGroup* g2 = bs_new<BsSelGroup>();
  g2->groupNo = 2;
  g2->first.kind = 25;  // prints no comparison text
  g2->first.left = Node('V', "DEPT", 0);
  g2->first.right = Node('C', "10", 'S');
  g1->next = g2;
  selectionList = g1;
  DumpSelections();
  EXPECT_EQ(Text(),
            "\n\n\nSelection Criteria Information\n\n"
            "S01  =>    STATUS   = 'A'\n"
            "         AND    GROSS   >= 1000  \n"
            "\n"
            "        OR \n"
            "S02  =>    DEPT  '10'\n"
            "\n");
}

TEST_F(Dump, CurrentValuesByType) {
  auto var = [](const char* name, int16_t type) {
    BsVariable* v = bs_new<BsVariable>();
    str_copy(v->name, name);
    v->type = type;
    return v;
  };
  auto value = [](BsVariable* v, const char* text, double number, bool isNull) {
    BsValue* x = bs_new<BsValue>();
    str_copy(x->text, text);
    x->number = number;
    x->isNull = isNull ? 1 : 0;
    BsValue** at = &v->values;
    while (*at) at = &(*at)->next;
    *at = x;
    return x;
  };
  BsVariable* name = var("LASTNAME", 0);  // padded to 10 characters
  value(name, "SMITH", 0, false);
  name->current = value(name, "JONES", 0, false);
  BsVariable* gross = var("GROSS", 4);
  gross->current = value(gross, "", 12.5, false);
  value(gross, "", 0, true);
  BsVariable* none = var("EMPTY", 2);
  BsVariable* kind3 = var("NOVALUE", 3);
  value(kind3, "X", 1, false);
  name->next = gross;
  gross->next = none;
  none->next = kind3;
  variableList = name;
  DumpValues();
  EXPECT_EQ(Text(),
            "\n\n\nCurrent Variable Data\n\n"
            "Variable    Value\n"
            "LASTNAME  :    SMITH\n"
            "***JONES\n"
            "GROSS     : ***12.500000\n"
            "   NULL Flag\n"
            "EMPTY     : No Data\n"
            "NOVALUE   :    ");
}

TEST_F(Dump, NothingWithDiagnosticsOff) {
  BsColumn* c = bs_new<BsColumn>();
  str_copy(c->name, "EMPNO");
  columnList = c;
  debugOn = 0;
  DumpVariables();
  DumpColumns();
  DumpPaths();
  DumpPrintLines();
  DumpSelections();
  DumpValues();
  EXPECT_EQ(Text(), "");
}

}  // namespace

namespace {
TEST(DriverServices, VersionTexts) {
  char record[80];
  std::memset(record, ' ', sizeof record);
  record[68] = '4';
  record[69] = '1';
  char out[6];
  BsRecordVersion(record, out);
  EXPECT_STREQ(out, "41.02");
  char suffix[4] = "xxx";
  EXPECT_EQ(BsVersionAsked(suffix), 0);  // no arguments recorded
  EXPECT_STREQ(suffix, "xxx");
}
}  // namespace
