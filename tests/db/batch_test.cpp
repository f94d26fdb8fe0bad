// Many changes in one transaction (as a load or an import makes them):
// every answer is what the rules give for the records made so far, whether
// the store files them one by one or in batches, and whatever the order of
// their keys.  The expected answers come from a plain ordered model of the
// set's keys kept by the test.
#include <gtest/gtest.h>

#include <algorithm>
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

// The member windows of a report run: a walk over many employees reading,
// for each, windows of several sets -- the last pay check, the lines of
// that check, the pay rates from the last, a keyed search back through the
// lines, every check in order, now and then an employee behind the walk --
// gets what the test's own model of the sets says, in a read transaction
// (where the store may read many owners' members at a time) and in a write
// transaction with changes between the windows.  The walk itself goes on
// undisturbed.
namespace report_windows {

struct Model {
  // set -> (key, creation number) -> image
  std::map<std::string, std::map<std::pair<std::string, int>, std::string>> sets;
  int made = 0;
  const DmsRecInfo* rec(const char* name) {
    const DmsRecInfo* r = DmsFindRec(name);
    EXPECT_NE(r, nullptr) << name;
    return r;
  }
  // Makes a record of type `type` whose image starts with `key` and ends
  // with a tag, filed in `set` under its first `width` bytes.
  std::string Make(const char* type, const char* set, const std::string& key, int width) {
    const DmsRecInfo* r = rec(type);
    std::string img(static_cast<size_t>(r->size), ' ');
    img.replace(0, key.size(), key);
    std::string tag = std::to_string(++made);
    img.replace(img.size() - tag.size(), tag.size(), tag);
    EXPECT_EQ(CRS(type, img.data()), 0) << type << " " << key;
    sets[set][{img.substr(0, static_cast<size_t>(width)), made}] = img;
    return img;
  }
  // The members of `set` whose key begins with `prefix`, in set order.
  std::vector<std::string> Members(const char* set, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& [k, img] : sets[set])
      if (k.first.compare(0, prefix.size(), prefix) == 0) out.push_back(img);
    return out;
  }
};

std::string Num(int v, int width) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*d", width, v);
  return b;
}

struct Taken {
  std::vector<std::string> got;
  size_t stopAfter = 0;         // 0: take every one
  std::string stopAt;           // stop at the image that ends so
};
bool TakeInto(void* ctx, const char* image, int size) {
  Taken& t = *static_cast<Taken*>(ctx);
  t.got.emplace_back(image, static_cast<size_t>(size));
  if (t.stopAfter && t.got.size() >= t.stopAfter) return false;
  return t.stopAt.empty() || t.got.back().compare(t.got.back().size() - t.stopAt.size(), t.stopAt.size(), t.stopAt) != 0;
}
std::vector<std::string> Window(const char* set, const std::string& prefix, bool fromLast, size_t stopAfter = 0,
                                const std::string& stopAt = "") {
  Taken t;
  t.stopAfter = stopAfter;
  t.stopAt = stopAt;
  DmsMemberWindow w{set, prefix.data(), static_cast<int16_t>(prefix.size()), fromLast, TakeInto, &t};
  EXPECT_EQ(OMW(&w, nullptr), 0) << set << " " << prefix;
  return t.got;
}
// What the window should hand over: the members, from the last when asked,
// up to the stop.
std::vector<std::string> Expect(std::vector<std::string> m, bool fromLast, size_t stopAfter = 0,
                                const std::string& stopAt = "") {
  if (fromLast) std::reverse(m.begin(), m.end());
  std::vector<std::string> out;
  for (const std::string& img : m) {
    out.push_back(img);
    if (stopAfter && out.size() >= stopAfter) break;
    if (!stopAt.empty() && img.compare(img.size() - stopAt.size(), stopAt.size(), stopAt) == 0) break;
  }
  return out;
}

}  // namespace report_windows

TEST_F(Batch, ReportRunWindowsOfManyOwnersAnswerAsTheModelSays) {
  using namespace report_windows;
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Model m;
  const int kEmployees = 1300;  // past several batches of owners and several windows of the walk
  for (int e = 1; e <= kEmployees; ++e) m.Make("EMPLOYEE", "SEMPLOY", Num(e * 3, 6), 6);
  for (int e = 1; e <= kEmployees; ++e) {
    std::string emp = Num(e * 3, 6);
    int checks = e % 5;  // some employees have none
    for (int c = checks; c >= 1; --c) {  // made from the last check to the first
      std::string check = emp + Num(c * 7, 6);
      m.Make("PAYHIST", "SEMPHIST", check, 12);
      for (int l = 0; l < (e + c) % 4; ++l) m.Make("PAYLINE", "SHISTLIN", check, 12);
    }
    int rates = e % 11 == 0 ? 0 : e % 13 == 0 ? 3 : 1;
    for (int r = 0; r < rates; ++r) m.Make("PAYRATE", "SEMPRATE", emp + Num(r, 2), 6);
  }
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);

  // Reads the windows of employee `e` (its image `emp`) and checks them.
  auto owner = [&](int e, const std::string& emp) {
    SCOPED_TRACE("employee " + std::to_string(e));
    std::string key = emp.substr(0, 6);
    std::vector<std::string> checks = m.Members("SEMPHIST", key);
    ASSERT_EQ(Window("SEMPHIST", key, true, 1), Expect(checks, true, 1));
    if (!checks.empty()) {
      std::string last = checks.back().substr(0, 12);
      std::vector<std::string> lines = m.Members("SHISTLIN", last);
      EXPECT_EQ(Window("SHISTLIN", last, true, 1), Expect(lines, true, 1));
      if (e % 3 == 0 && !lines.empty()) {  // keyed: back to the first line made
        std::string tag = lines.back().substr(lines.back().find_last_not_of("0123456789") + 1);
        EXPECT_EQ(Window("SHISTLIN", last, true, 0, tag), Expect(lines, true, 0, tag));
      }
    }
    std::vector<std::string> rates = m.Members("SEMPRATE", key);
    EXPECT_EQ(Window("SEMPRATE", key, true, 1), Expect(rates, true, 1));
    EXPECT_EQ(Window("SEMPRATE", key, true), Expect(rates, true));  // the same owner again, deeper
    if (e % 7 == 0) {
      EXPECT_EQ(Window("SEMPHIST", key, false), checks);
    }
    if (e % 50 == 0) {  // an employee behind the walk
      std::string back = Num((e - 37) * 3, 6);
      EXPECT_EQ(Window("SEMPHIST", back, true, 2), Expect(m.Members("SEMPHIST", back), true, 2));
    }
  };
  const DmsRecInfo* er = DmsFindRec("EMPLOYEE");
  // On the server, once more with every helper connection refused: the
  // run reads on its own connection.
  static int refusals = 0;
  const struct {
    const char* mode;
    bool refused;
    const char* name;
  } runs[] = {{"R", false, "R"}, {"M", false, "M"}, {"R", true, "R, helpers refused"}};
  for (const auto& run : runs) {
    if (run.refused && !OnServer()) continue;
    SCOPED_TRACE(run.name);
    gTestHooks.helperServer = run.refused ? +[]() {
      ++refusals;
      return "host=/nonexistent-socket-directory";
    } : nullptr;
    const char* mode = run.mode;
    ASSERT_EQ(db.Open(mode), 0);
    std::vector<char> b(static_cast<size_t>(er->size));
    int e = 0;
    for (int16_t rc = OFM("SEMPLOY", b.data()); rc == 0; rc = ONM("SEMPLOY", b.data())) {
      ++e;
      ASSERT_EQ(std::string(b.data(), 6), Num(e * 3, 6));  // the walk goes on undisturbed
      owner(e, std::string(b.data(), b.size()));
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(e, kEmployees);
    ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  }
  if (OnServer()) {
    EXPECT_GT(refusals, 0);
  }
  gTestHooks.helperServer = nullptr;

  // Changes between the windows of a write transaction: each window sees
  // the changes made before it.
  ASSERT_EQ(db.Open(), 0);
  std::string emp = Num(600 * 3, 6);  // employee 600: no checks, one rate
  EXPECT_TRUE(Window("SEMPHIST", emp, true).empty());
  std::string later = m.Make("PAYHIST", "SEMPHIST", emp + Num(5, 6), 12);
  std::string earlier = m.Make("PAYHIST", "SEMPHIST", emp + Num(2, 6), 12);
  EXPECT_EQ(Window("SEMPHIST", emp, true), (std::vector<std::string>{later, earlier}));
  EXPECT_EQ(Window("SEMPHIST", emp, false, 1), (std::vector<std::string>{earlier}));
  std::string rate = m.Make("PAYRATE", "SEMPRATE", emp + "99", 6);
  EXPECT_EQ(Window("SEMPRATE", emp, true, 1), (std::vector<std::string>{rate}));
  // The first check deleted through its set: gone from the next window.
  std::vector<char> key(130, '\0');
  std::memcpy(key.data(), earlier.data(), 12);
  ASSERT_EQ(FMSK("SEMPHIST", key.data()), 0);
  ASSERT_EQ(DRM("SEMPHIST", nullptr), 0);
  EXPECT_EQ(Window("SEMPHIST", emp, false), (std::vector<std::string>{later}));
  ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  ASSERT_EQ(db.Open("R"), 0);
  EXPECT_EQ(Window("SEMPHIST", emp, true), (std::vector<std::string>{later}));
}

// A long reading run sees the database as it stood when its reads began,
// in every window, whoever reads them for it: a record another process
// stores and saves in the middle of the walk, for an employee the walk has
// not reached, is not in that employee's windows; the next run sees it.
TEST_F(Batch, ReportRunWindowsKeepTheSnapshotOfTheirRun) {
  using namespace report_windows;
  TestDb db;
  Model m;
  const int kEmployees = 1500;
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const std::string late = Num(700 * 3, 6) + Num(999, 6);  // a check of employee 700
  pid_t child = fork();
  if (child == 0) {
    char c = 0;
    if (read(toChild[0], &c, 1) != 1) _exit(2);
    const DmsRecInfo* r = DmsFindRec("PAYHIST");
    std::string img(static_cast<size_t>(r->size), ' ');
    img.replace(0, late.size(), late);
    int code = db.Open() != 0 || CRS("PAYHIST", img.data()) != 0 || DBSAVE(nullptr, nullptr) != 0 ||
                       DBCLS(nullptr, nullptr) != 0
                   ? 3
                   : 0;
    c = 'D';
    if (write(fromChild[1], &c, 1) != 1) _exit(4);
    _exit(code);
  }
  ASSERT_GT(child, 0);
  ASSERT_EQ(db.Open(), 0);
  for (int e = 1; e <= kEmployees; ++e) {
    std::string emp = Num(e * 3, 6);
    m.Make("EMPLOYEE", "SEMPLOY", emp, 6);
    for (int c = 1; c <= 2; ++c) m.Make("PAYHIST", "SEMPHIST", emp + Num(c, 6), 12);
  }
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);

  ASSERT_EQ(db.Open("R"), 0);
  const DmsRecInfo* er = DmsFindRec("EMPLOYEE");
  std::vector<char> b(static_cast<size_t>(er->size));
  int e = 0;
  for (int16_t rc = OFM("SEMPLOY", b.data()); rc == 0; rc = ONM("SEMPLOY", b.data())) {
    ++e;
    std::string key(b.data(), 6);
    if (e == 100) {  // the other process stores and saves its record now
      char c = 'G';
      ASSERT_EQ(write(toChild[1], &c, 1), 1);
      ASSERT_EQ(read(fromChild[0], &c, 1), 1);
    }
    ASSERT_EQ(Window("SEMPHIST", key, true, 1), Expect(m.Members("SEMPHIST", key), true, 1)) << e;
    ASSERT_EQ(Window("SEMPHIST", key, false), m.Members("SEMPHIST", key)) << e;
  }
  EXPECT_EQ(e, kEmployees);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);

  ASSERT_EQ(db.Open("R"), 0);
  std::vector<std::string> now = Window("SEMPHIST", Num(700 * 3, 6), true, 1);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].substr(0, 12), late);
}
