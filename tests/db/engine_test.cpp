// The engine's operations and result codes, set order, currency,
// transactions, area files, access and modes.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dbtest.h"

namespace {

using Buf = std::vector<char>;

int32_t Count(const char* set) {
  int32_t n = -1;
  EXPECT_EQ(GMC(set, &n), 0);
  return n;
}

// CRS + IMS into sskeld, as the programs store a record.
void Store(const Buf& img) {
  Buf b = img;
  ASSERT_EQ(CRS("keltbl", b.data()), 0);
  ASSERT_EQ(IMS("sskeld", nullptr), 0);
}

// The entry keys of sskelen in set order.
std::vector<std::string> Entries() {
  std::vector<std::string> out;
  for (const Buf& b : SetImages("sskelen")) out.push_back(Entry(b));
  return out;
}

class Engine : public DbTest {};

TEST_F(Engine, KeltblFieldsCoverTheImage) {
  const DmsRecInfo* r = DmsFindRec("keltbl");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->size, 520);
  // Kelentry, (NUL), kellength, kelcount, description, kelbody, keltail.
  EXPECT_EQ(9 + 1 + 2 + 2 + 251 + 251 + 4, 520);
  // The image constants of the database options describe the same layout.
  const std::pair<int, int> constants[] = {{KEL_SIZE, 520}, {KEL_ENTRY, 0},      {KEL_LENGTH, 10},
                                           {KEL_COUNT, 12}, {KEL_DESC, 14},      {KEL_DESC_LEN, 251},
                                           {KEL_BODY, 265}, {KEL_BODY_LEN, 251}, {KEL_TAIL, 516}};
  for (const auto& [constant, value] : constants) EXPECT_EQ(constant, value);
  struct {
    const char* name;
    int off, width;
  } want[] = {{"Kelentry", 0, 9},   {"kellength", 10, 2}, {"kelcount", 12, 2}, {"Keldata1", 14, 21},
              {"kelbody", 265, 251}, {"keltail", 516, 4}};
  for (const auto& w : want) {
    bool found = false;
    for (int i = 0; i < r->nfields; ++i) {
      if (std::string(r->fields[i].name) == w.name) {
        found = true;
        EXPECT_EQ(r->fields[i].offset, w.off) << w.name;
        EXPECT_EQ(r->fields[i].width, w.width) << w.name;
      }
    }
    EXPECT_TRUE(found) << w.name;
  }
  EXPECT_EQ(DmsFindRec("lstusr")->size, 30);
  EXPECT_EQ(DmsFindRec("profil")->size, 480);
  EXPECT_EQ(DmsFindSet("slst")->keyOffset, 20);
  EXPECT_EQ(DmsFindSet("slst")->keyWidth, 8);
  EXPECT_EQ(DmsFindSet("spro")->keyWidth, 12);
}

// Every operation but the set-up ones answers 2 without a database; this
// is what the conversion relies on when it runs without one.
TEST_F(Engine, EveryOperationFailsWithoutADatabase) {
  Buf b(KEL_SIZE, 0);
  int32_t n;
  int16_t slot = 1;
  struct {
    DmsOp op;
    const void* a1;
    void* a2;
  } calls[] = {
      {DBCLS, nullptr, nullptr},     {CRS, "keltbl", b.data()},   {IMS, "sskeld", nullptr},
      {FMSK, "sskeld", b.data()},    {FFM, "sskelen", nullptr},   {FNM, "sskelen", nullptr},
      {OFM, "sskelen", b.data()},    {ONM, "sskelen", b.data()},  {OMSK, "sskelen", b.data()},
      {ONMSK, "sskelen", b.data()},  {GETM, "sskelen", b.data()}, {PUTM, "sskelen", b.data()},
      {GFM, "Kelentry,sskelen", b.data()}, {PFM, "kelcount,sskelen", b.data()}, {GFC, "Keldata1", b.data()},
      {DRM, "sskelen", nullptr},     {DRC, nullptr, nullptr},     {GMC, "sskelen", &n},
      {SUM, "sskelen", &slot},       {SMU, "sskelen", &slot},     {SCU, "sskelen", &slot},
      {DBSAVE, nullptr, nullptr},    {MCP, nullptr, nullptr},     {MCF, nullptr, nullptr},
      {DBUNDO, nullptr, nullptr},    {OMW, nullptr, nullptr},
  };
  for (const auto& c : calls) EXPECT_EQ(c.op(c.a1, c.a2), DMS_NOTOPEN) << DmsOpName(c.op);
  DmsErrBlock e;
  EXPECT_EQ(GXERR(&e, nullptr), 0);
  EXPECT_EQ(e.num[0], DMS_NOTOPEN);
}

TEST_F(Engine, ResultCodesOfTheOperations) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Buf kel = Kel('F', "PAY", "Payroll report");
  Buf lst(30, ' ');
  Buf b(KEL_SIZE, 0);
  int16_t slot = 3, badslot = 16, v = DMS_SET_TEMPMEMORY, badv = 0, cacheValue = 8;
  int32_t n;
  DmsAreaBlock area = {};
  area.area = 1;
  std::snprintf(area.file, sizeof area.file, "x");
  struct Row {
    const char* what;
    DmsOp op;
    const void* a1;
    void* a2;
    int16_t want;
  } rows[] = {
      {"unknown record type", CRS, "nosuch", kel.data(), DMS_NORECTYPE},
      {"GFC without current record", GFC, "Keldata1", b.data(), DMS_NOCURREC},
      {"IMS without current record", IMS, "sskeld", nullptr, DMS_NOCURREC},
      {"GETM before positioning", GETM, "sskelen", b.data(), DMS_NOCURMEM},
      {"FNM before positioning", FNM, "sskelen", nullptr, DMS_NOCURMEM},
      {"FFM on empty set", FFM, "sskelen", nullptr, DMS_NOTFOUND},
      {"OFM on empty set", OFM, "sskeld", b.data(), DMS_NOTFOUND},
      {"FMSK on empty set", FMSK, "sskelen", b.data(), DMS_NOTFOUND},
      {"create", CRS, "keltbl", kel.data(), DMS_OK},
      {"unknown set", IMS, "nosuch", nullptr, DMS_NOSET},
      {"insert", IMS, "sskeld", nullptr, DMS_OK},
      {"insert twice", IMS, "sskeld", nullptr, DMS_ISMEMBER},
      {"automatic set", IMS, "sskelen", nullptr, DMS_ISMEMBER},
      {"wrong member type", IMS, "sfull1", nullptr, DMS_WRONGTYPE},
      {"unknown field", GFM, "nosuch,sskelen", b.data(), DMS_NOFIELD},
      {"field of another type", GFC, "lstlogin", b.data(), DMS_NOFIELD},
      {"field,set without comma", GFM, "Kelentry", b.data(), DMS_BADARG},
      {"FMSK found", FMSK, "sskelen", kel.data(), DMS_OK},
      {"FNM at the end", FNM, "sskelen", nullptr, DMS_NOTFOUND},
      {"FMSK on creation-order set", FMSK, "sfull1", b.data(), DMS_NOKEYSET},
      {"ONMSK on creation-order set", ONMSK, "sscnt", b.data(), DMS_NOKEYSET},
      {"GMC", GMC, "sfull2", &n, DMS_OK},
      {"SMU without SUM", SMU, "sskelen", &slot, DMS_NOSLOT},
      {"SCU without SUM", SCU, "sskelen", &slot, DMS_NOSLOT},
      {"slot out of range", SUM, "sskelen", &badslot, DMS_BADARG},
      {"SUM", SUM, "sskelen", &slot, DMS_OK},
      {"SMU of another set", SMU, "sskeld", &slot, DMS_NOSLOT},
      {"SMU", SMU, "sskelen", &slot, DMS_OK},
      {"SCU", SCU, nullptr, &slot, DMS_OK},
      {"DBFILE after open", DBFILE, &area, nullptr, DMS_TOOLATE},
      {"LGFILE after open", LGFILE, "x.log", nullptr, DMS_TOOLATE},
      {"set-up option", DBSET, &v, nullptr, DMS_OK},
      {"set-up value out of range", DBSET, &badv, nullptr, DMS_BADARG},
      {"page cache value after the open", DBSET, &cacheValue, nullptr, DMS_BADARG},
      {"MCP", MCP, nullptr, nullptr, DMS_OK},
      {"MCF", MCF, nullptr, nullptr, DMS_OK},
      {"last-user record", CRS, "lstusr", lst.data(), DMS_OK},
      {"DRC", DRC, nullptr, nullptr, DMS_OK},
      {"DRC again", DRC, nullptr, nullptr, DMS_NOCURREC},
      {"DBSAVE", DBSAVE, nullptr, nullptr, DMS_OK},
  };
  for (const auto& r : rows) EXPECT_EQ(r.op(r.a1, r.a2), r.want) << r.what;
  EXPECT_EQ(n, DMS_RESERVE);
  // A second open in the same process.
  DmsOpenBlock ob = {};
  std::snprintf(ob.mode, sizeof ob.mode, "M");
  std::snprintf(ob.database, sizeof ob.database, "%s", db.main.c_str());
  EXPECT_EQ(DBOPN(&ob, nullptr), DMS_ALREADYOPEN);
  EXPECT_EQ(DBCLS(nullptr, nullptr), 0);
  EXPECT_EQ(DBCLS(nullptr, nullptr), DMS_NOTOPEN);
}

TEST_F(Engine, ErrorDetailBlock) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Buf b(KEL_SIZE, 0);
  EXPECT_EQ(GFM("nosuch,sskelen", b.data()), DMS_NOFIELD);
  DmsErrBlock e;
  std::memset(&e, 'x', sizeof e);
  EXPECT_EQ(GXERR(&e, nullptr), 0);
  EXPECT_EQ(e.num[0], DMS_NOFIELD);
  EXPECT_STREQ(e.name[0], "GFM");
  EXPECT_STREQ(e.name[1], "sskelen");
  EXPECT_STREQ(e.name[2], "nosuch");
  EXPECT_STREQ(e.name[3], "");
}

TEST_F(Engine, EntryOrderIsByteOrderWithEqualKeysInCreationOrder) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('Z', "CALC", "*CALC     03", 3));
  Store(Kel('F', "PAY", "Payroll"));
  Store(Kel('C', "CALC", "Net pay", 1));
  Store(Kel('Z', "CALC", "*CALC     02", 2));
  Store(Kel('S', "SUB", "x"));
  Store(Kel('D', "REP", "y"));
  Buf m = Kel('0', "UPGRADE", "Wed Jun  2 09:05:07 1993\n");
  ASSERT_EQ(CRS("keltbl", m.data()), 0);  // the marker is only created
  std::vector<std::string> want = {"0UPGRADE ", "CCALC    ", "DREP     ", "FPAY     ",
                                   "SSUB     ", "ZCALC    ", "ZCALC    "};
  EXPECT_EQ(Entries(), want);
  // The two Z chunks keep their creation order: 03 then 02.
  Buf b(KEL_SIZE);
  Buf key(KEL_SIZE, 0);
  std::memcpy(key.data(), "ZCALC    ", 9);
  ASSERT_EQ(OMSK("sskelen", key.data()), 0);
  EXPECT_EQ(std::string(&key[KEL_DESC]), "*CALC     03");
  std::memcpy(key.data(), "ZCALC    ", 9);
  ASSERT_EQ(ONMSK("sskelen", key.data()), 0);
  EXPECT_EQ(std::string(&key[KEL_DESC]), "*CALC     02");
  EXPECT_EQ(ONMSK("sskelen", key.data()), DMS_NOTFOUND);
  // The marker is found in sskelen but is not in sskeld.
  Buf mk(KEL_SIZE, 0);
  std::memcpy(mk.data(), "0UPGRADE ", 9);
  EXPECT_EQ(OMSK("sskelen", mk.data()), 0);
  EXPECT_EQ(Count("sskelen"), 7);
  EXPECT_EQ(Count("sskeld"), 6);
}

TEST_F(Engine, DataKeyOrderAndLabelLookup) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('C', "NETPAY", "Net pay", 1));
  Store(Kel('C', "GROSS", "Gross pay", 1));
  // A label lookup: the label at byte 14 of the key buffer.
  Buf key(KEL_SIZE, 0);
  std::memcpy(&key[KEL_DESC], "Net pay", 7);
  ASSERT_EQ(FMSK("sskeld", key.data()), 0);
  char entry[12] = {};
  ASSERT_EQ(GFM("Kelentry,sskeld", entry), 0);
  EXPECT_EQ(std::string(entry, 9), "CNETPAY  ");
  char label[21] = {};
  ASSERT_EQ(GFC("Keldata1", label), 0);
  EXPECT_STREQ(label, "Net pay");
  Buf b(KEL_SIZE);
  ASSERT_EQ(OFM("sskeld", b.data()), 0);
  EXPECT_EQ(Entry(b), "CGROSS   ");
  // Not found: positioned after the key.
  std::memset(&key[KEL_DESC], 0, 21);
  std::memcpy(&key[KEL_DESC], "M", 1);
  EXPECT_EQ(FMSK("sskeld", key.data()), DMS_NOTFOUND);
  ASSERT_EQ(GETM("sskeld", b.data()), 0);
  EXPECT_EQ(Entry(b), "CNETPAY  ");
}

// What a member window handed over: the description of each image.
struct Window {
  std::vector<std::string> got;
  size_t stopAfter = 0;  // 0: take every one
  static bool Take(void* ctx, const char* image, int size) {
    Window& w = *static_cast<Window*>(ctx);
    EXPECT_EQ(size, KEL_SIZE);
    w.got.emplace_back(image + KEL_DESC);
    return w.stopAfter == 0 || w.got.size() < w.stopAfter;
  }
};

TEST_F(Engine, MemberWindowHandsOverTheMembersWhoseKeyBeginsSo) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('F', "PAY", "pay 1"));
  Store(Kel('C', "CALC", "calc"));
  Store(Kel('F', "PAYX", "payx"));
  Store(Kel('F', "PA", "pa"));
  Store(Kel('F', "PAY", "pay 2"));
  Buf bare = Kel('F', "", "f bare");
  std::memset(&bare[KEL_ENTRY + 1], 0, 8);  // key "F" and NUL bytes
  Store(bare);
  // Set order: "C CALC", "F" NULs, "F PA", "F PAY" twice (creation order), "F PAYX".
  const std::vector<std::string> everyOne = {"calc", "f bare", "pa", "pay 1", "pay 2", "payx"};
  const struct {
    const char* key;
    int16_t len;
    bool fromLast;
    size_t stopAfter;
    std::vector<std::string> want;
  } cases[] = {
      {"FPAY", 4, false, 0, {"pay 1", "pay 2", "payx"}},
      {"FPAY", 4, true, 0, {"payx", "pay 2", "pay 1"}},
      {"FPAY", 4, true, 2, {"payx", "pay 2"}},
      {"FPAY     ", 9, false, 0, {"pay 1", "pay 2"}},
      {"F", 1, true, 0, {"payx", "pay 2", "pay 1", "pa", "f bare"}},
      {"F\0XY", 4, false, 0, {"f bare"}},  // the key ends at its NUL
      {"G", 1, false, 0, {}},
      {"", 0, false, 0, everyOne},
      {"", 0, true, 1, {"payx"}},
  };
  // A walk stands on the first member; every window leaves it there.
  Buf b(KEL_SIZE);
  ASSERT_EQ(OFM("sskelen", b.data()), 0);
  for (const auto& c : cases) {
    Window w;
    w.stopAfter = c.stopAfter;
    DmsMemberWindow mw{"sskelen", c.key, c.len, c.fromLast, Window::Take, &w};
    EXPECT_EQ(OMW(&mw, nullptr), 0) << c.key;
    EXPECT_EQ(w.got, c.want) << c.key << " " << c.len << (c.fromLast ? " from the last" : "");
  }
  std::vector<std::string> walked = {std::string(&b[KEL_DESC])};
  while (ONM("sskelen", b.data()) == 0) walked.emplace_back(&b[KEL_DESC]);
  EXPECT_EQ(walked, everyOne);

  Window w;
  const struct {
    const char* set;
    int16_t len;
    bool (*take)(void*, const char*, int);
    int16_t code;
  } refused[] = {
      {"sskelen", 10, Window::Take, DMS_BADARG}, {"sskelen", -1, Window::Take, DMS_BADARG},
      {"sskelen", 1, nullptr, DMS_BADARG},       {"sfull1", 0, Window::Take, DMS_NOKEYSET},
      {"nosuch", 0, Window::Take, DMS_NOSET},
  };
  for (const auto& r : refused) {
    DmsMemberWindow mw{r.set, "FPAYXXXXXX", r.len, false, r.take, &w};
    EXPECT_EQ(OMW(&mw, nullptr), r.code) << r.set << " " << r.len;
  }
  EXPECT_TRUE(w.got.empty());
}

TEST_F(Engine, OneLetterKeyThenGetmReadsTheFirstOfThatKind) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('C', "A", "a", 1));
  Store(Kel('F', "BETA", "b"));
  Store(Kel('F', "ALPHA", "a"));
  Store(Kel('S', "SUB", "s"));
  std::vector<char> key(KEL_SIZE, '\0');  // a one-letter key, NUL-filled
  key[0] = 'F';
  EXPECT_EQ(FMSK("sskelen", key.data()), DMS_NOTFOUND);
  Buf b(KEL_SIZE);
  ASSERT_EQ(GETM("sskelen", b.data()), 0);
  EXPECT_EQ(Entry(b), "FALPHA   ");
  ASSERT_EQ(ONM("sskelen", b.data()), 0);
  EXPECT_EQ(Entry(b), "FBETA    ");
  ASSERT_EQ(ONM("sskelen", b.data()), 0);
  EXPECT_EQ(b[0], 'S');
  EXPECT_EQ(ONM("sskelen", b.data()), DMS_NOTFOUND);
  // Nothing sorts after the key: no current member.
  std::vector<char> z(KEL_SIZE, '\0');
  z[0] = 'Z';
  EXPECT_EQ(FMSK("sskelen", z.data()), DMS_NOTFOUND);
  EXPECT_EQ(GETM("sskelen", b.data()), DMS_NOCURMEM);
}

TEST_F(Engine, DrmLoopEmptiesASet) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  for (int i = 0; i < 10; ++i) Store(Kel('F', std::string("R").append(std::to_string(i)).c_str(), "t"));
  int deleted = 0;
  int16_t rc = FFM("sskelen", nullptr);
  while (rc == 0) {
    rc = DRM("sskelen", nullptr);
    if (rc == 0) ++deleted;
  }
  EXPECT_EQ(deleted, 10);
  EXPECT_EQ(rc, DMS_NOCURMEM);  // after the last member: no current member
  EXPECT_EQ(Count("sskelen"), 0);
  EXPECT_EQ(Count("sskeld"), 0);  // the records are gone from every set
  Buf b(KEL_SIZE);
  EXPECT_EQ(GETM("sskelen", b.data()), DMS_NOCURMEM);
  EXPECT_EQ(FNM("sskelen", nullptr), DMS_NOCURMEM);
  EXPECT_EQ(FFM("sskelen", nullptr), DMS_NOTFOUND);
}

TEST_F(Engine, DrmMakesTheNextMemberCurrent) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('F', "A", "a"));
  Store(Kel('F', "B", "b"));
  Store(Kel('F', "C", "c"));
  Buf b(KEL_SIZE);
  ASSERT_EQ(OFM("sskelen", b.data()), 0);
  ASSERT_EQ(ONM("sskelen", b.data()), 0);  // on B
  ASSERT_EQ(DRM("sskelen", nullptr), 0);
  ASSERT_EQ(GETM("sskelen", b.data()), 0);
  EXPECT_EQ(Entry(b), "FC       ");
  // A member deleted through another set: GETM 22, FNM steps past it.
  ASSERT_EQ(OFM("sskelen", b.data()), 0);  // on A
  Buf key(KEL_SIZE, 0);
  key[KEL_DESC] = 'a';
  ASSERT_EQ(FMSK("sskeld", key.data()), 0);
  ASSERT_EQ(DRM("sskeld", nullptr), 0);
  EXPECT_EQ(GETM("sskelen", b.data()), DMS_NOCURMEM);
  ASSERT_EQ(ONM("sskelen", b.data()), 0);
  EXPECT_EQ(Entry(b), "FC       ");
}

TEST_F(Engine, CurrencySavedAndRestoredAroundALookup) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('C', "NETPAY", "Net pay", 1));
  Store(Kel('F', "A", "a"));
  Store(Kel('F', "B", "b"));
  Store(Kel('F', "C", "c"));
  Buf b(KEL_SIZE);
  std::vector<char> f(KEL_SIZE, '\0');
  f[0] = 'F';
  ASSERT_EQ(FMSK("sskelen", f.data()), DMS_NOTFOUND);
  ASSERT_EQ(GETM("sskelen", b.data()), 0);  // on FA
  ASSERT_EQ(ONM("sskelen", b.data()), 0);   // on FB
  int16_t slot = 1;
  ASSERT_EQ(SUM("sskelen", &slot), 0);
  char key[11] = {};
  std::memcpy(key, "CNETPAY  ", 9);
  ASSERT_EQ(FMSK("sskelen", key), 0);
  char label[21] = {};
  ASSERT_EQ(GFC("Keldata1", label), 0);
  EXPECT_STREQ(label, "Net pay");
  ASSERT_EQ(SMU("sskelen", &slot), 0);
  ASSERT_EQ(SCU("sskelen", &slot), 0);
  ASSERT_EQ(GFC("Keldata1", label), 0);
  EXPECT_STREQ(label, "b");
  ASSERT_EQ(ONM("sskelen", b.data()), 0);
  EXPECT_EQ(Entry(b), "FC       ");
}

TEST_F(Engine, PutmAndPfmRewriteAndRekey) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('S', "SUB", "s", -1));
  Store(Kel('F', "A", "zeta"));
  std::vector<char> s(KEL_SIZE, '\0');
  s[0] = 'S';
  ASSERT_EQ(FMSK("sskelen", s.data()), DMS_NOTFOUND);
  Buf b(KEL_SIZE);
  ASSERT_EQ(GETM("sskelen", b.data()), 0);
  int16_t c = 128;
  ASSERT_EQ(PFM("kelcount,sskelen", &c), 0);
  ASSERT_EQ(GETM("sskelen", b.data()), 0);
  int16_t got;
  std::memcpy(&got, &b[KEL_COUNT], 2);
  EXPECT_EQ(got, 128);
  // A new description moves the record in sskeld.
  Buf key(KEL_SIZE, 0);
  std::memcpy(&key[KEL_DESC], "zeta", 4);
  ASSERT_EQ(FMSK("sskeld", key.data()), 0);
  ASSERT_EQ(GETM("sskeld", b.data()), 0);
  std::memset(&b[KEL_DESC], 0, 21);
  std::memcpy(&b[KEL_DESC], "alpha", 5);
  ASSERT_EQ(PUTM("sskeld", b.data()), 0);
  ASSERT_EQ(OFM("sskeld", b.data()), 0);
  EXPECT_EQ(std::string(&b[KEL_DESC]), "alpha");
  EXPECT_EQ(FMSK("sskeld", key.data()), DMS_NOTFOUND);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
}

TEST_F(Engine, ChangesLiveUntilDbsaveAndCommitOnClose) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('F', "A", "a"));
  ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
  EXPECT_FALSE(DmsInTransaction());
  Store(Kel('F', "B", "b"));
  EXPECT_TRUE(DmsInTransaction());
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  ASSERT_EQ(db.Open("R"), 0);
  EXPECT_EQ(Count("sskelen"), 2);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
}

TEST_F(Engine, ReadOnlyModeRefusesWrites) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('F', "A", "a"));
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  ASSERT_EQ(db.Open("r"), 0);
  Buf b(KEL_SIZE);
  Buf k = Kel('F', "B", "b");
  EXPECT_EQ(CRS("keltbl", k.data()), DMS_READONLY);
  ASSERT_EQ(OFM("sskelen", b.data()), 0);
  EXPECT_EQ(PUTM("sskelen", b.data()), DMS_READONLY);
  int16_t c = 1;
  EXPECT_EQ(PFM("kelcount,sskelen", &c), DMS_READONLY);
  EXPECT_EQ(DRM("sskelen", nullptr), DMS_READONLY);
  EXPECT_EQ(DRC(nullptr, nullptr), DMS_READONLY);
  EXPECT_EQ(DmsSetUser("bob", "pw"), DMS_READONLY);
  EXPECT_EQ(Count("sskelen"), 1);
  EXPECT_EQ(DBCLS(nullptr, nullptr), 0);
}

TEST_F(Engine, OpenChecksModeAreasAndAccess) {
  TestDb db;
  EXPECT_EQ(db.Open("X"), DMS_BADARG);
  EXPECT_EQ(db.Open("M", "user", "TULK"), DMS_ACCESS);
  EXPECT_EQ(db.Open("M", "nobody", kPassword), DMS_ACCESS);
  EXPECT_EQ(db.Open("M", "user", ""), DMS_ACCESS);
  DmsErrBlock e;
  (void)GXERR(&e, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&e), sizeof e).find(kPassword), std::string::npos);
  // An unassigned area.
  (void)DBINIT(nullptr, nullptr);
  DmsOpenBlock ob = {};
  std::snprintf(ob.user, sizeof ob.user, "user");
  std::snprintf(ob.password, sizeof ob.password, "%s", kPassword);
  std::snprintf(ob.mode, sizeof ob.mode, "M");
  std::snprintf(ob.database, sizeof ob.database, "%s", db.main.c_str());
  EXPECT_EQ(DBOPN(&ob, nullptr), DMS_AREAUNSET);
  // A missing main file.
  std::snprintf(ob.database, sizeof ob.database, "%s", (db.dir / "NONE.DB").c_str());
  db.Assign();
  EXPECT_EQ(DBOPN(&ob, nullptr), DMS_NODB);
  // A file that is not a database.
  WriteFile(db.dir / "JUNK.DB", std::string(4096, 'j'));
  std::snprintf(ob.database, sizeof ob.database, "%s", (db.dir / "JUNK.DB").c_str());
  EXPECT_EQ(DBOPN(&ob, nullptr), DMS_NODB);
  // A database of a later version of the engine.
  if (!OnServer()) {
    TestDb later;
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(later.main.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, "UPDATE meta SET v = v + 1 WHERE k = 'version'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
    EXPECT_EQ(later.Open(), DMS_NODB);
  }
  db.Assign();
  // A logical name: NAME.DB beside area 1.
  std::snprintf(ob.database, sizeof ob.database, "VELMAR01");
  EXPECT_EQ(DBOPN(&ob, nullptr), 0);
  EXPECT_EQ(DBCLS(nullptr, nullptr), 0);
}

TEST_F(Engine, MissingAreaFileIsReported) {
  TestDb db;
  ASSERT_EQ(std::remove(db.areas[4].c_str()), 0);
  EXPECT_EQ(db.Open(), DMS_AREAMISSING);
  DmsErrBlock e;
  (void)GXERR(&e, nullptr);
  EXPECT_EQ(e.num[1], 5);  // the area
}

TEST_F(Engine, AreaFileOfAnotherDatabaseIsReported) {
  TestDb db, other;
  WriteFile(db.areas[2], ReadFile(other.areas[2]));
  EXPECT_EQ(db.Open(), DMS_AREAFOREIGN);
  // The right database, but the file of another area.
  TestDb third;
  WriteFile(third.areas[0], ReadFile(third.areas[1]));
  EXPECT_EQ(third.Open(), DMS_AREAFOREIGN);
}

TEST_F(Engine, UnwritableLogAnswers74AndStaysOpen) {
  TestDb db;
  db.Assign();
  ASSERT_EQ(LGFILE((db.dir / "nodir/x.log").c_str(), nullptr), 0);
  DmsOpenBlock ob = {};
  std::snprintf(ob.user, sizeof ob.user, "user");
  std::snprintf(ob.password, sizeof ob.password, "%s", kPassword);
  std::snprintf(ob.mode, sizeof ob.mode, "Mod");
  std::snprintf(ob.database, sizeof ob.database, "%s", db.main.c_str());
  EXPECT_EQ(DBOPN(&ob, nullptr), DMS_OPENNOLOG);
  EXPECT_EQ(Count("sfull1"), DMS_RESERVE);
  EXPECT_EQ(DBCLS(nullptr, nullptr), 0);
  // A writable log gets lines, never the password.
  db.Assign();
  ASSERT_EQ(LGFILE((db.dir / "db.log").c_str(), nullptr), 0);
  EXPECT_EQ(DBOPN(&ob, nullptr), 0);
  EXPECT_EQ(DBSAVE(nullptr, nullptr), 0);
  EXPECT_EQ(DBCLS(nullptr, nullptr), 0);
  std::string log = ReadFile(db.dir / "db.log");
  EXPECT_NE(log.find(" open user user"), std::string::npos) << log;
  EXPECT_NE(log.find(" close "), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST_F(Engine, CapacityAnswers17AndDeletingGivesRoomBack) {
  // Reserve 2 x 2 x 512 bytes, room for one 520-byte record more.
  TestDb db(2048 + 520, 2);
  ASSERT_EQ(db.Open(), 0);
  Buf a = Kel('F', "A", "a"), b = Kel('F', "B", "b");
  ASSERT_EQ(CRS("keltbl", a.data()), 0);
  EXPECT_EQ(CRS("keltbl", b.data()), DMS_FULL);
  EXPECT_EQ(Count("sskelen"), 1);
  ASSERT_EQ(FFM("sfull1", nullptr), 0);
  ASSERT_EQ(DRM("sfull1", nullptr), 0);
  ASSERT_EQ(DRM("sfull1", nullptr), 0);
  EXPECT_EQ(CRS("keltbl", b.data()), 0);
  ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
  int64_t cap, used;
  ASSERT_EQ(DmsRoom(&cap, &used), 0);
  EXPECT_EQ(used, 2 * 512 + 2 * 520);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
}

TEST_F(Engine, SecondUserAndChangedPassword) {
  TestDb db;
  ASSERT_EQ(db.Open("E"), 0);
  EXPECT_EQ(DmsSetUser("USER", "TULK"), 0);
  EXPECT_EQ(DmsSetUser("user", "newpw"), 0);
  EXPECT_EQ(DmsSetUser("user", "waytoolongpassword"), DMS_BADARG);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  EXPECT_EQ(db.Open("M", "user", kPassword), DMS_ACCESS);
  EXPECT_EQ(db.Open("M", "USER", "TULK"), 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  EXPECT_EQ(db.Open("M", "user", "newpw"), 0);
}

// ---------------------------------------------------------------------------
// Processes: a crash in the middle of a transaction, locks.

TEST_F(Engine, ProcessKilledMidTransactionLeavesTheLastSave) {
  TestDb db;
  pid_t pid = StartChild([&](int fd) {
    if (db.Open() != 0) return 1;
    for (int i = 0; i < 50; ++i) {
      Buf k = Kel('F', std::string("S").append(std::to_string(i)).c_str(), "saved");
      if (CRS("keltbl", k.data()) || IMS("sskeld", nullptr)) return 2;
    }
    if (DBSAVE(nullptr, nullptr)) return 2;
    for (int i = 0; i < 2000; ++i) {
      Buf k = Kel('F', std::string("U").append(std::to_string(i)).c_str(), "unsaved");
      if (CRS("keltbl", k.data()) || IMS("sskeld", nullptr)) return 2;
      if (i == 1000) {
        Ready(fd);
      }
      if (i > 1000) usleep(1000);
    }
    pause();
    return 0;
  });
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(db.Open(), 0);
  EXPECT_EQ(Count("sskelen"), 50);
  EXPECT_EQ(Count("sskeld"), 50);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
  // And it takes new work.
  Store(Kel('F', "AFTER", "after"));
  EXPECT_EQ(DBCLS(nullptr, nullptr), 0);
}

TEST_F(Engine, WriteLockOfAnotherProcessIsTransient) {
  TestDb db;
  pid_t pid = StartChild([&](int fd) {
    if (db.Open() != 0) return 1;
    Buf k = Kel('F', "CHILD", "c");
    if (CRS("keltbl", k.data())) return 2;  // holds the write lock now
    Ready(fd);
    pause();
    return 0;
  });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(db.Open(), 0);
  Buf k = Kel('F', "PARENT", "p");
  EXPECT_EQ(CRS("keltbl", k.data()), DMS_LOCKED);
  EXPECT_EQ(Count("sskelen"), 0);  // reads go on; the child's work is not committed
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(CRS("keltbl", k.data()), 0);
  EXPECT_EQ(DBCLS(nullptr, nullptr), 0);
}

TEST_F(Engine, ExclusiveOpenShutsOthersOut) {
  TestDb db;
  pid_t pid = StartChild([&](int fd) {
    if (db.Open("E") != 0) return 1;
    Ready(fd);
    pause();
    return 0;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(db.Open("R"), DMS_EXCLUSIVE);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_EQ(db.Open("M"), 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  // And an exclusive open waits for the others.
  pid = StartChild([&](int fd) {
    if (db.Open("R") != 0) return 1;
    Ready(fd);
    pause();
    return 0;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(db.Open("E"), DMS_EXCLUSIVE);
  EXPECT_EQ(db.Open("M"), 0);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Set-up calls: the page cache before the open, the options after it.

DmsSetup InForce() {
  DmsSetup s;
  EXPECT_EQ(DmsReadSetup(&s), 0);
  return s;
}

TEST_F(Engine, SetupCallsConfigureTheConnection) {
  TestDb db;
  // The page cache is the SQLite store's own (the server keeps its own
  // cache), and the server store waits a short grace for a writer that
  // died before it answers 62.
  const bool sqlite = !OnServer();
  const int kNoWait = sqlite ? 0 : 500;
  // Without a set-up call: 16 MiB of page cache, no option.
  ASSERT_EQ(db.Open(), 0);
  DmsSetup s = InForce();
  if (sqlite) {
    EXPECT_EQ(s.cacheKiB, 16384);
  }
  EXPECT_EQ(s.lockWaitMs, kNoWait);
  EXPECT_FALSE(s.tempInMemory);
  EXPECT_FALSE(s.readOnly);
  EXPECT_FALSE(s.snapshotHeld);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);

  // 3 before the open: 3 x 2 MiB.  A value outside 1..64 is refused and
  // keeps what was set.
  ASSERT_EQ(db.Assign(), 0);
  int16_t three = 3, tooBig = 65, zero = 0;
  ASSERT_EQ(DBSET(&three, nullptr), 0);
  EXPECT_EQ(DBSET(&tooBig, nullptr), DMS_BADARG);
  EXPECT_EQ(DBSET(&zero, nullptr), DMS_BADARG);
  DmsOpenBlock ob = {};
  std::snprintf(ob.user, sizeof ob.user, "user");
  std::snprintf(ob.password, sizeof ob.password, "%s", kPassword);
  std::snprintf(ob.mode, sizeof ob.mode, "R");
  std::snprintf(ob.database, sizeof ob.database, "%s", db.main.c_str());
  ASSERT_EQ(DBOPN(&ob, nullptr), 0);
  if (sqlite) {
    EXPECT_EQ(InForce().cacheKiB, 3 * 2048);
  }
  EXPECT_TRUE(InForce().readOnly);

  // After the open: the three options, each on its own; nothing else.
  struct {
    int16_t value;
    int16_t want;
  } const calls[] = {{DMS_SET_LOCKWAIT, 0}, {DMS_SET_TEMPMEMORY, 0}, {DMS_SET_SNAPSHOT, 0},
                     {8, DMS_BADARG},       {0, DMS_BADARG},          {-5, DMS_BADARG}};
  DmsSetup before = InForce();
  for (const auto& c : calls) EXPECT_EQ(DBSET(&c.value, nullptr), c.want) << c.value;
  s = InForce();
  EXPECT_EQ(before.lockWaitMs, kNoWait);
  EXPECT_EQ(s.lockWaitMs, DMS_LOCKWAIT_MS);
  EXPECT_FALSE(before.tempInMemory);
  EXPECT_TRUE(s.tempInMemory);
  EXPECT_FALSE(before.snapshotHeld);
  EXPECT_TRUE(s.snapshotHeld);
  if (sqlite) {
    EXPECT_EQ(s.cacheKiB, 3 * 2048);
  }
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  EXPECT_EQ(DmsReadSetup(&s), DMS_NOTOPEN);

  // The next open starts afresh: DBINIT forgot the cache, the options
  // went with the connection.
  ASSERT_EQ(db.Open(), 0);
  s = InForce();
  if (sqlite) {
    EXPECT_EQ(s.cacheKiB, 16384);
  }
  EXPECT_EQ(s.lockWaitMs, kNoWait);
  EXPECT_FALSE(s.tempInMemory);
}

// Option 5: a change that meets another process's write lock waits for
// it in the engine; without the option it answers 62 at once.
TEST_F(Engine, LockWaitOptionWaitsOutAShortLock) {
  TestDb db;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = StartChild([&](int fd) {
    close(go[1]);
    if (db.Open() != 0) return 1;
    Buf k = Kel('F', "CHILD", "c");
    if (CRS("keltbl", k.data())) return 2;  // holds the write lock now
    Ready(fd);
    char c = 0;
    if (read(go[0], &c, 1) != 1) return 3;
    usleep(200 * 1000);  // the parent is waiting by now
    return DBCLS(nullptr, nullptr) == 0 ? 0 : 4;
  });
  close(go[0]);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(db.Open(), 0);
  Buf k = Kel('F', "PARENT", "p");
  EXPECT_EQ(CRS("keltbl", k.data()), DMS_LOCKED);
  int16_t opt = DMS_SET_LOCKWAIT;
  ASSERT_EQ(DBSET(&opt, nullptr), 0);
  char c = 'G';
  ASSERT_EQ(write(go[1], &c, 1), 1);
  close(go[1]);
  EXPECT_EQ(CRS("keltbl", k.data()), 0);
  int status = -1;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Count("sskelen"), 2);  // the child's record, committed, and ours
}

// Option 10: the reads see the database as it was at the call, whatever
// another process commits before the first read; without it, the first
// read decides.
TEST_F(Engine, SnapshotOptionFixesTheViewAtTheCall) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('S', "A", "a"));
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  auto addInChild = [&](const char* name) {
    pid_t pid = fork();
    if (pid == 0) {
      (void)DBCLS(nullptr, nullptr);  // the child's copy of the parent's connection
      if (db.Open() != 0) _exit(1);
      Buf k = Kel('S', name, name);
      if (CRS("keltbl", k.data()) != 0 || DBCLS(nullptr, nullptr) != 0) _exit(2);
      _exit(0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  struct {
    bool option;
    int32_t seen;   // members counted after the other process's commit
    int32_t saved;  // after DBSAVE
  } const cases[] = {{true, 1, 2}, {false, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    ASSERT_EQ(db.Open("R"), 0);
    int16_t opt = DMS_SET_SNAPSHOT;
    if (c.option) {
      ASSERT_EQ(DBSET(&opt, nullptr), 0);
    }
    ASSERT_EQ(addInChild(c.option ? "B" : "C"), 0);
    EXPECT_EQ(Count("sskelen"), c.seen);
    ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
    EXPECT_EQ(Count("sskelen"), c.saved);
    ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  }
}

}  // namespace

namespace {

// A record deleted by another process: the position left on it does not
// slide onto a record made later (record numbers are never used twice).
TEST_F(Engine, PositionOnARecordAnotherProcessDeletedStaysEmpty) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('F', "A", "a"));
  Store(Kel('F', "B", "b"));
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  ASSERT_EQ(db.Open("R"), 0);
  Buf b(KEL_SIZE);
  ASSERT_EQ(OFM("sskelen", b.data()), 0);
  ASSERT_EQ(ONM("sskelen", b.data()), 0);  // on B, the newest record
  pid_t pid = fork();
  if (pid == 0) {
    (void)DBCLS(nullptr, nullptr);  // the child's copy of the parent's connection
    if (db.Open() != 0) _exit(1);
    Buf k(KEL_SIZE, 0);
    std::memcpy(k.data(), "FB       ", 9);
    if (FMSK("sskelen", k.data()) != 0 || DRM("sskelen", nullptr) != 0) _exit(2);
    if (DBSAVE(nullptr, nullptr) != 0) _exit(3);
    Buf c = Kel('F', "B", "new b");
    if (CRS("keltbl", c.data()) != 0 || DBCLS(nullptr, nullptr) != 0) _exit(4);
    _exit(0);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The reads so far saw one snapshot; DBSAVE ends it, and the next read
  // sees the child's work.
  ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
  EXPECT_EQ(GETM("sskelen", b.data()), DMS_NOCURMEM);
  ASSERT_EQ(ONM("sskelen", b.data()), 0);  // the new record sorts after the old place
  EXPECT_EQ(std::string(&b[KEL_DESC]), "new b");
}

// The area paths beside a main file in directory `dir`.
void AreasIn(const std::string& dir, std::string areas[DMS_AREAS]) {
  for (int k = 0; k < DMS_AREAS; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/VELMAR%02d.DB", k + 2);
    areas[k] = dir + name;
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The main file holds the password hashes: owner only, less the umask, and
// SQLite's side files follow it.
TEST_F(Engine, NewDatabaseFilesAreTheOwnersOnly) {
  struct Case {
    mode_t umask, want;
  } cases[] = {{022, 0600}, {0, 0600}, {0277, 0400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.umask);
    TempDir d;
    std::string areas[DMS_AREAS];
    AreasIn(d.path, areas);
    std::string err;
    mode_t old = umask(c.umask);
    int16_t rc = DmsCreate((d / "VELMAR01.DB").c_str(), areas, DMS_DEFAULT_CAPACITY, "user", kPassword, 2, err);
    umask(old);
    ASSERT_EQ(rc, 0) << err;
    EXPECT_EQ(ModeOf(d / "VELMAR01.DB"), c.want);
    for (const std::string& a : areas) EXPECT_EQ(ModeOf(a), c.want) << a;
    if (c.want & 0200) {
      ASSERT_EQ(OpenAt(d / "VELMAR01.DB", areas), 0);
      Store(Kel('S', "X", "x"));
      EXPECT_EQ(ModeOf(d / "VELMAR01.DB-wal"), c.want);
      EXPECT_EQ(ModeOf(d / "VELMAR01.DB-shm"), c.want);
      ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
    }
    EXPECT_EQ(DirNames(d.path).size(), 16u);  // no temporary file left
  }
}

// 79 characters is the longest name the open and area blocks carry; a
// longer one is refused at creation instead of making a database that can
// never be opened.
TEST_F(Engine, CreationRefusesPathsTheOpenCannotCarry) {
  TempDir d;
  for (size_t len : {79u, 80u}) {
    SCOPED_TRACE(len);
    std::string dir = d.path + "/";
    dir.append(len - dir.size() - std::strlen("/VELMAR01.DB"), 'd');
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    std::string main = dir + "/VELMAR01.DB";
    ASSERT_EQ(main.size(), len);
    std::string areas[DMS_AREAS];
    AreasIn(dir, areas);
    std::string err;
    int16_t rc = DmsCreate(main.c_str(), areas, DMS_DEFAULT_CAPACITY, "user", kPassword, 2, err);
    if (len == 79) {
      EXPECT_EQ(rc, 0) << err;
      EXPECT_EQ(OpenAt(main, areas), 0);
      (void)DBCLS(nullptr, nullptr);
    } else {
      EXPECT_EQ(rc, DMS_BADARG);
      EXPECT_EQ(err, main + " is longer than 79 characters: the database could not be opened by that name");
      EXPECT_TRUE(DirNames(dir).empty());
    }
  }
}

// A creation that fails part-way (here the last area file's directory is
// missing) leaves nothing, so the same creation can be run again.
TEST_F(Engine, FailedCreationLeavesNothingBehind) {
  TempDir d;
  std::string areas[DMS_AREAS];
  AreasIn(d.path, areas);
  std::string last = areas[DMS_AREAS - 1];
  areas[DMS_AREAS - 1] = d / "MISSING/VELMAR16.DB";
  std::string err;
  EXPECT_EQ(DmsCreate((d / "VELMAR01.DB").c_str(), areas, DMS_DEFAULT_CAPACITY, "user", kPassword, 2, err), DMS_IOERR);
  EXPECT_TRUE(DirNames(d.path).empty());
  areas[DMS_AREAS - 1] = last;
  EXPECT_EQ(DmsCreate((d / "VELMAR01.DB").c_str(), areas, DMS_DEFAULT_CAPACITY, "user", kPassword, 2, err), 0) << err;
  EXPECT_EQ(DirNames(d.path).size(), 16u);
}

// A scan sees one state of the database: a commit of another process in
// the middle of it shows neither in the members still to come nor in the
// count, until DBSAVE ends the snapshot.
TEST_F(Engine, ReadsOfARunSeeOneSnapshot) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  for (const char* n : {"A", "C", "E"}) Store(Kel('S', n, n));
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  ASSERT_EQ(db.Open("R"), 0);
  Buf b(KEL_SIZE);
  ASSERT_EQ(OFM("sskelen", b.data()), 0);
  EXPECT_EQ(Entry(b), "SA       ");
  pid_t pid = fork();
  if (pid == 0) {
    (void)DBCLS(nullptr, nullptr);  // the child's copy of the parent's connection
    if (db.Open() != 0) _exit(1);
    Buf k(KEL_SIZE, 0);
    std::memcpy(k.data(), "SC       ", 9);
    if (FMSK("sskelen", k.data()) != 0 || DRM("sskelen", nullptr) != 0) _exit(2);
    Buf d = Kel('S', "D", "d");
    if (CRS("keltbl", d.data()) != 0 || DBCLS(nullptr, nullptr) != 0) _exit(3);
    _exit(0);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> rest;
  for (int16_t rc = ONM("sskelen", b.data()); rc == 0; rc = ONM("sskelen", b.data())) rest.push_back(Entry(b).substr(0, 2));
  EXPECT_EQ(rest, (std::vector<std::string>{"SC", "SE"}));
  EXPECT_EQ(Count("sskelen"), 3);
  ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
  std::vector<std::string> now;
  for (const std::string& e : Entries()) now.push_back(e.substr(0, 2));
  EXPECT_EQ(now, (std::vector<std::string>{"SA", "SD", "SE"}));
}

// In a child process: files may grow to `bytes` from now on, which is what
// a full disk looks like to SQLite (SIGXFSZ is ignored by the caller).
bool LimitFileSize(rlim_t bytes) {
  struct rlimit rl = {};
  getrlimit(RLIMIT_FSIZE, &rl);
  rl.rlim_cur = bytes;
  return setrlimit(RLIMIT_FSIZE, &rl) == 0;
}

// SQLite undoes a whole transaction when it cannot write its page cache
// out: the operation that meets the fault answers its code, every later
// one answers DMS_TXNLOST (no new transaction hides the loss), DBCLS
// closes with it, and the database holds its last save.
TEST_F(Engine, TransactionUndoneBySqliteFailsTheRestOfTheRun) {
  SQLITE_STORE_ONLY("a full disk below SQLite");
  TestDb db;
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    if (db.Open() != 0) _exit(1);
    Store(Kel('S', "SAVED", "s"));
    if (DBSAVE(nullptr, nullptr) != 0) _exit(2);
    if (!LimitFileSize(1024 * 1024)) _exit(3);
    int16_t rc = 0;
    int i = 0;
    for (; i < 200000 && rc == 0; ++i) {
      Buf k = Kel('S', std::string("N").append(std::to_string(i)).c_str(), "n");
      rc = CRS("keltbl", k.data());
      if (rc == 0) rc = IMS("sskeld", nullptr);
    }
    if (rc != DMS_FULL && rc != DMS_IOERR) _exit(4);
    Buf k = Kel('S', "LATER", "l");
    if (CRS("keltbl", k.data()) != DMS_TXNLOST) _exit(5);
    int32_t n = 0;
    if (GMC("sfull1", &n) != DMS_TXNLOST) _exit(6);
    if (DBSAVE(nullptr, nullptr) != DMS_TXNLOST) _exit(7);
    if (DBCLS(nullptr, nullptr) != DMS_TXNLOST) _exit(8);
    _exit(0);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(db.Open(), 0);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"SSAVED   "}));
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
}

// The changes fit in the page cache, and the disk fills only when DBCLS
// commits them: DBCLS answers DMS_TXNLOST (the changes are gone), not a
// full area that the call wrapper would try to free room for.
TEST_F(Engine, CommitThatFailsAtTheCloseSaysTheChangesAreLost) {
  SQLITE_STORE_ONLY("a full disk below SQLite");
  TestDb db;
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    if (db.Open() != 0) _exit(1);
    for (int i = 0; i < 1000; ++i) {
      Buf k = Kel('S', std::string("N").append(std::to_string(i)).c_str(), "n");
      if (CRS("keltbl", k.data()) != 0 || IMS("sskeld", nullptr) != 0) _exit(2);
    }
    if (!LimitFileSize(64 * 1024)) _exit(3);
    int16_t rc = DBCLS(nullptr, nullptr);
    _exit(rc == DMS_TXNLOST ? 0 : 10 + (rc & 0xff) % 200);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(db.Open(), 0);
  EXPECT_EQ(Count("sskelen"), 0);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
}

// A file system without room: the write answers 17 and the database keeps
// its last saved state.
TEST_F(Engine, DiskFullAnswers17) {
  SQLITE_STORE_ONLY("a full disk below SQLite");
  TestDb db;
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    if (db.Open() != 0) _exit(1);
    Store(Kel('F', "SAVED", "s"));
    if (DBSAVE(nullptr, nullptr) != 0) _exit(2);
    if (!LimitFileSize(512 * 1024)) _exit(3);
    int16_t rc = 0;
    for (int i = 0; i < 5000 && rc == 0; ++i) {
      Buf k = Kel('F', std::string("N").append(std::to_string(i)).c_str(), "n");
      rc = CRS("keltbl", k.data());
      if (rc == 0) rc = DBSAVE(nullptr, nullptr);
    }
    if (rc != DMS_FULL) {
      DmsErrBlock e;
      (void)GXERR(&e, nullptr);
      std::fprintf(stderr, "rc %d ext %d op %s\n", rc, e.num[1], e.name[0]);
    }
    _exit(rc == DMS_FULL ? 0 : 10 + (rc & 0xff) % 200);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(db.Open(), 0);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
  Buf k(KEL_SIZE, 0);
  std::memcpy(k.data(), "FSAVED   ", 9);
  EXPECT_EQ(FMSK("sskelen", k.data()), 0);
}

}  // namespace

namespace {

// After DRM, or a FMSK that found nothing, the member made current is the
// one the next step delivers: a scan that deletes as it goes skips nothing.
TEST_F(Engine, StepAfterDeleteDeliversTheNextMember) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('C', "CALC", "Calc", 1));
  Store(Kel('Z', "CALC", "*CALC     02", 2));
  Store(Kel('Z', "CALC", "*CALC     03", 3));
  Store(Kel('Z', "CALC", "*CALC     04", 4));
  Store(Kel('Z', "OTHER", "*OTHER    02", 2));
  // Drop the surplus chunks 03 and 04: fetch, delete, fetch the next.
  Buf key(KEL_SIZE, 0);
  std::memcpy(key.data(), "ZCALC    ", 9);
  ASSERT_EQ(OMSK("sskelen", key.data()), 0);  // 02 stays
  std::memcpy(key.data(), "ZCALC    ", 9);
  ASSERT_EQ(ONMSK("sskelen", key.data()), 0);
  EXPECT_EQ(std::string(&key[KEL_DESC]), "*CALC     03");
  ASSERT_EQ(DRM("sskelen", nullptr), 0);
  std::memcpy(key.data(), "ZCALC    ", 9);
  ASSERT_EQ(ONMSK("sskelen", key.data()), 0);
  EXPECT_EQ(std::string(&key[KEL_DESC]), "*CALC     04");
  ASSERT_EQ(DRM("sskelen", nullptr), 0);  // OTHER is current now
  std::memcpy(key.data(), "ZCALC    ", 9);
  EXPECT_EQ(ONMSK("sskelen", key.data()), DMS_NOTFOUND);
  // A scan deleting every other member with ONM.
  Buf b(KEL_SIZE);
  std::vector<std::string> seen;
  for (int16_t rc = OFM("sskelen", b.data()); rc == 0; rc = ONM("sskelen", b.data())) {
    seen.push_back(std::string(&b[KEL_DESC]));
    if (b[0] == 'Z') {
      ASSERT_EQ(DRM("sskelen", nullptr), 0);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Calc", "*CALC     02", "*OTHER    02"}));
  EXPECT_EQ(Count("sskelen"), 1);
  // FMSK finding nothing: ONM delivers the first member after the key.
  std::vector<char> c(KEL_SIZE, '\0');
  c[0] = 'B';
  EXPECT_EQ(FMSK("sskelen", c.data()), DMS_NOTFOUND);
  ASSERT_EQ(ONM("sskelen", b.data()), 0);
  EXPECT_EQ(b[0], 'C');
  EXPECT_EQ(ONM("sskelen", b.data()), DMS_NOTFOUND);
}

}  // namespace

namespace {

// Random creates, rewrites and deletes against a plain model of the two
// keltbl sets: the engine's set order, counts and invariants must match.
TEST_F(Engine, RandomWorkKeepsTheSetsInOrder) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  struct Model {
    int seq;
    std::string entry, data1;  // keys as the engine takes them
    bool inData;
  };
  std::vector<Model> model;
  auto keyText = [](const char* p, size_t w) {
    std::string k(w, '\0');
    for (size_t i = 0; i < w && p[i]; ++i) k[i] = p[i];
    return k;
  };
  uint32_t x = 99;
  auto rnd = [&](uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  const char kinds[] = "CFSZ";
  int seq = 0;
  for (int step = 0; step < 600; ++step) {
    uint32_t what = rnd(10);
    if (what < 5 || model.empty()) {
      char name[9], desc[24];
      std::snprintf(name, sizeof name, "N%u", rnd(40));
      std::snprintf(desc, sizeof desc, "d%u", rnd(60));
      Buf img = Kel(kinds[rnd(4)], name, desc);
      ASSERT_EQ(CRS("keltbl", img.data()), 0);
      bool inData = rnd(3) != 0;
      if (inData) {
        ASSERT_EQ(IMS("sskeld", nullptr), 0);
      }
      model.push_back({seq++, keyText(img.data(), 9), keyText(&img[KEL_DESC], 21), inData});
    } else if (what < 8) {
      // Delete the first member with a chosen entry key.
      size_t i = rnd(static_cast<uint32_t>(model.size()));
      Buf key(KEL_SIZE, 0);
      std::memcpy(key.data(), model[i].entry.data(), 9);
      ASSERT_EQ(FMSK("sskelen", key.data()), 0);
      ASSERT_EQ(DRM("sskelen", nullptr), 0);
      size_t first = model.size();
      for (size_t j = 0; j < model.size(); ++j)
        if (model[j].entry == model[i].entry && (first == model.size() || model[j].seq < model[first].seq)) first = j;
      model.erase(model.begin() + static_cast<long>(first));
    } else {
      // Rewrite the description of a record found by its entry key.
      size_t i = rnd(static_cast<uint32_t>(model.size()));
      Buf key(KEL_SIZE, 0);
      std::memcpy(key.data(), model[i].entry.data(), 9);
      ASSERT_EQ(OMSK("sskelen", key.data()), 0);
      char desc[24];
      std::snprintf(desc, sizeof desc, "r%u", rnd(60));
      std::memset(&key[KEL_DESC], 0, 251);
      std::memcpy(&key[KEL_DESC], desc, std::strlen(desc));
      ASSERT_EQ(PUTM("sskelen", key.data()), 0);
      size_t first = model.size();
      for (size_t j = 0; j < model.size(); ++j)
        if (model[j].entry == model[i].entry && (first == model.size() || model[j].seq < model[first].seq)) first = j;
      model[first].data1 = keyText(&key[KEL_DESC], 21);
    }
    if (rnd(50) == 0) {
      ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
    }
  }
  auto expect = [&](bool data) {
    std::vector<Model> m;
    for (const auto& r : model)
      if (!data || r.inData) m.push_back(r);
    std::stable_sort(m.begin(), m.end(), [&](const Model& a, const Model& b) {
      const std::string& ka = data ? a.data1 : a.entry;
      const std::string& kb = data ? b.data1 : b.entry;
      return ka != kb ? ka < kb : a.seq < b.seq;
    });
    std::vector<std::string> out;
    for (const auto& r : m) out.push_back(r.entry + "|" + r.data1);
    return out;
  };
  auto actual = [&](const char* set) {
    std::vector<std::string> out;
    Buf b(KEL_SIZE);
    for (int16_t rc = OFM(set, b.data()); rc == 0; rc = ONM(set, b.data()))
      out.push_back(keyText(b.data(), 9) + "|" + keyText(&b[KEL_DESC], 21));
    return out;
  };
  EXPECT_EQ(actual("sskelen"), expect(false));
  EXPECT_EQ(actual("sskeld"), expect(true));
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  ASSERT_EQ(db.Open("R"), 0);
  EXPECT_EQ(actual("sskelen"), expect(false));
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
}

}  // namespace

// Every new database draws an identity of its own from the kernel's random
// source, and its area files carry it: 32 hex digits, never the same twice.
TEST_F(Engine, NewDatabasesHaveDistinctRandomIdentities) {
  std::string ids[3];
  for (std::string& id : ids) {
    TempDir d;
    std::string areas[DMS_AREAS];
    AreasIn(d.path, areas);
    std::string err;
    ASSERT_EQ(DmsCreate((d / "VELMAR01.DB").c_str(), areas, DMS_DEFAULT_CAPACITY, "user", kPassword, 2, err), 0)
        << err;
    std::string text = ReadFile(areas[0]);
    size_t at = text.find("\nid=");
    ASSERT_NE(at, std::string::npos) << text;
    id = text.substr(at + 4, text.find('\n', at + 4) - at - 4);
    EXPECT_EQ(id.size(), 32u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_NE(id.find_first_not_of('0'), std::string::npos) << id;
    for (int a = 1; a < DMS_AREAS; ++a) EXPECT_NE(ReadFile(areas[a]).find("\nid=" + id + "\n"), std::string::npos);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[2]);
}
