// ReadRwf: header recognition, dispatch, szFileFormat, the damaged-file
// warning and what a failed read leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "front/settings.h"
#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/field.h"
#include "tests/support/msgcapture.h"
#include "tests/support/harness.h"
#include "tests/support/block.h"

namespace {

// A complete 4.x file without records: header, five zero counts, flags,
// titles and settings (569 bytes).
std::string EmptyFile(const std::string& header16) {
  std::string f = header16;
  f.append(10, '\0');                  // five counts
  f += "1  ABC0";                      // cFormat, cPageNo .. cDict
  f += "TITLE";
  f.append(256 - 5, '\0');
  f.append(256, '\0');
  f.append(24, '\0');
  return f;
}

struct HeaderCase {
  const char* what;
  std::string bytes;
  int16_t result;     // 0, 2, or -99 for "handed to the 3.xx reader, which finds it damaged"
  const char* format; // szFileFormat afterwards
};

TEST(ReadRwf, RecognisesHeaders) {
  TempDir d;
  std::string fe_b(40, 'x');
  fe_b[0] = '\xFE';
  fe_b[1] = '\xFF';
  fe_b[31] = 'B';
  std::string fa_c = fe_b;
  fa_c[0] = '\xFA';
  fa_c[31] = 'C';
  std::string fe_d = fe_b;
  fe_d[31] = 'D';
  const HeaderCase cases[] = {
      {"4.22", EmptyFile("Velmar RWF v4.22"), 0, "4.22"},
      {"4.10", EmptyFile("Velmar RWF v4.10"), 0, "4.10"},
      {"4.1 with any 16th byte", EmptyFile(std::string("Velmar RWF v4.1") + '\x7f'), 0, "4.1\x7f"},
      {"4.2 with a zero 16th byte", EmptyFile(std::string("Velmar RWF v4.2") + '\0'), 0, "4.2"},
      {"4.3 is not a report format", EmptyFile("Velmar RWF v4.30"), 2, "SAME"},
      {"lower case is not the header", EmptyFile("velmar RWF v4.22"), 2, "SAME"},
      {"a text file", "Hello, world\r\n", 2, "SAME"},
      {"an empty file", "", 2, "SAME"},
      // The empty fixed part reads as an empty 4.0x file as well.
      {"4.0x header goes to its own reader", EmptyFile("Velmar RWF v4.05"), 0, "4.05"},
      {"4.9 header goes to the 4.0x reader", EmptyFile("Velmar RWF v4.9z"), 0, "4.9z"},
      {"FE FF with B at 31", fe_b, -99, "3.0B"},
      {"FA FF with C at 31", fa_c, -99, "3.0C"},
      {"FE FF with D at 31", fe_d, 2, "SAME"},
      {"FE FF, file too short for offset 31", fe_b.substr(0, 31), 2, "SAME"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::strcpy(szFileFormat, "SAME");
    std::string path = d / "T.RWF";
    WriteFile(path, c.bytes);
    MsgCapture cap;
    int16_t r = ReadRwf(path.c_str());
    if (c.result == -99) {
      EXPECT_NE(r, 0);
      EXPECT_NE(r, 2);
    } else {
      EXPECT_EQ(r, c.result);
    }
    EXPECT_STREQ(szFileFormat, c.format);
    if (c.result == 2) {
      EXPECT_EQ(cap.Text(), "");
    }
    rel_mem();
  }
}

TEST(ReadRwf, ReadsTheFixedPart) {
  TempDir d;
  std::string path = d / "A.RWF";
  WriteFile(path, EmptyFile("Velmar RWF v4.22"));
  MsgCapture cap;
  ASSERT_EQ(ReadRwf(path.c_str()), 0);
  EXPECT_EQ(Rptblk.cVersion, '4');
  EXPECT_EQ(Rptblk.cFormat, '1');
  EXPECT_EQ(Rptblk.cOpt3, 'A');
  EXPECT_EQ(Rptblk.cDict, '0');
  EXPECT_STREQ(Rptblk.szTitle1, "TITLE");
  EXPECT_EQ(Rptblk.pCol, nullptr);
  EXPECT_EQ(cap.Text(), "");
  rel_mem();
}

TEST(ReadRwf, MissingFile) {
  TempDir d;
  std::strcpy(szFileFormat, "KEEP");
  std::string path = d / "NONE.RWF";
  MsgCapture cap;
  EXPECT_EQ(ReadRwf(path.c_str()), -1);
  EXPECT_EQ(cap.Text(), "Error RWF8000 : Unable to open RWF file " + path + ".\n");
  EXPECT_STREQ(szFileFormat, "KEEP");
  EXPECT_EQ(nPgmRtn, 0);
}

// A damaged file: the three-line warning, result RWF_DAMAGED, return code
// raised, nothing kept in the block.
TEST(ReadRwf, DamagedFileIsWarnedAndReleased) {
  TempDir d;
  std::string f = EmptyFile("Velmar RWF v4.22");
  f[16] = 1;  // one column that the file does not hold
  std::string path = d / "BAD.RWF";
  WriteFile(path, f + std::string(100, ' '));
  MsgCapture cap;
  EXPECT_EQ(ReadRwf(path.c_str()), RWF_DAMAGED);
  EXPECT_EQ(cap.Text(),
            "\nWARNING - The following report writer file cannot be converted:\n" + path +
                ", Title unknown\nError RWF5100 : Report format file is damaged.\n\n\n");
  EXPECT_EQ(nPgmRtn, 1);
  EXPECT_EQ(Rptblk.pCol, nullptr);
}

// A supported read replaces the previous file's records (they are released
// first, which the leak check of the sanitizer build sees); an unsupported
// one leaves the block alone.
TEST(ReadRwf, UnsupportedFileLeavesTheBlock) {
  TempDir d;
  BlockScope::Clear();
  Rptblk.pCol = getcol();
  Rptblk.cFormat = '9';
  std::strcpy(szFileFormat, "4.22");
  std::string path = d / "X.RWF";
  WriteFile(path, "not a report format");
  MsgCapture cap;
  EXPECT_EQ(ReadRwf(path.c_str()), 2);
  EXPECT_NE(Rptblk.pCol, nullptr);
  EXPECT_EQ(Rptblk.cFormat, '9');
  WriteFile(path, EmptyFile("Velmar RWF v4.22"));
  EXPECT_EQ(ReadRwf(path.c_str()), 0);
  EXPECT_EQ(Rptblk.pCol, nullptr);
  rel_mem();
}

}  // namespace
