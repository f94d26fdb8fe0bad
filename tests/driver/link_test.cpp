// The link, putcrit and putprint phases over report blocks built by hand
// and the sample payroll dictionary: expression trees, qualifiers, the
// failures that name their item, and the paths through the schema.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/rwfrwab.h"
#include "driver/bosk.h"
#include "driver/bsdump.h"
#include "driver/bsstate.h"
#include "driver/phases/phases.h"
#include "model/rptblk.h"
#include "platform/field.h"
#include "tests/support/harness.h"

namespace {

class Link : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    bs_release_state();
    BsResetPhases();
    setenv("RW_DRIVE_C", dir.path.c_str(), 1);
    setenv("RW_DRIVE_D", RW_SOURCE_DIR "/samples", 1);
    ASSERT_EQ(std::system(("mkdir -p '" + dir.path + "/velmar'").c_str()), 0);
    workDrive = 'C';
    str_copy(userSuffix, ".TST");
    ASSERT_EQ(ReadDict("D:\\SALDRIMO.RWA", &bsDict.nItems, &bsDict.pItems, &bsDict.pLabels, &bsDict.nFormats, &bsDict.pFormats), 0);
    bsRequest.pageWidth = 80;
  }
  void TearDown() override {
    bs_release_state();
    BsResetPhases();
    bs_reset_settings();
    unsetenv("RW_DRIVE_C");
    unsetenv("RW_DRIVE_D");
  }
  static col* Column(const char* item, char type = '0', int16_t width = 8) {
    col* c = getcol();
    c->cSource = '0';
    c->cType = type;
    c->cDisplay = '0';
    c->nWidth = width;
    fld_put_blank(c->szItem, item);
    Append(c);
    return c;
  }
  static col* CalcColumn(const char* name, const char* label, const char* expr) {
    col* c = Column(name, '2', 92);
    c->cSource = '1';
    fld_put_zero(c->szCalcName, label);
    Calc(name, label, expr);
    return c;
  }
  static calc* Calc(const char* name, const char* label, const char* expr) {
    calc* k = getcalc();
    k->cLevel = 'R';
    fld_put_blank(k->szName, name);
    fld_put_zero(k->szLabel, label);
    k->pExpr = gettext(std::strlen(expr) + 1);
    std::strcpy(k->pExpr, expr);
    calc** at = &Rptblk.pCalc;
    while (*at) at = &(*at)->pNext;
    *at = k;
    return k;
  }
  static void Append(col* c) {
    col** at = &Rptblk.pCol;
    int16_t n = 1;
    for (; *at; at = &(*at)->pNext) ++n;
    c->nColNo = n;
    *at = c;
  }
  static skey* Qualifier(char occ, const char* item) {
    skey* s = getskey();
    s->cOcc = occ;
    fld_put_blank(s->szItem, item);
    return s;
  }
  // The printed form of an expression (the dump's own printing).
  std::string Printed(const BsExpr* e) {
    std::string path = dir / "expr";
    redirectFile = dos_fopen("C:\\expr", "wb");  // drive C is the test's directory
    EXPECT_NE(redirectFile, nullptr);
    debugOn = 1;
    PrintExpr(e);
    EXPECT_EQ(dos_fclose(redirectFile), 0);
    redirectFile = nullptr;
    debugOn = 0;
    return ReadFile(path);
  }
  std::string Listing() { return ReadFile(dir / "velmar/rwcmplst.TST"); }
};

TEST_F(Link, CalculationsBecomeTreesWithPrecedenceAndUnits) {
  struct Case {
    const char* expr;
    const char* printed;
  };
  const Case cases[] = {
      {"GROSS - DEDUCT", "( GROSS  - DEDUCT  )  "},
      {"GROSS - DEDUCT * 2", "( GROSS  - ( DEDUCT  * 2  )  )  "},
      {"(GROSS - DEDUCT) * 2", "( ( GROSS  - DEDUCT  )  * 2  )  "},
      {"GROSS / 2 / 4", "( ( GROSS  / 2  )  / 4  )  "},
      {"2 ** 3 ** 2", "( 2  ** ( 3  ** 2  )  )  "},
      {"-GROSS", "- GROSS  )  "},
      {"GROSS * -1.5", "( GROSS  * - 1.5  )  )  "},
      {"HIREDATE + 30D", "( HIREDATE MM/DD/YY + 30 D )  "},
      {"'ABC'", "'ABC'"},
      {"\" A\"", "' A'"},                          // the conversion's widened code value
      {"'O''Neil'", "'O'Neil'"},                    // a quote of its own kind, written twice
      {"\"say \"\"hi\"\"\" ", "'say \"hi\"'"},
      {"'it\"s'", "'it\"s'"},                      // the other quote is a character
      {"''", "''"},
      {"+GROSS - +.5", "( GROSS  - .5  )  "},
      {"7.", "7.  "},
      {"[Net Pay] + [Gross Earnings]", "( NETPAY  + GROSS  )  "},
      {"\x81GROSS", "GROSS  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    bs_release_state();
    rel_mem();
    CalcColumn("CALC", "THE CALC", c.expr);
    ASSERT_EQ(BsLink(), 0) << Listing();
    ASSERT_NE(columnList, nullptr);
    EXPECT_STREQ(columnList->name, "CALC");
    EXPECT_EQ(Printed(columnList->expr), c.printed);
  }
}

// The dictionary's format area holds 20-character format texts one after
// another; an item's format number picks its text there.  A money format
// ('$') makes a numeric item a money item, wherever its text lies.
TEST_F(Link, ItemTypesComeFromTheirOwnFormatTexts) {
  struct Case {
    const char* item;
    int16_t type;
  } cases[] = {
      {"ACCAMT", 4},    // format 0: $ZZZ,ZZ9.99-
      {"EMPNO", 2},     // format 1: 999999
      {"HOURLYRT", 2},  // format 3: ZZ9.9999
      {"SALARY", 4},    // format 5: $ZZZ,ZZ9.99
      {"SSN", 0},       // a character item, whatever its format
  };
  for (const Case& c : cases) Column(c.item);
  ASSERT_EQ(BsLink(), 0) << Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const BsVariable* v = variableList;
    while (v && std::strcmp(v->name, c.item) != 0) v = v->next;
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, c.type);
  }
}

TEST_F(Link, ACalculationNamedInAnotherTakesItsPlace) {
  Calc("INNER", "Inner", "GROSS - DEDUCT");
  CalcColumn("OUTER", "Outer", "[Inner] * 2");
  ASSERT_EQ(BsLink(), 0);
  EXPECT_EQ(Printed(columnList->expr), "( ( GROSS  - DEDUCT  )  * 2  )  ");
  // One variable per item, whatever the number of uses.
  int n = 0;
  for (BsVariable* v = variableList; v; v = v->next) ++n;
  EXPECT_EQ(n, 2);
}

TEST_F(Link, FailuresNameWhatFailed) {
  struct Case {
    const char* expr;
    int16_t code;
    const char* message;
  };
  const Case cases[] = {
      {"NOSUCH + 1", 1, "Unknown data item NOSUCH"},
      {"[No Such Label] + 1", 1, "Unknown calculation or data label [No Such Label]"},
      {"GROSS -", 2, "Calculation \"GROSS -\" does not parse: operand missing"},
      {"(GROSS - 1", 2, "does not parse: missing )"},
      {"GROSS DEDUCT", 2, "does not parse: text after the end"},
      {"'open", 2, "does not parse: unterminated text"},
      {"\"open'", 2, "does not parse: unterminated text"},
      {"'open''", 2, "does not parse: unterminated text"},
      {"GROSS # 2", 2, "does not parse: text after the end"},
      {"", 2, "does not parse: operand missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    bs_release_state();
    rel_mem();
    CalcColumn("CALC", "THE CALC", c.expr);
    EXPECT_EQ(BsLink(), c.code);
    EXPECT_NE(Listing().find(c.message), std::string::npos) << Listing();
  }
}

TEST_F(Link, DeepOrLongTextsAreRefusedNotRecursedInto) {
  auto repeat = [](const std::string& t, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += t;
    return out;
  };
  struct Case {
    std::string expr;
    int16_t code;  // 0: links
    const char* message;
  };
  const Case cases[] = {
      {repeat("(", 32) + "GROSS" + repeat(")", 32), 0, ""},
      {repeat("(", 33) + "GROSS" + repeat(")", 33), 2, "nested more than 32 deep"},
      {repeat("(", 60000), 2, "nested more than 32 deep"},
      {repeat("-", 40) + "GROSS", 2, "nested more than 32 deep"},
      {"GROSS" + repeat(" ** 2", 40), 2, "nested more than 32 deep"},
      {"GROSS" + repeat(" + 1", 256), 0, ""},
      {"GROSS" + repeat(" + 1", 257), 2, "more than 256 operators"},
      {"GROSS" + repeat("*1", 20000), 2, "more than 256 operators"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr.substr(0, 40));
    bs_release_state();
    rel_mem();
    CalcColumn("CALC", "THE CALC", c.expr.c_str());
    EXPECT_EQ(BsLink(), c.code);
    if (c.code) {
      // The problem line holds the reason after at most 60 characters of the text.
      std::string l = Listing();
      size_t at = l.find(c.message);
      ASSERT_NE(at, std::string::npos) << l;
      size_t from = l.rfind("\n", at) + 1;
      EXPECT_LT(l.find("\r\n", at) - from, 140u) << l.substr(from, 200);
    }
  }
  // A calculation that names itself.
  bs_release_state();
  rel_mem();
  CalcColumn("SELF", "Self", "[Self] + 1");
  EXPECT_EQ(BsLink(), 2);
  EXPECT_NE(Listing().find("calculations nest too deep"), std::string::npos);
}

TEST_F(Link, UnknownItemsOfColumnsAndBreaks) {
  Column("NOSUCH");
  EXPECT_EQ(BsLink(), 1);
  EXPECT_NE(Listing().find("Unknown data item NOSUCH"), std::string::npos);
  bs_release_state();
  rel_mem();
  Column("EMPNO");
  ctrl* b = getctrl();
  fld_put_zero(b->szField, "NOBREAK");
  link_ctrl(b);
  EXPECT_EQ(BsLink(), 1);
  EXPECT_NE(Listing().find("Unknown data item NOBREAK"), std::string::npos);
}

TEST_F(Link, ItemOutsideTheSchemaIsRefused) {
  // The dictionary names a record the schema has not.
  char* item = const_cast<char*>(bs_find_item("GROSS"));
  ASSERT_NE(item, nullptr);
  std::memcpy(item + 16, "NOREC   ", 8);
  Column("GROSS");
  EXPECT_EQ(BsLink(), 3);
  EXPECT_NE(Listing().find("GROSS names NOREC.GROSSERN"), std::string::npos) << Listing();
}

TEST_F(Link, QualifiersBecomeCriteriaOfTheirVariable) {
  col* keyed = Column("DEDAMT");
  keyed->pSok = Qualifier('K', "DEDAMT");
  key* k1 = getkeyb();
  fld_put_blank(k1->szKey, "DEDCODE");
  fld_put_zero(k1->szValue, "401K");
  key* k2 = getkeyb();
  fld_put_blank(k2->szKey, "YEAR");  // ALL: compares nothing
  k1->pNext = k2;
  keyed->pSok->pKey = k1;
  struct Occ {
    char occ;
    uint8_t kind;
  };
  const Occ occs[] = {{'C', 29}, {'1', 30}, {'2', 31}};
  for (const Occ& o : occs) Column("RATE")->pSok = Qualifier(o.occ, "RATE");
  Column("RATE")->pSok = Qualifier('1', "RATE");  // the same variable again
  ASSERT_EQ(BsLink(), 0) << Listing();
  BsVariable* v = variableList;
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->name, "DEDAMT");
  EXPECT_EQ(v->occurrence, 'K');
  ASSERT_NE(v->criteria, nullptr);
  EXPECT_EQ(v->criteria->kind, 19);
  EXPECT_EQ(Printed(v->criteria->left), "DEDCODE  ");
  EXPECT_EQ(Printed(v->criteria->right), "'401K'");
  EXPECT_EQ(v->criteria->next, nullptr);
  // The key items are variables of their own.
  v = v->next;
  EXPECT_STREQ(v->name, "DEDCODE");
  v = v->next;
  EXPECT_STREQ(v->name, "YEAR");
  for (const Occ& o : occs) {
    v = v->next;
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->name, "RATE");
    ASSERT_NE(v->criteria, nullptr);
    EXPECT_EQ(v->criteria->kind, o.kind);
  }
  EXPECT_EQ(v->next, nullptr);
}

TEST_F(Link, SelectionsGetTheirKindsInPutcrit) {
  Column("EMPNO");
  const char* const ops[] = {"=", ">", "<", "<>", ">=", "<="};
  sel* last = nullptr;
  for (const char* op : ops) {
    sel* s = getsel();
    fld_put_zero(s->szOp, op);
    s->pLeft = gettext(6);
    std::strcpy(s->pLeft, "GROSS");
    s->pRight = gettext(4);
    std::strcpy(s->pRight, "100");
    if (last) last->pNextAnd = s; else Rptblk.pSel = s;
    last = s;
  }
  sel* g2 = getsel();
  fld_put_zero(g2->szOp, "=~");
  g2->pLeft = gettext(6);
  std::strcpy(g2->pLeft, "DEPT");
  g2->pRight = gettext(5);
  std::strcpy(g2->pRight, "'10'");
  Rptblk.pSel->pNextGroup = g2;
  ASSERT_EQ(BsLink(), 0) << Listing();
  ASSERT_NE(selectionList, nullptr);
  EXPECT_EQ(selectionList->groupNo, 1);
  ASSERT_NE(selectionList->next, nullptr);
  EXPECT_EQ(selectionList->next->groupNo, 2);
  // The unknown comparison of group 2 fails putcrit, naming it.
  EXPECT_EQ(BsPutCrit(), 1);
  EXPECT_NE(Listing().find("Unknown comparison \"=~\" in selection group 2"), std::string::npos);
  uint8_t kind = 19;
  for (BsCriterion* c = &selectionList->first; c; c = c->next) EXPECT_EQ(c->kind, kind++);
  EXPECT_EQ(kind, 25);
}

TEST_F(Link, PathsLeadThroughTheSetsToEveryNeededRecord) {
  Column("EMPNO");
  Column("AMOUNT");    // PAYLINE, under PAYHIST
  Column("CHECKNO");   // PAYHIST: on the way to PAYLINE, no path of its own
  Column("HIREDATE");  // PERSONEL
  ASSERT_EQ(BsLink(), 0) << Listing();
  ASSERT_EQ(BsPutPrint(), 0);
  struct Step {
    int16_t level;
    const char *set, *from, *to;
  };
  const std::vector<std::vector<Step>> expect = {
      {{1, "SEMPLOY", "", "EMPLOYEE"}, {2, "SEMPHIST", "EMPLOYEE", "PAYHIST"}, {3, "SHISTLIN", "PAYHIST", "PAYLINE"}},
      {{1, "SEMPLOY", "", "EMPLOYEE"}, {2, "SEMPPER", "EMPLOYEE", "PERSONEL"}},
  };
  size_t p = 0;
  for (BsPathStep* path = pathList; path; path = path->nextPath, ++p) {
    ASSERT_LT(p, expect.size());
    size_t k = 0;
    for (BsPathStep* s = path; s; s = s->next, ++k) {
      SCOPED_TRACE("path " + std::to_string(p) + " step " + std::to_string(k));
      ASSERT_LT(k, expect[p].size());
      char set[12], from[BS_NAMEBUF], to[BS_NAMEBUF];
      EXPECT_EQ(s->level, expect[p][k].level);
      EXPECT_STREQ(bs_set_name(s->setIndex, set), expect[p][k].set);
      EXPECT_STREQ(bs_record_name(s->fromRec, from), expect[p][k].from);
      EXPECT_STREQ(bs_record_name(s->toRec, to), expect[p][k].to);
    }
    EXPECT_EQ(k, expect[p].size());
  }
  EXPECT_EQ(p, expect.size());
}

TEST_F(Link, AReportWithoutItemsHasNoPaths) {
  CalcColumn("CONST", "Constant", "2 * 3");
  ASSERT_EQ(BsLink(), 0);
  EXPECT_EQ(pathList, nullptr);
  EXPECT_EQ(variableList, nullptr);
}

TEST_F(Link, HiddenColumnsTakeNoPlaceOnThePrintLines) {
  Column("EMPNO", '0', 6);
  Column("DEPT", '1', 6)->cDisplay = '1';
  Column("LASTNAME", '1', 20);
  bsRequest.pageWidth = 26;  // 6 + 1 + 20 = 27: LASTNAME goes on line 2
  ASSERT_EQ(BsLink(), 0);
  ASSERT_EQ(BsPutPrint(), 0);
  ASSERT_NE(printLineList, nullptr);
  EXPECT_EQ(printLineList->lineNo, 1);
  EXPECT_STREQ(printLineList->columns->column->name, "EMPNO");
  EXPECT_EQ(printLineList->columns->next, nullptr);
  ASSERT_NE(printLineList->next, nullptr);
  EXPECT_EQ(printLineList->next->lineNo, 2);
  EXPECT_STREQ(printLineList->next->columns->column->name, "LASTNAME");
  EXPECT_EQ(printLineList->next->columns->column->position, 0);
}

}  // namespace
