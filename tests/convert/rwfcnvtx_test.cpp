// Calculation and selection text conversion.
#include "convert/rwfcnvtx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert/rwfcnv.h"
#include "convert/rwfrwab.h"
#include "front/settings.h"
#include "tests/convert/convsupport.h"

namespace {

struct TextConversion : ::testing::Test {
  BlockScope block;
  void SetUp() override { LoadTestDictionaries(); }
  void TearDown() override { ReleaseTestDictionaries(); }
};

const std::string kCalcHead = "\n    WARNING - The following system level calculation cannot be converted:\n";

TEST_F(TextConversion, ItemsAndLabelsAreMappedAndEverythingElseStays) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"GOALAMT2+ACCRUED3", "G2DLIM2+G2DACR3"},
      {"[GROSS PAY]*2", "[GROSS WAGES]*2"},
      {"  ( [GOAL AMOUNT 2] - 1.5 ) / \"GOALAMT2\"", "  ( [GOAL LIMIT 2] - 1.5 ) / \"G2DLIM2\""},
      {"[OLD ONLY] + OLDITEM", "OLDITEM + OLDITEM"},
      {"[OVERTIME PAY]-GROSS", "[OVERTIME PAY]-GROSS"},
      {"\x81GOALAMT2\x81", "\x81G2DLIM2\x81"},
      {"", ""},
  };
  AddCalc('R', "OVERTIME", "OVERTIME PAY", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char* t = Text(c.in);
    skey* sok = nullptr;
    MsgCapture cap;
    EXPECT_EQ(ConvertText("T", "P", &t, &sok), 0);
    EXPECT_STREQ(t, c.out);
    EXPECT_EQ(sok, nullptr);
    EXPECT_EQ(cap.Text(), "");
    EXPECT_EQ(nPgmRtn, 0);
    reltext(t);
  }
}

TEST_F(TextConversion, AccumQualifiersGoAfterTheQualifierOfThePrecedingItem) {
  struct Case {
    const char* in;
    const char* before;  // qualifier list before, as items with 'C'
    const char* out;
    const char* after;
  } cases[] = {
      {"ACCUM03 + 1", "", "ACCAMT + 1", "ACCAMT:K(ACCNO=03)"},
      {"ACCUM03 + GROSS", "GROSS", "ACCAMT + GROSS", "ACCAMT:K(ACCNO=03) GROSS:C"},
      {"GROSS + ACCUM03", "GROSS", "GROSS + ACCAMT", "GROSS:C ACCAMT:K(ACCNO=03)"},
      {"gross*ACCUM01", "GROSS", "gross*ACCAMT", "GROSS:C ACCAMT:K(ACCNO=01)"},  // names match ignoring case
      {"ACCUM01+ACCUM02", "", "ACCAMT+ACCAMT", "ACCAMT:K(ACCNO=01) ACCAMT:K(ACCNO=02)"},
      {"A+ACCUM01+B+ACCUM02", "A B", "A+ACCAMT+B+ACCAMT", "A:C ACCAMT:K(ACCNO=01) B:C ACCAMT:K(ACCNO=02)"},
      // A qualifier is passed only by its own item, in order.
      {"B+A+ACCUM01", "A B", "B+A+ACCAMT", "A:C ACCAMT:K(ACCNO=01) B:C"},
      {"[ACCUMULATOR 1]", "", "[ACCUM AMOUNT]", "ACCAMT:K(ACCNO=01)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    skey* sok = nullptr;
    skey** tail = &sok;
    std::string names = c.before;
    for (size_t pos = 0; pos < names.size();) {
      size_t sp = names.find(' ', pos);
      if (sp == std::string::npos) sp = names.size();
      *tail = Qual('C', names.substr(pos, sp - pos).c_str());
      tail = &(*tail)->pNext;
      pos = sp + 1;
    }
    char* t = Text(c.in);
    EXPECT_EQ(ConvertText("T", "P", &t, &sok), 0);
    EXPECT_STREQ(t, c.out);
    EXPECT_EQ(SokText(sok), c.after);
    reltext(t);
    rel_skey(sok);
  }
}

TEST_F(TextConversion, UnmappablePiecesWarnUnderOneHeaderAndTheTextGoesOn) {
  struct Case {
    const char* in;
    const char* out;
    std::string lines;
  } cases[] = {
      {"ACCWEEK1 + 2", " + 2", "        Item ACCWEEK1 not stored in version 4.0 database.\n"},
      {"[NOPE1] + [NOPE2]", "[NOPE1] + [NOPE2]",
       "        Data label [NOPE1] not defined.\n        Data label [NOPE2] not defined.\n"},
      {"[ACCRUED WEEKS]*[NOPE]+GOALAMT2", "*[NOPE]+G2DLIM2",
       "        Item ACCWEEK1 not stored in version 4.0 database.\n        Data label [NOPE] not defined.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char* t = Text(c.in);
    skey* sok = nullptr;
    MsgCapture cap;
    EXPECT_EQ(ConvertText("OVERTIME PAY", "OVERTIME", &t, &sok), 0);
    EXPECT_STREQ(t, c.out);
    EXPECT_EQ(cap.Text(), kCalcHead + "    [OVERTIME PAY] (OVERTIME).\n\n" + c.lines + "\n");
    EXPECT_EQ(nPgmRtn, 1);
    reltext(t);
  }
}

TEST_F(TextConversion, AbsentTextStaysAbsent) {
  char* t = nullptr;
  skey* sok = Qual('C', "GROSS");
  MsgCapture cap;
  EXPECT_EQ(ConvertText("T", "P", &t, &sok), 0);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(SokText(sok), "GROSS:C");
  EXPECT_EQ(cap.Text(), "");
  rel_skey(sok);
}

TEST_F(TextConversion, TextsAndTokensBeyondTheOldLimitsConvertWhole) {
  // 600 characters of text and a token of 150 characters: nothing is cut.
  std::string in, out;
  while (in.size() < 600) {
    in += "GOALAMT2 + ";
    out += "G2DLIM2 + ";
  }
  std::string longLabel = "[" + std::string(148, 'L') + "]";
  std::string longName(150, 'N');
  in += longLabel + "-" + longName;
  out += longLabel + "-" + longName;
  char* t = Text(in.c_str());
  skey* sok = nullptr;
  MsgCapture cap;
  EXPECT_EQ(ConvertText("T", "P", &t, &sok), 0);
  EXPECT_EQ(std::string(t), out);
  EXPECT_EQ(cap.Text(), kCalcHead + "    [T] (P       ).\n\n        Data label " + longLabel.substr(0, 24) +
                            " not defined.\n\n");
  reltext(t);
}

TEST_F(TextConversion, ConvertCalcsConvertsEveryCalculationWithItsNameInTheWarning) {
  calc* a = AddCalc('R', "OVERTIME", "OVERTIME PAY", "GROSS*1.5+ACCUM07");
  calc* b = AddCalc('R', "B", "BONUS", "[NOPE]+[GOAL AMOUNT 2]");
  calc* c = AddCalc('R', "C", "NOTHING", nullptr);
  MsgCapture cap;
  EXPECT_EQ(ConvertCalcs(), 0);
  EXPECT_STREQ(a->pExpr, "GROSS*1.5+ACCAMT");
  EXPECT_EQ(SokText(a->pSok), "ACCAMT:K(ACCNO=07)");
  EXPECT_STREQ(b->pExpr, "[NOPE]+[GOAL LIMIT 2]");
  EXPECT_EQ(c->pExpr, nullptr);
  EXPECT_EQ(cap.Text(), kCalcHead + "    [BONUS] (B       ).\n\n        Data label [NOPE] not defined.\n\n");
}

TEST_F(TextConversion, SelectionOperandsConvertInEveryGroupAndCondition) {
  sel* g1 = AddCond(true, "GOALAMT2", "=", "100");
  sel* g2 = AddCond(true, "[GOAL AMOUNT 2]", "=", "ACCRUED3");
  sel* g2b = AddCond(false, "ACCUM05", "=", "[NOPE]");
  MsgCapture cap;
  EXPECT_EQ(ConvertSelection(), 0);
  EXPECT_STREQ(g1->pLeft, "G2DLIM2");
  EXPECT_STREQ(g1->pRight, "100");
  EXPECT_STREQ(g2->pLeft, "[GOAL LIMIT 2]");
  EXPECT_STREQ(g2->pRight, "G2DACR3");
  EXPECT_STREQ(g2b->pLeft, "ACCAMT");
  EXPECT_EQ(SokText(g2b->pLeftSok), "ACCAMT:K(ACCNO=05)");
  EXPECT_EQ(g2b->pRightSok, nullptr);
  EXPECT_STREQ(g2b->pRight, "[NOPE]");
  EXPECT_EQ(cap.Text(),
            kCalcHead + "    [Selection Criteria] (right   ).\n\n        Data label [NOPE] not defined.\n\n");
}

TEST_F(TextConversion, CodeValuesComparedWithCodeItemsAreWidened) {
  struct Case {
    const char* left;
    const char* right;
    const char* result;
  } cases[] = {
      {"FULLDEP", "'A'", "\" A\""},
      {"FULLDEP", "\"B\"", "\" B\""},
      {"BANKDEP1", "'1'", "\" 1\""},
      {"BANKDEP2", "'1'", "\" 1\""},
      {"BANKDEP3", "'1'", "\" 1\""},
      {"FLD5CODE", "'1'", "\" 1\""},
      {"GOALCD1", "'1'", "\" 1\""},
      {"GOALCD2", "'1'", "\" 1\""},
      {"GOALCD3", "'1'", "\" 1\""},
      {"GOALCD12", "'A'", "'A'"},        // not exactly a code item
      {"FULLDEP", "' A'", "' A'"},       // already four characters
      {"FULLDEP", "'A", "'A"},
      {"fulldep", "'A'", "'A'"},
      {"[FULL DEPOSIT]", "'A'", "'A'"},  // the converted text is a label
      {"GROSS", "'A'", "'A'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " " + c.right);
    sel* s = AddCond(true, c.left, "=", c.right);
    ASSERT_EQ(ConvertSelection(), 0);
    EXPECT_STREQ(s->pRight, c.result);
    rel_sel();
  }
  sel* s = AddCond(true, "FULLDEP", "=", nullptr);
  EXPECT_EQ(ConvertSelection(), 0);
  EXPECT_EQ(s->pRight, nullptr);
}

}  // namespace
