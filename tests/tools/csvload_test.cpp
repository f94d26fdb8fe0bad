// Personnel data from CSV files: the record reader, the value forms, and
// `rwadmin load` run as a user would, all or nothing.
#include "tools/csvload.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dbtest.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every record of a text, or the first error as "line N: message".
std::string ReadAll(const std::string& text, Rows& rows) {
  std::istringstream in(text);
  CsvReader r;
  r.in = &in;
  std::vector<std::string> f;
  std::string err;
  int rc;
  while ((rc = CsvNext(r, f, err)) == 1) rows.push_back(f);
  return rc < 0 ? "line " + std::to_string(r.recordLine) + ": " + err : "";
}

TEST(CsvRecords, QuotingLineEndsAndEmptyFields) {
  struct Case {
    const char* text;
    Rows rows;
  } cases[] = {
      {"a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},  // CR LF, no line end at the end
      {"\xef\xbb\xbf" "EMPNO\n1\n", {{"EMPNO"}, {"1"}}},
      {"\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}},
      {"\"two\r\nlines\",z\r\n", {{"two\r\nlines", "z"}}},
      {",,\n", {{"", "", ""}}},
      {"a,\r\n\"\",b\n", {{"a", ""}, {"", "b"}}},
      {"\n", {{""}}},
      {"", {}},
      {"\xef\xbb", {{"\xef\xbb"}}},  // half a byte-order mark is data
  };
  for (const Case& c : cases) {
    Rows rows;
    EXPECT_EQ(ReadAll(c.text, rows), "") << c.text;
    EXPECT_EQ(rows, c.rows) << c.text;
  }
}

TEST(CsvRecords, MalformedRecordsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a,b\nc\"d,e\n", "line 2: a quote inside a field that does not begin with one"},
      {"a\n\"x\"y,z\n", "line 2: text after the closing quote of a field"},
      {"a\nb\n\"open,\nstill\n", "line 3: a quoted field that began on line 3 never ends"},
  };
  for (const Case& c : cases) {
    Rows rows;
    EXPECT_EQ(ReadAll(c.text, rows), c.error) << c.text;
  }
  Rows rows;
  EXPECT_EQ(ReadAll(std::string("a,\0b\n", 5), rows), "line 1: a NUL byte");
  // A record is read up to 65536 bytes, line end included, and no further:
  // a quote that never closes does not make the reader take the whole file.
  std::string at(65535, 'x');
  rows.clear();
  EXPECT_EQ(ReadAll("a\n" + at + "\nb\n", rows), "");
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(ReadAll("a\n" + at + "x\nb\n", rows), "line 2: a record longer than 65536 bytes");
  EXPECT_EQ(ReadAll("a\n\"" + std::string(1 << 20, ',') , rows), "line 2: a record longer than 65536 bytes");
}

TEST(CsvValues, FormsOfTheFields) {
  EXPECT_EQ(personnel_form("PAYDATE").form, PF_DATE);
  EXPECT_EQ(personnel_form("EMPNO").form, PF_NUMBER);
  EXPECT_EQ(personnel_form("EMPNO").decimals, 0);
  EXPECT_EQ(personnel_form("GROSS").decimals, 2);
  EXPECT_EQ(personnel_form("HRATE").decimals, 4);
  EXPECT_EQ(personnel_form("NAME").form, PF_TEXT);
  EXPECT_EQ(personnel_form("ACCNO").form, PF_TEXT);  // a code, not a quantity
  EXPECT_EQ(personnel_form("GROSSX").form, PF_TEXT);  // whole names only
  EXPECT_EQ(personnel_form("GROS").form, PF_TEXT);
  // Every listed name is a field of some personnel record type.
  for (const PersonnelFormEntry& e : kPersonnelForms) {
    bool found = false;
    for (int i = 0; i < DMS_PERSONNEL_NSETS; ++i) {
      const DmsRecInfo* rt = DmsFindRec(kPersonnelSets[i].member);
      for (int k = 0; k < rt->nfields; ++k) found |= std::strcmp(rt->fields[k].name, e.field) == 0;
    }
    EXPECT_TRUE(found) << e.field;
  }
}

TEST(CsvValues, StoredImagesAndRefusals) {
  struct Case {
    int width;
    PersonnelFieldForm form;
    std::string value;
    std::string stored;  // the field's bytes, or the error
    bool ok;
  } cases[] = {
      {6, {PF_NUMBER, 0}, "100", "000100", true},
      {6, {PF_NUMBER, 0}, " 42 ", "000042", true},
      {9, {PF_NUMBER, 2}, "1234.5", "000123450", true},
      {9, {PF_NUMBER, 2}, "-12.34", "-00001234", true},
      {9, {PF_NUMBER, 2}, "+0.5", "000000050", true},
      // A digit on each side of the point, as the form says.
      {9, {PF_NUMBER, 2}, "+.5", "\"+.5\" is not a number", false},
      {9, {PF_NUMBER, 2}, ".5", "\".5\" is not a number", false},
      {9, {PF_NUMBER, 2}, "-.5", "\"-.5\" is not a number", false},
      {9, {PF_NUMBER, 2}, "5.", "\"5.\" is not a number", false},
      {6, {PF_NUMBER, 0}, "1.", "\"1.\" is not a number", false},
      {9, {PF_NUMBER, 2}, "-", "\"-\" is not a number", false},
      {9, {PF_NUMBER, 2}, "-0.00", "000000000", true},
      {7, {PF_NUMBER, 4}, "12.3456", "0123456", true},
      {9, {PF_NUMBER, 2}, "9999999.99", "999999999", true},
      {9, {PF_NUMBER, 2}, "", "         ", true},
      {9, {PF_NUMBER, 2}, "10000000.00", "\"10000000.00\" does not fit in 9 characters", false},
      {9, {PF_NUMBER, 2}, "-9999999.99", "\"-9999999.99\" does not fit in 9 characters", false},
      {9, {PF_NUMBER, 2}, "1.234", "\"1.234\" has more than 2 decimals", false},
      {6, {PF_NUMBER, 0}, "1.0", "\"1.0\" has more than 0 decimals", false},
      {9, {PF_NUMBER, 2}, "1,234.00", "\"1,234.00\" is not a number", false},
      {9, {PF_NUMBER, 2}, ".", "\".\" is not a number", false},
      {9, {PF_NUMBER, 2}, "1e3", "\"1e3\" is not a number", false},
      {6, {PF_DATE, 0}, "03/15/1994", "031594", true},
      {6, {PF_DATE, 0}, "3/5/94", "030594", true},
      {6, {PF_DATE, 0}, "2000-02-29", "022900", true},
      {6, {PF_DATE, 0}, "", "      ", true},
      {6, {PF_DATE, 0}, "1900-02-29", "\"1900-02-29\" is not a calendar date", false},
      {6, {PF_DATE, 0}, "04/31/1994", "\"04/31/1994\" is not a calendar date", false},
      {6, {PF_DATE, 0}, "13/01/94", "\"13/01/94\" is not a calendar date", false},
      {6, {PF_DATE, 0}, "031594", "\"031594\" is not a date (MM/DD/YYYY, MM/DD/YY or YYYY-MM-DD)", false},
      {6, {PF_DATE, 0}, "3/15/994", "\"3/15/994\" is not a date (MM/DD/YYYY, MM/DD/YY or YYYY-MM-DD)", false},
      {8, {PF_TEXT, 0}, "SMITH", "SMITH   ", true},
      {8, {PF_TEXT, 0}, "M\xc3\xbcller", "M\x81ller  ", true},  // u umlaut is 0x81 in code page 437
      {4, {PF_TEXT, 0}, "ABCDE", "\"ABCDE\" is longer than 4 characters", false},
      {8, {PF_TEXT, 0}, "a\tb", "\"a\tb\" holds a control character", false},
      {8, {PF_TEXT, 0}, "\xe2\x82\xac", "\"\xe2\x82\xac\" holds a character that code page 437 lacks", false},
      // A long value is quoted up to 40 characters, then "...".
      {9, {PF_NUMBER, 2}, std::string(40, '7') + "x", "\"" + std::string(40, '7') + "...\" is not a number", false},
      {9, {PF_NUMBER, 2}, std::string(39, '7') + "x", "\"" + std::string(39, '7') + "x\" is not a number", false},
      {8, {PF_TEXT, 0}, std::string(1 << 20, 'y'), "\"" + std::string(40, 'y') + "...\" is longer than 8 characters",
       false},
      // Characters, not bytes: the cut never splits one (u umlaut is two bytes).
      {4, {PF_TEXT, 0}, "\xc3\xbc" + std::string(40, 'a'), "\"\xc3\xbc" + std::string(39, 'a') + "...\" is longer than 4 characters",
       false},
      // Bytes that are no UTF-8 (stray continuation bytes) count one each.
      {8, {PF_TEXT, 0}, std::string(100, '\x89'), "\"" + std::string(40, '\x89') + "...\" holds a character that code page 437 lacks",
       false},
  };
  for (const Case& c : cases) {
    DmsFieldInfo f = {"F", 2, static_cast<int16_t>(c.width)};
    std::string image(static_cast<size_t>(c.width) + 4, '#');
    std::string err;
    bool ok = CsvPutField(f, c.form, c.value, image.data(), err);
    EXPECT_EQ(ok, c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(image, "##" + c.stored + "##") << c.value;
    } else {
      EXPECT_EQ(err, c.stored);
    }
  }
}

// `rwadmin load` with CSV files, over a database made by the engine.
class CsvLoad : public ::testing::Test {
 protected:
  RunResult Admin(const std::vector<std::string>& args) const {
    return RunProgram("rwadmin", args, db.dir.path, "", db.ProgramEnv());
  }
  std::string File(const std::string& name, const std::string& text) const {
    std::string path = db.dir / name;
    WriteFile(path, text);
    return path;
  }
  std::vector<std::string> Members(const char* set) const { return db.Members(set); }
  TestDb db;
};

const char* const kEmployees =
    "EMPNO,LNAME,FNAME,DEPT,REVIEW\r\n"
    "200,Jones,Ann,10,1995-01-31\r\n"
    "100,\"O'Neil, Jr.\",Bob,20,\r\n";
const char* const kChecks =
    "empno,checkno,paydate,gross,net\n"
    "100,2,01/13/1995,1500.00,1100.5\n"
    "100,1,12/30/1994,1500,1099.99\n"
    "200,1,12/30/1994,2000.25,-3\n";

TEST_F(CsvLoad, StoresEveryFileOwnersFirstAndListsThem) {
  // Members named before their owners: the load stores owners first.
  std::string hist = File("PayHist.csv", kChecks);
  std::string acc = File("ACCUM.csv", "EMPNO,ACCNO,AMOUNT\n200,01,12.5\n");
  std::string emp = File("EMPLOYEE.csv", kEmployees);
  RunResult r = Admin({"load", db.main, hist, acc, emp});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "stored 2 EMPLOYEE, 3 PAYHIST, 1 ACCUM records\n");
  EXPECT_EQ(r.err, "");  // no terminal: no progress line

  std::vector<std::string> e = Members("SEMPLOY");
  ASSERT_EQ(e.size(), 2u);
  // EMPNO 0..5, SSNO 6..14, NAME 15..39, LNAME 40..59, FNAME 60..74, HOMEDEPT 75..80,
  // DEPT 81..84, LOCN .. REVIEW at 124..129.
  std::string want = std::string("000100") + std::string(34, ' ') + "O'Neil, Jr.         " + "Bob            " +
                     std::string(6, ' ') + "0020" + std::string(39, ' ') + std::string(6, ' ');
  EXPECT_EQ(e[0], want);
  EXPECT_EQ(e[1].substr(0, 6), "000200");
  EXPECT_EQ(e[1].substr(124, 6), "013195");

  std::vector<std::string> h = Members("SEMPHIST");
  ASSERT_EQ(h.size(), 3u);
  // EMPNO, CHECKNO, PAYDATE, GROSS 18..26, GROSSERN .. DEDUCT blank, NET 99..107.
  EXPECT_EQ(h[0], "000100000001123094000150000" + std::string(72, ' ') + "000109999");
  EXPECT_EQ(h[1].substr(0, 27), "000100000002011395000150000");
  EXPECT_EQ(h[1].substr(99), "000110050");
  EXPECT_EQ(h[2].substr(18, 9), "000200025");
  EXPECT_EQ(h[2].substr(99), "-00000300");
  EXPECT_EQ(Members("SEMPACC"), std::vector<std::string>{"00020001000001250"});

  r = Admin({"list", db.main, "SEMPACC"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "set SEMPACC: 1 member of type ACCUM, by the key at bytes 0..7\n"
            "     1 EMPNO=\"000200\" ACCNO=\"01\" AMOUNT=\"000001250\"\n");
  r = Admin({"list", db.main, "SEMPACC", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"EMPNO\": \"000200\", \"ACCNO\": \"01\", \"AMOUNT\": \"000001250\""), std::string::npos)
      << r.out;
}

TEST_F(CsvLoad, ADirectoryStandsForItsCsvFiles) {
  std::string sub = db.dir / "data";
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  File("data/EMPLOYEE.CSV", kEmployees);
  File("data/payhist.csv", kChecks);
  File("data/notes.txt", "not data");
  RunResult r = Admin({"load", db.main, sub});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "stored 2 EMPLOYEE, 3 PAYHIST records\n");
}

TEST_F(CsvLoad, TheFirstErrorNamesFileLineAndFieldAndNothingIsStored) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"PAYHIST.csv", "EMPNO,CHECKNO,PAYDATE\n100,1,01/13/1995\n100,2,02/30/1995\n",
       "PAYHIST.csv:3: field PAYDATE: \"02/30/1995\" is not a calendar date"},
      {"PAYHIST.csv", "EMPNO,CHECKNO\n100,1\n300,1\n", "PAYHIST.csv:3: no EMPLOYEE with the key \"000300\" for this PAYHIST"},
      {"PAYHIST.csv", "EMPNO,CHECKNO\n100,1\n100,1\n",
       "PAYHIST.csv:3: PAYHIST with the key \"000100000001\" is stored already"},
      {"PAYLINE.csv", "EMPNO,CHECKNO,AMOUNT\n100,9,1\n", "PAYLINE.csv:2: no PAYHIST with the key \"000100000009\""},
      {"PAYHIST.csv", "EMPNO,GROSS\n100,1\n", "PAYHIST.csv:1: the key field CHECKNO is missing"},
      {"PAYHIST.csv", "EMPNO,CHECKNO\n100, \n", "PAYHIST.csv:2: field CHECKNO: a key field needs a value"},
      {"ACCUM.csv", "ACCNO,EMPNO\n,100\n", "ACCUM.csv:2: field ACCNO: a key field needs a value"},
      {"PAYHIST.csv", "EMPNO,CHECKNO,BONUS\n",
       "PAYHIST.csv:1: \"BONUS\" is not a field of PAYHIST (its fields: EMPNO CHECKNO PAYDATE GROSS GROSSERN REGEARN "
       "OVTPAY FWT FICA MEDI SWT DEDUCT NET)\n"},
      {"PAYHIST.csv", "EMPNO,CHECKNO,EMPNO\n", "PAYHIST.csv:1: field EMPNO is named twice"},
      {"PAYHIST.csv", "EMPNO,CHECKNO\n100,1,5\n", "PAYHIST.csv:2: 3 fields where the header names 2"},
      {"PAYHIST.csv", "EMPNO,CHECKNO\n\"100,1\n", "PAYHIST.csv:2: a quoted field that began on line 2 never ends"},
      {"PAYHIST.csv", "", "PAYHIST.csv:1: no header line"},
      {"SALARIES.csv", "EMPNO\n", "SALARIES.csv: the file name does not name a personnel record type"},
  };
  for (const Case& c : cases) {
    std::string emp = File("EMPLOYEE.csv", kEmployees);
    std::string other = File(c.name, c.text);
    RunResult r = Admin({"load", db.main, emp, other});
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_NE(r.err.find("rwadmin: " + db.dir.path + "/" + c.error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing stored"), std::string::npos) << r.err;
    // The employees of the same run are not kept either.
    EXPECT_EQ(Members("SEMPLOY").size(), 0u) << c.error;
  }
}

TEST_F(CsvLoad, KeysStoredByAnEarlierRunCountAsOwnersAndAsTaken) {
  ASSERT_EQ(Admin({"load", db.main, File("EMPLOYEE.csv", kEmployees)}).status, 0);
  RunResult r = Admin({"load", db.main, File("PAYHIST.csv", kChecks)});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Admin({"load", db.main, File("EMPLOYEE.csv", "EMPNO\n200\n")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("EMPLOYEE.csv:2: EMPLOYEE with the key \"000200\" is stored already"), std::string::npos)
      << r.err;
  r = Admin({"load", db.main, File("EMPLOYEE.old.csv", "EMPNO\n1\n"), File("EMPLOYEE.csv", "EMPNO\n2\n")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("both hold EMPLOYEE records"), std::string::npos) << r.err;
  EXPECT_EQ(Members("SEMPLOY").size(), 2u);
}

// A long load on a terminal counts its records on standard error; the
// count line ends before the result line.
TEST_F(CsvLoad, ALongLoadOnATerminalShowsItsCount) {
  std::string text = "EMPNO\n";
  for (int i = 1; i <= 2100; ++i) text += std::to_string(i) + "\n";
  std::string emp = File("EMPLOYEE.csv", text);
  std::string hist = File("PAYHIST.csv", "EMPNO,CHECKNO\n7,1\n");
  std::string labels = File("LABELS.csv", "ITEM,VALUE,LABEL\nDEPT,1,One\nDEPT,2,Two\nSTATUS,A,Active\n");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(slave, STDERR_FILENO);
    close(master);
    std::string conf = "RW_DB_CONFIG=" + db.dir.path + "/no.conf", pw = std::string("RW_DB_PASSWORD=") + kPassword;
    std::string prog = ProgramPath("rwadmin");
    char* argv[] = {prog.data(), const_cast<char*>("load"), const_cast<char*>(db.main.c_str()), labels.data(),
                    hist.data(), emp.data(), nullptr};
    char* envp[] = {conf.data(), pw.data(), const_cast<char*>("RW_DB_USER="), nullptr};
    execve(prog.c_str(), argv, envp);
    _exit(127);
  }
  close(slave);
  std::string seen;
  char buf[256];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  // One count every 1024 records (at most four a second: a slow machine
  // may show 2048 too), each over the last, and the file's final count
  // last; then the final count of each other file (records stored by
  // owners first, the labels last: two items, one record each).  The
  // terminal turns LF into CR LF.
  std::string line = "\rrwadmin: " + emp + ": ",
              last = line + "2100 records\r\n\rrwadmin: " + hist + ": 1 record\r\n\rrwadmin: " + labels +
                     ": 2 value label records\r\n";
  EXPECT_TRUE(seen == line + "1024 records" + last || seen == line + "1024 records" + line + "2048 records" + last)
      << seen;
  EXPECT_EQ(Members("SEMPLOY").size(), 2100u);
}

}  // namespace
