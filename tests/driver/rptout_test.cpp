// The DIF and worksheet writers of the report output files: their bytes,
// their limits and their behaviour when the file cannot be written.
#include "driver/rptout.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/driver/rptread.h"
#include "tests/support/harness.h"

namespace {

// ---- an independent builder of worksheet records, byte by byte

std::string Le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Rec(unsigned opcode, const std::string& body) { return Le16(opcode) + Le16(body.size()) + body; }
std::string At(unsigned format, unsigned col, unsigned row) {
  return std::string(1, static_cast<char>(format)) + Le16(col) + Le16(row);
}
std::string Label(unsigned col, unsigned row, const std::string& text) {
  return Rec(0x0F, At(0x7F, col, row) + "'" + text + std::string(1, '\0'));
}
std::string Integer(unsigned format, unsigned col, unsigned row, int v) {
  return Rec(0x0D, At(format, col, row) + Le16(static_cast<unsigned>(v) & 0xFFFF));
}
// `ieee` is the double's 8 bytes, least significant first, written by hand.
std::string Number(unsigned format, unsigned col, unsigned row, const std::string& ieee) {
  return Rec(0x0E, At(format, col, row) + ieee);
}
std::string Range(unsigned lastcol, unsigned lastrow) {
  return Rec(0x06, Le16(0) + Le16(0) + Le16(lastcol) + Le16(lastrow));
}
std::string Colw(unsigned col, unsigned width) {
  return Rec(0x08, Le16(col) + std::string(1, static_cast<char>(width)));
}
const std::string kBof = std::string("\x00\x00\x02\x00\x06\x04", 6);
const std::string kEof = std::string("\x01\x00\x00\x00", 4);

// A pay list: a text column and two number columns, with a second heading
// line, padded texts, a quote, negative numbers, rounding that carries, a
// cell's own decimals, an empty cell, a tie, a number beyond a double's
// digits and the text a run puts where it cannot give a value.
RptTable PayList() {
  RptTable t;
  t.szTitle = "Pay list  ";
  t.cols = {Col("Name", "", 10, 0), Col("Gross", "Pay", 9, 2), Col("Count", "", 5, 0)};
  t.rows = {
      {RptText("Smith, J.  "), RptNumber(N("1234.5")), RptNumber(N("-7"))},
      {RptText("He said \"hi\""), RptNumber(N("19.999")), RptNumber(N("3.65"), 1)},
      {RptCell{}, RptNumber(N("-0.125"), 3), RptText("ERR")},
      {RptText(" indented"), RptNumber(N("-0.004")), RptNumber(N("123456789012345678.5"))},
  };
  return t;
}

struct RptOut : ::testing::Test {
  TempDir dir;
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename());
    return names;
  }
};

TEST_F(RptOut, DifHoldsHeadingsThenRowsAsDosText) {
  std::string path = dir / "PAY.DIF";
  ASSERT_EQ(WriteDif(path.c_str(), PayList()), 0);
  EXPECT_EQ(ReadFile(path), Crlf("TABLE\n0,1\n\"Pay list\"\n"
                                 "VECTORS\n0,3\n\"\"\n"
                                 "TUPLES\n0,6\n\"\"\n"
                                 "DATA\n0,0\n\"\"\n"
                                 "-1,0\nBOT\n1,0\n\"Name\"\n1,0\n\"Gross\"\n1,0\n\"Count\"\n"
                                 "-1,0\nBOT\n1,0\n\"\"\n1,0\n\"Pay\"\n1,0\n\"\"\n"
                                 "-1,0\nBOT\n1,0\n\"Smith, J.\"\n0,1234.50\nV\n0,-7\nV\n"
                                 "-1,0\nBOT\n1,0\n\"He said \"\"hi\"\"\"\n0,20.00\nV\n0,3.7\nV\n"
                                 "-1,0\nBOT\n1,0\n\"\"\n0,-0.125\nV\n1,0\n\"ERR\"\n"
                                 "-1,0\nBOT\n1,0\n\" indented\"\n0,0.00\nV\n0,123456789012345679\nV\n"
                                 "-1,0\nEOD\n"));
}

TEST_F(RptOut, WorksheetHoldsHeadingsThenRowsAsRecords) {
  std::string path = dir / "PAY.WK1";
  ASSERT_EQ(WriteWks(path.c_str(), PayList()), 0);
  std::string want = kBof + Range(2, 5) + Colw(0, 11) + Colw(1, 10) + Colw(2, 6) +
                     // heading rows
                     Label(0, 0, "Name") + Label(1, 0, "Gross") + Label(2, 0, "Count") + Label(1, 1, "Pay") +
                     // 1234.5 = 0x40934A0000000000; -7 fits an INTEGER cell
                     Label(0, 2, "Smith, J.") + Number(0x02, 1, 2, std::string("\0\0\0\0\0\x4A\x93\x40", 8)) +
                     Integer(0x00, 2, 2, -7) +
                     // 19.999 prints as 20.00, a whole number; 3.7 = 0x400D99999999999A
                     Label(0, 3, "He said \"hi\"") + Integer(0x02, 1, 3, 20) +
                     Number(0x01, 2, 3, std::string("\x9A\x99\x99\x99\x99\x99\x0D\x40", 8)) +
                     // -0.125 = 0xBFC0000000000000
                     Number(0x03, 1, 4, std::string("\0\0\0\0\0\0\xC0\xBF", 8)) + Label(2, 4, "ERR") +
                     // leading blanks stay; -0.004 prints as 0.00; 123456789012345679
                     // is nearest to the double 0x437B69B4BA630F35
                     Label(0, 5, " indented") + Integer(0x02, 1, 5, 0) +
                     Number(0x00, 2, 5, std::string("\x35\x0F\x63\xBA\xB4\x69\x7B\x43", 8)) + kEof;
  EXPECT_EQ(ReadFile(path), want);
}

TEST_F(RptOut, WorksheetCellKindFollowsTheValueAsPrinted) {
  struct Case {
    const char* value;
    int16_t decimals;
    std::string want;  // the cell record at column 0, row 0
  } cases[] = {
      {"32767", 0, Integer(0x00, 0, 0, 32767)},
      {"-32768", 0, Integer(0x00, 0, 0, -32768)},
      {"32768", 0, Number(0x00, 0, 0, std::string("\0\0\0\0\0\0\xE0\x40", 8))},  // 0x40E0000000000000
      {"-32768.4", 0, Integer(0x00, 0, 0, -32768)},                              // rounds into range
      {"-32768.5", 0, Number(0x00, 0, 0, std::string("\0\0\0\0\x20\0\xE0\xC0", 8))},  // -32769
      {"5", 2, Integer(0x02, 0, 0, 5)},                                          // 5.00
      {"0.004", 2, Integer(0x02, 0, 0, 0)},                                      // 0.00
      {"2.5", 0, Integer(0x00, 0, 0, 3)},                                        // half away from zero
      {"0.5", 1, Number(0x01, 0, 0, std::string("\0\0\0\0\0\0\xE0\x3F", 8))},    // 0x3FE0000000000000
      {"0.15", 1, Number(0x01, 0, 0, std::string("\x9A\x99\x99\x99\x99\x99\xC9\x3F", 8))},  // 0.2
      {"1", 20, Integer(0x0F, 0, 0, 1)},                                         // at most 15 places
      {"-0.001", 2, Integer(0x02, 0, 0, 0)},                                     // no negative zero
      {"-0.0", 0, Integer(0x00, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RptTable t;
    t.cols = {Col("", "", 8, 0)};
    t.rows = {{RptNumber(N(c.value), c.decimals)}};
    std::string path = dir / "N.WK1";
    ASSERT_EQ(WriteWks(path.c_str(), t), 0);
    EXPECT_EQ(ReadFile(path), kBof + Range(0, 0) + Colw(0, 9) + c.want + kEof);
  }
}

TEST_F(RptOut, EmptyTablesAndHeadingLines) {
  RptTable none;
  RptTable bare;  // columns without headings or rows
  bare.cols = {Col("", "  ", 0, 0), Col("", "", 300, 0)};
  RptTable second;  // only the second heading line has texts
  second.cols = {Col("", "Pay", 4, 0)};
  struct Case {
    const char* name;
    const RptTable& table;
    std::string dif, wks;
  } cases[] = {
      {"none", none, "TABLE\n0,1\n\"\"\nVECTORS\n0,0\n\"\"\nTUPLES\n0,0\n\"\"\nDATA\n0,0\n\"\"\n-1,0\nEOD\n",
       kBof + Range(0, 0) + kEof},
      {"bare", bare, "TABLE\n0,1\n\"\"\nVECTORS\n0,2\n\"\"\nTUPLES\n0,0\n\"\"\nDATA\n0,0\n\"\"\n-1,0\nEOD\n",
       kBof + Range(1, 0) + Colw(0, 1) + Colw(1, 240) + kEof},
      {"second", second,
       "TABLE\n0,1\n\"\"\nVECTORS\n0,1\n\"\"\nTUPLES\n0,1\n\"\"\nDATA\n0,0\n\"\"\n-1,0\nBOT\n1,0\n\"Pay\"\n-1,0\nEOD\n",
       kBof + Range(0, 0) + Colw(0, 5) + Label(0, 0, "Pay") + kEof},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dif = dir / "E.DIF", wks = dir / "E.WK1";
    ASSERT_EQ(WriteDif(dif.c_str(), c.table), 0);
    ASSERT_EQ(WriteWks(wks.c_str(), c.table), 0);
    EXPECT_EQ(ReadFile(dif), Crlf(c.dif));
    EXPECT_EQ(ReadFile(wks), c.wks);
  }
}

TEST_F(RptOut, TextsThatWouldBreakTheFileAndLongTexts) {
  // Code page 437 bytes: the worksheet keeps them; the DIF has them in
  // Windows-1252 (0x81 u-umlaut is 0xFC there; 0xE9 Theta is not in it).
  std::string longtext = std::string(1000, 'x') + "\x81\xE9";
  RptTable t;
  t.cols = {Col("A", "", 10, 0)};
  t.rows = {{RptText(std::string("one\r\ntwo\0three  \r", 18))}, {RptText(longtext)}, {RptText("   ")}};
  std::string dif = dir / "T.DIF", wks = dir / "T.WK1";
  ASSERT_EQ(WriteDif(dif.c_str(), t), 0);
  ASSERT_EQ(WriteWks(wks.c_str(), t), 0);
  EXPECT_EQ(ReadFile(dif), Crlf("TABLE\n0,1\n\"\"\nVECTORS\n0,1\n\"\"\nTUPLES\n0,4\n\"\"\nDATA\n0,0\n\"\"\n"
                                "-1,0\nBOT\n1,0\n\"A\"\n"
                                "-1,0\nBOT\n1,0\n\"one  two three\"\n"
                                "-1,0\nBOT\n1,0\n\"" +
                                std::string(1000, 'x') + "\xFC?" +
                                "\"\n"
                                "-1,0\nBOT\n1,0\n\"\"\n"
                                "-1,0\nEOD\n"));
  EXPECT_EQ(ReadFile(wks), kBof + Range(0, 3) + Colw(0, 11) + Label(0, 0, "A") + Label(0, 1, "one  two three") +
                               Label(0, 2, longtext) + kEof);
}

TEST_F(RptOut, DispatchByFormatCode) {
  std::string path = dir / "OUT";
  ASSERT_EQ(WriteRptFile('4', path.c_str(), PayList()), 0);
  EXPECT_EQ(ReadFile(path).substr(0, 7), "TABLE\r\n");
  ASSERT_EQ(WriteRptFile('5', path.c_str(), PayList()), 0);
  EXPECT_EQ(ReadFile(path).substr(0, 6), kBof);
  for (char code : {'1', '2', '3', ' '}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(WriteRptFile(code, (dir / "NEW").c_str(), PayList()), RPTOUT_TABLE);
    EXPECT_FALSE(FileExists(dir / "NEW"));
  }
}

// The writers of both files, for the tables of cases.
using Writer = int16_t (*)(const char*, const RptTable&);
const struct {
  const char* name;
  Writer write;
} kWriters[] = {{"DIF", WriteDif}, {"worksheet", WriteWks}};

TEST_F(RptOut, TablesTheFileCannotHoldAreRefusedBeforeAnythingIsWritten) {
  RptTable ragged = PayList();
  ragged.rows[1].pop_back();
  RptTable wide;
  wide.cols.resize(257);
  RptTable tall;  // one heading row and 65,536 rows: one more than the worksheet holds
  tall.cols = {Col("H", "", 4, 0)};
  tall.rows.assign(65536, {RptCell{}});
  struct Case {
    const char* name;
    const RptTable& table;
    int16_t dif, wks;
  } cases[] = {
      {"ragged", ragged, RPTOUT_TABLE, RPTOUT_TABLE},
      {"wide", wide, 0, RPTOUT_TABLE},
      {"tall", tall, 0, RPTOUT_TABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / "OLD";
    WriteFile(path, "previous report");
    EXPECT_EQ(WriteDif(path.c_str(), c.table), c.dif);
    if (c.dif != 0) {
      EXPECT_EQ(ReadFile(path), "previous report");
    }
    WriteFile(path, "previous report");
    EXPECT_EQ(WriteWks(path.c_str(), c.table), c.wks);
    EXPECT_EQ(ReadFile(path), "previous report");
    EXPECT_EQ(Entries(), std::vector<std::string>{"OLD"});
  }
}

TEST_F(RptOut, WorksheetAtItsLastRow) {
  RptTable t;
  t.cols = {Col("H", "", 4, 0)};
  t.rows.assign(65535, {RptCell{}});
  t.rows.back() = {RptNumber(dec_from_int(1))};
  std::string path = dir / "MAX.WK1";
  ASSERT_EQ(WriteWks(path.c_str(), t), 0);
  EXPECT_EQ(ReadFile(path), kBof + Range(0, 65535) + Colw(0, 5) + Label(0, 0, "H") + Integer(0, 0, 65535, 1) + kEof);
}

TEST_F(RptOut, ANewFileGetsTheUsualPermissionsAReplacedOneKeepsItsOwn) {
  auto mode = [](const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
  };
  std::string made = dir / "NEW.WK1", kept = dir / "PAY.DIF";
  WriteFile(kept, "previous report");
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  mode_t mask = umask(027);
  int16_t rcMade = WriteWks(made.c_str(), RptTable{});
  umask(022);
  int16_t rcKept = WriteDif(kept.c_str(), RptTable{});
  umask(mask);
  ASSERT_EQ(rcMade, 0);
  ASSERT_EQ(rcKept, 0);
  EXPECT_EQ(mode(made), 0640u);  // 0666 less the umask of its run
  EXPECT_EQ(mode(kept), 0640u);  // not 0644: the file it replaced had 0640
  EXPECT_EQ(ReadFile(kept).substr(0, 7), "TABLE\r\n");
  std::vector<std::string> names = Entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NEW.WK1", "PAY.DIF"}));
}

TEST_F(RptOut, AFileThatCannotBeMadeIsACreateFailure) {
  for (const auto& w : kWriters) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.write((dir / "NO/SUCH/DIR.OUT").c_str(), PayList()), RPTOUT_CREATE);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(w.write("", PayList()), RPTOUT_CREATE);
  }
  EXPECT_TRUE(Entries().empty());
}

TEST_F(RptOut, AFullDiskIsAWriteFailureAndLeavesThePreviousFile) {
  // Enough rows to pass a 4 KiB file size limit, which stands for a full
  // disk, in either file.
  RptTable big = PayList();
  for (int i = 0; i < 500; i++) big.rows.push_back({RptText("Somebody Else"), RptNumber(dec_scaled(i * 15, 1)), RptNumber(dec_from_int(i))});
  for (const auto& w : kWriters) {
    SCOPED_TRACE(w.name);
    std::string path = dir / "FULL";
    WriteFile(path, "previous report");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {4096, 4096};
      setrlimit(RLIMIT_FSIZE, &rl);
      int16_t rc = w.write(path.c_str(), big);
      _exit(rc == RPTOUT_WRITE && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(path), "previous report");
    EXPECT_EQ(Entries(), std::vector<std::string>{"FULL"});
  }
}

// ---- random tables read back by the small decoders of both files (rptread.h)

// The rules, applied independently of the writer.
std::string Cleaned(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
// An exact number text ("-12.3456") with `decimals` decimals, rounded half
// away from zero on its digits; no sign when every shown digit is zero.
std::string Printed(const std::string& exact, int decimals) {
  bool neg = exact[0] == '-';
  std::string t = neg ? exact.substr(1) : exact;
  size_t point = t.find('.');
  std::string whole = point == std::string::npos ? t : t.substr(0, point);
  std::string frac = point == std::string::npos ? "" : t.substr(point + 1);
  bool up = frac.size() > static_cast<size_t>(decimals) && frac[static_cast<size_t>(decimals)] >= '5';
  frac.resize(static_cast<size_t>(decimals), '0');
  std::string digits = whole + frac;
  for (size_t i = digits.size(); up && i-- > 0;) {
    up = digits[i] == '9';
    digits[i] = up ? '0' : static_cast<char>(digits[i] + 1);
  }
  if (up) digits.insert(0, "1");
  std::string s = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  if (decimals > 0) s += "." + digits.substr(digits.size() - static_cast<size_t>(decimals));
  if (neg && digits.find_first_not_of('0') != std::string::npos) s.insert(0, "-");
  return s;
}

TEST_F(RptOut, RandomTablesReadBackByIndependentDecoders) {
  std::mt19937 rng(16);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string alphabet = std::string("ab Z9\"',\r\n\x81\xE9", 13) + std::string(1, '\0');
  auto text = [&] {
    std::string s;
    int n = pick(4) == 0 ? pick(300) : pick(8);
    for (int i = 0; i < n; i++) s += alphabet[static_cast<size_t>(pick(static_cast<int>(alphabet.size())))];
    return s;
  };
  const char* specials[] = {"0",    "-0",     "32767",           "-32768",
                            "32768", "-32769", "0.5",             "2.5",
                            "-0.004", "9.9995", "1000000000000000", "-999999999999999999999999999999.999999"};
  std::vector<std::string> exact;  // the exact text of each number cell, in order
  for (int round = 0; round < 100; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    exact.clear();
    RptTable t;
    int ncols = pick(6), nrows = pick(12);
    for (int c = 0; c < ncols; c++)
      t.cols.push_back(Col(pick(2) ? text().c_str() : "", pick(3) ? "" : text().c_str(), static_cast<int16_t>(pick(30)),
                           static_cast<int16_t>(pick(18) - 1)));
    for (int r = 0; r < nrows; r++) {
      std::vector<RptCell> row;
      for (int c = 0; c < ncols; c++) {
        int kind = pick(4);
        std::string v = specials[pick(12)];
        if (pick(3) != 0) {  // a random value of up to 6 decimals
          long long units = static_cast<long long>(rng()) - 2147483648LL;
          int scale = pick(7);
          std::string digits = std::to_string(units < 0 ? -units : units);
          if (digits.size() <= static_cast<size_t>(scale)) digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
          if (scale > 0) digits.insert(digits.size() - static_cast<size_t>(scale), ".");
          v = (units < 0 ? "-" : "") + digits;
        }
        if (kind >= 2) exact.push_back(v);
        row.push_back(kind == 0   ? RptCell{}
                      : kind == 1 ? RptText(text())
                                  : RptNumber(N(v.c_str()), static_cast<int16_t>(pick(19) - 2)));
      }
      t.rows.push_back(row);
    }
    // The cells every reader must see, from the rules.
    SeenGrid want;
    for (int line = 0; line < 2; line++) {
      std::vector<Seen> row;
      bool any = false;
      for (const RptColumn& c : t.cols) {
        std::string h = Cleaned(line == 0 ? c.szHead1 : c.szHead2);
        any = any || !h.empty();
        row.push_back(h.empty() ? Seen{' ', "", 0} : Seen{'T', h, 0});
      }
      if (any) want.push_back(row);
    }
    size_t nextNumber = 0;
    for (const auto& r : t.rows) {
      std::vector<Seen> row;
      for (size_t c = 0; c < r.size(); c++) {
        const RptCell& cell = r[c];
        int dec = cell.nDecimals >= 0 ? cell.nDecimals : t.cols[c].nDecimals;
        dec = std::clamp(dec, 0, 15);
        if (cell.cKind == RPT_NUMBER)
          row.push_back(Seen{'N', Printed(exact[nextNumber++], dec), 0});
        else if (cell.cKind == RPT_TEXT && !Cleaned(cell.szText).empty())
          row.push_back(Seen{'T', Cleaned(cell.szText), 0});
        else
          row.push_back(Seen{' ', "", 0});
      }
      want.push_back(row);
    }
    std::string dif = dir / "R.DIF", wks = dir / "R.WK1";
    ASSERT_EQ(WriteDif(dif.c_str(), t), 0);
    ASSERT_EQ(WriteWks(wks.c_str(), t), 0);
    // The DIF's texts are in Windows-1252 (its mapping has its own test).
    SeenGrid wantDif = want;
    for (auto& row : wantDif)
      for (Seen& c : row)
        if (c.kind == 'T') c.text = DosToWindows1252(c.text.data(), c.text.size());
    EXPECT_TRUE(DecodeDif(ReadFile(dif), t.cols.size()) == wantDif);
    // The worksheet holds the printed digits as their value.
    SeenGrid wantWks = want;
    for (auto& row : wantWks)
      for (Seen& s : row)
        if (s.kind == 'N') s = Seen{'N', "", std::strtod(s.text.c_str(), nullptr)};
    EXPECT_TRUE(DecodeWks(ReadFile(wks), t.cols.size(), want.size()) == wantWks);
  }
}

}  // namespace
