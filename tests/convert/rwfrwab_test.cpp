// Dictionary reader, writer and lookups.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "convert/rwfrwab.h"
#include "platform/testhooks.h"
#include "tests/convert/convsupport.h"

namespace {

struct Dict {
  int16_t n = -7, m = -7;
  char* items = reinterpret_cast<char*>(1);
  char* labels = reinterpret_cast<char*>(1);
  char* formats = reinterpret_cast<char*>(1);
  int16_t Read(const std::string& path) { return ReadDict(path.c_str(), &n, &items, &labels, &m, &formats); }
  bool Empty() const { return n == 0 && m == 0 && !items && !labels && !formats; }
  ~Dict() {
    if (n >= 0) FreeDict(&n, &items, &labels, &m, &formats);
  }
};

struct Dictionary : ::testing::Test {
  TempDir dir;
  void TearDown() override {
    FreeDict(&nOldItems, &pOldItems, &pOldLabels, &nOldFormats, &pOldFormats);
    FreeDict(&nNewItems, &pNewItems, &pNewLabels, &nNewFormats, &pNewFormats);
    ResetTestHooks();
  }
  std::string Put(const std::string& name, const std::string& bytes) {
    WriteFile(dir / name, bytes);
    return dir / name;
  }
};

const std::vector<std::pair<std::string, std::string>> kPairs = {
    {"GROSS PAY", "GROSS"}, {"NET PAY", "NETPAY"}, {"ACCRUED HOURS 1", "ACCRUED1"}, {"EMPLOYEE NUMBER", "EMPNO"},
    {"ABCDEFGHIJKLMNOPQRST", "LONGLBL"}};

TEST_F(Dictionary, ReadGivesTheTablesAsTheyLieInTheFileAndWriteGivesTheFileBack) {
  std::string bytes = BuildDict(kPairs, 3);
  Dict d;
  ASSERT_EQ(d.Read(Put("A.RWA", bytes)), 0);
  ASSERT_EQ(d.n, 5);
  ASSERT_EQ(d.m, 3);
  EXPECT_EQ(std::string(d.labels, 5 * 22), bytes.substr(4, 5 * 22));
  EXPECT_EQ(std::string(d.items, 5 * 88), bytes.substr(4 + 5 * 22, 5 * 88));
  EXPECT_EQ(std::string(d.formats, 3 * 21), bytes.substr(4 + 5 * 110));
  MsgCapture cap;
  ASSERT_EQ(WriteDict((dir / "B.RWA").c_str(), d.n, d.items, d.labels, d.m, d.formats), 0);
  EXPECT_EQ(ReadFile(dir / "B.RWA"), bytes);
  EXPECT_EQ(cap.Text(), "");
}

TEST_F(Dictionary, FourByteFileIsAnEmptyDictionaryThatFindsNothing) {
  Dict d;
  ASSERT_EQ(d.Read(Put("E.RWA", std::string(4, '\0'))), 0);
  EXPECT_TRUE(d.Empty());
  ASSERT_EQ(ReadDict((dir / "E.RWA").c_str(), &nOldItems, &pOldItems, &pOldLabels, &nOldFormats, &pOldFormats), 0);
  char item[9];
  char label[21];
  EXPECT_FALSE(LookupLabel("GROSS PAY]", item));
  EXPECT_FALSE(LookupItem("GROSS", label));
}

TEST_F(Dictionary, MissingFileIsMinusOneWithoutMessage) {
  MsgCapture cap;
  Dict d;
  EXPECT_EQ(d.Read(dir / "NONE.RWA"), -1);
  EXPECT_TRUE(d.Empty());
  EXPECT_EQ(cap.Text(), "");
}

TEST_F(Dictionary, DamagedFilesAreRefusedWithTheirReason) {
  std::string good = BuildDict(kPairs, 2);  // 4 + 550 + 42 bytes
  std::string neg = good;
  neg[1] = '\xFF';
  std::string negm = good;
  negm[3] = '\x80';
  std::string big = good;
  big[0] = static_cast<char>(745 & 0xFF);
  big[1] = static_cast<char>(745 >> 8);
  std::string bigm = good;
  bigm[2] = static_cast<char>(3121 & 0xFF);
  bigm[3] = static_cast<char>(3121 >> 8);
  struct Case {
    std::string bytes, why;
  } cases[] = {
      {"", "shorter than its header"},
      {good.substr(0, 3), "shorter than its header"},
      {neg, "negative item count"},
      {negm, "negative format count"},
      {big, "more than 744 items"},
      {bigm, "more than 3120 formats"},
      {good.substr(0, 4 + 22 * 5 - 1), "truncated in the label table"},
      {good.substr(0, 4 + 110 * 5 - 1), "truncated in the item table"},
      {good.substr(0, good.size() - 1), "truncated in the format area"},
      {good + "x", "longer than its counts say"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string path = Put("D.RWA", c.bytes);
    MsgCapture cap;
    Dict d;
    EXPECT_EQ(d.Read(path), -5);
    EXPECT_TRUE(d.Empty());
    EXPECT_EQ(cap.Text(), "Error RWF2013 - Dictionary " + path + " is damaged: " + c.why + ".\n");
  }
}

TEST_F(Dictionary, TablesBreakingTheOrderOrTheOneToOneMappingAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> labels, items;
    std::string why;
  } cases[] = {
      {"labels unsorted", {LabelRec("B", 0), LabelRec("A", 1)}, {ItemRec("X", 0), ItemRec("Y", 1)},
       "labels 0 and 1 out of order or repeated"},
      {"labels repeated", {LabelRec("A", 0), LabelRec("A", 1)}, {ItemRec("X", 0), ItemRec("Y", 1)},
       "labels 0 and 1 out of order or repeated"},
      {"items unsorted", {LabelRec("A", 0), LabelRec("B", 1)}, {ItemRec("Y", 0), ItemRec("X", 1)},
       "items 0 and 1 out of order or repeated"},
      {"items repeated", {LabelRec("A", 0), LabelRec("B", 1)}, {ItemRec("X", 0), ItemRec("X", 1)},
       "items 0 and 1 out of order or repeated"},
      {"item index too big", {LabelRec("A", 0), LabelRec("B", 2)}, {ItemRec("X", 0), ItemRec("Y", 1)},
       "label 1 names item 2, which does not exist"},
      {"item index negative", {LabelRec("A", -1), LabelRec("B", 1)}, {ItemRec("X", 0), ItemRec("Y", 1)},
       "label 0 names item -1, which does not exist"},
      {"two labels on one item", {LabelRec("A", 1), LabelRec("B", 1)}, {ItemRec("X", 0), ItemRec("Y", 1)},
       "label 0 names item 1, which names label 1"},
      {"item names another label", {LabelRec("A", 0), LabelRec("B", 1)}, {ItemRec("X", 1), ItemRec("Y", 0)},
       "label 0 names item 0, which names label 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Put("I.RWA", RawDict(2, 0, c.labels, c.items, ""));
    MsgCapture cap;
    Dict d;
    EXPECT_EQ(d.Read(path), -6);
    EXPECT_TRUE(d.Empty());
    EXPECT_EQ(cap.Text(), "Error RWF2014 - Dictionary " + path + " is invalid: " + c.why + ".\n");
  }
}

TEST_F(Dictionary, OrderIsByUnsignedBytes) {
  // A label starting with a byte above 0x7F sorts after every ASCII label.
  std::string path = Put("U.RWA", BuildDict({{"ZETA", "ZETA"}, {"\xC4NDERUNG", "ANDER"}}));
  Dict d;
  EXPECT_EQ(d.Read(path), 0);
  ASSERT_EQ(ReadDict(path.c_str(), &nOldItems, &pOldItems, &pOldLabels, &nOldFormats, &pOldFormats), 0);
  char item[9];
  ASSERT_TRUE(LookupLabel("\xC4NDERUNG]", item));
  EXPECT_STREQ(item, "ANDER");
}

TEST_F(Dictionary, NoMemoryForATableIsReportedAndNothingStaysLoaded) {
  std::vector<std::pair<std::string, std::string>> ten;
  for (int i = 0; i < 10; i++) ten.push_back({"LABEL " + std::to_string(i), "ITEM" + std::to_string(i)});
  std::string path10 = Put("M.RWA", BuildDict(ten, 0));
  std::string path1 = Put("F.RWA", BuildDict({{"A", "B"}}, 10));
  struct Case {
    std::string path;
    size_t limit;
    int16_t status;
    std::string text;
  } cases[] = {
      {path10, 100, -2, "Error RWF2004 - Unable to allocate memory for labels.\n"},
      // 880 bytes of items wanted; the largest multiple of 88 within 500 is 440.
      {path10, 500, -3,
       "Error RWF2005 - Unable to allocate memory for items.\nTrying to allocate 880 bytes.\nItems = 10\n"
       "Able to allocate 440 bytes.\nItems = 5\n"},
      {path10, 87, -2, "Error RWF2004 - Unable to allocate memory for labels.\n"},
      {path1, 100, -4, "Error RWF2006 - Unable to allocate memory for formats.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    gTestHooks.dictMemLimit = c.limit;
    MsgCapture cap;
    Dict d;
    EXPECT_EQ(d.Read(c.path), c.status);
    EXPECT_TRUE(d.Empty());
    EXPECT_EQ(cap.Text(), c.text);
  }
}

TEST_F(Dictionary, ProbeEndsAtZeroItemsWhenNothingFits) {
  std::vector<std::pair<std::string, std::string>> three = {{"A", "A"}, {"B", "B"}, {"C", "C"}};
  std::string path = Put("Z.RWA", BuildDict(three));
  gTestHooks.dictMemLimit = 66;  // labels (66 bytes) fit, not one item (88)
  MsgCapture cap;
  Dict d;
  EXPECT_EQ(d.Read(path), -3);
  EXPECT_EQ(cap.Text(),
            "Error RWF2005 - Unable to allocate memory for items.\nTrying to allocate 264 bytes.\nItems = 3\n"
            "Able to allocate 0 bytes.\nItems = 0\n");
}

TEST_F(Dictionary, WriteThatCannotCreateTheFileIsMinusOne) {
  MsgCapture cap;
  std::string path = dir / "NODIR/X.RWA";
  EXPECT_EQ(WriteDict(path.c_str(), 0, nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(cap.Text(), "Error RWF2007 - Unable to open new dictionary " + path + ".\n");
}

TEST_F(Dictionary, WriteOfImpossibleTablesIsRefusedBeforeAnythingIsCreated) {
  char rec[88] = {};
  struct Case {
    int16_t n, m;
    const char *items, *labels, *formats;
  } cases[] = {
      {-1, 0, rec, rec, nullptr}, {745, 0, rec, rec, nullptr}, {0, 3121, nullptr, nullptr, rec},
      {1, 0, nullptr, rec, nullptr}, {1, 0, rec, nullptr, nullptr}, {0, 1, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::string path = dir / "W.RWA";
    MsgCapture cap;
    EXPECT_EQ(WriteDict(path.c_str(), c.n, c.items, c.labels, c.m, c.formats), -2);
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(cap.Text(), "Error RWF2012 - Unable to write new dictionary " + path + ".\n");
  }
}

TEST_F(Dictionary, WriteThatRunsOutOfSpaceFailsAndLeavesNoFile) {
  std::string bytes = BuildDict(kPairs, 100);  // 4 + 550 + 2100 bytes
  Dict d;
  ASSERT_EQ(d.Read(Put("A.RWA", bytes)), 0);
  std::string path = dir / "FULL.RWA";
  std::string out = dir / "child.txt";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A file size limit of 1 KiB stands for a full disk.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {1024, 1024};
    setrlimit(RLIMIT_FSIZE, &rl);
    int16_t st;
    {
      MsgCapture cap;
      st = WriteDict(path.c_str(), d.n, d.items, d.labels, d.m, d.formats);
      WriteFile(out, cap.Text());
    }
    _exit(st == -2 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(out), "Error RWF2012 - Unable to write new dictionary " + path + ".\n");
  EXPECT_FALSE(FileExists(path));
}

TEST_F(Dictionary, LookupLabelFindsTheItemOfAnOldLabel) {
  std::string path = Put("O.RWA", BuildDict(kPairs));
  ASSERT_EQ(ReadDict(path.c_str(), &nOldItems, &pOldItems, &pOldLabels, &nOldFormats, &pOldFormats), 0);
  struct Case {
    const char* text;
    bool found;
    const char* item;
  } cases[] = {
      {"GROSS PAY]", true, "GROSS"},
      {"GROSS PAY    ]", true, "GROSS"},         // blanks before ']' change nothing
      {"GROSS PAY", true, "GROSS"},              // no closing bracket
      {"ACCRUED HOURS 1]", true, "ACCRUED1"},
      {"ABCDEFGHIJKLMNOPQRST]", true, "LONGLBL"},  // exactly 20 characters
      {"ABCDEFGHIJKLMNOPQRSTUV]", true, "LONGLBL"},  // cut to its first 20
      {"EMPLOYEE NUMBER]xyz", true, "EMPNO"},
      {"gross pay]", false, ""},
      {"GROSS]", false, ""},
      {"]", false, ""},
      {"ZZZ]", false, ""},
      {"AAA]", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char item[9] = "garbage";
    EXPECT_EQ(LookupLabel(c.text, item), c.found);
    if (c.found) {
      EXPECT_STREQ(item, c.item);
    }
  }
}

TEST_F(Dictionary, LookupItemFindsTheLabelOfANewItem) {
  std::string path = Put("N.RWA", BuildDict(kPairs));
  ASSERT_EQ(ReadDict(path.c_str(), &nNewItems, &pNewItems, &pNewLabels, &nNewFormats, &pNewFormats), 0);
  struct Case {
    const char* name;
    bool found;
    const char* label;
  } cases[] = {
      {"GROSS", true, "GROSS PAY"},
      {"GROSS   ", true, "GROSS PAY"},
      {"ACCRUED1", true, "ACCRUED HOURS 1"},
      {"ACCRUED1X", true, "ACCRUED HOURS 1"},  // only the first 8 characters count
      {"LONGLBL", true, "ABCDEFGHIJKLMNOPQRST"},
      {"EMPNO", true, "EMPLOYEE NUMBER"},
      {"gross", false, ""},
      {"GROS", false, ""},
      {"", false, ""},
      {"ZZZZ", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char label[21] = "garbage";
    EXPECT_EQ(LookupItem(c.name, label), c.found);
    if (c.found) {
      EXPECT_STREQ(label, c.label);
    }
  }
  // The old side is not loaded: labels are not found there.
  char item[9];
  EXPECT_FALSE(LookupLabel("GROSS PAY]", item));
}

}  // namespace

namespace {

// The dictionaries shipped as samples must be accepted as they are.
TEST(SampleDictionariesLoaded, LoadWithTheirInvariantsIntact) {
  for (const char* name : {"samples/SALDRIMO.RWA", "samples/SALDRIMO.RWB", "samples/old/SALDRIMO.RWA",
                           "samples/old/SALDRIMO.RWB"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(RW_SOURCE_DIR) + "/" + name;
    if (!FileExists(path)) continue;
    MsgCapture cap;
    Dict d;
    EXPECT_EQ(d.Read(path), 0);
    EXPECT_GT(d.n, 0);
    EXPECT_EQ(cap.Text(), "");
  }
}

}  // namespace
