// rwview --compile: report formats from JSON.
//
// The round trip is held against the files themselves: the JSON rwview
// writes for a 4.22 file compiles to the file's own bytes.  A report
// written in the short form is held against a sample it describes, and
// against the listing, the database and the report run.  The problems are
// written from the rules of the form and the sample dictionary.
#include "tools/rwviewcompile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/rptblk.h"
#include "model/rwfread.h"
#include "rwf/rwfwr412.h"
#include "tests/support/block.h"
#include "tests/support/harness.h"
#include "tools/rwview.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Samples() { return std::string(RW_SOURCE_DIR) + "/samples"; }

// The JSON of `path` compiled without the dictionary checks, as bytes;
// empty (with the problems reported) when it does not compile.
std::string CompiledImage(const std::string& path) {
  bool ok = false;
  std::string text = RwviewJson(path.c_str(), &ok);
  EXPECT_TRUE(ok) << text;
  CompileOptions opt;
  opt.check = false;
  std::vector<std::string> problems;
  bool compiled = CompileJson(text, opt, &problems);
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_TRUE(compiled) << path << ":\n" << all;
  std::vector<uint8_t> image;
  if (compiled) {
    EXPECT_TRUE(RwfImage(&image));
  }
  rel_mem();
  return std::string(image.begin(), image.end());
}

std::vector<std::string> FilesIn(const std::string& dir, const std::string& ext) {
  std::vector<std::string> out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.path().extension() == ext) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool Is422(const std::string& path) { return ReadFile(path).compare(0, 16, "Velmar RWF v4.22") == 0; }

// ---- the round trip ---------------------------------------------------------------

// The samples, the old-release samples as converted, and generated bulk
// files: each compiles back to its own bytes.
TEST(RwviewCompile, EveryCurrentFormatRoundTripsByteForByte) {
  BlockScope scope;
  TempDir dir;
  std::vector<std::string> files;
  for (const std::string& f : FilesIn(Samples(), ".RWF"))
    if (Is422(f)) files.push_back(f);
  EXPECT_EQ(files.size(), 7u);  // PAYLIST DEPTTOT PAYHIST SELECT ROSTER STAFF PAYDIF
  // The conversion of the old samples, as the README does it.
  fs::create_directories(dir / "old");
  for (const std::string& f : FilesIn(Samples(), ".RWF"))
    if (!Is422(f)) fs::copy_file(f, dir / fs::path(f).filename().string());
  for (const char* d : {"SALDRIMO.RWA", "SALDRIMO.RWB"}) {
    fs::copy_file(Samples() + "/" + d, dir / d);
    fs::copy_file(Samples() + "/old/" + d, dir / ("old/" + std::string(d)));
  }
  RunResult r = RunProgram("TRELLAN", {"-c", "-sold", "-t.", "OLD*.RWF"}, dir.path, "", {});
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> converted = FilesIn(dir.path, ".RWN");
  EXPECT_EQ(converted.size(), 4u);
  files.insert(files.end(), converted.begin(), converted.end());
  fs::create_directories(dir / "bulk");
  ASSERT_EQ(RunProgram("mksamples", {"--bulk", "12", dir / "bulk"}, dir.path, "", {}).status, 0);
  std::vector<std::string> bulk = FilesIn(dir / "bulk", ".RWF");
  EXPECT_EQ(bulk.size(), 12u);
  files.insert(files.end(), bulk.begin(), bulk.end());
  for (const std::string& f : files) EXPECT_EQ(CompiledImage(f), ReadFile(f)) << f;
}

// With the checks on, against the dictionary each sample was written for,
// the samples and the converted ones still compile to their own bytes.
TEST(RwviewCompile, SamplesPassTheChecksOfTheirDictionary) {
  TempDir dir;
  struct Case {
    const char* file;
    bool personnel;
  } cases[] = {{"PAYLIST.RWF", false}, {"DEPTTOT.RWF", false}, {"SELECT.RWF", false},
               {"STAFF.RWF", false},   {"PAYHIST.RWF", false}, {"ROSTER.RWF", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    std::string in = Samples() + "/" + k.file;
    bool ok = false;
    WriteFile(dir / "in.json", RwviewJson(in.c_str(), &ok));
    std::vector<std::string> args = {"--compile", "-t", Samples(), "in.json", "-o", "OUT.RWF"};
    if (k.personnel) args.insert(args.begin() + 1, "-y");
    RunResult r = RunProgram("rwview", args, dir.path, "", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "OUT.RWF"), ReadFile(in));
  }
}

// ---- the short form ---------------------------------------------------------------

// DEPTTOT.RWF written by hand: words for the flags, names for the columns
// of the breaks and the calculation of the fourth column, defaults for the
// rest.
const char* const kDepttotByHand = R"({
  "title": ["DEPARTMENT TOTALS", "BY DEPARTMENT AND PAY TYPE"],
  "justify": "left", "pageNumbers": true, "dateTime": true,
  "columns": [
    {"item": "DEPT", "hidden": true, "heading": "DEPT", "type": "0", "length": 4, "width": 4},
    {"item": "PAYTYPE", "heading": ["PAY", "TYPE"], "type": "1", "length": 2, "width": 2},
    {"item": "AMOUNT", "heading": "AMOUNT", "type": 4, "length": 10, "width": 10, "decimals": 2,
     "total": true, "suppress": true},
    {"calculation": "NET PAY", "heading": ["NET", "PAY"], "type": 2, "length": 9, "width": 9, "decimals": 2,
     "statistics": true},
    {"item": "LOCATION", "hidden": true, "heading": "LOC", "type": 0, "length": 4, "width": 4}
  ],
  "breaks": [
    {"item": "DEPT", "heading": "DEPARTMENT TOTAL", "sum": true, "count": true, "average": "nonzero"},
    {"calculation": "NET PAY", "break": "page", "order": "descending", "min": true, "max": true}
  ],
  "calculations": [{"name": "NETDUE", "label": "NET PAY", "expression": "GROSS - DEDUCT"}]
})";

TEST(RwviewCompile, TheShortFormWritesWhatItSays) {
  TempDir dir;
  WriteFile(dir / "dept.json", kDepttotByHand);
  RunResult r = RunProgram("rwview", {"--compile", "-t", Samples(), "dept.json", "-o", "DEPT.RWF"}, dir.path, "", {});
  EXPECT_EQ(r.status, 0) << r.err;
  // The last column is hidden and no break sorts on it: written, with a word.
  EXPECT_EQ(r.err, "rwview: dept.json: columns[4]: warning: a hidden column that no break sorts on: every reader drops it\n");
  EXPECT_EQ(ReadFile(dir / "DEPT.RWF"), ReadFile(Samples() + "/DEPTTOT.RWF"));
  // Columns named by number say the same as by item.
  json doc = json::parse(kDepttotByHand);
  doc["breaks"][0].erase("item");
  doc["breaks"][0]["column"] = 1;
  doc["breaks"][1].erase("calculation");
  doc["breaks"][1]["column"] = 4;
  WriteFile(dir / "bynumber.json", doc.dump());
  r = RunProgram("rwview", {"--compile", "-t", Samples(), "bynumber.json", "-o", "NUM.RWF"}, dir.path, "", {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "NUM.RWF"), ReadFile(Samples() + "/DEPTTOT.RWF"));
}

// What a field left out gets: the reset values, a standard centered report
// for the dictionary checked against, a shown column on its data item with
// the item's type and length, a subtotal break in ascending order, a
// report-level calculation, the current occurrence.
TEST(RwviewCompile, FieldsLeftOutTakeTheValuesOfANewReport) {
  BlockScope scope;
  TempDir dir;
  WriteFile(dir / "min.json", R"({"columns": [{"item": "LASTNAME", "qualifiers": [{"item": "LASTNAME"}]},
                                               {"item": "GROSS"}, {"item": "HIREDATE"}],
                                  "breaks": [{"item": "LASTNAME"}],
                                  "calculations": [{"name": "TWICE", "label": "TWICE GROSS", "expression": "GROSS * 2"}]})");
  RunResult r = RunProgram("rwview", {"--compile", "-t", Samples(), "min.json", "-o", "MIN.RWF"}, dir.path, "", {});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(ReadRwf((dir / "MIN.RWF").c_str()), 0);
  const RPTBLK& b = Rptblk;
  EXPECT_EQ(std::string({b.cFormat, b.cTitleJust, b.cDict, b.cPageNo, b.cDateTime, b.cOpt3, b.cOpt4}), "1C1    ");
  EXPECT_EQ(std::string(b.szTitle1, 4), std::string(4, '\0'));
  // LASTNAME: text of 20 in the sample dictionary; GROSS a number of 9
  // (its format shows no '$'); HIREDATE a date, printed at its own width.
  struct Col {
    char type;
    int16_t length, width;
  } want[] = {{'0', 20, 20}, {'2', 9, 90}, {'3', 6, 0}};
  int i = 0;
  for (const col* c = b.pCol; c; c = c->pNext, i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::string({c->cDisplay, c->cSource, c->cType, c->cTotals, c->cStats, c->cLabels, c->cSuppress, c->cFlag2}),
              std::string("00") + want[i].type + "     ");
    EXPECT_EQ(c->nLength, want[i].length);
    EXPECT_EQ(c->nWidth, want[i].width);
    EXPECT_EQ(c->nColNo, i + 1);
    EXPECT_EQ(std::string(c->szMask, 4), "0000");
  }
  EXPECT_EQ(i, 3);
  ASSERT_NE(b.pCol->pSok, nullptr);
  EXPECT_EQ(b.pCol->pSok->cOcc, 'C');
  ASSERT_NE(b.pCtrl, nullptr);
  EXPECT_EQ(std::string({b.pCtrl->cBreak, b.pCtrl->cOrder, b.pCtrl->cSum, b.pCtrl->cAvg}), "10  ");
  EXPECT_STREQ(b.pCtrl->szField, "LASTNAME");
  EXPECT_EQ(b.pCtrl->pCol, b.pCol);
  ASSERT_NE(b.pCalc, nullptr);
  EXPECT_EQ(b.pCalc->cLevel, 'R');
  EXPECT_EQ(std::string(b.pCalc->szName, 8), "TWICE   ");
}

// ---- problems ---------------------------------------------------------------------

// A small report that compiles against the sample payroll dictionary; each
// case changes it and names the problem it must give.
const char* const kBase = R"({
  "title": "BASE",
  "columns": [
    {"item": "DEPT", "hidden": true},
    {"item": "EMPNO", "heading": ["EMPLOYEE", "NUMBER"]},
    {"item": "GROSS", "width": 9, "decimals": 2, "total": true},
    {"calculation": "DOUBLE PAY", "type": 2, "width": 10, "decimals": 2}
  ],
  "breaks": [{"item": "DEPT", "heading": "DEPARTMENT"}],
  "calculations": [{"name": "DOUBLE", "label": "DOUBLE PAY", "expression": "GROSS * 2"}],
  "selection": [[{"left": "STATUS", "op": "=", "right": "'A'"}]]
})";

TEST(RwviewCompile, ProblemsAreNamedByTheirPathAndNothingIsWritten) {
  TempDir dir;
  std::string dict = Samples() + "/SALDRIMO.RWA";
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    std::string problem;
  } cases[] = {
      {"unknown item", [](json& d) { d["columns"][1]["item"] = "GROSSX"; },
       "columns[1].item: no item GROSSX in " + dict},
      {"item in a long-form field", [](json& d) { d["columns"][1].erase("item"), d["columns"][1]["szItem"] = "NOPE"; },
       "columns[1].szItem: no item NOPE in " + dict},
      {"text that does not parse", [](json& d) { d["calculations"][0]["expression"] = "GROSS * (2"; },
       "calculations[0].expression: Calculation \"GROSS * (2\" does not parse: missing )"},
      {"unknown item in a selection", [](json& d) { d["selection"][0][0]["right"] = "NOSUCH"; },
       "selection[0][0].right: Unknown data item NOSUCH"},
      {"unknown operator", [](json& d) { d["selection"][0][0]["op"] = "=>"; },
       "selection[0][0].op: \"=>\" is not =, >, <, <>, >= or <="},
      {"empty group", [](json& d) { d["selection"][0] = json::array(); }, "selection[0]: a group needs a condition"},
      {"calculation not defined", [](json& d) { d["columns"][3]["calculation"] = "TRIPLE"; },
       "columns[3].calculation: no calculation labelled TRIPLE"},
      {"break on no column", [](json& d) { d["breaks"][0]["item"] = "STATUS"; }, "breaks[0].item: no column shows item STATUS"},
      {"break on column 9", [](json& d) { d["breaks"][0].erase("item"), d["breaks"][0]["column"] = 9; },
       "breaks[0].column: no column 9 (columns count from 1)"},
      {"personnel report without -y", [](json& d) { d["dictionary"] = "personnel"; },
       "dictionary: a personnel report checked against " + dict + " (give -y for a personnel report)"},
      {"keys without a keyed occurrence",
       [](json& d) { d["columns"][2]["qualifier"] = {{"occurrence", "all"}, {"keys", {{{"item", "DEPT"}, {"value", "10"}}}}}; },
       "columns[2].qualifier.keys: key values belong to a keyed qualifier (K)"},
      {"unknown key item",
       [](json& d) { d["columns"][2]["qualifier"] = {{"occurrence", "keyed"}, {"keys", {{{"item", "KEYX"}}}}}; },
       "columns[2].qualifier.keys[0].item: no item KEYX in " + dict},
      {"unknown word", [](json& d) { d["format"] = "fancy"; },
       "format: not one of \"standard\", \"no headings\", \"summary\", \"dif\", \"lotus\""},
      {"misspelt member", [](json& d) { d["columns"][1]["widht"] = 8; }, "columns[1].widht: unknown member"},
      {"word and field both", [](json& d) { d["columns"][1]["szItem"] = "EMPNO"; }, "columns[1].item: give either item or szItem"},
      {"too wide", [](json& d) { d["columns"][2]["width"] = 300; }, "columns[2].width: not a whole number from 1 to 255"},
      {"decimals of a text", [](json& d) { d["columns"][1]["type"] = "1", d["columns"][1]["width"] = 6, d["columns"][1]["decimals"] = 1; },
       "columns[1].decimals: only the numeric types 2, 4, 5 and 8 have decimals"},
      {"heading too long", [](json& d) { d["columns"][1]["heading"] = std::string(27, 'H'); },
       "columns[1].heading: longer than 26 characters"},
      {"item too long", [](json& d) { d["columns"][1]["item"] = "EMPLOYEENO"; }, "columns[1].item: longer than 8 characters"},
      {"not in code page 437", [](json& d) { d["title"] = "\xe2\x82\xac 5"; },
       "title: a character the DOS code page 437 has not"},
      {"flag of two characters", [](json& d) { d["cPageNo"] = "11"; }, "cPageNo: not one character"},
      {"number out of range", [](json& d) { d["columns"][1]["nAux1"] = 40000; },
       "columns[1].nAux1: not a whole number from -32768 to 32767"},
      {"fraction", [](json& d) { d["columns"][1]["nAux1"] = 1.5; }, "columns[1].nAux1: not a whole number from -32768 to 32767"},
      {"sort positions", [](json& d) { d["columns"][1]["nSortFrom"] = 3; },
       "columns[1].nSortFrom: the 4.22 layout does not store it; give null or 0"},
      {"hex of the wrong size", [](json& d) { d["columns"][1]["szHead1_hex"] = "4142"; },
       "columns[1].szHead1_hex: not the 26 bytes of the field in hex (52 digits)"},
      {"hex against its text",
       [](json& d) { d["columns"][1].erase("heading"), d["columns"][1]["szHead1"] = "AB", d["columns"][1]["szHead1_hex"] = "41" + std::string(50, '0'); },
       "columns[1].szHead1: not the text of szHead1_hex (its bytes up to the first zero byte)"},
      {"zero byte in a text", [](json& d) { d["title"] = std::string("A\0B", 3); }, "title: a zero byte inside a text (give NAME_hex)"},
      {"tie given wrongly", [](json& d) { d["breaks"][0]["pCol"] = 2; },
       "breaks[0].pCol: on reading, the break is tied to column 1 (by its field szField)"},
      {"list not a list", [](json& d) { d["columns"] = "EMPNO"; }, "columns: not a list"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    json doc = json::parse(kBase);
    k.change(doc);
    WriteFile(dir / "in.json", doc.dump());
    std::remove((dir / "OUT.RWF").c_str());
    RunResult r = RunProgram("rwview", {"--compile", "-t", Samples(), "in.json", "-o", "OUT.RWF"}, dir.path, "", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rwview: in.json: " + k.problem + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("rwview: in.json: nothing written\n"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(dir / "OUT.RWF"));
  }
  // The base itself compiles: the cases above fail for their change alone.
  WriteFile(dir / "in.json", kBase);
  RunResult r = RunProgram("rwview", {"--compile", "-t", Samples(), "in.json", "-o", "OUT.RWF"}, dir.path, "", {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Problems of the document itself, and every problem of a document at once.
TEST(RwviewCompile, TheDocumentIsBoundedAndEveryProblemIsShown) {
  TempDir dir;
  struct Case {
    std::string text, problem;
  } cases[] = {
      {R"({"title": "A", "title": "B"})", "title: given twice"},
      {R"({"columns": [{"item": "EMPNO", "item": "GROSS"}]})", "columns[0].item: given twice"},
      {std::string(20, '[') + std::string(20, ']'), "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nested more than 16 deep"},
      {R"({"title": "A",})", "(document): parse error at line 1, column 15: syntax error while parsing object key - unexpected '}'; expected string literal"},
      {"[1]", "(document): not a JSON object"},
      {R"({"file": "X.RWF", "error": "damaged", "message": ""})",
       "error: an error object of rwview (its file could not be read), not a report format"},
      {R"({"report": {}, "size": 1, "comment": "x"})", "comment: unknown member"},
      // Without the dictionary a column has no type unless given.
      {R"({"columns": [{"item": "GROSS", "width": 9, "decimals": 2}]})",
       "columns[0].decimals: give the column's type (2, 4, 5 or 8) with its decimals"},
      // The layout's limits: 32767 records of a kind, texts of 65534 characters.
      {[] {
         std::string doc = "{\"runtime\": [{}";
         for (int i = 1; i < 32768; i++) doc += ",{}";
         return doc + "]}";
       }(),
       "runtime: more than 32767 records"},
      {R"({"calculations": [{"name": "X", "label": "X", "expression": ")" + std::string(65535, '1') + "\"}]}",
       "calculations[0].expression: longer than 65534 characters"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    WriteFile(dir / "in.json", k.text);
    RunResult r = RunProgram("rwview", {"--compile", "--no-check", "in.json", "-o", "OUT.RWF"}, dir.path, "", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rwview: in.json: " + k.problem + "\n"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(dir / "OUT.RWF"));
  }
  // A file larger than the bound is not read.
  WriteFile(dir / "big.json", "{\"title\": \"" + std::string(kCompileMaxBytes, 'x') + "\"}");
  RunResult r = RunProgram("rwview", {"--compile", "--no-check", "big.json"}, dir.path, "", {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rwview: big.json: larger than " + std::to_string(kCompileMaxBytes) + " bytes\n");
  // Three problems in three records, all shown.
  WriteFile(dir / "three.json", R"({"columns": [{"item": "NOPE1"}, {"item": "EMPNO"}, {"item": "NOPE2"}],
                                    "calculations": [{"name": "X", "label": "X", "expression": "1 +"}]})");
  r = RunProgram("rwview", {"--compile", "-t", Samples(), "three.json"}, dir.path, "", {});
  EXPECT_EQ(r.status, 1);
  std::string dict = Samples() + "/SALDRIMO.RWA";
  EXPECT_EQ(r.err, "rwview: three.json: calculations[0].expression: Calculation \"1 +\" does not parse: operand missing\n"
                   "rwview: three.json: columns[0].item: no item NOPE1 in " + dict + "\n"
                   "rwview: three.json: columns[2].item: no item NOPE2 in " + dict + "\n"
                   "rwview: three.json: nothing written\n");
}

// ---- the command line -------------------------------------------------------------

TEST(RwviewCompile, CommandLine) {
  TempDir dir;
  WriteFile(dir / "in.json", kBase);
  WriteFile(dir / "OLD.RWF", "keep");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--compile"}, 2, "rwview: --compile takes one file\n"},
      {{"--compile", "in.json", "other.json"}, 2, "rwview: --compile takes one file\n"},
      {{"-o", "X.RWF", "in.json"}, 2, "rwview: -o, -y, -t and --no-check go with --compile\n"},
      {{"--compile", "--diff", "in.json"}, 2, "rwview: --compile and --diff do not go together\n"},
      {{"--compile", "in.json", "-o"}, 2, "rwview: option '-o' needs a value\n"},
      {{"--compile", "none.json"}, 2, "rwview: none.json: none.json: No such file or directory\n"},
      {{"--compile", "-t", "nodict", "in.json"}, 2,
       "rwview: nodict\\SALDRIMO.RWA: cannot open the dictionary: No such file or directory (-t names its directory, -y the "
       "personnel one; --no-check compiles without it)\n"},
      {{"--compile", "-t", Samples(), "in.json", "-o", "nodir/X.RWF"}, 2,
       "Error RWF9000 : Unable to create new RWN file nodir/X.RWF.\n"},
      // Checked only: nothing written, status 0.
      {{"--compile", "-t", Samples(), "in.json"}, 0, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[0] + (k.args.size() > 1 ? " " + k.args[1] : ""));
    RunResult r = RunProgram("rwview", k.args, dir.path, "", {});
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.err.substr(0, k.err.size()), k.err);
  }
  EXPECT_EQ(DirNames(dir.path), (std::vector<std::string>{"OLD.RWF", "in.json"}));
  // A problem leaves the file it would have replaced as it was.
  WriteFile(dir / "bad.json", R"({"columns": [{"item": "NOPE"}]})");
  RunResult r = RunProgram("rwview", {"--compile", "-t", Samples(), "bad.json", "-o", "OLD.RWF"}, dir.path, "", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(dir / "OLD.RWF"), "keep");
}

// A FIFO is refused at once wherever rwview takes a file: a blocking read
// would wait for a writer that never comes.
TEST(RwviewCompile, FifosAreRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  RunResult r = RunProgram("rwview", {"pipe"}, dir.path, "", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"file\":\"pipe\",\"error\":\"cannot open\",\"message\":\"pipe: not a regular file\"}\n");
  r = RunProgram("rwview", {"--diff", Samples() + "/PAYLIST.RWF", "pipe"}, dir.path, "", {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rwview: pipe: cannot open: pipe: not a regular file\n");
  r = RunProgram("rwview", {"--compile", "--no-check", "pipe"}, dir.path, "", {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rwview: pipe: not a regular file\n");
  r = RunProgram("rwview", {"--compile", "--no-check", "/dev/zero"}, dir.path, "", {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rwview: /dev/zero: not a regular file\n");
}

// ---- a new report, as a new user makes one ------------------------------------------

// Written by hand, compiled, listed, added to a database and run: the
// report shows the employee the selection keeps, with the calculation.
TEST(RwviewCompile, AHandWrittenReportListsAddsAndRuns) {
  TempDir dir;
  std::string velmar = dir / "c/VELMAR";
  fs::create_directories(velmar);
  std::vector<std::string> env = {"RW_DB_PASSWORD=JSONPW", "RW_DB_USER=", "RW_DB_CONFIG=" + dir.path + "/no.conf",
                                  "IACA=", "DEBUG=", "LGN=", "RW_DRIVE_C="};
  WriteFile(velmar + "/VELMAR.ENV", "CCC   ");
  std::string db = velmar + "/VELMAR01.DB";
  ASSERT_EQ(RunProgram("rwadmin", {"create", db}, dir.path, "", env).status, 0);
  WriteFile(dir / "users.txt", "lastuser|ABC|MASTER|MASTER|AB CD EF\nprofile|MASTER|MASTER|\n");
  ASSERT_EQ(RunProgram("rwadmin", {"load", db, dir / "users.txt"}, dir.path, "", env).status, 0);
  fs::create_directories(dir / "data");
  WriteFile(dir / "data/EMPLOYEE.csv", "EMPNO,LNAME\n1,Garcia\n2,Lee\n");
  WriteFile(dir / "data/PAYHIST.csv", "EMPNO,CHECKNO,GROSSERN\n1,1,12.50\n2,2,7\n");
  ASSERT_EQ(RunProgram("rwadmin", {"load", db, dir / "data"}, dir.path, "", env).status, 0);
  for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB"}) fs::copy_file(Samples() + "/" + f, velmar + "/" + f);
  WriteFile(dir / "pay.json", R"({
    "title": "PAY OVER TEN",
    "columns": [
      {"item": "EMPNO", "heading": ["EMPLOYEE", "NUMBER"]},
      {"item": "LASTNAME", "heading": "LAST NAME"},
      {"item": "GROSS", "heading": "GROSS", "width": 9, "decimals": 2, "total": true},
      {"calculation": "DOUBLE PAY", "heading": "DOUBLE", "type": 2, "width": 9, "decimals": 2}
    ],
    "calculations": [{"name": "DOUBLE", "label": "DOUBLE PAY", "expression": "GROSS * 2"}],
    "selection": [[{"left": "GROSS", "op": ">", "right": "10"}]]
  })");
  RunResult r = RunProgram("rwview", {"--compile", "-t", velmar, "pay.json", "-o", "PAYTEN.RWF"}, dir.path, "", env);
  ASSERT_EQ(r.status, 0) << r.err;
  // Listed ...
  r = RunProgram("TRELLAN", {"-r", "PAYTEN.RWF"}, dir.path, "", env);
  EXPECT_EQ(r.status, 0) << r.out;
  std::string listing = ReadFile(dir / "PAYTEN.RWR");
  for (const char* line : {"        PAY OVER TEN\r\n", "Column  3: GROSS\r\n", "           Width is 9.2\r\n",
                           "           Accumulate column totals\r\n", "Column  4: [DOUBLE PAY]\r\n",
                           "DOUBLE   = [DOUBLE PAY] = GROSS * 2\r\n", "GROSS > 10\r\n"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  // ... added ...
  r = RunProgram("TRELLAN", {"-a", "-d" + db, "PAYTEN.RWF"}, dir.path, "", env);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Report PAYTEN.RWF added to database.\n"), std::string::npos) << r.out;
  // ... and run: Garcia's 12.50 passes the selection, Lee's 7.00 does not.
  r = RunProgram("rwrun", {"--site=" + (dir / "c"), "--login=ABCDEF0000000000", dir / "PAYTEN.RWF"}, dir.path, "", env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Garcia"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Lee"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    12.50     25.00\r\n"), std::string::npos) << r.out;
  // The format it came from and the compiled one do not differ.
  bool ok = false;
  WriteFile(dir / "again.json", RwviewJson((dir / "PAYTEN.RWF").c_str(), &ok));
  r = RunProgram("rwview", {"--compile", "-t", velmar, "again.json", "-o", "AGAIN.RWF"}, dir.path, "", env);
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunProgram("rwview", {"--diff", "PAYTEN.RWF", "AGAIN.RWF"}, dir.path, "", env);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

// Memory running out anywhere in a compile ends it with a message and a
// status, and leaves either the whole format or nothing: never a part of
// it, never a temporary file.
TEST(RwviewCompile, MemoryRunningOutLeavesTheWholeFormatOrNothing) {
#ifndef RW_FAILMALLOC
  GTEST_SKIP() << "no failing malloc in the sanitizer build";
#else
  TempDir dir;
  WriteFile(dir / "dept.json", kDepttotByHand);
  std::vector<std::string> args = {"--compile", "-t", Samples(), "dept.json", "-o", "DEPT.RWF"};
  RunResult good = RunProgram("rwview", args, dir.path, "",
                              {"LD_PRELOAD=" + std::string(RW_FAILMALLOC), "RW_FAIL_MALLOC_COUNT=1"});
  ASSERT_EQ(good.status, 0) << good.err;
  size_t at = good.err.rfind("malloc calls: ");
  ASSERT_NE(at, std::string::npos) << good.err;
  long calls = std::stol(good.err.substr(at + 14));
  std::string whole = ReadFile(Samples() + "/DEPTTOT.RWF");
  int failed = 0;
  for (long n = 1; n <= calls + 1; n += calls / 100 + 1) {
    SCOPED_TRACE("malloc fails from call " + std::to_string(n));
    std::remove((dir / "DEPT.RWF").c_str());
    RunResult r = RunProgram("rwview", args, dir.path, "",
                             {"LD_PRELOAD=" + std::string(RW_FAILMALLOC), "RW_FAIL_MALLOC_AFTER=" + std::to_string(n)});
    std::vector<std::string> names = DirNames(dir.path);
    if (r.status == 0) {
      EXPECT_EQ(ReadFile(dir / "DEPT.RWF"), whole);
      continue;
    }
    failed++;
    EXPECT_TRUE(r.status == 1 || r.status == 2 || r.status == 255) << r.status << r.err;
    EXPECT_FALSE(r.err.empty()) << "a failure without a message";
    EXPECT_EQ(names, (std::vector<std::string>{"dept.json"}));
  }
  EXPECT_GT(failed, 0);
#endif
}

}  // namespace
