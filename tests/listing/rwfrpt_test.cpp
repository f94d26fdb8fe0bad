// ReportRwf: the listing text of small report blocks, written from the
// listing rules, and the listing file itself.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <string>
#include <vector>

#include "front/settings.h"
#include "listing/rwfrpt.h"
#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/field.h"
#include "tests/support/block.h"
#include "tests/support/msgcapture.h"
#include "tests/support/harness.h"

namespace {

const std::string kStars(78, '*');

// Directory entry of 3 July 1994, 12:30, 1234 bytes.
DosDirEntry Entry() {
  DosDirEntry e{};
  std::strcpy(e.szName, "PAY.RWF");
  e.wrDate = static_cast<uint16_t>((14 << 9) | (7 << 5) | 3);
  e.wrTime = static_cast<uint16_t>((12 << 11) | (30 << 5) | 5);
  e.lSize = 1234;
  return e;
}

void Reset() {
  BlockScope::Clear();
  std::strcpy(szFileFormat, "4.22");
}

// A column of the given source, display and type: a data item's column
// names its item, any other names its calculation.
col* Column(char source, char display, char type, int16_t width, const char* name) {
  col* c = AddCol(source == '0' ? name : "", width);
  c->cSource = source;
  c->cDisplay = display;
  c->cType = type;
  if (source != '0') fld_put_zero(c->szCalcName, name);
  return c;
}

const std::string kLayoutHead = "***************\n* Page Layout *\n***************\n\nFormat: ";
const std::string kDetailHead = "***************\n* Detail Line *\n***************\n\n";

std::string Banner(const std::string& name, const std::string& date, const std::string& time, long size,
                   bool personnel = false) {
  char line[200];
  std::snprintf(line, sizeof line, "*  File: %-12s   Version: 4.22   Date: %-10s %-6s  Size:%5ld  *\n",
                name.c_str(), date.c_str(), time.c_str(), size);
  return kStars + "\n" + line + kStars + "\n\n" + (personnel ? "PERSONNEL" : "PAYROLL") + " TELMORA\n\n";
}

// The page layout section of a block with no flags, no justification and
// empty titles, after the "Format: " text.
const std::string kPlainLayoutTail = "\nTitle:\n\n        \n        \n\n\n\n";

// The listing text with its CR LF line ends read back as "\n", so that the
// expected texts below can be written line by line; a line feed without its
// carriage return, or a carriage return without its line feed, is a fault.
std::string Unix(const std::string& dos) {
  std::string out;
  for (size_t i = 0; i < dos.size(); i++) {
    if (dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n') continue;
    if (dos[i] == '\r' || dos[i] == '\n') {
      EXPECT_TRUE(dos[i] == '\n' && i > 0 && dos[i - 1] == '\r') << "bare line end at byte " << i;
    }
    out += dos[i];
  }
  return out;
}

std::string Listing(const char* name = "PAY.RWF") {
  DosDirEntry e = Entry();
  std::string out;
  ListingText(name, &e, &out);
  return Unix(out);
}

TEST(ListingText, BannerAndPageLayout) {
  Reset();
  Rptblk.cFormat = '1';
  Rptblk.cPageNo = '1';
  Rptblk.cDateTime = '1';
  Rptblk.cTitleJust = 'C';
  Rptblk.cDict = '0';
  fld_put_zero(Rptblk.szTitle1, "PAY LIST");
  fld_put_zero(Rptblk.szTitle2, "ALL");
  std::string want = Banner("PAY.RWF", "07/03/1994", "0:30p", 1234, true) + kLayoutHead +
                     "standard report\n        print page numbers\n        print date and time\n\n"
                     "Title (centered):\n\n        PAY LIST\n        ALL\n\n\n\n" +
                     kDetailHead;
  EXPECT_EQ(Listing(), want);
  // The banner is 78 characters wide.
  EXPECT_EQ(want.find('\n', kStars.size() + 1) - (kStars.size() + 1), 78u);
}

TEST(ListingText, FormatAndJustificationCodes) {
  struct Case {
    char format, just;
    std::string text;
  };
  const Case cases[] = {
      {'2', 'L', "standard report without column headings\n\nTitle (left justified):\n"},
      {'3', 'R', "summary (staticstics) only\n\nTitle (right justified):\n"},
      {'4', ' ', "DIF file\n\nTitle:\n"},
      {'5', 'x', "Lotus file\n\nTitle:\n"},
      {'9', ' ', "\nTitle:\n"},  // an unknown format code adds nothing, not even the new line
  };
  for (const Case& c : cases) {
    Reset();
    Rptblk.cFormat = c.format;
    Rptblk.cTitleJust = c.just;
    std::string want = Banner("PAY.RWF", "07/03/1994", "0:30p", 1234) + kLayoutHead + c.text +
                       "\n        \n        \n\n\n\n" + kDetailHead;
    EXPECT_EQ(Listing(), want) << c.format;
  }
  // With an unknown code the page-number line continues the Format line.
  Reset();
  Rptblk.cPageNo = '1';
  EXPECT_NE(Listing().find("Format:         print page numbers\n"), std::string::npos);
}

TEST(ListingText, DatesAndTimes) {
  struct Case {
    int h, m;
    const char* text;
  };
  const Case cases[] = {{12, 30, "0:30p"}, {0, 7, "0:07a"},   {13, 5, "1:05p"},
                        {11, 59, "11:59a"}, {23, 0, "11:00p"}, {31, 63, "19:63p"}};
  for (const Case& c : cases)
    EXPECT_EQ(DosTimeText(static_cast<uint16_t>((c.h << 11) | (c.m << 5) | 29)), c.text);
  EXPECT_EQ(DosDateText(static_cast<uint16_t>((14 << 9) | (3 << 5) | 7)), "03/07/1994");
  EXPECT_EQ(DosDateText(static_cast<uint16_t>((46 << 9) | (12 << 5) | 31)), "12/31/2026");
  EXPECT_EQ(DosDateText(static_cast<uint16_t>((127 << 9) | (15 << 5))), "15/00/2107");
}

TEST(ListingText, Columns) {
  Reset();
  Rptblk.cFormat = '1';
  col* a = Column('0', '0', '0', 6, "EMPNO");
  fld_put_zero(a->szHead1, "EMPLOYEE");
  fld_put_zero(a->szHead2, "NUMBER");
  a->cStats = '1';
  a->cTotals = '1';
  a->cLabels = '1';
  a->cSuppress = '1';
  Column('0', '1', '1', 4, "DEPT")->pSok = Qual('C', "DEPT");
  col* k = Column('1', '0', '2', 92, "GROSS PAY");
  k->pSok = Qual('K', "GROSS");
  key* k1 = getkeyb();
  fld_put_blank(k1->szKey, "DEPT");
  fld_put_zero(k1->szValue, "10");
  k1->pNext = getkeyb();
  fld_put_blank(k1->pNext->szKey, "YEAR");
  k->pSok->pKey = k1;
  k->pSok->pNext = Qual('2', "GROSS");  // only the first qualifier is shown
  Column('2', '1', '4', 9, "NET");
  Column('0', '0', '5', 100, "RATE");
  Column('0', '0', '3', 8, "HIRED");
  Column('9', '0', '7', 3, "ODD")->pSok = Qual('1', "X");
  Column('0', '0', 'z', 5, "ZED")->pSok = Qual('?', "X");
  std::string want = Banner("PAY.RWF", "07/03/1994", "0:30p", 1234) + kLayoutHead + "standard report\n" +
                     kPlainLayoutTail + kDetailHead +
                     "Column  1: EMPNO\n\n"
                     "           Width is 6\n"
                     "           Accumulate statistics\n"
                     "           Accumulate column totals\n"
                     "           Use Data Value Label substitution\n"
                     "           Suppress duplicates\n"
                     "           Column heading: EMPLOYEE\n"
                     "                           NUMBER\n\n\n"
                     "Non-displayed Column   : DEPT{CURRENT}\n\n"
                     "           Width is 4\n"
                     "           Column heading: \n\n\n"
                     "Column  2: [GROSS PAY]{DEPT=10 and YEAR=ALL}\n\n"
                     "           Width is 9.2\n"
                     "           Column heading: \n\n\n"
                     "Non-displayed Column   : [NET]\n\n"
                     "           Width is 9\n"
                     "           Column heading: \n\n\n"
                     "Column  3: RATE\n\n"
                     "           Width is 10.0\n"
                     "           Column heading: \n\n\n"
                     "Column  4: HIRED\n\n"
                     "           Column heading: \n\n\n"
                     "{1ST PRIOR}\n\n"
                     "           Width is 3\n"
                     "           Column heading: \n\n\n"
                     "Column  6: ZED{}\n\n"  // ODD counted as 5
                     "           Column heading: \n\n\n";
  EXPECT_EQ(Listing(), want);
}

TEST(ListingText, Calculations) {
  Reset();
  calc* s = getcalc();
  s->cLevel = 'S';
  fld_put_blank(s->szName, "YTD");
  fld_put_zero(s->szLabel, "YEAR TO DATE");
  s->pExpr = Text("\x81YTDGROSS");
  Rptblk.pCalc = s;
  std::string calcs = Listing().substr(Listing().find(kDetailHead) + kDetailHead.size());
  EXPECT_EQ(calcs,
            "\n\n*************************************\n"
            "* Report Level Calculations Defined *\n"
            "*************************************\n\n"
            "\n\n\n**********************************     Please note that system level\n"
            "* System Level Calculations Used *     calculations are defined in the\n"
            "**********************************     database and are subject to change.\n\n"
            "YTD      = [YEAR TO DATE] = YTDGROSS\n");

  // Qualifiers attach after the first token equal to their item, in list
  // order and ignoring case; a report-level calculation without text.
  calc* r = getcalc();
  r->cLevel = 'R';
  fld_put_blank(r->szName, "RAISE");
  fld_put_zero(r->szLabel, "RAISE");
  r->pExpr = Text("rate*2 - RATE + Rate + [RATE]");
  r->pSok = Qual('C', "RATE");
  r->pSok->pNext = Qual('1', "RATE");
  calc* none = getcalc();
  none->cLevel = 'R';
  fld_put_blank(none->szName, "EIGHTCHR");
  r->pNext = none;
  s->pNext = r;
  std::string all = Listing();
  EXPECT_NE(all.find("*************************************\n\n"
                     "RAISE    = [RAISE] = rate{CURRENT}*2 - RATE{1ST PRIOR} + Rate + [RATE]\n"
                     "EIGHTCHR = [] = \n\n\n\n"),
            std::string::npos);
  EXPECT_NE(all.find("subject to change.\n\nYTD      = [YEAR TO DATE] = YTDGROSS\n"), std::string::npos);
  rel_mem();
}

// Widths as "%d", and "%d.%d" (width / 10, width % 10) from 10 up for the
// types with decimals; shown columns numbered "%2d".
TEST(ListingText, NumbersInColumns) {
  struct Case {
    char type;
    int16_t width;
    const char* text;
  };
  const Case cases[] = {{'0', 0, "0"},     {'0', 7, "7"},       {'1', 10, "10"},        {'6', 99, "99"},
                        {'7', 100, "100"}, {'0', -1, "-1"},     {'0', -12, "-12"},      {'0', 32767, "32767"},
                        {'2', 9, "9"},     {'4', 10, "1.0"},    {'5', 123, "12.3"},     {'8', 1005, "100.5"},
                        {'2', -5, "-5"},   {'2', -15, "-15"}};
  for (const Case& c : cases) {
    Reset();
    Column('0', '0', c.type, c.width, "A");
    EXPECT_NE(Listing().find(std::string("Column  1: A\n\n           Width is ") + c.text + "\n"), std::string::npos)
        << c.type << " " << c.width;
  }
  Reset();
  for (int i = 0; i < 100; i++) Column('0', '0', '0', 1, "N");
  std::string all = Listing();
  for (const char* n : {"Column  9: N\n", "Column 10: N\n", "Column 99: N\n", "Column 100: N\n"})
    EXPECT_NE(all.find(n), std::string::npos) << n;
  rel_mem();
}

// The marker byte 0x81 is hidden only as a token of its own (at the start
// of a token); inside a run of other characters or a bracket it is shown.
// Qualifiers attach in list order, and what follows the last one is shown
// as it is, less its marker tokens.
TEST(ListingText, ExpressionMarkersAndQualifiers) {
  struct Case {
    const char* expr;
    char occ;  // 0: no qualifier
    const char* shown;
  };
  const Case cases[] = {
      {"\x81" "A+\x81" "B", 0, "A+\x81" "B"},
      {"\x81RATE\x81\x81X", 'C', "RATE{CURRENT}X"},
      {"[A\x81" "B]\x81" "C", 0, "[A\x81" "B]C"},
      {"RATE + RATE", 'A', "RATE{ALL} + RATE"},
      {"X + RATE\x81", '2', "X + RATE{2ND PRIOR}"},
      {"\x81", 0, ""},
      {"A\nB", 0, "A\nB"},
  };
  for (const Case& c : cases) {
    Reset();
    calc* k = getcalc();
    k->cLevel = 'S';
    fld_put_blank(k->szName, "X");
    k->pExpr = Text(c.expr);
    if (c.occ) k->pSok = Qual(c.occ, "RATE");
    Rptblk.pCalc = k;
    std::string all = Listing();
    std::string want = std::string("subject to change.\n\nX        = [] = ") + c.shown + "\n";
    EXPECT_EQ(all.substr(all.size() - std::min(all.size(), want.size())), want) << c.expr;
    rel_mem();
  }
}

TEST(ListingText, SelectionCriteria) {
  Reset();
  sel* g1 = getsel();
  fld_put_zero(g1->szOp, "=");
  g1->pLeft = Text("STATUS");
  g1->pRight = Text("'A'");
  sel* a = getsel();
  std::memcpy(a->szOp, ">=X", 3);  // a full-width operator
  a->pLeft = Text("GROSS");
  a->pLeftSok = Qual('A', "gross");
  a->pRight = Text("RATE\x81 * 40");
  a->pRightSok = Qual('K', "RATE");
  a->pRightSok->pKey = getkeyb();
  fld_put_blank(a->pRightSok->pKey->szKey, "CODE");
  fld_put_zero(a->pRightSok->pKey->szValue, "7");
  g1->pNextAnd = a;
  sel* g2 = getsel();
  fld_put_zero(g2->szOp, "<>");
  g2->pLeft = Text("DEPT");
  g1->pNextGroup = g2;
  Rptblk.pSel = g1;
  std::string all = Listing();
  std::string tail = all.substr(all.find(kDetailHead) + kDetailHead.size());
  EXPECT_EQ(tail,
            "\n\n**********************\n* Selection Criteria *\n**********************\n\n"
            "Selection Group # 1\n--------------------\n"
            "STATUS = 'A'\nand\nGROSS{ALL} >=X RATE{CODE=7} * 40\n\n\n"
            "Selection Group # 2\n--------------------\n"
            "DEPT <> \n\n\n");
  rel_mem();
}

TEST(ListingText, ControlBreaks) {
  Reset();
  col* c = Column('0', '0', '0', 4, "DEPT");
  c->nSortFrom = 2;
  c->nSortTo = 5;
  ctrl* b1 = getctrl();
  fld_put_zero(b1->szField, "DEPT");
  fld_put_zero(b1->szHeading, "DEPT TOTAL");
  b1->cBreak = '1';
  b1->cOrder = '0';
  b1->cMin = b1->cMax = b1->cAvg = b1->cSum = b1->cCount = '1';
  b1->pCol = c;
  ctrl* b2 = getctrl();
  fld_put_zero(b2->szField, "[NET]");
  b2->cBreak = '2';
  b2->cAvg = '1';
  b2->cAvgNonZero = '1';
  b2->cOrder = '1';
  ctrl* b3 = getctrl();
  fld_put_zero(b3->szField, "NAME");
  fld_put_zero(b3->szHeading, "not shown for a sort");
  b3->cBreak = '0';
  b3->cOrder = '0';
  ctrl* b4 = getctrl();
  fld_put_zero(b4->szField, "ODD");
  b4->cBreak = '7';
  b1->pNext = b2;
  b2->pNext = b3;
  b3->pNext = b4;
  Rptblk.pCtrl = b1;
  Rptblk.pCtrlLast = b4;
  std::string all = Listing();
  std::string tail = all.substr(all.find("Column heading: \n\n\n") + 19);
  EXPECT_EQ(tail,
            "\n******************\n* Control Breaks *\n******************\n\n"
            "DEPT\n\n"
            "          Subtotal break\n"
            "          Subtotal heading is DEPT TOTAL\n"
            "          Print statistics for:  MIN  MAX  AVG(all values)  SUM  COUNT\n"
            "          Ascending sort on positions 2 through 5\n\n"
            "[NET]\n\n"
            "          Page break\n"
            "          Print statistics for:  AVG(non zero)\n"
            "          Descending sort\n\n"
            "NAME\n\n"
            "          No break (Sort only)\n"
            "          Ascending sort\n\n"
            "ODD\n\n"
            "          Descending sort\n\n"
            "\n\n\n");
  rel_mem();
}

TEST(ReportRwf, WritesTheListingBesideTheFile) {
  TempDir d;
  Reset();
  Rptblk.cFormat = '1';
  std::string path = d / "PAY.RWF";
  std::string rwr = d / "PAY.RWR";
  WriteFile(rwr, std::string(10000, 'o'));  // an old listing is replaced
  DosDirEntry e = Entry();
  bConvert = 0;
  MsgCapture cap;
  ASSERT_EQ(ReportRwf(path.c_str(), &e), 0);
  EXPECT_EQ(cap.Text(), "   reporting " + path + " -> " + rwr + "\n");
  std::string want = Banner("PAY.RWF", "07/03/1994", "0:30p", 1234) + kLayoutHead + "standard report\n" +
                     kPlainLayoutTail + kDetailHead;
  EXPECT_EQ(ReadFile(rwr), Crlf(want));
}

// The file holds what a DOS text stream writes: a line feed byte inside a
// text of the block becomes CR LF like every line end; a carriage return
// byte stays as it is.  The widest time of the banner fills its field.
TEST(ReportRwf, LineEndBytesInsideTexts) {
  TempDir d;
  Reset();
  Rptblk.cFormat = '1';
  fld_put_zero(Rptblk.szTitle1, "A\nB\n");
  fld_put_zero(Rptblk.szTitle2, "C\rD");
  std::string path = d / "PAY.RWF";
  DosDirEntry e = Entry();
  e.wrTime = static_cast<uint16_t>((23 << 11) | (59 << 5));
  bConvert = 0;
  MsgCapture cap;
  ASSERT_EQ(ReportRwf(path.c_str(), &e), 0);
  // The title line's own texts, written out byte by byte.
  std::string titles = "\r\nTitle:\r\n\r\n        A\r\nB\r\n\r\n        C\rD\r\n\r\n\r\n\r\n";
  std::string head = Banner("PAY.RWF", "07/03/1994", "11:59p", 1234) + kLayoutHead + "standard report\n";
  EXPECT_EQ(ReadFile(d / "PAY.RWR"), Crlf(head) + titles + Crlf(kDetailHead));
}

// A column heading (26 bytes) is printed up to its first NUL and never past
// its width, whatever lies behind the NUL; each line feed in it becomes
// CR LF, wherever in the field it stands.
TEST(ListingText, HeadingBytesAnywhereInTheField) {
  struct HeadCase {
    const char* what;
    std::string stored;  // szHead1's bytes, zero-filled to 26
    std::string shown;   // the heading as the listing holds it
  };
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::vector<HeadCase> cases = {
      {"empty", "", ""},
      {"short", "PAY", "PAY"},
      {"eight bytes", "ABCDEFGH", "ABCDEFGH"},
      {"full width, no NUL", full, full},
      {"bytes behind the NUL", std::string("GROSS\0JUNK-JUNK-JUNK", 21), "GROSS"},
      {"NUL right after a word of eight", std::string("ABCDEFGH\0IJKLMNOP", 18), "ABCDEFGH"},
      {"line feed first", "\nAB", "\r\nAB"},
      {"line feed in the second word", "ABCDEFGHIJ\nKL", "ABCDEFGHIJ\r\nKL"},
      {"line feed in a word without NUL", "ABCDEFGHIJ\nKLMNOPQRS", "ABCDEFGHIJ\r\nKLMNOPQRS"},
      {"line feeds in a full field", "AB\nDEFGHIJKLMNOPQRSTUVWX\nZ", "AB\r\nDEFGHIJKLMNOPQRSTUVWX\r\nZ"},
      {"line feed as the last byte", full.substr(0, 25) + "\n", full.substr(0, 25) + "\r\n"},
      {"line feeds behind the NUL", std::string("AB\0\n\n", 5), "AB"},
      {"two line feeds, then bytes behind a NUL", std::string("A\nB\nC\0\nX", 9), "A\r\nB\r\nC"},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    col* a = Column('0', '0', '0', 6, "EMPNO");
    std::memset(a->szHead1, 0, sizeof a->szHead1);
    std::memcpy(a->szHead1, c.stored.data(), c.stored.size());
    DosDirEntry e = Entry();
    std::string out;
    ListingText("PAY.RWF", &e, &out);
    std::string line = "\r\n           Column heading: " + c.shown + "\r\n\r\n\r\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
  }
  rel_mem();
}

// A column's name (szItem, 8 bytes, or szCalcName, 21 bytes, in brackets)
// is printed up to its first NUL, never past its width, without its
// trailing blanks; a line feed in it becomes CR LF.
TEST(ListingText, ColumnNameBytes) {
  struct NameCase {
    const char* what;
    char source;         // '0' data item, '1' calculation
    std::string stored;  // the name field's bytes, zero-filled
    std::string shown;   // as the listing prints it after "Column  1: "
  };
  const std::vector<NameCase> cases = {
      {"item, blank-filled", '0', "DEPT    ", "DEPT"},
      {"item, all blanks", '0', "        ", ""},
      {"item, full width", '0', "ABCDEFGH", "ABCDEFGH"},
      {"item, blanks then bytes behind a NUL", '0', std::string("A  \0XYZ ", 8), "A"},
      {"item, line feed inside", '0', "AB\nC    ", "AB\r\nC"},
      {"item, blanks after a line feed", '0', "AB\n     ", "AB\r\n"},
      {"calculation, full width", '1', "ABCDEFGHIJKLMNOPQRSTU", "[ABCDEFGHIJKLMNOPQRSTU]"},
      {"calculation, trailing blanks", '1', "GROSS PAY   ", "[GROSS PAY]"},
      {"calculation, blank before a line feed", '1', "X \n ", "[X \r\n]"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    col* a = Column(c.source, '0', '0', 6, "");
    char* f = c.source == '0' ? a->szItem : a->szCalcName;
    size_t w = c.source == '0' ? sizeof a->szItem : sizeof a->szCalcName;
    std::memset(f, 0, w);
    std::memcpy(f, c.stored.data(), c.stored.size());
    DosDirEntry e = Entry();
    std::string out;
    ListingText("PAY.RWF", &e, &out);
    std::string line = "\r\nColumn  1: " + c.shown + "\r\n\r\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
  }
  rel_mem();
}

TEST(ReportRwf, AfterConversionNamesTheRwn) {
  TempDir d;
  Reset();
  std::string path = d / "PAY.RWF";
  DosDirEntry e = Entry();
  bConvert = 1;
  MsgCapture cap;
  ASSERT_EQ(ReportRwf(path.c_str(), &e), 0);
  bConvert = 0;
  EXPECT_EQ(cap.Text(), "   reporting " + d.path + "/PAY.RWN -> " + d.path + "/PAY.RWR\n");
  EXPECT_NE(ReadFile(d / "PAY.RWR").find("*  File: PAY.RWN        Version"), std::string::npos);
}

TEST(ReportRwf, ListingCannotBeOpened) {
  TempDir d;
  Reset();
  std::string path = d / "NODIR/PAY.RWF";
  DosDirEntry e = Entry();
  MsgCapture cap;
  EXPECT_EQ(ReportRwf(path.c_str(), &e), -1);
  EXPECT_EQ(cap.Text(), "   reporting " + path + " -> " + d.path + "/NODIR/PAY.RWR\n" +
                            "Error RWF6000 : Unable to open report file " + d.path + "/NODIR/PAY.RWR.\n");
  EXPECT_EQ(nPgmRtn, 0);
}

// A listing that cannot be written completely (the file size limit) is an
// error, and no incomplete listing is left.
TEST(ReportRwf, ListingWriteFails) {
  TempDir d;
  Reset();
  std::string path = d / "PAY.RWF";
  std::string rwr = d / "PAY.RWR";
  DosDirEntry e = Entry();
  MsgCapture cap;
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 100;  // the listing of even an empty block is longer
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int16_t rc = ReportRwf(path.c_str(), &e);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(cap.Text(), "   reporting " + path + " -> " + rwr + "\nError RWF6001 : Unable to write report file " + rwr +
                            ".\n");
  EXPECT_FALSE(FileExists(rwr));
}

// The listing's name is fixed, so another account that may write the
// directory could plant a link or a pipe under it: neither is written
// through or waited for, and both are left as they were.
TEST(ReportRwf, PlantedLinkOrPipeIsRefused) {
  struct Case {
    const char* what;
    void (*plant)(const std::string& rwr, const std::string& victim);
  };
  const Case cases[] = {
      {"link to another file",
       [](const std::string& rwr, const std::string& victim) { ASSERT_EQ(symlink(victim.c_str(), rwr.c_str()), 0); }},
      {"link to nowhere",
       [](const std::string& rwr, const std::string&) { ASSERT_EQ(symlink("/nonexistent/x", rwr.c_str()), 0); }},
      {"pipe", [](const std::string& rwr, const std::string&) { ASSERT_EQ(mkfifo(rwr.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    Reset();
    std::string path = d / "PAY.RWF", rwr = d / "PAY.RWR", victim = d / "victim";
    WriteFile(victim, "keep me");
    c.plant(rwr, victim);
    DosDirEntry e = Entry();
    MsgCapture cap;
    EXPECT_EQ(ReportRwf(path.c_str(), &e), -1);
    EXPECT_EQ(cap.Text(), "   reporting " + path + " -> " + rwr + "\nError RWF6000 : Unable to open report file " + rwr +
                              ".\n");
    EXPECT_EQ(ReadFile(victim), "keep me");
    struct stat st;
    ASSERT_EQ(lstat(rwr.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
  }
}

}  // namespace
