// The conversion's calculation look-ups against the engine.
#include <string>
#include <vector>

#include "db/dbcalc.h"
#include "tests/support/dbtest.h"

namespace {

class CalcLookup : public DbTest {};

void Store(const std::vector<char>& img) {
  std::vector<char> b = img;
  ASSERT_EQ(CRS("keltbl", b.data()), 0);
  ASSERT_EQ(IMS("sskeld", nullptr), 0);
}

TEST_F(CalcLookup, ByLabelAndByName) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('C', "NETPAY", "Net pay", 1));
  Store(Kel('Z', "NETPAY", "*NETPAY  02", 2));
  Store(Kel('C', "LONGLBL", "A label of twenty-one", 1));  // 21 characters
  std::string name, label;
  EXPECT_EQ(DbFindCalcByLabel("Net pay", name), 0);
  EXPECT_EQ(name, "NETPAY");
  EXPECT_EQ(DbFindCalcByLabel("Gross pay", name), 255);
  EXPECT_EQ(DbFindCalcByName("NETPAY", label), 0);
  EXPECT_EQ(label, "Net pay");
  EXPECT_EQ(DbFindCalcByName("LONGLBL", label), 0);
  EXPECT_EQ(label, "A label of twenty-on");
  EXPECT_EQ(DbFindCalcByName("NOSUCH", label), 255);
}

TEST_F(CalcLookup, ByNameKeepsTheRunningScan) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Store(Kel('C', "NETPAY", "Net pay", 1));
  Store(Kel('F', "A", "a"));
  Store(Kel('F', "B", "b"));
  std::vector<char> f(KEL_SIZE, '\0');
  f[0] = 'F';
  ASSERT_EQ(FMSK("sskelen", f.data()), 255);
  std::vector<char> b(KEL_SIZE);
  ASSERT_EQ(GETM("sskelen", b.data()), 0);  // on FA
  std::string label;
  ASSERT_EQ(DbFindCalcByName("NETPAY", label), 0);
  // The current record is FA's again, not the calculation's.
  char data1[22] = {};
  ASSERT_EQ(GFC("Keldata1", data1), 0);
  EXPECT_STREQ(data1, "a");
  ASSERT_EQ(ONM("sskelen", b.data()), 0);
  EXPECT_EQ(Entry(b), "FB       ");
}

TEST_F(CalcLookup, WithoutADatabaseNothingIsFound) {
  std::string name = "unchanged", label = "unchanged";
  EXPECT_NE(DbFindCalcByLabel("Net pay", name), 0);
  EXPECT_NE(DbFindCalcByName("NETPAY", label), 0);
  EXPECT_EQ(name, "unchanged");
  EXPECT_EQ(label, "unchanged");
}

}  // namespace
