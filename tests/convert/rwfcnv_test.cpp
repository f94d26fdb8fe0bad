// The columns, the break fields and the run of one file.
#include "convert/rwfcnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert/rwfcnvtx.h"
#include "convert/rwfitem.h"
#include "convert/rwfrwab.h"
#include "db/dmsengine.h"
#include "front/settings.h"
#include "platform/field.h"
#include "tests/convert/convsupport.h"
#include "tests/convert/failalloc.h"
#include "tests/support/dbtest.h"

namespace {

std::string Item(const col* c) { return std::string(c->szItem, 8); }
std::string CalcName(const col* c) {
  char b[22];
  fld_get(c->szCalcName, b);
  return b;
}
bool ZeroBehind(const char* f, size_t w) {
  size_t n = fld_len(f, w);
  for (size_t i = n; i < w; i++)
    if (f[i] != '\0') return false;
  return true;
}

TEST_F(Conversion, ColumnsTakeTheNewNameTheNewLabelAndCodeItemSizes) {
  struct Case {
    const char* item;
    int16_t width;
    const char* newItem;
    const char* label;
    int16_t newWidth, newLength;
  } cases[] = {
      {"GROSS", 9, "GROSS   ", "GROSS WAGES", 9, 0},
      {"GOALAMT2", 5, "G2DLIM2 ", "GOAL LIMIT 2", 5, 0},
      {"ACCRUED3", 5, "G2DACR3 ", "GOAL ACCRUAL 3", 5, 0},
      {"FULLDEP", 1, "FULLDEP ", "FULL DEPOSIT CODE", 2, 2},
      {"FULLDEP", 10, "FULLDEP ", "FULL DEPOSIT CODE", 10, 2},
      {"BANKDEP1", 0, "BANKDEP1", "BANK DEPOSIT 1", 2, 2},
      {"OVERTIME", 7, "OVERTIME", "OVERTIME PAY", 7, 0},  // a report calculation
      {"X", 7, "X       ", "TAX RATE", 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + std::to_string(c.width));
    col* k = AddCol(c.item, c.width);
    fld_put_zero(k->szCalcName, "AN OLD LONGER NAME 1");
    k->nLength = 0;
    ASSERT_EQ(ConvertCols(), 0);
    EXPECT_EQ(Item(k), c.newItem);
    EXPECT_EQ(CalcName(k), c.label);
    EXPECT_TRUE(ZeroBehind(k->szCalcName, sizeof k->szCalcName));
    EXPECT_EQ(k->nWidth, c.newWidth);
    EXPECT_EQ(k->nLength, c.newLength);
    rel_col();
  }
}

TEST_F(Conversion, AccumColumnGetsOneKeyedQualifierInPlaceOfItsOwn) {
  col* k = AddCol("ACCUM01", 5);
  k->pSok = Qual('C', "ACCUM01", Qual('1', "GROSS"));
  ASSERT_EQ(ConvertCols(), 0);
  EXPECT_EQ(Item(k), "ACCAMT  ");
  EXPECT_EQ(CalcName(k), "ACCUM AMOUNT");
  EXPECT_EQ(SokText(k->pSok), "ACCAMT:K(ACCNO=01)");
  ASSERT_NE(k->pSok, nullptr);
  ASSERT_NE(k->pSok->pKey, nullptr);
  char value[81];
  fld_get(k->pSok->pKey->szValue, value);
  EXPECT_EQ(std::string(k->pSok->pKey->szKey, 8), "ACCNO   ");
  EXPECT_STREQ(value, "01");
  EXPECT_EQ(k->pSok->pKey->pNext, nullptr);
}

TEST_F(Conversion, ColumnWithoutANewLabelStopsTheColumns) {
  struct Case {
    const char* item;
    int16_t status;
    const char* bad;
  } cases[] = {
      {"OLDITEM", 1, "OLDITEM "},  // blank-filled to 8
      {"ACCWEEK1", 1, "ACCWEEK1"},
      {"NOSUCH", 1, "NOSUCH  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    fld_put_zero(AddCol("GROSS", 5)->szCalcName, "OLD");
    AddCol(c.item, 5);
    col* after = AddCol("GOALAMT2", 5);
    fld_put_zero(after->szCalcName, "UNTOUCHED");
    EXPECT_EQ(ConvertCols(), c.status);
    EXPECT_EQ(Bad(), c.bad);
    EXPECT_EQ(CalcName(Rptblk.pCol), "GROSS WAGES");
    EXPECT_EQ(Item(after), "GOALAMT2");  // later columns are not examined
    EXPECT_EQ(CalcName(after), "UNTOUCHED");
    rel_col();
  }
}

TEST_F(Conversion, WithoutNewDictionaryOnlyCalculationColumnsConvert) {
  FreeDict(&nNewItems, &pNewItems, &pNewLabels, &nNewFormats, &pNewFormats);
  col* k = AddCol("OVERTIME", 5);
  k->cSource = '1';
  ASSERT_EQ(ConvertCols(), 0);
  EXPECT_EQ(CalcName(k), "OVERTIME PAY");
  AddCol("GROSS", 5);
  EXPECT_EQ(ConvertCols(), 1);
  EXPECT_EQ(Bad(), "GROSS   ");
}

TEST_F(Conversion, BreakFieldsKeepTheirFormAndTakeNoQualifier) {
  struct Case {
    const char* field;
    int16_t status;
    const char* result;
  } cases[] = {
      {"GROSS", 0, "GROSS"},
      {"[GROSS PAY]", 0, "[GROSS WAGES]"},
      {"[FULL DEPOSIT]", 0, "[FULL DEPOSIT CODE]"},  // 21 of the 22 characters
      {"GOALAMT2", 0, "G2DLIM2"},
      {"ACCRUED3", 0, "G2DACR3"},
      {"ACCUM01", 0, "ACCAMT"},
      {"[OVERTIME PAY]", 0, "[OVERTIME PAY]"},
      {"[OLD ONLY]", 0, "OLDITEM"},
      {"OLDITEM", 0, "OLDITEM"},
      {"ACCWEEK1", 1, "ACCWEEK1"},
      {"[NOPE]", 2, "[NOPE]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    ctrl* k = AddBreak(c.field);
    EXPECT_EQ(ConvertCtrls(), c.status);
    char f[24];
    fld_get(k->szField, f);
    EXPECT_STREQ(f, c.result);
    EXPECT_TRUE(ZeroBehind(k->szField, sizeof k->szField));
    if (c.status) {
      EXPECT_EQ(Bad(), c.field);
    }
    rel_ctrl();
  }
}

TEST_F(Conversion, RwnNameGoesToTheCurrentDirectoryOrTheTargetDirectory) {
  struct Case {
    const char* path;
    const char* dir;  // null: no -t
    const char* name;
  } cases[] = {
      {"C:\\RW\\PAY.RWF", nullptr, "PAY.RWN"},
      {"PAY.RWF", nullptr, "PAY.RWN"},
      {"rw/pay.rwf", nullptr, "pay.RWN"},
      {"C:\\RW\\PAY.RWF", "NEW", "NEW\\PAY.RWN"},
      {"PAY.RWF", "D:\\OUT", "D:\\OUT\\PAY.RWN"},
      {"PAY.RWF", "out/sub", "out/sub/PAY.RWN"},
      {"PAY.RWF", "NEW\\", "NEW\\\\PAY.RWN"},  // the directory is used as typed
      {"PAY.RWF", "\\", "\\PAY.RWN"},
      {"PAY.RWF", "", "PAY.RWN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    bOutputRwfDir = c.dir != nullptr;
    str_copy(szOutputRwfDir, c.dir ? c.dir : "");
    char out[RW_NAMEBUF];
    ASSERT_EQ(RwnName(c.path, out), 0);
    EXPECT_STREQ(out, c.name);
  }
  bOutputRwfDir = 1;
  str_copy(szOutputRwfDir, std::string(140, 'D').c_str());
  char out[RW_NAMEBUF];
  EXPECT_EQ(RwnName("PAY.RWF", out), -1);
  MsgCapture cap;
  EXPECT_EQ(ConvertRwf("PAY.RWF"), -1);
  EXPECT_EQ(cap.Text(), "Error RWF1002 : New RWF file name for PAY.RWF is too long.\n\n");
}

TEST_F(Conversion, RefusedFileIsReportedAndNothingIsWritten) {
  TempDir cwd;
  bOutputRwfDir = 1;
  str_copy(szOutputRwfDir, cwd.path.c_str());
  fld_put_zero(Rptblk.szTitle1, "Monthly Payroll");
  struct Case {
    const char* colItem;
    const char* field;
    const char* line;
  } cases[] = {
      {"OLDITEM", "GROSS", "        Item OLDITEM  not stored in version 4.0 database.\n"},
      {"GROSS", "[NOPE]", "        Data label [NOPE] not defined.\n"},
      {"GROSS", "ACCWEEK2", "        Item ACCWEEK2 not stored in version 4.0 database.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    AddCol(c.colItem, 5);
    AddBreak(c.field);
    MsgCapture cap;
    EXPECT_EQ(ConvertRwf("C:\\RW\\PAY.RWF"), 1);
    EXPECT_EQ(cap.Text(), "Converting C:\\RW\\PAY.RWF -> " + cwd.path + "/PAY.RWN\n" +
                              "\n    WARNING - The following report writer file cannot be converted:\n"
                              "    C:\\RW\\PAY.RWF, \"Monthly Payroll\"\n\n" +
                              c.line + "\n    Deleting Database Record for C:\\RW\\PAY.RWF.\n\n");
    EXPECT_EQ(nPgmRtn, 1);
    EXPECT_FALSE(FileExists(cwd / "PAY.RWN"));
    rel_col();
    rel_ctrl();
  }
}

TEST_F(Conversion, ColumnsAreConvertedBeforeTheCalculations) {
  // The refusal by the column comes first: the calculation's own problem is
  // never looked at, so its text and warning stay away.
  AddCol("OLDITEM", 5);
  calc* k = AddCalc('R', "BAD", "BAD CALC", "[NOPE]+1");
  MsgCapture cap;
  EXPECT_EQ(ConvertRwf("PAY.RWF"), 1);
  EXPECT_EQ(cap.Text().find("system level calculation"), std::string::npos);
  EXPECT_STREQ(k->pExpr, "[NOPE]+1");
}

}  // namespace

namespace {

TEST_F(Conversion, CalculationsComeBeforeBreakFieldsAndSelectionsAfter) {
  // Calculation texts only warn, so their warning is printed before the
  // refusal by the break field; the selection is then never converted.
  rel_cal();
  AddCol("GROSS", 5);
  AddCalc('R', "B", "BONUS", "[NOPE]+1");
  AddBreak("[ALSO NOPE]");
  sel* s = AddCond(true, "GOALAMT2", "=", "1");
  fld_put_zero(Rptblk.szTitle1, "T");
  MsgCapture cap;
  EXPECT_EQ(ConvertRwf("PAY.RWF"), 1);
  EXPECT_EQ(cap.Text(),
            "Converting PAY.RWF -> PAY.RWN\n"
            "\n    WARNING - The following system level calculation cannot be converted:\n"
            "    [BONUS] (B       ).\n\n"
            "        Data label [NOPE] not defined.\n\n"
            "\n    WARNING - The following report writer file cannot be converted:\n"
            "    PAY.RWF, \"T\"\n\n"
            "        Data label [ALSO NOPE] not defined.\n"
            "\n    Deleting Database Record for PAY.RWF.\n\n");
  EXPECT_STREQ(s->pLeft, "GOALAMT2");
}

TEST_F(Conversion, NoMemoryInATextLeavesItUnchangedAndKeepsEarlierQualifiers) {
  char* t = Text("ACCUM01+ACCUM02");
  skey* sok = nullptr;
  MsgCapture cap;
  FailNothrowNew(3);  // the key of the second ACCUM item
  EXPECT_EQ(ConvertText("T", "P", &t, &sok), -1);
  FailNothrowNew(0);
  EXPECT_STREQ(t, "ACCUM01+ACCUM02");
  EXPECT_EQ(SokText(sok), "ACCAMT:K(ACCNO=01)");
  EXPECT_EQ(cap.Text(), "Error RWF1000 : Unable to allocate dynamic memory.\n");
  reltext(t);
  rel_skey(sok);
}

TEST_F(Conversion, NoMemoryStopsTheFileWithOnlyTheMemoryLine) {
  rel_cal();  // the first allocation must be the qualifier's
  AddCol("GROSS", 5);
  calc* k = AddCalc('R', "A", "ACC", "ACCUM01");
  MsgCapture cap;
  FailNothrowNew(1);
  EXPECT_EQ(ConvertRwf("PAY.RWF"), -1);
  FailNothrowNew(0);
  EXPECT_STREQ(k->pExpr, "ACCUM01");
  EXPECT_EQ(cap.Text(), "Converting PAY.RWF -> PAY.RWN\nError RWF1000 : Unable to allocate dynamic memory.\n\n");
  EXPECT_EQ(nPgmRtn, 1);
}

}  // namespace

namespace {

// A database holding one system-level calculation NETPAY labelled "Net pay".
struct ConversionDb : Conversion {
  TestDb* db = nullptr;
  void SetUp() override {
    Conversion::SetUp();
    (void)DBCLS(nullptr, nullptr);
    db = new TestDb;
    ASSERT_EQ(db->Open(), 0);
    std::vector<char> img = Kel('C', "NETPAY", "Net pay", 1);
    ASSERT_EQ(CRS("keltbl", img.data()), 0);
    ASSERT_EQ(IMS("sskeld", nullptr), 0);
  }
  void TearDown() override {
    (void)DBCLS(nullptr, nullptr);
    delete db;
    bUpgrade = 0;
    Conversion::TearDown();
  }
};

TEST_F(ConversionDb, SystemCalculationsResolveLabelsAndUnderUpgradeNames) {
  std::string t = "[Net pay]";
  EXPECT_EQ(LabelToItem(t), 0);
  EXPECT_EQ(t, "NETPAY");
  // Under -c the name of a system calculation has no label to go back to.
  std::string in = "[Net pay]", out;
  EXPECT_EQ(ConvertItem(in, out, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(out, "NETPAY");
  t = "NETPAY";
  EXPECT_EQ(ItemToLabel(t), -1);
  // Under -u it has.
  bUpgrade = 1;
  in = "[Net pay]";
  EXPECT_EQ(ConvertItem(in, out, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(out, "[Net pay]");
  col* c = AddCol("NETPAY", 5);
  ASSERT_EQ(ConvertCols(), 0);
  EXPECT_EQ(CalcName(c), "Net pay");
  // The dictionary and the report come first.
  t = "[GROSS PAY]";
  EXPECT_EQ(LabelToItem(t), 0);
  EXPECT_EQ(t, "GROSS");
  t = "[Gross pay]";
  EXPECT_EQ(LabelToItem(t), 2);
}

}  // namespace
