// Many changes in one transaction (as a load or an import makes them):
// every answer is what the rules give for the records made so far, whether
// the store files them one by one or in batches, and whatever the order of
// their keys.  The expected answers come from a plain ordered model of the
// set's keys kept by the test.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/dbtest.h"

namespace {

using Buf = std::vector<char>;

class Batch : public DbTest {};

std::string Name(int i) {
  char n[16];
  std::snprintf(n, sizeof n, "K%05d", i);
  return n;
}
// The sskelen key of record kind 'S' and name `n`: 'S', the name blank-filled to 8.
std::string Key(const std::string& n) {
  std::string k(1, 'S');
  k.append(n).resize(9, ' ');
  return k;
}
std::string EntryOf(const Buf& b) { return std::string(b.data(), 9); }

// The entry keys of sskelen and the descriptions of sskeld, in set order.
std::vector<std::string> Walk(const char* set) {
  std::vector<std::string> out;
  Buf b(KEL_SIZE);
  for (int16_t rc = OFM(set, b.data()); rc == 0; rc = ONM(set, b.data()))
    out.push_back(std::string(set) == "sskelen" ? EntryOf(b) : std::string(b.data() + KEL_DESC));
  return out;
}

// The first key of `keys` at or after `k`, or "" for none.
std::string AtOrAfter(const std::set<std::string>& keys, const std::string& k) {
  auto at = keys.lower_bound(k);
  return at == keys.end() ? std::string() : *at;
}

// A look-up of `probe` answers as the model says: 0 and the member itself,
// or 255 with the first member after it current (GETM) or none (22).
void ExpectLookUp(const std::set<std::string>& keys, const std::string& probe) {
  SCOPED_TRACE("look-up of \"" + probe + "\"");
  Buf k(KEL_SIZE, '\0');
  std::memcpy(k.data(), probe.data(), probe.size());
  std::string want = AtOrAfter(keys, probe);
  EXPECT_EQ(FMSK("sskelen", k.data()), want == probe ? 0 : DMS_NOTFOUND);
  Buf b(KEL_SIZE);
  int16_t g = GETM("sskelen", b.data());
  if (want.empty()) {
    EXPECT_EQ(g, DMS_NOCURMEM);
  } else {
    ASSERT_EQ(g, 0);
    EXPECT_EQ(EntryOf(b), want);
  }
}

TEST_F(Batch, ManyRecordsInOneTransactionAnswerAsTheRulesSay) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  std::set<std::string> keys;
  std::map<std::string, std::string> desc;  // key -> description
  // 600 records whose keys come in a scrambled order (i * 7 mod 600, with
  // gaps of 2 between names so that look-ups can fall between keys).
  const int kN = 600;
  for (int i = 0; i < kN; ++i) {
    int n = (i * 7) % kN * 2 + 2;
    std::string name = Name(n), key = Key(name);
    std::string d = std::to_string(kN - i).insert(0, 1, 'd');  // sskeld sorts these in another order
    Buf img = Kel('S', name.c_str(), d.c_str());
    ASSERT_EQ(CRS("keltbl", img.data()), 0) << i;
    ASSERT_EQ(IMS("sskeld", nullptr), 0) << i;
    EXPECT_EQ(IMS("sskeld", nullptr), DMS_ISMEMBER);
    keys.insert(key);
    desc[key] = d;
    if (i % 37 == 0) {
      ExpectLookUp(keys, key);                  // itself
      ExpectLookUp(keys, Key(Name(n - 1)));     // just before it: not there
      ExpectLookUp(keys, Key(Name(n + 1)));     // just after it
      ExpectLookUp(keys, Key(Name(2 * kN + 9))); // above every key
      ExpectLookUp(keys, "S");                  // the first one
    }
    if (i == 250) {
      // A rewrite of a record made in this transaction: its description
      // key in sskeld follows the new image.
      Buf k(KEL_SIZE, '\0');
      std::memcpy(k.data(), key.data(), key.size());
      ASSERT_EQ(FMSK("sskelen", k.data()), 0);
      Buf n2 = Kel('S', name.c_str(), "a-first");
      ASSERT_EQ(PUTM("sskelen", n2.data()), 0);
      desc[key] = "a-first";
    }
    if (i == 400) {
      // Deleting two members made in the transaction, one after another
      // (DRM makes the next member current).
      auto at = keys.begin();
      std::advance(at, 10);
      Buf k(KEL_SIZE, '\0');
      std::memcpy(k.data(), at->data(), at->size());
      ASSERT_EQ(FMSK("sskelen", k.data()), 0);
      ASSERT_EQ(DRM("sskelen", nullptr), 0);
      std::string next = *std::next(at);
      Buf b(KEL_SIZE);
      ASSERT_EQ(GETM("sskelen", b.data()), 0);
      EXPECT_EQ(EntryOf(b), next);
      ASSERT_EQ(DRM("sskelen", nullptr), 0);
      desc.erase(*at);
      desc.erase(next);
      keys.erase(next);
      keys.erase(at);
    }
    if (i == 300) {
      ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
    }
  }
  // A group of 300 more, undone: the batch they were in never reaches the
  // database.
  ASSERT_EQ(MCP(nullptr, nullptr), 0);
  for (int i = 0; i < 300; ++i) {
    Buf img = Kel('S', Name(2 * kN + 100 + i).c_str(), "undone");
    ASSERT_EQ(CRS("keltbl", img.data()), 0);
  }
  ASSERT_EQ(DBUNDO(nullptr, nullptr), 0);
  ExpectLookUp(keys, Key(Name(2 * kN + 100)));
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);

  std::vector<std::string> entries(keys.begin(), keys.end());
  std::multimap<std::string, std::string> byDesc;
  for (const auto& [k, d] : desc) byDesc.emplace(d, k);
  std::vector<std::string> descs;
  for (const auto& [d, k] : byDesc) descs.push_back(d);
  ASSERT_EQ(db.Open("R"), 0);
  EXPECT_EQ(Walk("sskelen"), entries);
  EXPECT_EQ(Walk("sskeld"), descs);
  int32_t n = -1;
  ASSERT_EQ(GMC("sskelen", &n), 0);
  EXPECT_EQ(n, kN - 2);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
}

// A walk over many members reads ahead in windows (and, reading only, the
// next window while the program works): it delivers every member once, in
// set order, and a change in the middle of it is seen by the rest of it.
TEST_F(Batch, LongWalkDeliversEveryMemberOnceAndSeesAChangeMadeOnTheWay) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  const int kN = 9000;
  std::vector<std::string> want;
  for (int i = 0; i < kN; ++i) {
    std::string name = Name(2 * ((i * 4999) % kN) + 2);  // a scrambled order of creation
    Buf img = Kel('S', name.c_str(), "d");
    ASSERT_EQ(CRS("keltbl", img.data()), 0);
  }
  for (int i = 0; i < kN; ++i) want.push_back(Key(Name(2 * i + 2)));
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  ASSERT_EQ(db.Open("R"), 0);
  EXPECT_EQ(Walk("sskelen"), want);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);

  ASSERT_EQ(db.Open(), 0);
  Buf b(KEL_SIZE);
  std::vector<std::string> got;
  int16_t rc = OFM("sskelen", b.data());
  for (; rc == 0 && got.size() < 5000; rc = ONM("sskelen", b.data())) got.push_back(EntryOf(b));
  ASSERT_EQ(rc, 0);
  // Two records made here: one after the walk's position, one before it.
  Buf later = Kel('S', Name(2 * kN - 1).c_str(), "d");
  Buf earlier = Kel('S', Name(1).c_str(), "d");
  ASSERT_EQ(CRS("keltbl", later.data()), 0);
  ASSERT_EQ(CRS("keltbl", earlier.data()), 0);
  // The walk goes on from its own position (the last CRS moved sskelen's
  // to the new record: restore it from the member last read).
  Buf at(KEL_SIZE, '\0');
  std::memcpy(at.data(), got.back().data(), 9);
  ASSERT_EQ(FMSK("sskelen", at.data()), 0);
  for (rc = ONM("sskelen", b.data()); rc == 0; rc = ONM("sskelen", b.data())) got.push_back(EntryOf(b));
  EXPECT_EQ(rc, DMS_NOTFOUND);
  want.insert(want.end() - 1, Key(Name(2 * kN - 1)));
  EXPECT_EQ(got, want);
}

// The members of one owner in one call (a member window): those whose key
// begins with the owner's, in set order, whatever the order they were made
// in, forward or from the last; the set's position is left as it was.
TEST_F(Batch, MembersOfAnOwnerComeInOneCall) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  const DmsRecInfo* hist = DmsFindRec("PAYHIST");
  ASSERT_NE(hist, nullptr);
  auto image = [&](int emp, int check) {
    std::string img(static_cast<size_t>(hist->size), ' ');
    char k[16];
    std::snprintf(k, sizeof k, "%06d%06d", emp, check);
    img.replace(0, 12, k);
    return img;
  };
  // Employee 2 has checks 1..300 (made from the last to the first), 1 and 3
  // have two each, 4 none.
  std::vector<std::string> made;
  for (int c = 300; c >= 1; --c) made.push_back(image(2, c));
  for (int e : {3, 1})
    for (int c : {2, 1}) made.push_back(image(e, c));
  for (std::string& m : made) ASSERT_EQ(CRS("PAYHIST", m.data()), 0);
  ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
  auto window = [](const char* key, int16_t len, bool fromLast, std::vector<std::string>* got) {
    got->clear();
    DmsMemberWindow w{"SEMPHIST", key, len, fromLast,
                      [](void* ctx, const char* img, int size) {
                        static_cast<std::vector<std::string>*>(ctx)->emplace_back(img, static_cast<size_t>(size));
                        return true;
                      },
                      got};
    return OMW(&w, nullptr);
  };
  for (const char* mode : {"M", "R"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
    ASSERT_EQ(db.Open(mode), 0);
    std::vector<std::string> got, want;
    for (int c = 1; c <= 300; ++c) want.push_back(image(2, c));
    ASSERT_EQ(window("000002", 6, false, &got), 0);
    EXPECT_TRUE(got == want);
    ASSERT_EQ(window("000002", 6, true, &got), 0);
    EXPECT_TRUE(got == std::vector<std::string>(want.rbegin(), want.rend()));
    ASSERT_EQ(window("000001", 6, false, &got), 0);
    EXPECT_TRUE(got == (std::vector<std::string>{image(1, 1), image(1, 2)}));
    ASSERT_EQ(window("000003", 6, false, &got), 0);
    EXPECT_TRUE(got == (std::vector<std::string>{image(3, 1), image(3, 2)}));
    ASSERT_EQ(window("000004", 6, false, &got), 0);
    EXPECT_TRUE(got.empty());
    std::vector<char> b(static_cast<size_t>(hist->size));
    EXPECT_EQ(GETM("SEMPHIST", b.data()), DMS_NOCURMEM);  // no window moved the set
    ASSERT_EQ(window("", 0, false, &got), 0);
    EXPECT_EQ(got.size(), 304u);
  }
}

}  // namespace
