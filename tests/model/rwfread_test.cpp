// ReadRwf: header recognition, dispatch, szFileFormat, the damaged-file
// warning and what a failed read leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/field.h"
#include "tests/model/msgcapture.h"
#include "tests/support/harness.h"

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
  rel_mem();
  clrrpt(&Rptblk);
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

// Bytes read by this process so far (the kernel's count of read calls'
// bytes), to show that a read stays within a bound.
long long BytesReadByProcess() {
  std::string io = ReadFile("/proc/self/io");
  size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// Up to 64 KiB behind the last section are ignored; more make the file
// damaged, and a huge tail is neither read nor held in memory.
TEST(ReadRwf, TrailingBytesWithinTheLimit) {
  struct Case {
    const char* sample;
    int damage;
  };
  const Case cases[] = {{"PAYLIST.RWF", 5100}, {"OLD40X.RWF", 5400}, {"OLD30B.RWF", 3100}, {"OLD30C.RWF", 3100}};
  const long long kLimit = 65536;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    TempDir d;
    std::string path = d / "TAIL.RWF";
    std::string whole = ReadFile(std::string(RW_SOURCE_DIR) + "/samples/" + c.sample);
    struct Tail {
      long long bytes;
      bool damaged;
    };
    const Tail tails[] = {{0, false}, {1, false}, {kLimit, false}, {kLimit + 1, true}, {300LL << 20, true}};
    for (const Tail& t : tails) {
      SCOPED_TRACE(t.bytes);
      WriteFile(path, whole);
      // Zeros behind the file, sparse: nothing is stored for them.
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(whole.size() + t.bytes)), 0);
      MsgCapture cap;
      long long before = BytesReadByProcess();
      int16_t r = ReadRwf(path.c_str());
      long long read = BytesReadByProcess() - before;
      if (!t.damaged) {
        EXPECT_EQ(r, 0) << cap.Text();
        EXPECT_EQ(cap.Text(), "");
        EXPECT_NE(Rptblk.pCol, nullptr);
      } else {
        EXPECT_EQ(r, RWF_DAMAGED);
        char msg[64];
        std::snprintf(msg, sizeof msg, "Error RWF%04d : Report format file is damaged.", c.damage);
        EXPECT_NE(cap.Text().find(msg), std::string::npos) << cap.Text();
        EXPECT_EQ(Rptblk.pCol, nullptr);
      }
      // The reader reads the records and at most its read buffer beyond.
      ASSERT_GE(before, 0);
      EXPECT_LT(read, static_cast<long long>(whole.size()) + (1 << 16)) << "bytes read";
      rel_mem();
    }
  }
}
