// The value label records: their bytes, the split over several records and
// the reader's bounds on damaged records.
#include "db/dmslabel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/dmskel.h"

namespace {

using Pairs = std::vector<KelLabelPair>;

// A record written out byte by byte: key, counts, description, body, tail.
std::string Record(const char* key9, int count, const char* desc11, const std::string& body) {
  std::string r(520, '\0');
  std::memcpy(&r[0], key9, 9);
  r[12] = static_cast<char>(count & 0xff);
  r[13] = static_cast<char>((count >> 8) & 0xff);
  std::memcpy(&r[14], desc11, 11);
  std::memcpy(&r[265], body.data(), body.size());
  r[516] = ' ';
  r[517] = ' ';
  return r;
}

Pairs Read(const std::string& image) {
  Pairs out;
  int n = KelLabelsRead(image.data(), out);
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return out;
}

TEST(ValueLabelRecords, OneRecordByteForByte) {
  std::vector<std::string> recs;
  ASSERT_TRUE(KelLabelsPack("DEPTNO", {{"10", "Administration"}, {"20", "Sales"}}, recs));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], Record("SDEPTNO  ", 2, "DEPTNO  001",
                            std::string("10\0Administration\0"
                                        "20\0Sales\0",
                                        27)));
  EXPECT_EQ(Read(recs[0]), (Pairs{{"10", "Administration"}, {"20", "Sales"}}));
  char key[KEL_ENTRY_LEN + 1];
  KelLabelsKey("DEPTNO", key);
  EXPECT_EQ(std::string(key, 10), std::string("SDEPTNO  \0", 10));
}

TEST(ValueLabelRecords, PairsGoOnInNumberedRecords) {
  // The longest pair takes 42 bytes: five fill 210 of the 251, a sixth
  // starts the next record.
  const std::string v20(20, 'v'), l20(20, 'L');
  Pairs many;
  for (int i = 0; i < 12; ++i) many.push_back({v20.substr(0, 18) + char('a' + i / 10) + char('0' + i % 10), l20});
  std::vector<std::string> recs;
  ASSERT_TRUE(KelLabelsPack("X", many, recs));
  ASSERT_EQ(recs.size(), 3u);
  const char* descs[] = {"X       001", "X       002", "X       003"};
  const int counts[] = {5, 5, 2};
  Pairs back;
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(recs[k].substr(0, 10), std::string("SX       \0", 10));
    EXPECT_EQ(recs[k][12], counts[k]);
    EXPECT_EQ(recs[k].substr(14, 12), std::string(descs[k]) + '\0');
    EXPECT_EQ(recs[k].substr(265 + 42 * counts[k], 251 - 42 * counts[k]), std::string(251 - 42 * counts[k], '\0'));
    EXPECT_EQ(KelLabelsRead(recs[k].data(), back), counts[k]);
  }
  EXPECT_EQ(back, many);

  // A body filled to its last byte: five pairs of 42 and one of 41.
  Pairs full(5, {v20, l20});
  full.push_back({v20, l20.substr(0, 19)});
  recs.clear();
  ASSERT_TRUE(KelLabelsPack("X", full, recs));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0][265 + 250], '\0');
  EXPECT_EQ(Read(recs[0]), full);
}

TEST(ValueLabelRecords, WhatCannotBeStoredIsRefusedWhole) {
  const Pairs refused[] = {
      {{"", "empty value"}},
      {{"1", ""}},
      {{std::string(21, '9'), "value of 21"}},
      {{"1", std::string(21, 'L')}},
      {{std::string("1\0"
                    "2",
                    3),
        "NUL in the value"}},
      {{"1", "fine"}, {"2", std::string(21, 'L')}},
  };
  for (const Pairs& p : refused) {
    std::vector<std::string> recs = {"kept"};
    EXPECT_FALSE(KelLabelsPack("X", p, recs)) << p.back().label;
    EXPECT_EQ(recs, std::vector<std::string>{"kept"});
  }
  // 999 records are the most one item has: 4995 of the longest pairs fit,
  // one more does not.
  Pairs most(999 * 5, {std::string(20, 'v'), std::string(20, 'L')});
  std::vector<std::string> recs;
  EXPECT_TRUE(KelLabelsPack("X", most, recs));
  EXPECT_EQ(recs.size(), 999u);
  EXPECT_EQ(recs.back().substr(14, 11), "X       999");
  most.push_back(most.back());
  recs.clear();
  EXPECT_FALSE(KelLabelsPack("X", most, recs));
  EXPECT_TRUE(recs.empty());
}

TEST(ValueLabelRecords, TheReaderTakesOnlyWholePairsInTheBody) {
  const std::string two(
      "10\0Admin\0"
      "20\0Sales\0",
      18);
  std::string noNul = std::string(
                          "10\0Admin\0"
                          "20\0",
                          12) +
                      std::string(251 - 12, 'x');  // label runs past the end
  const std::string valueAtEnd =
      std::string("1\0a\0", 4) + std::string(246, 'v') + '\0';  // a value whose label has no room
  struct Case {
    const char* what;
    int count;
    std::string body;
    Pairs want;
  } const cases[] = {
      {"count as stored", 2, two, {{"10", "Admin"}, {"20", "Sales"}}},
      {"count repaired by the upgrade (-1 -> 128)", 128, two, {{"10", "Admin"}, {"20", "Sales"}}},
      {"count 32767 over zeros", 32767, two, {{"10", "Admin"}, {"20", "Sales"}}},
      {"count below the pairs", 1, two, {{"10", "Admin"}}},
      {"count 0", 0, two, {}},
      {"negative count", -5, two, {}},
      {"label without its NUL", 9, noNul, {{"10", "Admin"}}},
      {"body without any NUL", 9, std::string(251, 'x'), {}},
      {"value ends on the last byte", 9, valueAtEnd, {{"1", "a"}}},
      {"empty label ends the record",
       9,
       std::string("1\0\0"
                   "2\0b\0",
                   7),
       {}},
  };
  for (const Case& c : cases) {
    // On the heap at its exact size, the tail not zero: a reader that ran
    // past the body would run past the buffer too.
    std::string r = Record("SX       ", c.count, "X       001", c.body);
    std::memset(&r[516], 'T', 4);
    std::vector<char> heap(r.begin(), r.end());
    Pairs got;
    int n = KelLabelsRead(heap.data(), got);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(n, static_cast<int>(c.want.size())) << c.what;
  }
}

TEST(ValueLabelRecords, ItemNames) {
  struct Case {
    const char* name;
    bool ok;
  } const cases[] = {{"DEPTNO", true},     {"X", true},        {"ABCDEFGH", true}, {"ACC#01", true},      {"", false},
                     {"ABCDEFGHI", false}, {"DEPT NO", false}, {"DEPT\t", false},  {"D\xc3\xa9PT", false}};
  for (const Case& c : cases) EXPECT_EQ(KelLabelsItemName(c.name), c.ok) << c.name;
}

}  // namespace
