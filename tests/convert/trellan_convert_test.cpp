// TRELLAN -c end to end: dictionaries by -y, -s and -t, the converted file
// checked against the file built from the rules, refusals and -e.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/convert/convsupport.h"
#include "tests/support/rwfbuild.h"
#include "rwf/rwfwrold.h"

namespace {

const std::string kBanner = "\nReport Writer Format Utility (TRELLAN) v4.12.18\n\n\n";

std::string OldDict() {
  return BuildDict({{"GROSS PAY", "GROSS"},
                    {"ACCUMULATOR 1", "ACCUM01"},
                    {"GOAL AMOUNT 2", "GOALAMT2"},
                    {"FULL DEPOSIT", "FULLDEP"},
                    {"OLD ONLY", "OLDITEM"}},
                   2);
}
std::string NewDict() {
  return BuildDict({{"GROSS WAGES", "GROSS"},
                    {"ACCUM AMOUNT", "ACCAMT"},
                    {"GOAL LIMIT 2", "G2DLIM2"},
                    {"FULL DEPOSIT CODE", "FULLDEP"}},
                   1);
}

TSkey Keyed(const char* value) { return TSkey{'K', "ACCAMT", {TKey{"ACCNO", value}}}; }

TCol Col(const char* item, const char* calcName, int16_t colNo, int16_t width = 8) {
  TCol c;
  c.item = item;
  c.calcName = calcName;
  c.colNo = colNo;
  c.width = width;
  c.head1 = std::string("HEAD ") + item;
  c.aux = "AUX";
  return c;
}

// The report as the old release wrote it.
TRwf OldReport() {
  TRwf r;
  r.title1 = "Monthly Payroll";
  r.title2 = "Second line";
  r.cols = {Col("GROSS", "GROSS PAY", 1), Col("ACCUM01", "ACCUMULATOR 1", 2), Col("FULLDEP", "FULL DEPOSIT", 3, 1),
            Col("OVERTIME", "OVERTIME PAY", 4)};
  r.cols[1].sok = {TSkey{'C', "ACCUM01", {}}, TSkey{'1', "GROSS", {}}};
  r.cols[3].flags[6] = '1';  // a calculation column
  TCtrl brk;
  brk.field = "[GROSS PAY]";
  brk.heading = "Total";
  TCtrl brk2;
  brk2.field = "GOALAMT2";
  brk2.colNo = 9;
  r.ctrls = {brk, brk2};
  TCalc ot;
  ot.name = "OVERTIME";
  ot.label = "OVERTIME PAY";
  ot.expr = "GROSS*1.5+ACCUM03";
  ot.sok = {TSkey{'C', "GROSS", {}}};
  TCalc none;
  none.name = "NOTEXT";
  none.label = "NO TEXT";
  r.calcs = {ot, none};
  TCond c1;
  c1.left = "FULLDEP";
  c1.right = "'A'";
  TCond c2;
  c2.op = ">";
  c2.left = "[GOAL AMOUNT 2]";
  c2.right = "100";
  TCond c3;
  c3.op = "<>";
  c3.left = "[OLD ONLY]";
  c3.right = "";
  r.groups = {{c1}, {c2, c3}};
  TRtp t;
  t.name = "RUNTIME";
  t.text1 = "one";
  t.text2 = "two";
  r.rtps = {t};
  return r;
}

// The same report as the rules say the conversion writes it.
TRwf NewReport() {
  TRwf r = OldReport();
  r.header = "Velmar RWF v4.22";
  r.cols[0].calcName = "GROSS WAGES";
  r.cols[1].item = "ACCAMT";
  r.cols[1].calcName = "ACCUM AMOUNT";
  r.cols[1].sok = {Keyed("01")};
  r.cols[2].calcName = "FULL DEPOSIT CODE";
  r.cols[2].width = 2;
  r.cols[2].length = 2;
  r.ctrls[0].field = "[GROSS WAGES]";
  r.ctrls[1].field = "G2DLIM2";
  r.calcs[0].expr = "GROSS*1.5+ACCAMT";
  r.calcs[0].sok = {TSkey{'C', "GROSS", {}}, Keyed("03")};
  r.groups[0][0].right = "\" A\"";
  r.groups[1][0].left = "[GOAL LIMIT 2]";
  r.groups[1][1].left = "OLDITEM";
  return r;
}

struct TrellanConvertRun : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    Mkdir("SRC");
    Mkdir("NEW");
  }
  void Mkdir(const std::string& name) { ASSERT_EQ(std::system(("mkdir -p '" + (dir / name) + "'").c_str()), 0); }
  RunResult Trellan(const std::vector<std::string>& args) { return RunProgram("TRELLAN", args, dir.path); }
  void ExpectFile(const std::string& name, const TRwf& want) {
    std::string got = ReadFile(dir / name);
    std::string bytes = BuildRwf(want);
    EXPECT_EQ(got, bytes) << name << ": " << FirstDifference(got, bytes);
  }
};

const std::string kEmptyDict(4, '\0');

TEST_F(TrellanConvertRun, ConvertsWithDictionariesFromSourceAndTargetDirectories) {
  WriteFile(dir / "PAY.RWF", BuildRwf(OldReport()));
  WriteFile(dir / "SRC/SALDRIMO.RWA", OldDict());
  WriteFile(dir / "NEW/SALDRIMO.RWA", NewDict());
  WriteFile(dir / "SRC/SALDRIMO.RWB", kEmptyDict);  // not to be used without -y
  WriteFile(dir / "NEW/SALDRIMO.RWB", kEmptyDict);
  RunResult r = Trellan({"-c", "-sSRC", "-tNEW", "PAY.RWF"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Converting PAY.RWF -> NEW\\PAY.RWN\n\nRETURN = 0");
  ExpectFile("NEW/PAY.RWN", NewReport());
  EXPECT_FALSE(FileExists(dir / "PAY.RWN"));
}

TEST_F(TrellanConvertRun, PersonnelModeReadsThePayrollPersonnelDictionaries) {
  WriteFile(dir / "PAY.RWF", BuildRwf(OldReport()));
  WriteFile(dir / "SRC/SALDRIMO.RWB", OldDict());
  WriteFile(dir / "NEW/SALDRIMO.RWB", NewDict());
  WriteFile(dir / "SRC/SALDRIMO.RWA", kEmptyDict);
  WriteFile(dir / "NEW/SALDRIMO.RWA", kEmptyDict);
  RunResult r = Trellan({"-cy", "-sSRC", "-tNEW", "PAY.RWF"});
  EXPECT_EQ(r.status, 0) << r.out;
  ExpectFile("NEW/PAY.RWN", NewReport());
}

TEST_F(TrellanConvertRun, WithoutDirectoriesDictionaryAndOutputAreInTheCurrentDirectory) {
  // One dictionary serves as old and new: its labels map to themselves.
  TRwf in;
  in.title1 = "T";
  in.cols = {Col("GROSS", "", 1)};
  in.ctrls.resize(1);
  in.ctrls[0].field = "[GROSS WAGES]";
  WriteFile(dir / "A.RWF", BuildRwf(in));
  WriteFile(dir / "SALDRIMO.RWA", NewDict());
  RunResult r = Trellan({"-c", "A.RWF"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Converting A.RWF -> A.RWN\n\nRETURN = 0");
  TRwf want = in;
  want.header = "Velmar RWF v4.22";
  want.cols[0].calcName = "GROSS WAGES";
  ExpectFile("A.RWN", want);
}

TEST_F(TrellanConvertRun, MissingDictionariesAreReportedAndDataColumnsRefuseTheFile) {
  WriteFile(dir / "PAY.RWF", BuildRwf(OldReport()));
  RunResult r = Trellan({"-c", "-sSRC", "-tNEW", "-eWARN.TXT", "PAY.RWF"});
  std::string warning =
      "\n    WARNING - The following report writer file cannot be converted:\n"
      "    PAY.RWF, \"Monthly Payroll\"\n\n"
      "        Item GROSS    not stored in version 4.0 database.\n"
      "\n    Deleting Database Record for PAY.RWF.\n\n";
  EXPECT_EQ(r.out, kBanner + "\nSource dictionary SRC\\SALDRIMO.RWA not found.\n\n" +
                       "\nNew dictionary NEW\\SALDRIMO.RWA not found.\n\n" + "Converting PAY.RWF -> NEW\\PAY.RWN\n" +
                       warning + "\nRETURN = 2");
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(FileExists(dir / "NEW/PAY.RWN"));
  EXPECT_EQ(ReadFile(dir / "WARN.TXT"), Crlf(warning));
}

TEST_F(TrellanConvertRun, DamagedDictionaryCountsAsNotLoaded) {
  WriteFile(dir / "PAY.RWF", BuildRwf(OldReport()));
  WriteFile(dir / "SRC/SALDRIMO.RWA", OldDict().substr(0, 50));
  WriteFile(dir / "NEW/SALDRIMO.RWA", NewDict());
  RunResult r = Trellan({"-c", "-sSRC", "-tNEW", "PAY.RWF"});
  EXPECT_NE(r.out.find("Error RWF2013 - Dictionary SRC\\SALDRIMO.RWA is damaged: truncated in the label table.\n"
                       "\nSource dictionary SRC\\SALDRIMO.RWA not found.\n\n"),
            std::string::npos)
      << r.out;
  // Without the old dictionary the old labels are defined nowhere.
  EXPECT_NE(r.out.find("        Data label [GROSS PAY] not defined.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(FileExists(dir / "NEW/PAY.RWN"));
}

TEST_F(TrellanConvertRun, ReportOfCalculationColumnsConvertsWithoutDictionaries) {
  TRwf in;
  in.title1 = "Calcs";
  in.cols = {Col("OVERTIME", "", 1)};
  in.cols[0].flags[6] = '1';
  TCalc ot;
  ot.name = "OVERTIME";
  ot.label = "OVERTIME PAY";
  ot.expr = "GROSS*1.5+ACCWEEK2";
  in.calcs = {ot};
  WriteFile(dir / "C.RWF", BuildRwf(in));
  RunResult r = Trellan({"-c", "C.RWF"});
  EXPECT_EQ(r.out, kBanner + "\nSource dictionary SALDRIMO.RWA not found.\n\n" +
                       "\nNew dictionary SALDRIMO.RWA not found.\n\n" + "Converting C.RWF -> C.RWN\n" +
                       "\n    WARNING - The following system level calculation cannot be converted:\n"
                       "    [OVERTIME PAY] (OVERTIME).\n\n"
                       "        Item ACCWEEK2 not stored in version 4.0 database.\n\n" +
                       "\nRETURN = 1");
  EXPECT_EQ(r.status, 1);
  TRwf want = in;
  want.header = "Velmar RWF v4.22";
  want.cols[0].calcName = "OVERTIME PAY";
  want.calcs[0].expr = "GROSS*1.5+";
  ExpectFile("C.RWN", want);
}

TEST_F(TrellanConvertRun, ConvertThenListDescribesTheConvertedReport) {
  WriteFile(dir / "PAY.RWF", BuildRwf(OldReport()));
  WriteFile(dir / "SRC/SALDRIMO.RWA", OldDict());
  WriteFile(dir / "NEW/SALDRIMO.RWA", NewDict());
  RunResult r = Trellan({"-cr", "-sSRC", "-tNEW", "PAY.RWF"});
  EXPECT_EQ(r.status, 0) << r.out;
  ExpectFile("NEW/PAY.RWN", NewReport());
  std::string listing = ReadFile(dir / "PAY.RWR");
  EXPECT_NE(listing.find("File: PAY.RWN"), std::string::npos);
  EXPECT_NE(listing.find("GROSS WAGES"), std::string::npos);
  EXPECT_EQ(listing.find("GROSS PAY"), std::string::npos);
  EXPECT_NE(listing.find("G2DLIM2"), std::string::npos);
}

TEST_F(TrellanConvertRun, ConvertsTheOlderLayouts) {
  // The 4.0x and 3.xx layouts have no break settings: they come out as 0.
  TRwf want = NewReport();
  for (TCtrl& c : want.ctrls) c.aux1 = c.aux2 = 0;
  struct Case {
    const char* layout;
  } cases[] = {{"4.0"}, {"4.9"}, {"3.0B"}, {"3.0C"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    LoadBlock(OldReport());
    std::string bytes;
    if (c.layout[0] == '4') {
      bytes = oldlayout::Write40x(Rptblk, c.layout);
    } else {
      Rptblk.cVersion = c.layout[3];
      bytes = oldlayout::Write3xx(Rptblk);
    }
    rel_mem();
    WriteFile(dir / "OLD.RWF", bytes);
    WriteFile(dir / "SRC/SALDRIMO.RWA", OldDict());
    WriteFile(dir / "NEW/SALDRIMO.RWA", NewDict());
    RunResult r = Trellan({"-c", "-sSRC", "-tNEW", "OLD.RWF"});
    EXPECT_EQ(r.status, 0) << r.out;
    ExpectFile("NEW/OLD.RWN", want);
  }
}

}  // namespace
