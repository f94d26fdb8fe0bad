// The sample dictionaries of samples/: that the committed files are what
// scripts/make-sample-dicts builds from the lists in samples/dict/ now, and
// that the lists make sound dictionaries for the conversion (sorted tables,
// labels and items one to one, the items the renaming between releases is
// about).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

// The names hold below samples/ as well as below the directory the script writes to, so one name
// finds both the committed file and its new twin.
const char* const kSamples[] = {"old/SALDRIMO.RWA", "old/SALDRIMO.RWB", "SALDRIMO.RWA", "SALDRIMO.RWB"};

std::string SamplePath(const std::string& name) { return std::string(RW_SOURCE_DIR) + "/samples/" + name; }

TEST(SampleDictionaries, CommittedFilesAreWhatTheListsBuild) {
  TempDir dir;
  // RW_BIN is set for this one command, and the script gets the target directory as its argument.
  // Both output streams go to a log there, which the assertion below shows when the script fails.
  std::string cmd = "RW_BIN='" + std::string(RW_BIN_DIR) + "' '" + RW_SOURCE_DIR + "/scripts/make-sample-dicts' '" +
                    dir.path + "' >'" + dir.path + "/log' 2>&1";
  int rc = std::system(cmd.c_str());
  ASSERT_EQ(rc, 0) << ReadFile(dir / "log");
  for (const char* name : kSamples) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(FileExists(dir / name));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary files, as
    // EXPECT_EQ would.
    EXPECT_TRUE(ReadFile(dir / name) == ReadFile(SamplePath(name)))
        << "samples/" << name << " is stale: run scripts/make-sample-dicts";
  }
}

// ---- A small reader of the dictionary layout ----

int S16(const std::string& d, size_t at) {
  // The low byte comes first. The unsigned casts keep a low byte of 0x80 or more from spreading
  // its sign over the high one; the outer cast turns FF FF into -1.
  return static_cast<int16_t>(static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8));
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Parallel arrays with n entries each: index i of labels and lblItem is one label, index j of
// items, itmLabel and itmFormat one item. lblItem and itmLabel point into each other's table,
// counted from 0.
struct Dict {
  int n = 0, m = 0;
  std::vector<std::string> labels, items;  // texts as stored (20 and 8 bytes)
  std::vector<int> lblItem, itmLabel, itmFormat;
  // 21 bytes for each of the m formats; the first 20 * m are the format texts.
  std::string area;
};

Dict Load(const std::string& d) {
  Dict x;
  x.n = S16(d, 0);
  x.m = S16(d, 2);
  // 4 bytes of counts, 22 for a label and 88 for an item, 110 together, and 21 for a format. With
  // n = 2 and m = 1 that is 4 + 220 + 21 = 245.
  EXPECT_EQ(d.size(), static_cast<size_t>(4 + 110 * x.n + 21 * x.m));
  // EXPECT_EQ only records the failure, so this return is what keeps the loop from reading past
  // the end of d.
  if (d.size() != static_cast<size_t>(4 + 110 * x.n + 21 * x.m)) return Dict{};
  for (int i = 0; i < x.n; i++) {
    size_t l = 4 + 22 * static_cast<size_t>(i);
    x.labels.push_back(d.substr(l, 20));
    x.lblItem.push_back(S16(d, l + 20));
    // The items start after all n labels: with n = 2, item 1 is at 4 + 44 + 88 = 136.
    size_t t = 4 + 22 * static_cast<size_t>(x.n) + 88 * static_cast<size_t>(i);
    x.items.push_back(d.substr(t, 8));
    x.itmLabel.push_back(S16(d, t + 8));
    x.itmFormat.push_back(S16(d, t + 13));
  }
  x.area = d.substr(4 + 110 * static_cast<size_t>(x.n));
  return x;
}

TEST(SampleDictionaries, KeepTheDictionaryInvariants) {
  for (const char* name : kSamples) {
    SCOPED_TRACE(name);
    Dict x = Load(ReadFile(SamplePath(name)));
    ASSERT_GT(x.n, 0);
    ASSERT_GT(x.m, 0);
    for (int i = 1; i < x.n; i++) {
      // The strict comparison rules out duplicates as well as a wrong order.
      EXPECT_LT(x.labels[i - 1], x.labels[i]) << "labels out of order at " << i;
      EXPECT_LT(x.items[i - 1], x.items[i]) << "items out of order at " << i;
    }
    for (int i = 0; i < x.n; i++) {
      int j = x.lblItem[i];
      ASSERT_TRUE(j >= 0 && j < x.n) << "label " << i;
      // Label to item and back must end at the same label. Since an item names one label only, two
      // labels cannot share an item, and with n of each the pairing is one to one.
      EXPECT_EQ(x.itmLabel[j], i) << "label " << i << " and item " << j;
      // Texts are printable: no newline or NUL from a short input line.
      for (char c : x.labels[i] + x.items[i]) EXPECT_TRUE(c >= ' ' && c <= '~');
    }
    // Format numbers count the format texts in item order.
    int slot = 0;
    for (int i = 0; i < x.n; i++) {
      // -1 marks an item without a format and uses up no number: -1, 0, -1, 1 passes and leaves
      // slot at 2, which must then equal m.
      if (x.itmFormat[i] == -1) continue;
      EXPECT_EQ(x.itmFormat[i], slot) << Trim(x.items[i]);
      EXPECT_NE(x.area.substr(20 * static_cast<size_t>(slot), 20), std::string(20, ' '));
      slot++;
    }
    EXPECT_EQ(slot, x.m);
  }
}

std::set<std::string> Names(const char* file) {
  std::set<std::string> s;
  // Trimmed, so that the tests can look names up without the blanks that fill them to 8 bytes.
  for (const std::string& n : Load(ReadFile(SamplePath(file))).items) s.insert(Trim(n));
  return s;
}

TEST(SampleDictionaries, HoldTheItemsRenamedBetweenReleases) {
  // Items that both releases must hold under the same name.
  const std::vector<std::string> codeItems = {"BANKDEP1", "BANKDEP2", "BANKDEP3", "FLD5CODE",
                                              "FULLDEP",  "GOALCD1",  "GOALCD2"};
  for (const char* f : {"old/SALDRIMO.RWA", "old/SALDRIMO.RWB"}) {
    SCOPED_TRACE(f);
    std::set<std::string> old = Names(f);
    for (const char* n : {"ACCUM01", "ACCUM12", "GOALAMT1", "GOALAMT2", "ACCRUED1", "ACCRUED2", "ACCWEEK1"})
      EXPECT_TRUE(old.count(n)) << n;
    for (const std::string& n : codeItems) EXPECT_TRUE(old.count(n)) << n;
  }
  for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB"}) {
    SCOPED_TRACE(f);
    std::set<std::string> now = Names(f);
    for (const char* n : {"ACCAMT", "ACCNO", "G2DLIM1", "G2DLIM2", "G2DACR1", "G2DACR2"}) EXPECT_TRUE(now.count(n)) << n;
    for (const char* n : {"ACCUM01", "GOALAMT1", "ACCRUED1", "ACCWEEK1"}) EXPECT_FALSE(now.count(n)) << n;
    for (const std::string& n : codeItems) EXPECT_TRUE(now.count(n)) << n;
  }
  // The payroll/personnel dictionary holds every payroll item too.
  for (auto [a, b] : {std::pair{"old/SALDRIMO.RWA", "old/SALDRIMO.RWB"}, std::pair{"SALDRIMO.RWA", "SALDRIMO.RWB"}}) {
    std::set<std::string> pay = Names(a), all = Names(b);
    for (const std::string& n : pay) EXPECT_TRUE(all.count(n)) << b << " lacks " << n;
    // With every payroll name found above, the larger size proves that the second dictionary has
    // items of its own.
    EXPECT_GT(all.size(), pay.size());
  }
}

}  // namespace
