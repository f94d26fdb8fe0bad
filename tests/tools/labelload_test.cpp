// `rwadmin load` of value labels (LABELS.csv): the records it stores, its
// refusals with file and line, the replacement of an item's earlier
// labels, the listing, and TRELLAN's export and import carrying the
// records unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/dbtest.h"

namespace {

// Drives rwadmin and TRELLAN as separate programs against a database that belongs to one test,
// then compares the raw member bytes with records built by hand. A test writes its CSV text
// through Labels(), passes the returned path to Admin(), and reads the sets sskelen and sskeld
// back through Members(). Because googletest constructs the fixture anew for each test, nothing
// stored by one test reaches another. Within a test the order matters: later loads and imports are
// judged against what the first load left.
class LabelLoad : public ::testing::Test {
 protected:
  std::vector<std::string> Env() const { return db.ProgramEnv(); }
  RunResult Admin(const std::vector<std::string>& args) const {
    return RunProgram("rwadmin", args, db.dir.path, "", Env());
  }
  // Returns the path so that a call can stand directly in an argument list. Calls that keep the
  // default name reuse one file, so two label files in the same run need different names.
  std::string Labels(const std::string& text, const std::string& name = "LABELS.csv") const {
    std::string path = db.dir / name;
    WriteFile(path, text);
    return path;
  }
  std::vector<std::string> Members(const char* set) const { return db.Members(set); }
  TestDb db;
};

// A label record written out by hand: key, count, "NAME    nnn", body, tail.
std::string Record(const char* key9, int count, const char* desc11, const std::string& body) {
  // Starting from zero bytes supplies every gap: 9 to 11, 13, 25 to 264, whatever the body leaves
  // free, and 518 to 519. Members are compared whole, so stray bytes in a gap would fail a test.
  std::string r(520, '\0');
  std::memcpy(&r[0], key9, 9);
  // Only the low byte of the count is set and byte 13 stays zero, which is enough for the small
  // counts used here.
  r[12] = static_cast<char>(count);
  std::memcpy(&r[14], desc11, 11);
  // The body has bytes 265 to 515, 251 in all. A longer one would lose bytes to the blanks set
  // next, and one over 255 would run past the string.
  std::memcpy(&r[265], body.data(), body.size());
  r[516] = r[517] = ' ';
  return r;
}

// Each row tests something different: a lower-case item name, blanks around a value, a comma
// inside quotes, an empty line, a character outside ASCII. The rows of the two items alternate, so
// the load has to gather them by item.
const char* const kLabels =
    "Item,Value,Label\r\n"
    "deptno,10,Administration\r\n"
    "STATUS, A ,Active\r\n"
    "DEPTNO,20,\"Sales, North\"\r\n"
    "\r\n"
    "STATUS,T,Termin\xc3\xa9\r\n";  // UTF-8 e acute: code page 437 0x82

TEST_F(LabelLoad, StoresOneRecordPerItemAndListsItsPairs) {
  RunResult r = Admin({"load", db.main, Labels(kLabels)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "stored 2 value label records\n");  // four pairs, two items of one record each
  std::vector<std::string> m = Members("sskelen");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], Record("SDEPTNO  ", 2, "DEPTNO  001",
                         std::string("10\0Administration\0"
                                     "20\0Sales, North\0",
                                     34)));
  EXPECT_EQ(m[1], Record("SSTATUS  ", 2, "STATUS  001", std::string("A\0Active\0T\0Termin\x82\0", 20)));
  EXPECT_EQ(Members("sskeld"), m);  // in the data set as well, in the order of their descriptions

  r = Admin({"list", db.main, "sskelen"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "set sskelen: 2 members of type keltbl, by the key at bytes 0..8\n"
            "kind name     added      title\n"
            "S    DEPTNO              2 labels: 10=Administration, 20=Sales, North\n"
            "S    STATUS              2 labels: A=Active, T=Termin\xc3\xa9\n");
  r = Admin({"list", db.main, "sskelen", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"labels\": [{\"value\": \"10\", \"label\": \"Administration\"}, "
                       "{\"value\": \"20\", \"label\": \"Sales, North\"}], \"image\": \"534445"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"value\": \"T\", \"label\": \"Termin\xc3\xa9\"}]"), std::string::npos) << r.out;
}

TEST_F(LabelLoad, ALoadReplacesTheLabelsOfItsItemsOnly) {
  ASSERT_EQ(Admin({"load", db.main, Labels(kLabels)}).status, 0);
  // Enough pairs for two records of DEPTNO; STATUS is not in the file.
  std::string text = "ITEM,VALUE,LABEL\n";
  // The label letter follows the number, 'b' for 1 up to 'm' for 12, so a pair in the wrong record
  // or place shows. With the twelfth pair the body would need 267 bytes, more than the 251 before
  // the tail blanks.
  for (int i = 1; i <= 12; ++i) text += "DEPTNO," + std::to_string(i) + "," + std::string(19, 'a' + i) + "\n";
  RunResult r = Admin({"load", db.main, Labels(text)});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> m = Members("sskelen");
  ASSERT_EQ(m.size(), 3u);
  // 1..9 take 22 bytes, 10.. 23: eleven pairs fill 244 bytes of the first body.
  EXPECT_EQ(m[0].substr(0, 26), std::string("SDEPTNO  \0\0\0\x0b\0DEPTNO  001\0", 26));
  EXPECT_EQ(m[0].substr(265, 22), std::string("1\0", 2) + std::string(19, 'b') + '\0');
  EXPECT_EQ(m[1].substr(0, 26), std::string("SDEPTNO  \0\0\0\x01\0DEPTNO  002\0", 26));
  // The second NUL after the label shows that no further pair follows 12 in this record.
  EXPECT_EQ(m[1].substr(265, 24), std::string("12\0", 3) + std::string(19, 'm') + std::string(2, '\0'));
  EXPECT_EQ(m[2].substr(0, 9), "SSTATUS  ");
  EXPECT_EQ(Members("sskeld").size(), 3u);
}

TEST_F(LabelLoad, TheFirstErrorNamesFileAndLineAndNothingIsStored) {
  struct Case {
    std::string text;
    std::string error;
  } const cases[] = {
      {"ITEM,VALUE\nDEPT,1\n", "LABELS.csv:1: the header must name ITEM, VALUE and LABEL"},
      {"ITEM,VALUE,VALUE\n", "LABELS.csv:1: the header must name ITEM, VALUE and LABEL"},
      {"ITEM,VALUE,LABEL,NOTE\n", "LABELS.csv:1: the header must name ITEM, VALUE and LABEL"},
      {"", "LABELS.csv:1: no header line"},
      {"ITEM,VALUE,LABEL\nDEPT,1,One\nDEPT,2\n", "LABELS.csv:3: 2 fields where the header names 3"},
      {"ITEM,VALUE,LABEL\nDEPT NO,1,One\n", "LABELS.csv:2: field ITEM: \"DEPT NO\" is not an item name"},
      {"ITEM,VALUE,LABEL\nDEPARTMENT,1,One\n", "LABELS.csv:2: field ITEM: \"DEPARTMENT\" is not an item name"},
      {"ITEM,VALUE,LABEL\n,1,One\n", "LABELS.csv:2: field ITEM: \"\" is not an item name"},
      {"ITEM,VALUE,LABEL\nDEPT, ,One\n", "LABELS.csv:2: field VALUE: \" \" needs a value"},
      {"ITEM,VALUE,LABEL\nDEPT,1,\n", "LABELS.csv:2: field LABEL: \"\" needs a value"},
      {"ITEM,VALUE,LABEL\nDEPT,123456789012345678901,One\n",
       "LABELS.csv:2: field VALUE: \"123456789012345678901\" is longer than 20 characters"},
      {"ITEM,VALUE,LABEL\nDEPT,1,A label of 21 letters\n",
       "LABELS.csv:2: field LABEL: \"A label of 21 letters\" is longer than 20 characters"},
      {"ITEM,VALUE,LABEL\nDEPT,1,\xe2\x82\xac\n",
       "LABELS.csv:2: field LABEL: \"\xe2\x82\xac\" holds a character that code page 437 lacks"},
      {"ITEM,VALUE,LABEL\nDEPT,1,\"One\ttab\"\n", "LABELS.csv:2: field LABEL: \"One\ttab\" holds a control character"},
      {"ITEM,VALUE,LABEL\ndept,10,Ten\nSTATUS,10,Ten\nDEPT, 10 ,Other\n",
       "LABELS.csv:4: item DEPT: value \" 10 \" has a label already (line 2)"},
      {"ITEM,VALUE,LABEL\nDEPT,\"1\n", "LABELS.csv:2: a quoted field that began on line 2 never ends"},
  };
  ASSERT_EQ(Admin({"load", db.main, Labels("ITEM,VALUE,LABEL\nDEPT,1,Kept\n")}).status, 0);
  const std::vector<std::string> before = Members("sskelen");
  for (const Case& c : cases) {
    // The employees of the same run and the earlier labels of DEPT stay as
    // they were.
    std::string emp = db.dir / "EMPLOYEE.csv";
    WriteFile(emp, "EMPNO\n1\n");
    RunResult r = Admin({"load", db.main, Labels(c.text), emp});
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_NE(r.err.find("rwadmin: " + db.dir.path + "/" + c.error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing stored"), std::string::npos) << r.err;
    EXPECT_EQ(Members("sskelen"), before) << c.error;
    EXPECT_TRUE(Members("SEMPLOY").empty()) << c.error;
  }
  // Pairs of 20 and 20 characters take 42 bytes: five fill a body of 251,
  // so 999 records hold 4995 of them, and the 4996th is the one that does
  // not fit (line 2 is another item's).
  std::string many = "ITEM,VALUE,LABEL\nSTATUS,A,Active\n";
  char pair[64];
  for (int i = 1; i <= 5000; ++i) {
    std::snprintf(pair, sizeof pair, "DEPT,%020d,L%019d\n", i, i);
    many += pair;
  }
  RunResult r = Admin({"load", db.main, Labels(many)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rwadmin: " + db.dir.path + "/LABELS.csv:4998: item DEPT: more labels than 999 records hold\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Members("sskelen"), before);
  // A value quoted in a message is cut after 40 characters.
  r = Admin({"load", db.main, Labels("ITEM,VALUE,LABEL\n" + std::string(100, 'I') + ",1,One\n")});
  EXPECT_NE(r.err.find("LABELS.csv:2: field ITEM: \"" + std::string(40, 'I') + "...\" is not an item name"),
            std::string::npos)
      << r.err;
  r = Admin(
      {"load", db.main, Labels("ITEM,VALUE,LABEL\n", "labels.csv"), Labels("ITEM,VALUE,LABEL\n", "LABELS.old.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("both hold value labels"), std::string::npos) << r.err;
}

TEST_F(LabelLoad, ExportAndImportCarryTheRecordsUnchanged) {
  ASSERT_EQ(Admin({"load", db.main, Labels(kLabels)}).status, 0);
  const std::vector<std::string> before = Members("sskelen");
  std::vector<std::string> env = Env();
  // Replaces an entry by position: ProgramEnv() must return at least three, and a change in their
  // order would overwrite a different setting here.
  env[2] = "RW_DB_USER=user";
  RunResult r = RunProgram("TRELLAN", {"-d" + db.main, "-xOUT.EXP"}, db.dir.path, "", env);
  ASSERT_EQ(r.status, 0) << r.out;
  // The import goes into the database that still holds the exported records, so equal member lists
  // afterwards also show that no duplicates were added.
  r = RunProgram("TRELLAN", {"-d" + db.main, "-p", "-jOUT.EXP"}, db.dir.path, "", env);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("2 records imported."), std::string::npos) << r.out;
  EXPECT_EQ(Members("sskelen"), before);
  EXPECT_EQ(Members("sskeld"), before);
}

}  // namespace
