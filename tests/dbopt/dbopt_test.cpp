// End-to-end runs of the database options of TRELLAN (-a, -p, -x, -i, -j)
// against databases made by the engine's creation routine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "tests/db/dbtest.h"
#include "tests/support/harness.h"

namespace {

using Image = std::vector<char>;

const std::string kHeader = std::string("Velmar RPTWRTR Export File v4.12") + '\0' + '\0';

// What TRELLAN prints around the work of a run.
std::string Screen(const std::string& body, int rc) {
  return "\nReport Writer Format Utility (TRELLAN) v4.12.18\n\n\n" + body + "\nRETURN = " + std::to_string(rc);
}

class DbOptions : public DbTest {
 protected:
  TestDb db;

  RunResult Trellan(const std::vector<std::string>& args) {
    DBCLS(nullptr, nullptr);
    return RunProgram("TRELLAN", args, db.dir.path, "", {"RW_DB_PASSWORD=tulk", "RW_DB_CONFIG=/nonexistent"});
  }

  // Stores the images as the programs do: CRS, then IMS into sskeld (not
  // for the upgrade marker).
  void Populate(const std::vector<Image>& images) {
    ASSERT_EQ(db.Open("M"), 0);
    for (Image img : images) {
      ASSERT_EQ(CRS("keltbl", img.data()), 0);
      if (img[0] != '0') {
        ASSERT_EQ(IMS("sskeld", nullptr), 0);
      }
    }
    ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  }

  // Every record of the database, in sskelen order.
  std::vector<Image> Members() {
    std::vector<Image> out;
    EXPECT_EQ(db.Open("R"), 0);
    Image buf(520);
    for (int16_t rc = OFM("sskelen", buf.data()); rc == 0; rc = ONM("sskelen", buf.data())) out.push_back(buf);
    DBCLS(nullptr, nullptr);
    return out;
  }

  long SskeldCount() {
    EXPECT_EQ(db.Open("R"), 0);
    int32_t n = -1;
    EXPECT_EQ(GMC("sskeld", &n), 0);
    DBCLS(nullptr, nullptr);
    return n;
  }
};

std::string Concat(const std::vector<Image>& images) {
  std::string s;
  for (const Image& i : images) s.append(i.data(), i.size());
  return s;
}

// A set of records of every kind, with the chunks of one calculation
// sharing their entry key and a kind the programs do not interpret.
std::vector<Image> Mixed() {
  Image marker = Kel('0', "UPGRADE", "Wed Jun  2 09:05:07 1993\n");
  Image q = Kel('Q', "OTHER", "unknown kind");
  q[300] = '\x7f';
  q[519] = '\x01';
  return {Kel('S', "DEPT", "Department"), Kel('C', "NETPAY", "Net Pay", 1), Kel('Z', "NETPAY", "*NETPAY  02", 2),
          Kel('Z', "NETPAY", "*NETPAY  03", 3), Kel('F', "PAYREG", "Payroll Register"),
          Kel('D', "PAYREG", "report"), q, marker};
}

TEST_F(DbOptions, ExportOfAnEmptyDatabaseIsTheHeaderAlone) {
  RunResult r = Trellan({"-xOUT.EXP"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Screen("Exporting report writer data to OUT.EXP.\n\n0 records exported.\n\n", 0));
  EXPECT_EQ(ReadFile(db.dir / "OUT.EXP"), kHeader);
  EXPECT_FALSE(FileExists(db.dir / "OUT.EXP.tmp"));

  r = Trellan({"-jOUT.EXP"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Screen("Importing report writer data from OUT.EXP.\n\n0 records imported.\n\n", 0));
  EXPECT_TRUE(Members().empty());
}

TEST_F(DbOptions, ExportWritesEveryRecordInEntryKeyOrder) {
  std::vector<Image> mixed = Mixed();
  Populate(mixed);
  RunResult r = Trellan({"-xALL.EXP"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, Screen("Exporting report writer data to ALL.EXP.\n\n8 records exported.\n\n", 0));
  // Entry key order: '0' < 'C' < 'D' < 'F' < 'Q' < 'S' < 'Z'; the chunks
  // keep their creation order.
  std::vector<Image> want = {mixed[7], mixed[1], mixed[5], mixed[4], mixed[6], mixed[0], mixed[2], mixed[3]};
  EXPECT_EQ(ReadFile(db.dir / "ALL.EXP"), kHeader + Concat(want));
}

TEST_F(DbOptions, ImportSubsetLeavesOutFormatsAndReports) {
  std::vector<Image> mixed = Mixed();
  WriteFile(db.dir / "IN.EXP", kHeader + Concat(mixed));
  RunResult r = Trellan({"-iIN.EXP"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Screen("Importing report writer data from IN.EXP.\n\n6 records imported.\n\n", 0));
  std::vector<Image> got = Members();
  ASSERT_EQ(got.size(), 6u);
  for (const Image& i : got) EXPECT_TRUE(i[0] != 'F' && i[0] != 'D') << Entry(i);
  EXPECT_EQ(SskeldCount(), 6);  // every imported record, the marker included

  r = Trellan({"-p", "-jIN.EXP"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Screen("Purging report writer data.\nImporting report writer data from IN.EXP.\n\n8 records imported.\n\n", 0));
  EXPECT_EQ(Members().size(), 8u);
}

TEST_F(DbOptions, ImportChecksTheHeader) {
  Image rec = Kel('S', "DEPT", "Department");
  std::string body(rec.data(), rec.size());
  struct Case {
    const char* what;
    std::string file;
    bool valid;
    long records;
  } cases[] = {
      {"last byte not significant", std::string("Velmar RPTWRTR Export File v4.12") + '\0' + 'X' + body, true, 1},
      {"trailing partial record ignored", kHeader + body + std::string(519, 'S'), true, 1},
      {"text in other case", std::string("VELMAR RPTWRTR Export File v4.12") + '\0' + '\0' + body, false, 0},
      {"other version", std::string("Velmar RPTWRTR Export File v4.11") + '\0' + '\0' + body, false, 0},
      {"text not terminated", std::string("Velmar RPTWRTR Export File v4.12") + 'X' + '\0' + body, false, 0},
      {"33 bytes", kHeader.substr(0, 33), false, 0},
      {"empty file", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(db.dir / "H.EXP", c.file);
    RunResult r = Trellan({"-p", "-jH.EXP"});
    std::string head = "Purging report writer data.\nImporting report writer data from H.EXP.\n";
    if (c.valid) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, Screen(head + "\n" + std::to_string(c.records) + " records imported.\n\n", 0));
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, Screen(head + "Error RWF7009 : Invalid import file H.EXP.\n", 2));
    }
    EXPECT_EQ(Members().size(), static_cast<size_t>(c.records));
  }
}

TEST_F(DbOptions, ImportOfAMissingFileFails) {
  RunResult r = Trellan({"-jNONE.EXP"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, Screen("Error RWF7008 : Unable to open import file NONE.EXP.\n", 2));
}

TEST_F(DbOptions, ExportPurgeImportReproducesTheRecords) {
  std::vector<Image> mixed = Mixed();
  Populate(mixed);
  std::vector<Image> before = Members();
  RunResult r = Trellan({"-xBACK.EXP", "-p"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Members().empty());
  r = Trellan({"-jBACK.EXP"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Members(), before);
}

TEST_F(DbOptions, PurgeDeletesEveryRecordAndSucceedsOnAnEmptyDatabase) {
  RunResult r = Trellan({"-p"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Screen("Purging report writer data.\n", 0));
  Populate(Mixed());
  r = Trellan({"-p"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Members().empty());
  EXPECT_EQ(SskeldCount(), 0);
}

TEST_F(DbOptions, OptionsRunInTheirFixedOrder) {
  Populate(Mixed());
  // Purge is named first but the export runs before it.
  RunResult r = Trellan({"-p", "-xSAVE.EXP"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Screen("Exporting report writer data to SAVE.EXP.\n\n8 records exported.\n\nPurging report writer data.\n", 0));
  EXPECT_EQ(ReadFile(db.dir / "SAVE.EXP").size(), 34u + 8 * 520);
  // Import named before purge still runs after it: the database holds the
  // file's records once, not twice.
  r = Trellan({"-jSAVE.EXP", "-p"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Members().size(), 8u);
}

TEST_F(DbOptions, ExportThatCannotBeCreatedFails) {
  RunResult r = Trellan({"-xNODIR/OUT.EXP"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, Screen("Error RWF7006 : Unable to create export file NODIR/OUT.EXP.\n", 2));
}

TEST_F(DbOptions, ExportOnAFullDiskLeavesNoFileBehind) {
  std::vector<Image> many;
  for (int i = 0; i < 40; i++) many.push_back(Kel('S', std::string("N").append(std::to_string(i)).c_str(), "value"));
  Populate(many);
  DBCLS(nullptr, nullptr);
  // The export goes to an 8 KB file system of a private mount namespace
  // that already holds an earlier export (one 4 KB block).  40 records do
  // not fit in the block left: a write fails.  With a filler taking that
  // block too, the export of a database of one record stays in the write
  // buffer, and the failure shows at the close.
  struct Case {
    const char* what;
    const char* filler;
    const char* db;  // "" for the second database
    const char* error;
  } cases[] = {
      {"a write fails", "", "VELMAR01.DB", "Error RWF7015 : Unable to write export file full/OLD.EXP.\n"},
      {"the close fails", "head -c 4096 /dev/zero > full/FILL; ", "",
       "Error RWF7007 : Unable to close export file full/OLD.EXP.\n"},
  };
  // A second database holding one record for the close case.
  TestDb one;
  ASSERT_EQ(one.Open("M"), 0);
  Image only = Kel('S', "ONLY", "value");
  ASSERT_EQ(CRS("keltbl", only.data()), 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  ::mkdir((db.dir / "full").c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string script = std::string("mount -t tmpfs -o size=8k none full || exit 99; printf 'previous export' > full/OLD.EXP; ") +
                         c.filler + "RW_DB_PASSWORD=tulk RW_DB_CONFIG=/nonexistent '" + ProgramPath("TRELLAN") + "' -d" +
                         (c.db[0] ? std::string(c.db) : one.main) + " -xfull/OLD.EXP > out.txt 2>&1; echo \\$? > rc.txt; cat full/OLD.EXP > old.txt; ls full > ls.txt";
    std::string cmd = "cd '" + db.dir.path + "' && unshare -m sh -c \"" + script + "\" 2>/dev/null";
    int st = std::system(cmd.c_str());
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) GTEST_SKIP() << "no private mount namespace here (needs root)";
    EXPECT_EQ(ReadFile(db.dir / "rc.txt"), "2\n");
    EXPECT_EQ(ReadFile(db.dir / "out.txt"), Screen(std::string("Exporting report writer data to full/OLD.EXP.\n") + c.error, 2));
    EXPECT_EQ(ReadFile(db.dir / "old.txt"), "previous export");
    EXPECT_EQ(ReadFile(db.dir / "ls.txt"), c.filler[0] ? "FILL\nOLD.EXP\n" : "OLD.EXP\n");
  }
}

TEST_F(DbOptions, WrongPasswordIsRefusedWithoutEchoingIt) {
  DBCLS(nullptr, nullptr);
  RunResult r = RunProgram("TRELLAN", {"-p"}, db.dir.path, "", {"RW_DB_PASSWORD=wrongpw", "RW_DB_CONFIG=/nonexistent"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, Screen("Error RWF7002 : Error 15 encountered while opening database.\n", 2));
  EXPECT_EQ(r.out.find("wrongpw"), std::string::npos);
  EXPECT_EQ(r.err.find("wrongpw"), std::string::npos);
}

// ---- the add option -----------------------------------------------------

// A report format file of the current layout without any records: the
// 569-byte fixed part.
std::string EmptyRwf(const std::string& title1, const std::string& title2) {
  std::string f = "Velmar RWF v4.22";
  f += std::string(10, '\0');  // five counts of 0
  f += "1  ";                   // format, page numbers, date and time
  f += "  C1";                  // options, justification, dictionary
  std::string t1 = title1, t2 = title2;
  t1.resize(256, '\0');
  t2.resize(256, '\0');
  f += t1 + t2 + std::string(24, '\0');
  return f;
}

// The 'F' record the add option stores for a file named `name` whose
// description is `desc`, added today.
Image FmtImage(const std::string& name, const std::string& desc) {
  Image img(520, '\0');
  char entry[16];
  std::snprintf(entry, sizeof entry, "F%-8.8s", name.c_str());
  std::memcpy(img.data(), entry, 9);
  std::memcpy(img.data() + 14, desc.data(), desc.size());
  std::memset(img.data() + 265, ' ', 251);
  time_t now = std::time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char date[40];
  std::snprintf(date, sizeof date, "%2d/%2d/%4d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  std::memcpy(img.data() + 295, date, 11);
  img[516] = ' ';
  img[517] = ' ';
  return img;
}

TEST_F(DbOptions, AddStoresOneFormatRecordPerFile) {
  ::mkdir((db.dir / "RW").c_str(), 0755);
  ::mkdir((db.dir / "OTHER").c_str(), 0755);
  WriteFile(db.dir / "RW/PAYREG.RWF", EmptyRwf("   Payroll Register  ", "second"));
  WriteFile(db.dir / "RW/BLANKS.RWF", EmptyRwf("      ", "  Second Line "));
  WriteFile(db.dir / "RW/NOTES.RWF", "just some text\n");
  WriteFile(db.dir / "OTHER/PAYREG.RWF", EmptyRwf("Another register", ""));
  RunResult r = Trellan({"-a", "RW/*.RWF", "OTHER/PAYREG.RWF", "NONE/*.RWF"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Screen("Report BLANKS.RWF added to database.\n"
                          "\nWARNING - The following report writer file cannot be added:\n"
                          "RW/NOTES.RWF, Title unknown\n"
                          "Report format not supported.\n\n\n"
                          "Report PAYREG.RWF added to database.\n"
                          "Report OTHER/PAYREG.RWF already in database.\n"
                          "Unable to find file matching filespec NONE/*.RWF.\n",
                          1));
  std::vector<Image> got = Members();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], FmtImage("BLANKS", "Second Line"));
  EXPECT_EQ(got[1], FmtImage("PAYREG", "Payroll Register"));
  EXPECT_EQ(SskeldCount(), 2);
}

TEST_F(DbOptions, AddCutsLongNamesAndTitles) {
  std::string title(300, 'T');
  WriteFile(db.dir / "LONGNAMEXYZ.RWF", EmptyRwf(title.substr(0, 255), ""));
  RunResult r = Trellan({"-a", "LONGNAMEXYZ.RWF"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<Image> got = Members();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], FmtImage("LONGNAME", std::string(251, 'T')));
}

// ---- reliability --------------------------------------------------------

TEST(DbOptionsFull, ImportIntoAFullAreaSpendsTheReserveThenEnds) {
  // Room for the 2 x 20 reserve records of 512 bytes and three images of
  // 520 more.  Each time the area is full the wrapper deletes 4 reserve
  // records of each set (4096 bytes) while sfull1 holds more than 4:
  // rounds 1 to 4 bring 4096, 4552, 4488 and 4424 bytes of room (what the
  // round before left over included): 7, 8, 8 and 8 images.  Then the
  // reserve is spent and the 35th image (N34) is refused.
  TestDb small(2 * 20 * 512 + 3 * 520, 20);
  std::vector<Image> recs;
  for (int i = 0; i < 100; i++) recs.push_back(Kel('S', std::string("N").append(std::to_string(i)).c_str(), "value"));
  WriteFile(small.dir / "IN.EXP", kHeader + Concat(recs));
  DBCLS(nullptr, nullptr);
  RunResult r = RunProgram("TRELLAN", {"-jIN.EXP"}, small.dir.path, "", {"RW_DB_PASSWORD=tulk", "RW_DB_CONFIG=/nonexistent"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, Screen("Importing report writer data from IN.EXP.\n"
                          "Error RWF7011 : Unable to create record with key SN34     .\n",
                          2));
  // No rollback: the records created before the refusal stay, whole.
  ASSERT_EQ(small.Open("R"), 0);
  int32_t n = -1;
  EXPECT_EQ(GMC("sskelen", &n), 0);
  EXPECT_EQ(n, 34);
  EXPECT_EQ(GMC("sskeld", &n), 0);
  EXPECT_EQ(n, 34);
  EXPECT_EQ(GMC("sfull1", &n), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(GMC("sfull2", &n), 0);
  EXPECT_EQ(n, 4);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
  DBCLS(nullptr, nullptr);
}

TEST_F(DbOptions, ImportKilledPartWayLeavesNoneOfItsRecords) {
  std::vector<Image> recs;
  for (int i = 0; i < 20000; i++) recs.push_back(Kel('S', std::string("N").append(std::to_string(i)).c_str(), "value"));
  WriteFile(db.dir / "BIG.EXP", kHeader + Concat(recs));
  DBCLS(nullptr, nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(db.dir.path.c_str()) != 0) _exit(126);
    setenv("RW_DB_PASSWORD", "tulk", 1);
    setenv("RW_DB_CONFIG", "/nonexistent", 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execl(ProgramPath("TRELLAN").c_str(), "TRELLAN", "-jBIG.EXP", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Kill it once the import is writing: its journal has grown.
  struct stat st_wal;
  for (int i = 0; i < 10000; i++) {
    if (stat((db.main + "-wal").c_str(), &st_wal) == 0 && st_wal.st_size > 256 * 1024) break;
    usleep(1000);
  }
  kill(pid, SIGKILL);
  int st;
  waitpid(pid, &st, 0);
  size_t n = Members().size();
  EXPECT_TRUE(n == 0 || n == recs.size()) << n;
  ASSERT_EQ(db.Open("R"), 0);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
  DBCLS(nullptr, nullptr);
}

}  // namespace

namespace {

// Data moved from one database to another, both made by the admin tool,
// the second named with -d in another directory.
TEST(DbOptionsTwoDatabases, ExportFromOneImportIntoTheOther) {
  TempDir dir;
  std::vector<std::string> env = {"RW_DB_PASSWORD=tulk", "RW_DB_CONFIG=/nonexistent"};
  ::mkdir((dir / "A").c_str(), 0755);
  ::mkdir((dir / "B").c_str(), 0755);
  for (const char* d : {"A", "B"}) {
    RunResult r = RunProgram("rwadmin", {"create", std::string(d).append("/VELMAR01.DB")}, dir.path, "", env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  std::vector<Image> mixed = Mixed();
  WriteFile(dir / "SEED.EXP", kHeader + Concat(mixed));
  RunResult r = RunProgram("TRELLAN", {"-dA/VELMAR01.DB", "-jSEED.EXP"}, dir.path, "", env);
  ASSERT_EQ(r.status, 0) << r.out;
  r = RunProgram("TRELLAN", {"-dA/VELMAR01.DB", "-xMOVE.EXP"}, dir.path, "", env);
  ASSERT_EQ(r.status, 0) << r.out;
  r = RunProgram("TRELLAN", {"-jMOVE.EXP", "-dB/VELMAR01.DB"}, dir.path, "", env);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, Screen("Importing report writer data from MOVE.EXP.\n\n8 records imported.\n\n", 0));
  RunResult a = RunProgram("rwadmin", {"list", "A/VELMAR01.DB", "sskelen", "--json"}, dir.path, "", env);
  RunResult b = RunProgram("rwadmin", {"list", "B/VELMAR01.DB", "sskelen", "--json"}, dir.path, "", env);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out.find("\"image\": \"30555047"), std::string::npos) << a.out.substr(0, 300);
  for (const char* d : {"A", "B"}) {
    RunResult c = RunProgram("rwadmin", {"check", std::string(d).append("/VELMAR01.DB")}, dir.path, "", env);
    EXPECT_EQ(c.status, 0) << c.out << c.err;
  }
}

}  // namespace
