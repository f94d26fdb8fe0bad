// The sample data generator: the same files for the same seed, the sizes
// asked for, figures that add up, and files that rwadmin loads.
#include "tools/sampledata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dbtest.h"
#include "tools/csvload.h"

namespace {

// The files compared byte for byte in the first test; one left out of this list would go unchecked
// there.
const char* const kFiles[] = {"EMPLOYEE.csv", "PERSONEL.csv", "PAYRATE.csv", "PAYHIST.csv", "PAYLINE.csv",
                              "DEDUCT.csv",   "EARNING.csv",  "ACCUM.csv",   "PAYYTD.csv",  "LABELS.csv"};

// A file's records below its header, each as field name -> value.
std::vector<std::map<std::string, std::string>> Records(const std::string& path) {
  // The text goes through the loader's own CsvNext, so quotes and line ends are read here as they
  // are in a load.
  std::istringstream in(ReadFile(path));
  CsvReader r;
  r.in = &in;
  std::vector<std::string> head, f;
  std::string err;
  std::vector<std::map<std::string, std::string>> out;
  if (CsvNext(r, head, err) != 1) return out;
  // An error in a later record ends the loop just as the end of the text does, and the records
  // before it are kept; the size checks in the tests then show the loss.
  while (CsvNext(r, f, err) == 1) {
    std::map<std::string, std::string> m;
    for (size_t i = 0; i < f.size() && i < head.size(); ++i) m[head[i]] = f[i];
    out.push_back(m);
  }
  return out;
}

// "1234.56" -> 123456.
long long Cents(const std::string& v) {
  size_t dot = v.find('.');
  // Two decimals are expected: in "1234.56" the point is at 4, and 4 + 3 is the length 7.
  EXPECT_EQ(dot + 3, v.size()) << v;
  // The sign is kept apart because the whole part alone can lose it: "-0.50" has the whole part 0,
  // and 0 * 100 + 50 must still become -50.
  bool minus = !v.empty() && v[0] == '-';
  long long whole = std::stoll(v.substr(minus ? 1 : 0, dot - (minus ? 1 : 0)));
  long long c = whole * 100 + std::stoll(v.substr(dot + 1));
  return minus ? -c : c;
}

TEST(SampleData, SameSeedSameFilesAndTheSizesAskedFor) {
  TempDir a, b, c;
  std::string err;
  // The numbers after the directory are the employees, the checks for each employee and the seed.
  // Here a and b get the same three, while c differs in the seed alone.
  ASSERT_TRUE(WritePersonnelSample(a.path, 7, 5, 42, err)) << err;
  ASSERT_TRUE(WritePersonnelSample(b.path, 7, 5, 42, err)) << err;
  ASSERT_TRUE(WritePersonnelSample(c.path, 7, 5, 43, err)) << err;
  for (const char* f : kFiles) EXPECT_EQ(ReadFile(a / f), ReadFile(b / f)) << f;
  // Without this line the comparison above would also pass for a generator that ignores its seed.
  EXPECT_NE(ReadFile(a / "EMPLOYEE.csv"), ReadFile(c / "EMPLOYEE.csv"));
  EXPECT_EQ(Records(a / "EMPLOYEE.csv").size(), 7u);
  // 7 employees with 5 checks each; ACCUM below has 3 records for each employee, hence 21.
  EXPECT_EQ(Records(a / "PAYHIST.csv").size(), 35u);
  EXPECT_EQ(Records(a / "ACCUM.csv").size(), 21u);
  // The labels do not depend on the size: eight department codes, eight
  // department numbers, two status codes.
  auto labels = Records(a / "LABELS.csv");
  // Asserted, not just expected, because rows up to index 17 are read next. The groups lie in the
  // order 8 + 8 + 2, so row 15 is the last department number and row 17 the last status code.
  ASSERT_EQ(labels.size(), 18u);
  using Row = std::map<std::string, std::string>;
  EXPECT_EQ(labels[0], (Row{{"ITEM", "DEPT"}, {"VALUE", "ADMIN"}, {"LABEL", "Administration"}}));
  EXPECT_EQ(labels[15], (Row{{"ITEM", "DEPTNO"}, {"VALUE", "80"}, {"LABEL", "Customer Service"}}));
  EXPECT_EQ(labels[17], (Row{{"ITEM", "STATUS"}, {"VALUE", "T"}, {"LABEL", "Terminated"}}));
  EXPECT_EQ(ReadFile(a / "PAYHIST.csv").substr(0, 28), "EMPNO,CHECKNO,PAYDATE,GROSS,");
  // Bi-weekly checks from the first Friday of 1995.
  auto h = Records(a / "PAYHIST.csv");
  EXPECT_EQ(h[0]["PAYDATE"], "01/06/1995");
  // Four steps of 14 days after the first check: 56 days from January 6 is March 3.
  EXPECT_EQ(h[4]["PAYDATE"], "03/03/1995");
  // A directory that cannot be made (a file stands in its way) fails.
  EXPECT_FALSE(WritePersonnelSample(a / "EMPLOYEE.csv" + "/sub", 1, 1, 1, err));
  EXPECT_NE(err.find("cannot create directory"), std::string::npos) << err;
}

TEST(SampleData, TheFiguresAddUp) {
  TempDir d;
  std::string err;
  ASSERT_TRUE(WritePersonnelSample(d.path, 40, 26, 7, err)) << err;
  // The first three maps are keyed by employee and check number, the last three by employee alone.
  // The sums are whole cents, so they can be compared exactly.
  std::map<std::string, long long> deducted, earned, lined, gross, fwt, net;
  for (auto& x : Records(d / "DEDUCT.csv")) deducted[x["EMPNO"] + "/" + x["CHECKNO"]] += Cents(x["DEDAMT"]);
  for (auto& x : Records(d / "EARNING.csv")) earned[x["EMPNO"] + "/" + x["CHECKNO"]] += Cents(x["EARNAMT"]);
  for (auto& x : Records(d / "PAYLINE.csv")) lined[x["EMPNO"] + "/" + x["CHECKNO"]] += Cents(x["AMOUNT"]);
  EXPECT_EQ(Records(d / "PAYLINE.csv").size(), Records(d / "EARNING.csv").size());
  int overtime = 0;
  for (auto& x : Records(d / "PAYHIST.csv")) {
    std::string k = x["EMPNO"] + "/" + x["CHECKNO"];
    long long g = Cents(x["GROSS"]);
    EXPECT_EQ(g, Cents(x["GROSSERN"])) << k;
    EXPECT_EQ(g, Cents(x["REGEARN"]) + Cents(x["OVTPAY"])) << k;
    // A check without deduction records reads 0 from the map, so its DEDUCT must then be zero too.
    EXPECT_EQ(Cents(x["DEDUCT"]), deducted[k]) << k;
    EXPECT_EQ(earned[k], g) << k;
    EXPECT_EQ(lined[k], g) << k;
    EXPECT_EQ(Cents(x["NET"]), g - Cents(x["FWT"]) - Cents(x["FICA"]) - Cents(x["MEDI"]) - Cents(x["SWT"]) -
                                   Cents(x["DEDUCT"]))
        << k;
    EXPECT_GT(Cents(x["NET"]), 0) << k;
    // Counted so that the test can insist on some overtime; with none, the sum of REGEARN and
    // OVTPAY would be tried with a zero second part only.
    overtime += Cents(x["OVTPAY"]) != 0;
    // The totals for each employee grow here, so this loop has to finish before ACCUM and PAYYTD
    // are compared with them.
    gross[x["EMPNO"]] += g, fwt[x["EMPNO"]] += Cents(x["FWT"]), net[x["EMPNO"]] += Cents(x["NET"]);
  }
  EXPECT_GT(overtime, 0);
  for (auto& x : Records(d / "ACCUM.csv")) {
    // An account number other than 01 and 02 is compared with the net total.
    std::map<std::string, long long>& want = x["ACCNO"] == "01" ? gross : x["ACCNO"] == "02" ? fwt : net;
    EXPECT_EQ(Cents(x["AMOUNT"]), want[x["EMPNO"]]) << x["EMPNO"] << " " << x["ACCNO"];
  }
  for (auto& x : Records(d / "PAYYTD.csv")) EXPECT_EQ(Cents(x["YTDGROSS"]), gross[x["EMPNO"]]);
  // Every employee is in one of the eight departments.
  std::map<std::string, int> depts;
  for (auto& x : Records(d / "EMPLOYEE.csv")) ++depts[x["DEPT"]];
  EXPECT_LE(depts.size(), 8u);
  // The lower bound catches a choice of departments that hardly varies among the 40 employees.
  EXPECT_GE(depts.size(), 4u);
}

TEST(SampleData, TheProgramWritesFilesThatRwadminLoads) {
  TestDb db;
  // The directory and its parent are made when missing.
  std::string data = db.dir / "new/data";
  RunResult r = RunProgram("mkpersonnel", {"--seed=3", "--periods=4", "12", "new/data"}, db.dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // The program shows the failure and ends with 1.
  WriteFile(db.dir / "plain", "x");
  r = RunProgram("mkpersonnel", {"1", "plain/data"}, db.dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("mkpersonnel: cannot create directory plain/data: ", 0), 0u) << r.err;
  r = RunProgram("rwadmin", {"load", db.main, data}, db.dir.path, "",
                 {"RW_DB_CONFIG=" + db.dir.path + "/no.conf", std::string("RW_DB_PASSWORD=") + kPassword,
                  "RW_DB_USER="});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "stored 12 EMPLOYEE, 12 PERSONEL, 48 PAYHIST, " + std::to_string(Records(data + "/PAYLINE.csv").size()) +
                       " PAYLINE, " + std::to_string(Records(data + "/DEDUCT.csv").size()) +
                       " DEDUCT, " + std::to_string(Records(data + "/EARNING.csv").size()) +
                       " EARNING, 36 ACCUM, 12 PAYRATE, 12 PAYYTD, 3 value label records\n");  // DEPT, DEPTNO, STATUS: one record each
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"0", "data"}, {"1000000", "data"}, {"--periods=27", "1", "data"}, {"--seed=x", "1", "data"}, {"5"}}) {
    EXPECT_EQ(RunProgram("mkpersonnel", bad, db.dir.path).status, 2) << bad[0];
  }
}

}  // namespace
