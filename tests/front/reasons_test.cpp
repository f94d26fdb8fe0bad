// What TRELLAN adds on standard error for a Linux user: the reason after a
// message that shows only a number or a DOS name, and warnings for losses
// the DOS rules allow on a case-sensitive file system.  Standard output
// keeps the package's message, unchanged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

const std::string kSamples = std::string(RW_SOURCE_DIR) + "/samples/";

class Reasons : public ::testing::Test {
 protected:
  std::vector<std::string> Env(const std::string& pw = "tulk") const {
    return {"RW_DB_PASSWORD=" + pw, "RW_DB_CONFIG=" + dir.path + "/no.conf", "RW_DB_USER="};
  }
  RunResult Trellan(const std::vector<std::string>& args, const std::string& pw = "tulk") const {
    return RunProgram("TRELLAN", args, dir.path, "", Env(pw));
  }
  void MakeDb(const std::string& sub = "DB") const {
    ::mkdir((dir / sub).c_str(), 0755);
    RunResult r = RunProgram("rwadmin", {"create", dir / sub + "/VELMAR01.DB"}, dir.path, "", Env());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void Sample(const char* from, const std::string& to) const { WriteFile(dir / to, ReadFile(kSamples + from)); }
  TempDir dir;
};

// A database that cannot be opened: the package's message keeps the bare
// engine code; the reason names what is missing and where.
TEST_F(Reasons, DatabaseThatCannotBeOpened) {
  MakeDb("NOAREA");
  ASSERT_EQ(std::remove((dir / "NOAREA/VELMAR09.DB").c_str()), 0);
  MakeDb("DB");
  MakeDb("FOREIGN");  // its area 4 file comes from another database
  WriteFile(dir / "FOREIGN/VELMAR05.DB", ReadFile(dir / "DB/VELMAR05.DB"));
  ::mkdir((dir / "JUNK").c_str(), 0755);
  WriteFile(dir / "JUNK/VELMAR01.DB", "not a database\n");
  const std::string db = dir / "DB/VELMAR01.DB";
  struct Case {
    const char* sub;
    const char* password;
    int code;
    std::string reason;
  } cases[] = {
      {"NODB", "tulk", 13,
       "TRELLAN: cannot open the database " + dir / "NODB/VELMAR01.DB" + ": the main file does not exist\n"},
      {"NOAREA", "tulk", 10,
       "TRELLAN: cannot open the database " + dir / "NOAREA/VELMAR01.DB" + ": the area file " +
           dir / "NOAREA/VELMAR09.DB" + " does not exist\n"},
      {"JUNK", "tulk", 13,
       "TRELLAN: cannot open the database " + dir / "JUNK/VELMAR01.DB" +
           ": the main file is not a database of this engine, or of a later version\n"},
      {"FOREIGN", "tulk", 11,
       "TRELLAN: cannot open the database " + dir / "FOREIGN/VELMAR01.DB" + ": the area file " +
           dir / "FOREIGN/VELMAR05.DB" + " belongs to another database or area\n"},
      {"DB", "guessed", 15, "TRELLAN: cannot open the database " + db + ": unknown user or wrong password\n"},
      {"DB", "", 15,
       "TRELLAN: cannot open the database " + db + ": unknown user or wrong password\n" +
           "TRELLAN: No database password is configured: set RW_DB_PASSWORD or put password=... into " + dir.path +
           "/no.conf.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Trellan({"-p", std::string("-d") + c.sub + "/VELMAR01.DB"}, c.password);
    EXPECT_EQ(r.status, 2) << c.reason;
    EXPECT_EQ(r.out, "\nReport Writer Format Utility (TRELLAN) v4.12.18\n\n\nError RWF7002 : Error " +
                         std::to_string(c.code) + " encountered while opening database.\n\nRETURN = 2")
        << c.reason;
    EXPECT_EQ(r.err, c.reason);
  }
  // A logical name (no extension, no directory) is looked for beside area 1,
  // which lies in the current directory: the reason names that file.
  RunResult r = Trellan({"-p", "-dLOGICAL"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "TRELLAN: cannot open the database " + dir / "LOGICAL.DB" + ": the main file does not exist\n");
}

TEST_F(Reasons, LogFileThatCannotBeOpenedIsNamedAndTheRunGoesOn) {
  MakeDb();
  RunResult r = Trellan({"-p", "-dDB/VELMAR01.DB", "-lNODIR/RW.LOG"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Purging report writer data.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "TRELLAN: the log file " + dir / "NODIR/RW.LOG" +
                       " cannot be opened (No such file or directory); the work is not logged\n");
}

// Files that cannot be opened or created: the host path tried and the
// system's reason.
TEST_F(Reasons, FilesThatCannotBeOpenedOrCreated) {
  MakeDb();
  Sample("PAYLIST.RWF", "PAY.RWF");
  Sample("SALDRIMO.RWA", "SALDRIMO.RWA");
  ::mkdir((dir / "LIST.RWR").c_str(), 0755);  // in the way of a listing
  Sample("PAYLIST.RWF", "LIST.RWF");
  ::mkdir((dir / "PAY.RWN").c_str(), 0755);  // in the way of a converted file
  const std::string longName(141, 'A');       // its listing's name is cut at 143 characters
  Sample("PAYLIST.RWF", longName);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // on standard output, the package's own
    std::string reason;   // on standard error
  } cases[] = {
      {{"-xNODIR/OUT.EXP", "-dDB/VELMAR01.DB"}, "Error RWF7006 : Unable to create export file NODIR/OUT.EXP.\n",
       "TRELLAN: cannot create " + dir / "NODIR/OUT.EXP" + ": No such file or directory\n"},
      {{"-iNONE.EXP", "-dDB/VELMAR01.DB"}, "Error RWF7008 : Unable to open import file NONE.EXP.\n",
       "TRELLAN: cannot open " + dir / "NONE.EXP" + ": No such file or directory\n"},
      {{"-r", "LIST.RWF"}, "Error RWF6000 : Unable to open report file LIST.RWR.\n",
       "TRELLAN: cannot create " + dir / "LIST.RWR" + ": Is a directory\n"},
      {{"-c", "-s" + kSamples + "old", "PAY.RWF"}, "Error RWF9000 : Unable to create new RWN file PAY.RWN.\n",
       "TRELLAN: cannot create " + dir / "PAY.RWN" + ": Is a directory\n"},
      {{"-r", longName}, "Error RWF6000 : Unable to open report file " + longName + ".R.\n",
       "TRELLAN: the name " + dir / longName + ".R... was cut: a path has at most 143 characters\n"},
      {{"-oNODIR/OUT.TXT", "-r", "PAY.RWF"}, "Error RWF4001 : Unable to open output file NODIR/OUT.TXT.\n",
       "TRELLAN: cannot create " + dir / "NODIR/OUT.TXT" + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Trellan(c.args);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.message << r.out;
    EXPECT_EQ(r.err, c.reason) << c.message;
  }
}

// PAY.RWF and pay.rwf list to PAY.RWR and pay.RWR, which the
// case-insensitive names make one file: the second listing replaces the
// first, with a warning; the screen output stays as it was.
TEST_F(Reasons, NameThatLandsOnAFileThisRunWrote) {
  Sample("PAYLIST.RWF", "PAY.RWF");
  Sample("ROSTER.RWF", "pay.rwf");
  RunResult r = Trellan({"-r", "*.RWF"});
  EXPECT_EQ(r.status, 0);
  std::string first = r.out.find("reporting PAY.RWF") < r.out.find("reporting pay.rwf") ? "PAY" : "pay";
  std::string second = first == "PAY" ? "pay" : "PAY";
  EXPECT_EQ(r.err, "TRELLAN: warning: " + second + ".RWR goes into " + first +
                       ".RWR, which this run wrote already (the names differ only in case)\n");
  // A file of that name from before the run is replaced as DOS would, quietly.
  std::remove((dir / "pay.rwf").c_str());
  r = Trellan({"-r", "PAY.RWF"});
  EXPECT_EQ(r.err, "");
}

// Keys are the first 8 characters of a base name: a longer name may find
// its key taken, and is then not added.
TEST_F(Reasons, ReportFormatKeyTakenByALongerName) {
  MakeDb();
  Sample("PAYLIST.RWF", "PAYROLL_2024.RWF");
  Sample("ROSTER.RWF", "PAYROLL_2025.RWF");
  RunResult r = Trellan({"-a", "-dDB/VELMAR01.DB", "PAYROLL_*.RWF"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::string added = r.out.find("Report PAYROLL_2024.RWF added") != std::string::npos ? "2024" : "2025";
  std::string refused = added == "2024" ? "2025" : "2024";
  EXPECT_NE(r.out.find("Report PAYROLL_" + refused + ".RWF already in database.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "TRELLAN: warning: PAYROLL_" + refused + ".RWF is not added: its key PAYROLL_ was taken by PAYROLL_" +
                       added + " in this run\n");
  // In a later run the tool knows only that the key is taken.
  Sample("PAYLIST.RWF", "PAYROLL_2026.RWF");
  Sample("PAYLIST.RWF", "PAYROLL_.RWF");
  r = Trellan({"-a", "-dDB/VELMAR01.DB", "PAYROLL_2026.RWF", "PAYROLL_.RWF"});
  EXPECT_EQ(r.err,
            "TRELLAN: warning: PAYROLL_2026.RWF is not added: its key is the first 8 characters of its name, "
            "PAYROLL_, and is taken\n");
  EXPECT_NE(r.out.find("Report PAYROLL_.RWF already in database.\n"), std::string::npos) << r.out;
}

}  // namespace
