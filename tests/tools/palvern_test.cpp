// palvern: the dictionary it builds (checked against bytes built here from
// the dictionary layout), the column rules of its line buffer, the order in
// which it consumes its inputs, and every failure with its messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tools/palvern.h"

namespace {

// ---- Input lines, placed by column (1-based) ----

void Put(std::string& line, int col, const std::string& text) {
  if (line.size() < col - 1 + text.size()) line.resize(col - 1 + text.size(), ' ');
  line.replace(static_cast<size_t>(col - 1), text.size(), text);
}

// A number right-aligned in columns first..last.
void PutNum(std::string& line, int first, int last, int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*d", last - first + 1, v);
  Put(line, first, buf);
}

struct Label {
  std::string text;
  int item;
};

struct Item {
  std::string name;
  char code1;
  int num1;
  std::string format;  // empty: column 17 blank
  int formatNo;
  char code2;
  std::string field[4];
  std::string text1, text2;
  int label;
};

std::string LabelLine(const Label& l) {
  std::string s(160, ' ');
  Put(s, 1, "label list line");
  Put(s, 40, l.text);
  PutNum(s, 152, 157, l.item);
  return s;
}

std::string ItemLine(const Item& it) {
  std::string s(170, ' ');
  Put(s, 1, it.name);
  s[10] = it.code1;
  PutNum(s, 13, 15, it.num1);
  if (!it.format.empty()) Put(s, 17, it.format);
  s[37] = it.code2;
  Put(s, 62, it.field[0]);
  Put(s, 71, it.field[1]);
  Put(s, 80, it.field[2]);
  Put(s, 89, it.field[3]);
  Put(s, 98, it.text1);
  Put(s, 119, it.text2);
  PutNum(s, 142, 147, it.label);
  // Something in the format number columns even without a format: it
  // must be ignored then.
  PutNum(s, 162, 167, it.format.empty() ? 77 : it.formatNo);
  return s;
}

std::string Lines(const std::vector<std::string>& lines, const char* eol = "\n") {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}

// ---- Expected dictionary bytes, from the layout ----

std::string Le16(int v) {
  std::string s(2, '\0');
  s[0] = static_cast<char>(v & 0xFF);
  s[1] = static_cast<char>((v >> 8) & 0xFF);
  return s;
}

std::string Blank(const std::string& text, size_t w) {
  std::string s = text.substr(0, w);
  s.resize(w, ' ');
  return s;
}

// A label record: 20-character text, 16-bit item index (22 bytes).
std::string LabelRec(const Label& l) { return Blank(l.text, 20) + Le16(l.item); }

// An item record: name 8, label 2, code1 1, num1 2, format 2, code2 1,
// four fields of 8, two texts of 20 (88 bytes).
std::string ItemRec(const Item& it) {
  std::string s = Blank(it.name, 8) + Le16(it.label) + it.code1 + Le16(it.num1) +
                  Le16(it.format.empty() ? -1 : it.formatNo) + it.code2;
  for (const std::string& f : it.field) s += Blank(f, 8);
  return s + Blank(it.text1, 20) + Blank(it.text2, 20);
}

// n and m, the label records (blank ones for missing lines), the item
// records, and the format area of m x 21 blanks with the items' format
// texts 20 bytes apart from its start.
std::string ExpectDict(int n, int m, const std::vector<Label>& labels, const std::vector<Item>& items) {
  std::string s = Le16(n) + Le16(m);
  for (int i = 0; i < n; i++) s += i < static_cast<int>(labels.size()) ? LabelRec(labels[i]) : std::string(22, ' ');
  for (int i = 0; i < n; i++) s += i < static_cast<int>(items.size()) ? ItemRec(items[i]) : std::string(88, ' ');
  std::string area(static_cast<size_t>(21 * m), ' ');
  size_t at = 0;
  for (const Item& it : items)
    if (!it.format.empty()) {
      area.replace(at, 20, Blank(it.format, 20));
      at += 20;
    }
  return s + area;
}

// ---- A sample dictionary ----

const std::vector<Label> kLabels = {
    {"Employee Number", 0},
    {"Gross Pay", 2},
    {"Hire Date", 1},
};

const std::vector<Item> kItems = {
    {"EMPNO", 'N', 6, "999999", 0, 'K', {"EMPLOYEE", "EMPNO", "", ""}, "Employee number", "", 0},
    {"HIREDATE", 'D', 8, "", 0, 'P', {"EMPLOYEE", "HIREDT", "X", "Y"}, "Date of hire", "Personnel", 2},
    {"GROSSPAY", 'N', 11, "$ZZZ,ZZ9.99-", 5, 'E', {"PAYHIST", "GROSS", "", "SUM"}, "Gross pay", "Payroll", 1},
};

// The four inputs in a directory: label list, item list, item count file,
// format.out.
struct Inputs {
  std::string labels, items, count, formats;
};

Inputs SampleInputs(const char* eol = "\n") {
  std::vector<std::string> l, i;
  for (const Label& x : kLabels) l.push_back(LabelLine(x));
  for (const Item& x : kItems) i.push_back(ItemLine(x));
  return {Lines(l, eol), Lines(i, eol), std::string("3") + eol, std::string("4") + eol};
}

void WriteInputs(const TempDir& dir, const Inputs& in) {
  WriteFile(dir / "labels.lst", in.labels);
  WriteFile(dir / "items.lst", in.items);
  WriteFile(dir / "count.txt", in.count);
  WriteFile(dir / "format.out", in.formats);
}

RunResult RunPalvern(const TempDir& dir, const std::string& out = "dict.rwa") {
  return RunProgram("palvern", {"labels.lst", "items.lst", "count.txt", out}, dir.path);
}

// Which inputs still exist, as a text like "labels items count format".
std::string Remaining(const TempDir& dir) {
  std::string s;
  const char* names[][2] = {
      {"labels.lst", "labels"}, {"items.lst", "items"}, {"count.txt", "count"}, {"format.out", "format"}};
  for (auto& n : names)
    if (FileExists(dir / n[0])) s += std::string(s.empty() ? "" : " ") + n[1];
  return s;
}

// ---- Successful builds ----

TEST(PalvernBuild, WritesTheDictionaryLayoutAndConsumesAllInputs) {
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
    TempDir dir;
    WriteInputs(dir, SampleInputs(eol));
    RunResult r = RunPalvern(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir / "dict.rwa"), ExpectDict(3, 4, kLabels, kItems));
    EXPECT_EQ(Remaining(dir), "");
  }
}

// Two items with formats around one without: their texts take bytes 0-19
// and 20-39 of the area, the item without keeps format -1 and no slot.
TEST(PalvernBuild, FormatTextsFillTheAreaInItemOrder) {
  TempDir dir;
  WriteInputs(dir, SampleInputs());
  ASSERT_EQ(RunPalvern(dir).status, 0);
  std::string d = ReadFile(dir / "dict.rwa");
  ASSERT_EQ(d.size(), 4u + 110 * 3 + 21 * 4);
  std::string area = d.substr(4 + 110 * 3);
  EXPECT_EQ(area.substr(0, 20), Blank("999999", 20));
  EXPECT_EQ(area.substr(20, 20), Blank("$ZZZ,ZZ9.99-", 20));
  EXPECT_EQ(area.substr(40), std::string(21 * 4 - 40, ' '));
  std::string hiredate = d.substr(4 + 22 * 3 + 88, 88);
  EXPECT_EQ(hiredate.substr(13, 2), std::string("\xFF\xFF", 2));
}

TEST(PalvernBuild, MissingLabelAndItemLinesLeaveBlankRecords) {
  TempDir dir;
  Inputs in = SampleInputs();
  in.labels = Lines({LabelLine(kLabels[0])});
  in.items = Lines({ItemLine(kItems[0]), ItemLine(kItems[1])});
  WriteInputs(dir, in);
  RunResult r = RunPalvern(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir / "dict.rwa"), ExpectDict(3, 4, {kLabels[0]}, {kItems[0], kItems[1]}));
}

TEST(PalvernBuild, LinesBeyondTheCountAreNotRead) {
  TempDir dir;
  Inputs in = SampleInputs();
  in.count = "2\n";
  WriteInputs(dir, in);
  ASSERT_EQ(RunPalvern(dir).status, 0);
  EXPECT_EQ(ReadFile(dir / "dict.rwa"), ExpectDict(2, 4, {kLabels[0], kLabels[1]}, {kItems[0], kItems[1]}));
}

// Past the end of a short line the buffer holds the newline, the NUL and
// the blanks it was filled with; the fields take those bytes as they lie.
TEST(PalvernBuild, ShortLineColumnsHoldNewlineNulAndBlanks) {
  TempDir dir;
  Inputs in = SampleInputs();
  in.count = "1\n";
  std::string label(39, '.');
  label += "Short";  // columns 40-44; the newline is column 45
  in.labels = label + "\n";
  in.items = Lines({ItemLine(kItems[1])});
  WriteInputs(dir, in);
  ASSERT_EQ(RunPalvern(dir).status, 0);
  std::string d = ReadFile(dir / "dict.rwa");
  // Columns 152-157 are blanks: the item index reads as 0.
  EXPECT_EQ(d.substr(4, 22), std::string("Short\n\0              ", 20) + Le16(0));
}

// A line of more than 254 characters is read in two pieces, and the
// second piece is the next record.
TEST(PalvernBuild, LongLineIsReadAsTwoLines) {
  TempDir dir;
  Inputs in = SampleInputs();
  in.count = "2\n";
  std::string first = LabelLine(kLabels[0]);
  first.resize(254, '-');
  std::string second(39, '-');
  second += "Second Piece";
  in.labels = first + second + "\n";
  WriteInputs(dir, in);
  ASSERT_EQ(RunPalvern(dir).status, 0);
  std::string d = ReadFile(dir / "dict.rwa");
  EXPECT_EQ(d.substr(4, 22), LabelRec(kLabels[0]));
  EXPECT_EQ(d.substr(26, 20), Blank("Second Piece\n", 20).replace(13, 1, std::string(1, '\0')));
}

TEST(PalvernBuild, CountFilesAsTessikWritesThemOrByHand) {
  const std::vector<std::pair<std::string, int>> counts = {
      {"3\r\n", 3}, {"3\n", 3}, {"  3\n", 3}, {"3", 3}, {"3\nignored 99\n", 3}, {"+3 items\n", 3}};
  for (const auto& [text, n] : counts) {
    SCOPED_TRACE(text);
    TempDir dir;
    Inputs in = SampleInputs();
    in.count = text;
    WriteInputs(dir, in);
    RunResult r = RunPalvern(dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadFile(dir / "dict.rwa").substr(0, 2), Le16(n));
  }
}

TEST(PalvernBuild, ReplacesAnExistingDictionary) {
  TempDir dir;
  WriteInputs(dir, SampleInputs());
  WriteFile(dir / "dict.rwa", std::string(5000, 'z'));
  ASSERT_EQ(RunPalvern(dir).status, 0);
  EXPECT_EQ(ReadFile(dir / "dict.rwa"), ExpectDict(3, 4, kLabels, kItems));
}

// ---- Failures ----

struct FailCase {
  const char* name;
  void (*prepare)(Inputs& in, std::string& outName);
  std::string out;        // standard output, "palvern failed\n" included
  std::string remaining;  // inputs that still exist
  int written;  // bytes of counts and labels in the output; -1 none created, -2 the two counts as read
  int n = 3;    // the counts as read
  int m = 4;
};

// The sample has n = 3 and m = 4.
const std::vector<FailCase> kFailCases = {
    {"output cannot be created", [](Inputs&, std::string& o) { o = "nodir/dict.rwa"; },
     "Unable to open nodir/dict.rwa filepalvern failed\n", "labels items count format", -1},
    {"no item count file", [](Inputs& in, std::string&) { in.count = "<none>"; },
     "Unable to open count.txt file\npalvern failed\n", "labels items format", 0},
    {"empty item count file", [](Inputs& in, std::string&) { in.count = ""; },
     "Error in reading count.txt file\npalvern failed\n", "labels items count format", 0},
    {"no format.out", [](Inputs& in, std::string&) { in.formats = "<none>"; },
     "Unable to open format.out filepalvern failed\n", "labels items count", 2},
    {"empty format.out", [](Inputs& in, std::string&) { in.formats = ""; },
     "Error in reading format.out file\npalvern failed\n", "labels items count format", 2},
    {"item count 0", [](Inputs& in, std::string&) { in.count = "0\n"; },
     "No data formats and/or data items to process\npalvern failed\n", "labels items count", -2, 0},
    {"format count 0", [](Inputs& in, std::string&) { in.formats = "0\n"; },
     "No data formats and/or data items to process\npalvern failed\n", "labels items count", -2, 3, 0},
    {"745 items", [](Inputs& in, std::string&) { in.count = "745\n"; },
     "Item count 745 is out of range 1 to 744\npalvern failed\n", "labels items count", -2, 745},
    {"negative item count", [](Inputs& in, std::string&) { in.count = "-2\n"; },
     "Item count -2 is out of range 1 to 744\npalvern failed\n", "labels items count", -2, -2},
    {"3121 formats", [](Inputs& in, std::string&) { in.formats = "3121\n"; },
     "Format count 3121 is out of range 1 to 3120\npalvern failed\n", "labels items count", -2, 3, 3121},
    // One format record holds 21 bytes: room for one 20-byte text only.
    {"more format texts than the area holds", [](Inputs& in, std::string&) { in.formats = "1\n"; },
     "Too many format texts in items.lst: 2, the format area of 1 holds 1\npalvern failed\n",
     "labels items count", -2, 3, 1},
    {"no label list", [](Inputs& in, std::string&) { in.labels = "<none>"; },
     "Unable to open labels.lst filepalvern failed\n", "items count", -2},
    {"empty label list", [](Inputs& in, std::string&) { in.labels = ""; },
     "error in reading labels.lst file\npalvern failed\n", "labels items count", -2},
    {"no item list", [](Inputs& in, std::string&) { in.items = "<none>"; },
     "Unable to open items.lst filepalvern failed\n", "count", 4 + 22 * 3},
    {"empty item list", [](Inputs& in, std::string&) { in.items = ""; },
     "Error in reading items.lst\npalvern failed\n", "items count", 4 + 22 * 3},
    // The whole dictionary fits the stream's buffer: the failure shows at
    // the close, after every input but the item count file is gone.
    {"output on a full device", [](Inputs&, std::string& o) { o = "/dev/full"; },
     "Error in writing /dev/full file\npalvern failed\n", "count", -1},
};

TEST(PalvernFailure, ReportsConsumesAndWritesAsFarAsItGot) {
  const std::string counts = Le16(3) + Le16(4);
  for (const FailCase& c : kFailCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Inputs in = SampleInputs();
    std::string outName = "dict.rwa";
    c.prepare(in, outName);
    WriteInputs(dir, in);
    for (const auto& [text, name] : {std::pair{in.labels, "labels.lst"}, std::pair{in.items, "items.lst"},
                                     std::pair{in.count, "count.txt"}, std::pair{in.formats, "format.out"}})
      if (text == "<none>") std::remove((dir / name).c_str());
    RunResult r = RunPalvern(dir, outName);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(Remaining(dir), c.remaining);
    if (outName != "dict.rwa") continue;
    if (c.written == -1) {
      EXPECT_FALSE(FileExists(dir / "dict.rwa"));
    } else if (c.written == -2) {
      // The two counts as read, and nothing after them.
      EXPECT_EQ(ReadFile(dir / "dict.rwa"), Le16(c.n) + Le16(c.m));
    } else {
      // What was written before the failure: the counts, then the labels.
      std::string all = counts + LabelRec(kLabels[0]) + LabelRec(kLabels[1]) + LabelRec(kLabels[2]);
      EXPECT_EQ(ReadFile(dir / "dict.rwa"), all.substr(0, static_cast<size_t>(c.written)));
    }
  }
}

TEST(PalvernFailure, WrongArgumentCountTouchesNothing) {
  const std::vector<std::vector<std::string>> argLists = {
      {}, {"labels.lst", "items.lst", "count.txt"}, {"labels.lst", "items.lst", "count.txt", "d.rwa", "x"}};
  for (const auto& args : argLists) {
    SCOPED_TRACE(args.size());
    TempDir dir;
    WriteInputs(dir, SampleInputs());
    RunResult r = RunProgram("palvern", args, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "syntax: palvern infile1 infile2 infile3 outfile\n");
    EXPECT_EQ(Remaining(dir), "labels items count format");
    EXPECT_FALSE(FileExists(dir / "d.rwa"));
  }
}

// A failing read (the unmapped first page of the process's own memory) is
// not taken for the end of a short list.
TEST(PalvernFailure, ReadErrorsAreNotTakenForShortLists) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"/proc/self/mem", "items.lst", "count.txt", "dict.rwa"},
       "error in reading /proc/self/mem file\npalvern failed\n"},
      {{"labels.lst", "/proc/self/mem", "count.txt", "dict.rwa"},
       "Error in reading /proc/self/mem\npalvern failed\n"},
      {{"labels.lst", "items.lst", "/proc/self/mem", "dict.rwa"},
       "Error in reading /proc/self/mem file\npalvern failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    TempDir dir;
    WriteInputs(dir, SampleInputs());
    RunResult r = RunProgram("palvern", c.args, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
}

// ---- The number fields ----

TEST(PalvernNumber, ReadsLikeAtoi) {
  const std::vector<std::pair<const char*, long>> cases = {
      {"42", 42},   {"   42", 42}, {"\t 7\n", 7},  {"-1", -1},     {"+5", 5},      {"0012", 12},
      {"12ab", 12}, {"", 0},       {"   ", 0},    {"abc", 0},     {"- 3", 0},     {"\n", 0},
      {"99999999999999999999", 999999999},       {"-99999999999999999999", -999999999},
  };
  for (const auto& [text, v] : cases) EXPECT_EQ(pv_number(text), v) << "'" << text << "'";
}

}  // namespace
