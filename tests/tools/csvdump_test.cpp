// `rwadmin dump`: the stored values written back in the form the load
// reads, the files a dump writes, and load-dump-load giving the same
// record images and the same bytes.
#include "tools/csvdump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/dbtest.h"
#include "tools/csvload.h"

namespace {

TEST(CsvDumpValues, StoredImagesAsTheLoadReadsThem) {
  struct Case {
    int width;
    PersonnelFieldForm form;
    std::string stored;
    std::string value;  // or the error
    bool ok;
  } cases[] = {
      {6, {PF_NUMBER, 0}, "000100", "100", true},
      {6, {PF_NUMBER, 0}, "000000", "0", true},
      {9, {PF_NUMBER, 2}, "000123450", "1234.50", true},
      {9, {PF_NUMBER, 2}, "-00000300", "-3.00", true},
      {9, {PF_NUMBER, 2}, "000000005", "0.05", true},
      {9, {PF_NUMBER, 2}, "000000000", "0.00", true},
      {7, {PF_NUMBER, 4}, "0123456", "12.3456", true},
      {9, {PF_NUMBER, 2}, "         ", "", true},
      {6, {PF_DATE, 0}, "031594", "03/15/94", true},
      {6, {PF_DATE, 0}, "022900", "02/29/00", true},
      {8, {PF_TEXT, 0}, "M\x81ller  ", "M\xc3\xbcller", true},
      {8, {PF_TEXT, 0}, " lead   ", " lead", true},
      // What the load could not have stored is refused, its bytes shown.
      {9, {PF_NUMBER, 2}, "   123450", "\"   123450\" is not a number the load takes back", false},
      {9, {PF_NUMBER, 2}, "-00000000", "\"-00000000\" is not a number the load takes back", false},
      {6, {PF_NUMBER, 0}, "12x456", "\"12x456\" is not a number the load takes back", false},
      {6, {PF_DATE, 0}, "023095", "\"023095\" is not a date the load takes back", false},
      {6, {PF_DATE, 0}, "022995", "\"022995\" is not a date the load takes back", false},
      {6, {PF_DATE, 0}, "1/5/95", "\"1/5/95\" is not a date the load takes back", false},
      {4, {PF_TEXT, 0}, std::string("a\0b ", 4), "\"a\\x00b \" is not a text the load takes back", false},
  };
  for (const Case& c : cases) {
    DmsFieldInfo f = {"F", 2, static_cast<int16_t>(c.width)};
    std::string image = "##" + c.stored + "##";
    std::string value, err;
    EXPECT_EQ(CsvGetField(f, c.form, image.data(), value, err), c.ok) << c.stored;
    EXPECT_EQ(c.ok ? value : err, c.value) << c.stored;
    if (!c.ok) continue;
    // The load stores the value as the same bytes.
    std::string back(image.size(), '#');
    ASSERT_TRUE(CsvPutField(f, c.form, value, back.data(), err)) << value << " " << err;
    EXPECT_EQ(back.substr(2, static_cast<size_t>(c.width)), c.stored) << value;
  }
  EXPECT_EQ(CsvLine({"a", "b,c", "say \"hi\"", "two\nlines", ""}), "a,\"b,c\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n");
}

class CsvDump : public ::testing::Test {
 protected:
  RunResult Admin(const TestDb& on, const std::vector<std::string>& args) const {
    return RunProgram("rwadmin", args, on.dir.path, "", on.ProgramEnv());
  }
  static std::vector<std::string> AllMembers(const TestDb& on) {
    std::vector<std::string> all;
    for (const DmsOwnedSet& s : kPersonnelSets)
      for (const std::string& m : on.Members(s.name)) all.push_back(std::string(s.name) + ":" + m);
    for (const std::string& m : on.Members("sskelen")) all.push_back("sskelen:" + m);
    return all;
  }
  TestDb one, two;
};

TEST_F(CsvDump, LoadDumpLoadKeepsTheImagesAndTheBytes) {
  std::string in = one.dir / "in";
  std::filesystem::create_directory(in);
  WriteFile(in + "/EMPLOYEE.csv",
            "EMPNO,LNAME,FNAME,DEPT,REVIEW\n"
            "200,M\xc3\xbcller,Ann,10,1995-01-31\n"
            "100,\"O'Neil, Jr.\",\"Bob \"\"B\"\"\",20,\n");
  WriteFile(in + "/PAYHIST.csv", "EMPNO,CHECKNO,PAYDATE,GROSS,NET\n100,1,12/30/1994,1500,-3\n100,2,2/1/96,0.5,\n");
  WriteFile(in + "/PAYRATE.csv", "EMPNO,PAYTYPE,HRATE\n200,H,12.3456\n");
  WriteFile(in + "/LABELS.csv", "ITEM,VALUE,LABEL\nDEPT,10,\"Sales, North\"\nSTATUS,A,Active\nDEPT,20,Admin\n");
  RunResult r = Admin(one, {"load", one.main, in});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string d1 = one.dir / "d1";
  r = Admin(one, {"dump", one.main, d1});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "dumped 2 EMPLOYEE, 0 PERSONEL, 2 PAYHIST, 0 PAYLINE, 0 DEDUCT, 0 EARNING, 0 ACCUM, 0 DEPOSIT, 0 GOAL, "
            "1 PAYRATE, 0 PAYYTD, 0 REVIEW, 0 LEAVE records and 3 value labels into " + d1 + "\n");
  // Every field of the type in record order, records by key, CR LF.
  EXPECT_EQ(ReadFile(d1 + "/EMPLOYEE.csv"),
            "EMPNO,SSNO,NAME,LNAME,FNAME,HOMEDEPT,DEPT,LOCN,LOCNAME,POSITION,STATUS,FLD5,REVIEW\r\n"
            "100,,,\"O'Neil, Jr.\",\"Bob \"\"B\"\"\",,20,,,,,,\r\n"
            "200,,,M\xc3\xbcller,Ann,,10,,,,,,01/31/95\r\n");
  EXPECT_EQ(ReadFile(d1 + "/PAYHIST.csv"),
            "EMPNO,CHECKNO,PAYDATE,GROSS,GROSSERN,REGEARN,OVTPAY,FWT,FICA,MEDI,SWT,DEDUCT,NET\r\n"
            "100,1,12/30/94,1500.00,,,,,,,,,-3.00\r\n"
            "100,2,02/01/96,0.50,,,,,,,,,\r\n");
  EXPECT_EQ(ReadFile(d1 + "/PAYRATE.csv"), "EMPNO,PAYTYPE,RATE,HRATE,SALARY\r\n200,H,,12.3456,\r\n");
  EXPECT_EQ(ReadFile(d1 + "/LEAVE.csv"), "EMPNO,VACHRS,SICKHRS\r\n");
  // Items in key order, pairs in their stored order.
  EXPECT_EQ(ReadFile(d1 + "/LABELS.csv"), "ITEM,VALUE,LABEL\r\nDEPT,10,\"Sales, North\"\r\nDEPT,20,Admin\r\nSTATUS,A,Active\r\n");

  r = Admin(two, {"load", two.main, d1});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(AllMembers(two), AllMembers(one));
  std::string d2 = two.dir / "d2";
  ASSERT_EQ(Admin(two, {"dump", two.main, d2}).status, 0);
  for (const auto& e : std::filesystem::directory_iterator(d1))
    EXPECT_EQ(ReadFile(d2 + "/" + e.path().filename().string()), ReadFile(e.path().string())) << e.path();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d2), std::filesystem::directory_iterator()), 14);
}

TEST_F(CsvDump, GeneratedSampleDataRoundTrips) {
  std::string data = one.dir / "data";
  ASSERT_EQ(RunProgram("mkpersonnel", {"--periods=3", "6", data}, one.dir.path).status, 0);
  ASSERT_EQ(Admin(one, {"load", one.main, data}).status, 0);
  std::string d1 = one.dir / "d1", d2 = two.dir / "d2";
  ASSERT_EQ(Admin(one, {"dump", one.main, d1}).status, 0);
  ASSERT_EQ(Admin(two, {"load", two.main, d1}).status, 0);
  EXPECT_EQ(AllMembers(two), AllMembers(one));
  ASSERT_EQ(Admin(two, {"dump", two.main, d2}).status, 0);
  for (const auto& e : std::filesystem::directory_iterator(d1))
    EXPECT_EQ(ReadFile(d2 + "/" + e.path().filename().string()), ReadFile(e.path().string())) << e.path();
}

TEST_F(CsvDump, RefusesWhatWouldNotLoadBackAndALinkInPlaceOfAFile) {
  ASSERT_EQ(one.Open(), 0);
  std::string emp(130, ' ');
  std::memcpy(&emp[0], "000007", 6);
  std::memcpy(&emp[124], "133195", 6);  // REVIEW: no month 13
  ASSERT_EQ(CRS("EMPLOYEE", emp.data()), 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  RunResult r = Admin(one, {"dump", one.main, one.dir / "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rwadmin: EMPLOYEE EMPNO=000007: field REVIEW: \"133195\" is not a date the load takes back\n"),
            std::string::npos)
      << r.err;

  TestDb other;
  std::string d = other.dir / "d";
  std::filesystem::create_directory(d);
  std::string victim = other.dir / "victim";
  WriteFile(victim, "keep");
  ASSERT_EQ(symlink(victim.c_str(), (d + "/PAYHIST.csv").c_str()), 0);
  r = Admin(other, {"dump", other.main, d});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write " + d + "/PAYHIST.csv: "), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(victim), "keep");
  // A new file takes the umask: the test runs under the one it inherited.
  mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat((d + "/EMPLOYEE.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

}  // namespace
