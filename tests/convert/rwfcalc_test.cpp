// System-level calculations in the database: the stored form, its reader
// and writer with their record arithmetic, the upgrade scan, and the
// conversion's look-ups of calculations against a real database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/rwfcalc.h"
#include "convert/rwfcnv.h"
#include "convert/rwfrwab.h"
#include "front/settings.h"
#include "model/rptblk.h"
#include "tests/convert/convsupport.h"
#include "tests/support/dbtest.h"
#include "tests/support/faultstore.h"

namespace {

using Image = std::vector<char>;

// One record of a stored calculation, from the layout: kind, name
// blank-filled, kellength, piece number, description, piece, four blanks.
Image Piece(char kind, const std::string& name, int len, int k, const std::string& desc, const std::string& body) {
  Image img(KEL_SIZE, '\0');
  img[0] = kind;
  std::string n = name;
  n.resize(8, ' ');
  std::memcpy(&img[1], n.data(), 8);
  img[10] = static_cast<char>(len & 0xff);
  img[11] = static_cast<char>(len >> 8);
  img[12] = static_cast<char>(k & 0xff);
  img[13] = static_cast<char>(k >> 8);
  std::memcpy(&img[14], desc.data(), desc.size());
  std::memcpy(&img[265], body.data(), body.size());
  std::memcpy(&img[516], "    ", 4);
  return img;
}

// The records of a calculation whose stored form is `form`: pieces of 250.
std::vector<Image> Chain(const std::string& name, const std::string& label, const std::string& form, int len) {
  std::vector<Image> out;
  for (size_t at = 0, k = 1; at < form.size(); at += 250, k++) {
    char key[16];
    std::snprintf(key, sizeof key, "*%-8.8s%02d", name.c_str(), static_cast<int>(k));
    out.push_back(Piece(k == 1 ? 'C' : 'Z', name, len, static_cast<int>(k), k == 1 ? label : key,
                        form.substr(at, 250)));
  }
  return out;
}

// A form of exactly n characters (n >= 3): a text of n - 3 letters that
// tell the pieces apart, a blank flag, no qualifiers.
std::string Form(size_t n) {
  std::string s;
  for (size_t i = 0; i + 3 < n; i++) s += static_cast<char>('A' + (i / 250 * 7 + i) % 26);
  return s + " 00";
}

struct CalcDb : DbTest {
  TestDb db;
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_EQ(db.Open("M"), 0);
    bUpgrade = 1;
  }
  void TearDown() override {
    rel_cal();
    ReleaseTestDictionaries();
    ClearSettings();
    DbTest::TearDown();
  }
  void Store(const std::vector<Image>& images) {
    for (Image img : images) {
      ASSERT_EQ(CRS("keltbl", img.data()), 0);
      ASSERT_EQ(IMS("sskeld", nullptr), 0);
    }
    ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
  }
  std::vector<Image> All() { return SetImages("sskelen"); }
  // A calc record for UpdateCalc with the text of a form made by Form().
  calc* Calc(const std::string& name, const std::string& label, const std::string& expr) {
    calc* c = AddCalc('R', name.c_str(), label.c_str(), expr.c_str());
    return c;
  }
};

std::vector<Image> Join(std::vector<Image> a, const std::vector<Image>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Neighbours sorting before and after NETPAY in both kinds.
const std::vector<Image> kBefore = Chain("AAA", "First Calc", Form(300), 297);
const std::vector<Image> kAfter = Chain("ZZZ", "Last Calc", Form(260), 257);

// sskelen order of the records: 'C' ones by name, then 'Z' ones by name
// (equal keys in the order they were made).
std::vector<Image> InEntryOrder(const std::vector<std::vector<Image>>& chains) {
  std::vector<Image> c, z;
  for (const auto& ch : chains)
    for (const Image& i : ch) (i[0] == 'C' ? c : z).push_back(i);
  return Join(c, z);
}

TEST_F(CalcDb, RewriteAddsAndDeletesRecordsAsTheFormGrowsOrShrinks) {
  const struct {
    size_t from, to;
    size_t records;
  } cases[] = {
      {240, 260, 2},  // gains a continuation record numbered 02
      {510, 200, 1},  // loses both continuation records
      {1010, 260, 2}, // loses three, one after another
      {100, 250, 1},  // exactly 250 characters: one record
      {100, 251, 2},  // 251: the second record holds one character
      {760, 760, 4},  // same size: every record rewritten in place
      {251, 1499, 6}, // the longest form the writer takes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    std::string oldForm(c.from, 'x');
    oldForm.replace(oldForm.size() - 3, 3, " 00");
    Store(kBefore);
    Store(Chain("NETPAY", "Net Pay", oldForm, static_cast<int>(c.from - 3)));
    Store(kAfter);
    std::string form = Form(c.to);
    calc* k = Calc("NETPAY", "Net Pay", form.substr(0, c.to - 3));
    EXPECT_EQ(UpdateCalc(k), 1);
    std::vector<Image> want = Chain("NETPAY", "Net Pay", form, static_cast<int>(c.to - 3));
    EXPECT_EQ(want.size(), c.records);
    EXPECT_EQ(All(), InEntryOrder({kBefore, want, kAfter}));
    rel_cal();
    (void)FFM("sskelen", nullptr);
    while (DRM("sskelen", nullptr) == 0) {
    }
  }
}

TEST_F(CalcDb, CalculationBeyondTheLimitsOfTheFormIsRefusedAndLeftAsStored) {
  std::vector<Image> stored = Chain("NETPAY", "Net Pay", Form(300), 297);
  Store(stored);
  struct Case {
    const char* what;
    int sok, keys;
    size_t value, text;
  };
  const Case cases[] = {{"a form of 1,500 characters", 0, 0, 0, 1497},
                        {"100 qualifiers", 100, 0, 0, 4},
                        {"10 keys", 1, 10, 1, 4},
                        {"a value of 81 characters", 1, 1, 81, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calc* k = Calc("NETPAY", "Net Pay", std::string(c.text, 'T'));
    for (int i = 0; i < c.sok; i++) {
      skey* s = Qual('K', "GROSS", k->pSok);
      for (int j = 0; j < c.keys; j++) {
        key* kb = getkeyb();
        std::memcpy(kb->szKey, "ACCNO   ", 8);
        std::memset(kb->szValue, 'v', c.value);  // 81 fills the field without a NUL
        kb->pNext = s->pKey;
        s->pKey = kb;
      }
      k->pSok = s;
    }
    EXPECT_EQ(UpdateCalc(k), -1);
    EXPECT_EQ(All(), stored);
    rel_cal();
  }
  // Just inside every limit the form is written.
  calc* k = Calc("NETPAY", "Net Pay", std::string(1496, 'T'));
  EXPECT_EQ(UpdateCalc(k), 1);
  EXPECT_EQ(All().size(), 6u);
}

TEST_F(CalcDb, AreaTooFullForTheNewPiecesLeavesTheCalculationReadableAsItWas) {
  // Room for two records and no reserve: the form grows from one record to
  // three, and the second new one does not fit.
  (void)DBCLS(nullptr, nullptr);
  TestDb small(2 * 520, 0);
  ASSERT_EQ(small.Open("M"), 0);
  std::string oldText(237, 'o');
  Store(Chain("NETPAY", "Net Pay", oldText + " 00", 237));
  calc* k = Calc("NETPAY", "Net Pay", std::string(500, 'n'));
  EXPECT_EQ(UpdateCalc(k), -1);
  rel_cal();
  ASSERT_EQ(RetrieveCalc("NETPAY  "), 1);
  EXPECT_EQ(std::string(Rptblk.pCalc->pExpr), oldText);
  (void)DBCLS(nullptr, nullptr);
}

// An I/O error at each write of the rewrite in turn (pieces made, then
// rewritten, then deleted): the update fails, the calculation reads as it
// was stored, and a change made before the update and not yet saved is
// still there to be saved.  Past the last write the new form is stored.
TEST_F(CalcDb, WriteThatFailsPartWayLeavesTheCalculationAsItWas) {
  const struct {
    size_t from, to;
  } cases[] = {{260, 760}, {1010, 260}, {760, 760}};
  for (const auto& c : cases) {
    bool whole = false;
    for (int n = 1; n <= 40 && !whole; n++) {
      SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + ", fault at write " + std::to_string(n));
      std::vector<Image> old = Chain("NETPAY", "Net Pay", Form(c.from), static_cast<int>(c.from - 3));
      Store(Join(kBefore, old));
      Image other = Piece('S', "DEPT", 0, 0, "Department", "");
      ASSERT_EQ(CRS("keltbl", other.data()), 0);  // not saved
      std::string form = Form(c.to);
      calc* k = Calc("NETPAY", "Net Pay", form.substr(0, c.to - 3));
      int16_t rc;
      {
        StoreFault fault(n);
        rc = UpdateCalc(k);
        EXPECT_EQ(rc, fault.hit() ? -1 : 1);
      }
      whole = rc == 1;
      ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
      std::vector<Image> want = whole ? Chain("NETPAY", "Net Pay", form, static_cast<int>(c.to - 3)) : old;
      // Entry order: the 'C' records, the 'S' one, the 'Z' ones.
      std::vector<Image> order = InEntryOrder({kBefore, want});
      auto firstZ = std::find_if(order.begin(), order.end(), [](const Image& i) { return i[0] == 'Z'; });
      order.insert(firstZ, other);
      EXPECT_TRUE(All() == order);
      std::string problems;
      EXPECT_EQ(DmsCheck(problems), 0) << problems;
      rel_cal();
      (void)FFM("sskelen", nullptr);
      while (DRM("sskelen", nullptr) == 0) {
      }
      ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
    }
    EXPECT_TRUE(whole);
  }
}

TEST_F(CalcDb, UpdateIsSavedWhenItReturns) {
  Store(Chain("NETPAY", "Net Pay", Form(240), 237));
  calc* k = Calc("NETPAY", "Net Pay", Form(600).substr(0, 597));
  ASSERT_EQ(UpdateCalc(k), 1);
  EXPECT_FALSE(DmsInTransaction());
}

TEST_F(CalcDb, UpdateOfACalculationNotStoredWritesNothing) {
  Store(kBefore);
  calc* k = Calc("NOSUCH", "None", "GROSS");
  EXPECT_EQ(UpdateCalc(k), 1);
  EXPECT_EQ(All(), kBefore);
}

TEST_F(CalcDb, FormRoundTripKeepsEveryQualifierAndKey) {
  // The first qualifier has no keys, the second two; one value is empty.
  calc* k = Calc("NETPAY", "Net Pay", "[GROSS PAY] * 2");
  k->cFlag = 'X';
  skey* second = Qual('K', "ACCAMT");
  key* k1 = getkeyb();
  std::memcpy(k1->szKey, "ACCNO   ", 8);
  std::strcpy(k1->szValue, "01");
  key* k2 = getkeyb();
  std::memcpy(k2->szKey, "DEPT    ", 8);
  k1->pNext = k2;
  second->pKey = k1;
  k->pSok = Qual('C', "GROSS", second);
  const std::string want = std::string("[GROSS PAY] * 2") + "X" + "02" + "GROSS   " + "C" + "0" + "ACCAMT  " + "K" + "2" +
                           "ACCNO   " + "002" + "01" + "DEPT    " + "000";
  std::string form;
  ASSERT_EQ(CalcForm(k, form), 0);
  EXPECT_EQ(form, want);

  Store(Chain("NETPAY", "Net Pay", Form(20), 17));
  ASSERT_EQ(UpdateCalc(k), 1);
  EXPECT_EQ(All(), Chain("NETPAY", "Net Pay", want, 15));
  rel_cal();
  ASSERT_EQ(RetrieveCalc("NETPAY  "), 1);
  calc* back = Rptblk.pCalc;
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->pExpr, "[GROSS PAY] * 2");
  EXPECT_EQ(back->cFlag, 'X');
  EXPECT_EQ(back->cLevel, 'S');
  EXPECT_EQ(std::string(back->szName, 8), "NETPAY  ");
  EXPECT_STREQ(back->szLabel, "Net Pay");
  EXPECT_EQ(SokText(back->pSok), "GROSS:C ACCAMT:K(ACCNO=01,DEPT=)");
}

TEST_F(CalcDb, RetrieveAssemblesThePiecesAndRefusesWhatCannotBeRead) {
  // Qualifiers that straddle the piece boundaries of a three-record form.
  std::string text(240, 'E');
  std::string form = text + "F" + "03";
  for (int i = 0; i < 3; i++) form += std::string("ITEM") + static_cast<char>('1' + i) + "   " + "K" + "1" + "KEY     " + "080" + std::string(80, static_cast<char>('a' + i));
  ASSERT_GT(form.size(), 500u);
  std::vector<Image> chain = Chain("LONG", "Long Calc", form, 240);
  Store(chain);
  MsgCapture msg;
  ASSERT_EQ(RetrieveCalc("LONG    "), 1);
  ASSERT_NE(Rptblk.pCalc, nullptr);
  EXPECT_EQ(std::string(Rptblk.pCalc->pExpr), text);
  EXPECT_EQ(SokText(Rptblk.pCalc->pSok), "ITEM1:K(KEY=" + std::string(80, 'a') + ") ITEM2:K(KEY=" + std::string(80, 'b') +
                                             ") ITEM3:K(KEY=" + std::string(80, 'c') + ")");
  rel_cal();

  // Not stored; a missing middle piece; seven pieces; a count that is no
  // number.  None is loaded.
  std::vector<Image> gap = Chain("GAP", "Gap", Form(600), 597);
  gap.erase(gap.begin() + 1);
  std::vector<Image> seven = Chain("SEVEN", "Seven", std::string(1700, 'S'), 1690);
  std::vector<Image> bad = Chain("BAD", "Bad", "TEXT Xz1", 4);
  Store(Join(Join(gap, seven), bad));
  for (const char* name : {"NOSUCH  ", "GAP     ", "SEVEN   ", "BAD     "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RetrieveCalc(name), -1);
    EXPECT_EQ(Rptblk.pCalc, nullptr);
  }
  EXPECT_EQ(msg.Text(), "Exceeded internal buffer.\n");

  // Six pieces, 1,500 characters after blank-filling, are accepted.
  std::vector<Image> six = Chain("SIX", "Six", std::string(1400, 'q') + " 00", 1400);
  Store(six);
  EXPECT_EQ(RetrieveCalc("SIX     "), 1);
}

TEST_F(CalcDb, RemoveTakesOutTheCalculationOfTheLabel) {
  AddCalc('R', "ONE", "First", "A");
  AddCalc('R', "TWO", "Second", "B");
  AddCalc('R', "THREE", "Third", "C");
  EXPECT_EQ(RemoveCalc("Second"), 1);
  EXPECT_EQ(std::string(Rptblk.pCalc->pNext->szLabel), "Third");
  EXPECT_EQ(RemoveCalc("First"), 1);
  EXPECT_EQ(std::string(Rptblk.pCalc->szLabel), "Third");
  MsgCapture msg;
  EXPECT_EQ(RemoveCalc("Second"), -1);
  EXPECT_EQ(msg.Text(), "Calculation block not found.\n");
}

TEST_F(CalcDb, UpgradeConvertsEveryCalculationAndGoesOnPastBrokenOnes) {
  LoadTestDictionaries();
  std::string accForm = std::string("ACCUM01 + [GROSS PAY]") + " " + "01" + "GROSS   C0";
  std::vector<Image> broken = Chain("BROKEN", "Broken", Form(600), 597);
  broken.erase(broken.begin() + 1);
  Store(Join(Join(Chain("ACCCALC", "Accum Calc", accForm, 21), broken),
             Chain("PLAIN", "Plain Calc", std::string("GOALAMT2") + " 00", 8)));
  // The same calculation stored twice must not make the scan go round.
  Store(Chain("PLAIN", "Plain Calc", std::string("GOALAMT2") + " 00", 8));
  Image other = Kel('F', "PAYLIST", "Pay List");
  Store({other});

  MsgCapture msg;
  EXPECT_EQ(UpgradeCalcs(0), 0);
  EXPECT_EQ(msg.Text(),
            "\nUpgrading system level calc: Accum Calc.\n"
            "Error RWF2003 : Unable to retrieve system level calc BROKEN  .\n"
            "\nUpgrading system level calc: Plain Calc.\n");
  EXPECT_EQ(Rptblk.pCalc, nullptr) << "the block is empty after the scan";
  std::string accWant = std::string("ACCAMT + [GROSS WAGES]") + " " + "02" + "ACCAMT  K1ACCNO   00201" + "GROSS   C0";
  std::vector<Image> all = All();
  std::vector<Image> want = InEntryOrder({Chain("ACCCALC", "Accum Calc", accWant, 22), broken,
                                          Chain("PLAIN", "Plain Calc", std::string("G2DLIM2") + " 00", 7),
                                          Chain("PLAIN", "Plain Calc", std::string("GOALAMT2") + " 00", 8)});
  want.insert(want.begin() + 4, other);  // 'F' sorts between 'C' and 'Z'
  EXPECT_EQ(all, want);
}

TEST_F(CalcDb, UpgradeOfADatabaseWithoutCalculationsPrintsNothing) {
  Store({Kel('F', "PAYLIST", "Pay List"), Kel('S', "DEPT", "Department")});
  MsgCapture msg;
  EXPECT_EQ(UpgradeCalcs(0), 0);
  EXPECT_EQ(msg.Text(), "");
}

TEST_F(CalcDb, LookupsFindSystemCalculationsWithoutMovingAScan) {
  Store(Join(Chain("MYCALC", "My Calc", "GROSS 00", 5), {Kel('F', "PAYLIST", "My Report"), Kel('F', "ZETA", "Zeta")}));
  // A scan stands on FPAYLIST; the look-up by name must leave it there.
  Image buf = Kel('F', "PAYLIST", "");
  ASSERT_EQ(FMSK("sskelen", buf.data()), 0);
  std::string name = "MYCALC";
  EXPECT_EQ(ItemToLabel(name), 0);
  EXPECT_EQ(name, "[My Calc]");
  ASSERT_EQ(ONM("sskelen", buf.data()), 0);
  EXPECT_EQ(Entry(buf), "FZETA    ");

  std::string label = "[My Calc]";
  EXPECT_EQ(LabelToItem(label), 0);
  EXPECT_EQ(label, "MYCALC");
  std::string title = "[My Report]";
  EXPECT_EQ(LabelToItem(title), 2) << "a report title is no calculation label";

  bUpgrade = 0;
  name = "MYCALC";
  EXPECT_EQ(ItemToLabel(name), -1) << "only the upgrade asks the database by name";
}

}  // namespace
