// The item mapping: the renaming table, the label and item look-ups, and
// the failures that name their culprit.
#include "convert/rwfitem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert/rwfrwab.h"
#include "front/settings.h"
#include "tests/convert/convsupport.h"
#include "tests/convert/failalloc.h"

namespace {

TEST_F(Conversion, ConvertItemMapsByTheRenamingTableAndTheDictionaries) {
  struct Case {
    const char* in;
    int16_t status;
    const char* out;
    int16_t flag;
    const char* sok;  // resulting qualifier list when it changed, else ""
  } cases[] = {
      // Plain names are renamed, never looked up.
      {"GROSS", 0, "GROSS", 0, ""},
      {"OLDITEM", 0, "OLDITEM", 0, ""},
      {"ACCUM01", 0, "ACCAMT", 0, "ACCAMT:K(ACCNO=01)"},
      {"ACCUM", 0, "ACCAMT", 0, "ACCAMT:K(ACCNO=)"},
      {"GOALAMT2", 0, "G2DLIM2", 0, ""},
      {"GOALAMT", 0, "G2DLIM", 0, ""},
      {"ACCRUED3", 0, "G2DACR3", 0, ""},
      {"BANKDEP1", 0, "BANKDEP1", 2, ""},
      {"BANKDEP2", 0, "BANKDEP2", 2, ""},
      {"BANKDEP3", 0, "BANKDEP3", 2, ""},
      {"FLD5CODE", 0, "FLD5CODE", 2, ""},
      {"FULLDEP", 0, "FULLDEP", 2, ""},
      {"GOALCD1", 0, "GOALCD1", 2, ""},
      {"GOALCD2", 0, "GOALCD2", 2, ""},
      {"GOALCD3", 0, "GOALCD3", 2, ""},
      {"GOALCD12", 0, "GOALCD12", 2, ""},  // first 7 characters decide
      {"BANKDEP", 0, "BANKDEP", 0, ""},    // needs all 8
      {"FULLDE", 0, "FULLDE", 0, ""},
      {"accum01", 0, "accum01", 0, ""},    // case-sensitive
      {"Goalamt2", 0, "Goalamt2", 0, ""},
      // Labels go through the old dictionary and back through the new one.
      {"[GROSS PAY]", 0, "[GROSS WAGES]", 0, ""},
      {"[GROSS PAY    ]", 0, "[GROSS WAGES]", 0, ""},
      {"[ACCUMULATOR 1]", 0, "[ACCUM AMOUNT]", 0, "ACCAMT:K(ACCNO=01)"},
      {"[GOAL AMOUNT 2]", 0, "[GOAL LIMIT 2]", 0, ""},
      {"[ACCRUED 3]", 0, "[GOAL ACCRUAL 3]", 0, ""},
      {"[FULL DEPOSIT]", 0, "[FULL DEPOSIT CODE]", 2, ""},
      {"[BANK 1 CODE]", 0, "[BANK DEPOSIT 1]", 2, ""},
      // Known to the old release only: the plain item name, no error.
      {"[OLD ONLY]", 0, "OLDITEM", 0, ""},
      // Labels of report calculations, whatever the length of their names.
      {"[OVERTIME PAY]", 0, "[OVERTIME PAY]", 0, ""},
      {"[TAX RATE]", 0, "[TAX RATE]", 0, ""},
      // Anything else passes unchanged.
      {"+", 0, "+", 0, ""},
      {" ", 0, " ", 0, ""},
      {"12", 0, "12", 0, ""},
      {"\"A\"", 0, "\"A\"", 0, ""},
      {"", 0, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    skey* incoming = Qual('C', "GROSS");
    skey* result = reinterpret_cast<skey*>(1);
    int16_t flag = -1;
    std::string in = c.in, out;
    EXPECT_EQ(ConvertItem(in, out, incoming, &result, &flag), c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(flag, c.flag);
    if (*c.sok) {
      EXPECT_EQ(SokText(result), c.sok);
      rel_skey(result);
    } else {
      EXPECT_EQ(result, incoming);
    }
    rel_skey(incoming);
  }
}

TEST_F(Conversion, ConvertItemFailuresNameTheCulpritInBadData) {
  struct Case {
    const char* in;
    int16_t status;
    const char* out;
    const char* bad;
  } cases[] = {
      {"ACCWEEK1", 1, "", "ACCWEEK1"},
      {"ACCWEEK", 1, "", "ACCWEEK"},
      {"[ACCRUED WEEKS]", 1, "", "ACCWEEK1"},  // the label's item
      {"[UNDEFINED]", 2, "[UNDEFINED]", "[UNDEFINED]"},
      {"[gross pay]", 2, "[gross pay]", "[gross pay]"},
      {"[NO BRACKET", 2, "[NO BRACKET", "[NO BRACKET"},
      // Only 24 characters fit the warning's name; the text keeps all.
      {"[A LABEL OF THIRTY CHARACTERS]", 2, "[A LABEL OF THIRTY CHARACTERS]", "[A LABEL OF THIRTY CHARA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string in = c.in, out;
    EXPECT_EQ(ConvertItem(in, out, nullptr, nullptr, nullptr), c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(Bad(), c.bad);
  }
}

TEST_F(Conversion, LongNamesKeepWhatFollowsTheRenamedPrefix) {
  std::string in = "GOALAMT2XYZ", out;
  EXPECT_EQ(ConvertItem(in, out, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(out, "G2DLIM2XYZ");
  // An ACCUM run too long for a key value is no item name and stays.
  std::string accum = "ACCUM" + std::string(81, '9');
  in = accum;
  skey* sok = nullptr;
  EXPECT_EQ(ConvertItem(in, out, nullptr, &sok, nullptr), 0);
  EXPECT_EQ(out, accum);
  EXPECT_EQ(sok, nullptr);
  in = "ACCUM" + std::string(80, '9');
  EXPECT_EQ(ConvertItem(in, out, nullptr, &sok, nullptr), 0);
  EXPECT_EQ(out, "ACCAMT");
  EXPECT_EQ(SokText(sok), "ACCAMT:K(ACCNO=" + std::string(80, '9') + ")");
  rel_skey(sok);
}

TEST_F(Conversion, LabelToItemAndItemToLabel) {
  struct Case {
    const char* in;
    int16_t status;
    const char* out;
  } toItem[] = {
      {"[GROSS PAY]", 0, "GROSS"},         {"[OVERTIME PAY]", 0, "OVERTIME"}, {"[OVERTIME PAY  ]", 0, "OVERTIME"},
      {"[TAX RATE]", 0, "X"},              {"[OVERTIME]", 2, "[OVERTIME]"},    {"[overtime pay]", 2, "[overtime pay]"},
  }, toLabel[] = {
      {"GROSS", 0, "[GROSS WAGES]"},       {"GROSS   ", 0, "[GROSS WAGES]"}, {"OVERTIME", 0, "[OVERTIME PAY]"},
      {"X", 0, "[TAX RATE]"},              {"X       ", 0, "[TAX RATE]"},    {"OLDITEM", -1, "OLDITEM"},
      {"gross", -1, "gross"},
  };
  for (const auto& c : toItem) {
    SCOPED_TRACE(c.in);
    std::string t = c.in;
    EXPECT_EQ(LabelToItem(t), c.status);
    if (c.status == 0) {
      EXPECT_EQ(t, c.out);
    }
  }
  for (const auto& c : toLabel) {
    SCOPED_TRACE(c.in);
    std::string t = c.in;
    EXPECT_EQ(ItemToLabel(t), c.status);
    EXPECT_EQ(t, c.out);
  }
  // Under -u the database is asked as well; with none open it finds nothing.
  bUpgrade = 1;
  std::string t = "OLDITEM";
  EXPECT_EQ(ItemToLabel(t), -1);
  EXPECT_EQ(t, "OLDITEM");
  bUpgrade = 0;
}


TEST_F(Conversion, NoMemoryForAKeyedQualifierIsMinusOne) {
  struct Case {
    int nth;
    const char* line;
  } cases[] = {
      {1, "Error RWF1000 : Unable to allocate dynamic memory.\n"},
      {2, "Error RWF1001 : Unable to allocate dynamic memory.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nth);
    std::string in = "ACCUM01", out;
    skey* sok = nullptr;
    MsgCapture cap;
    FailNothrowNew(c.nth);
    EXPECT_EQ(ConvertItem(in, out, nullptr, &sok, nullptr), -1);
    FailNothrowNew(0);
    EXPECT_EQ(sok, nullptr);
    EXPECT_EQ(cap.Text(), c.line);
  }
}

}  // namespace
