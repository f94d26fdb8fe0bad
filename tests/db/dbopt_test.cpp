// End-to-end runs of the database options of TRELLAN (-a, -p, -x, -i, -j)
// against databases made by the engine's creation routine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "tests/support/dbtest.h"
#include "tests/support/harness.h"

namespace {

using Image = std::vector<char>;
using Names = std::vector<std::string>;

const std::string kHeader = std::string("Velmar RPTWRTR Export File v4.12") + '\0' + '\0';

// What TRELLAN prints around the work of a run.
std::string Screen(const std::string& body, int rc) {
  return "\nReport Writer Format Utility (TRELLAN) v4.12.18\n\n\n" + body + "\nRETURN = " + std::to_string(rc);
}

class DbOptions : public DbTest {
 protected:
  TestDb db;

  RunResult Trellan(const std::vector<std::string>& args) {
    (void)DBCLS(nullptr, nullptr);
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
  std::vector<Image> Members() { return db.Images("sskelen"); }

  long SskeldCount() {
    EXPECT_EQ(db.Open("R"), 0);
    int32_t n = -1;
    EXPECT_EQ(GMC("sskeld", &n), 0);
    (void)DBCLS(nullptr, nullptr);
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
  (void)DBCLS(nullptr, nullptr);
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
                         (c.db[0] ? std::string(c.db) : one.main) + " -xfull/OLD.EXP > out.txt 2> err.txt; echo \\$? > rc.txt; cat full/OLD.EXP > old.txt; ls full > ls.txt";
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
  (void)DBCLS(nullptr, nullptr);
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
  Image img(KEL_SIZE, '\0');
  char entry[16];
  std::snprintf(entry, sizeof entry, "F%-8.8s", name.c_str());
  std::memcpy(img.data(), entry, 9);
  std::memcpy(img.data() + KEL_DESC, desc.data(), desc.size());
  std::memset(img.data() + KEL_BODY, ' ', KEL_BODY_LEN);
  time_t now = std::time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char date[40];
  std::snprintf(date, sizeof date, "%2d/%2d/%4d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  std::memcpy(img.data() + KEL_DATE, date, 11);
  img[KEL_TAIL] = ' ';
  img[KEL_TAIL + 1] = ' ';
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

// The files of an add are read ahead of their turn, as many as fit the
// queue: a search's files and then the plain names after it, past a name
// that matches nothing.  Each format still gets the title of its own file.
TEST_F(DbOptions, AddOverMoreFilesThanAreReadAheadAtOnceStoresEachItsOwnTitle) {
  Names search, plain;
  for (int i = 0; i < 45; ++i) search.push_back("W" + std::to_string(100 + i));
  for (int i = 0; i < 40; ++i) plain.push_back("X" + std::to_string(100 + i));
  for (const Names* ns : {&search, &plain})
    for (const std::string& n : *ns) WriteFile(db.dir / (n + ".RWF"), EmptyRwf("Title of " + n, ""));
  // Files changed just before a run are read at their turn, never ahead.
  ::usleep(250 * 1000);
  std::vector<std::string> args = {"-a", "W*.RWF"};
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i == 20) args.push_back("NOSUCH.RWF");
    args.push_back(plain[i] + ".RWF");
  }
  RunResult r = Trellan(args);
  std::string want;
  std::vector<Image> wantImages;
  for (const std::string& n : search) want += "Report " + n + ".RWF added to database.\n";
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i == 20) want += "Unable to find file matching filespec NOSUCH.RWF.\n";
    want += "Report " + plain[i] + ".RWF added to database.\n";
  }
  for (const Names* ns : {&search, &plain})
    for (const std::string& n : *ns) wantImages.push_back(FmtImage(n, "Title of " + n));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Screen(want, 0));
  EXPECT_EQ(Members(), wantImages);
  EXPECT_EQ(SskeldCount(), static_cast<long>(wantImages.size()));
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
  (void)DBCLS(nullptr, nullptr);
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
  (void)DBCLS(nullptr, nullptr);
}

TEST_F(DbOptions, ImportKilledPartWayLeavesNoneOfItsRecords) {
  std::vector<Image> recs;
  for (int i = 0; i < 20000; i++) recs.push_back(Kel('S', std::string("N").append(std::to_string(i)).c_str(), "value"));
  WriteFile(db.dir / "BIG.EXP", kHeader + Concat(recs));
  (void)DBCLS(nullptr, nullptr);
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
  (void)DBCLS(nullptr, nullptr);
}

// Runs TRELLAN in the database's directory with the file size limit at
// `limit` bytes (SIGXFSZ ignored, so a write past it fails with EFBIG as a
// write to a full disk does).  Standard output and error go to out.txt and
// err.txt there.
int TrellanWithFileLimit(const TestDb& db, const std::vector<std::string>& args, rlim_t limit) {
  (void)DBCLS(nullptr, nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(db.dir.path.c_str()) != 0) _exit(126);
    setenv("RW_DB_PASSWORD", "tulk", 1);
    setenv("RW_DB_CONFIG", "/nonexistent", 1);
    int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {};
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(125);
    std::vector<std::string> copy = {"TRELLAN"};
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(ProgramPath("TRELLAN").c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<Image> Numbered(char kind, int n) {
  std::vector<Image> recs;
  for (int i = 0; i < n; i++) recs.push_back(Kel(kind, std::string("N").append(std::to_string(i)).c_str(), "value"));
  return recs;
}

// An import larger than the page cache on a disk that fills: SQLite undoes
// the whole transaction when it cannot write the cache out.  The run must
// fail (nothing of it stays: the database holds its last commit) instead of
// carrying on in a new transaction and reporting the records imported.
TEST_F(DbOptions, ImportOnADiskThatFillsFailsAndKeepsTheLastCommit) {
  SQLITE_STORE_ONLY("a full disk below SQLite");
  Populate({Kel('S', "BEFORE", "committed earlier")});
  std::vector<Image> recs = Numbered('S', 40000);  // about 25 MB in the cache, more than its 16 MiB
  WriteFile(db.dir / "BIG.EXP", kHeader + Concat(recs));
  int rc = TrellanWithFileLimit(db, {"-jBIG.EXP"}, 4 << 20);
  std::string out = ReadFile(db.dir / "out.txt");
  EXPECT_EQ(rc, 2) << out;
  EXPECT_EQ(out.rfind("\nRETURN = 2"), out.size() - 11) << out;
  EXPECT_EQ(out.find("records imported"), std::string::npos) << out;
  EXPECT_NE(out.find("Error RWF7011 : Unable to create record with key SN"), std::string::npos) << out;
  EXPECT_NE(ReadFile(db.dir / "err.txt").find("TRELLAN: engine result"), std::string::npos);
  std::vector<Image> got = Members();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Entry(got[0]), "SBEFORE  ");
  ASSERT_EQ(db.Open("R"), 0);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
  (void)DBCLS(nullptr, nullptr);
}

// The same for a purge whose deletions outgrow the cache: every record
// stays, and the import of the same run does not run.
TEST_F(DbOptions, PurgeOnADiskThatFillsFailsAndKeepsEveryRecord) {
  SQLITE_STORE_ONLY("a full disk below SQLite");
  std::vector<Image> recs = Numbered('S', 40000);
  WriteFile(db.dir / "BIG.EXP", kHeader + Concat(recs));
  ASSERT_EQ(Trellan({"-jBIG.EXP"}).status, 0);
  WriteFile(db.dir / "ONE.EXP", kHeader + Concat({Kel('S', "ONE", "one")}));
  // The limit is far below the main file's size: the main file is only
  // read, the journal cannot grow past it.
  int rc = TrellanWithFileLimit(db, {"-p", "-jONE.EXP"}, 2 << 20);
  std::string out = ReadFile(db.dir / "out.txt");
  EXPECT_EQ(rc, 2) << out;
  EXPECT_EQ(out.find("Importing"), std::string::npos) << out;
  EXPECT_NE(out.find("Purging report writer data.\nError RWF7041 : Error "), std::string::npos) << out;
  EXPECT_EQ(Members().size(), recs.size());
}

// 4 KiB of the main file damaged: the export reports the engine's code,
// ends with 2 and leaves the previous export as it was.
TEST_F(DbOptions, ExportOfADamagedDatabaseFailsAndKeepsThePreviousExport) {
  SQLITE_STORE_ONLY("damaged pages of the main file");
  Populate(Numbered('S', 3000));
  (void)DBCLS(nullptr, nullptr);
  struct stat st;
  ASSERT_EQ(stat(db.main.c_str(), &st), 0);
  ASSERT_FALSE(FileExists(db.main + "-wal"));  // everything is in the main file
  std::string file = ReadFile(db.main);
  size_t at = (file.size() / 2) & ~static_cast<size_t>(4095);
  for (size_t i = at; i < at + 4096; i++) file[i] = static_cast<char>(0xA5);
  WriteFile(db.main, file);
  WriteFile(db.dir / "OLD.EXP", "previous export");
  RunResult r = Trellan({"-xOLD.EXP"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(r.out, Screen("Exporting report writer data to OLD.EXP.\n"
                          "Error RWF7040 : Error 21 reading report writer data for export file OLD.EXP.\n",
                          2));
  EXPECT_EQ(ReadFile(db.dir / "OLD.EXP"), "previous export");
  EXPECT_EQ(r.err, "TRELLAN: engine result 21: database or file error\n");
}

// Where the export cannot be created or replaced, RWF7006 comes first and
// nothing else is printed; the purge after it does not run.
TEST_F(DbOptions, ExportTargetThatCannotBeCreatedIsRefusedFirst) {
  Populate(Mixed());
  ::mkdir((db.dir / "ADIR").c_str(), 0755);
  for (const char* target : {"ADIR", "NODIR/OUT.EXP", "ADIR/"}) {
    SCOPED_TRACE(target);
    RunResult r = Trellan({std::string("-x") + target, "-p"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, Screen(std::string("Error RWF7006 : Unable to create export file ") + target + ".\n", 2));
    EXPECT_EQ(Members().size(), 8u);
  }
  EXPECT_TRUE(DirNames(db.dir / "ADIR").empty());
}

// The export replaces the previous one with the same mode and leaves no
// temporary file.
TEST_F(DbOptions, ReExportKeepsTheModeOfThePreviousExport) {
  Populate(Mixed());
  WriteFile(db.dir / "KEEP.EXP", "previous");
  ASSERT_EQ(chmod((db.dir / "KEEP.EXP").c_str(), 0600), 0);
  Names before = DirNames(db.dir.path);
  RunResult r = Trellan({"-xKEEP.EXP"});
  ASSERT_EQ(r.status, 0) << r.out;
  struct stat st;
  ASSERT_EQ(stat((db.dir / "KEEP.EXP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(db.dir / "KEEP.EXP").size(), 34u + 8 * 520);
  EXPECT_EQ(DirNames(db.dir.path), before);
}

// Runs `program` as an ordinary user (the superuser is not held back by a
// directory's mode: as root the run drops to the user nobody, who then owns
// the database files but not their directory).
RunResult RunAsOrdinaryUser(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", ProgramPath(program)};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<std::string> env = {"RW_DB_PASSWORD=tulk", "RW_DB_CONFIG=/nonexistent"};
  if (geteuid() != 0) {
    std::vector<std::string> plain(all.begin() + 4, all.end());
    return RunProgram(program, plain, cwd, "", env);
  }
  // RunProgram runs programs of the build; setpriv comes from the system.
  std::string cmd = "cd '" + cwd + "' && RW_DB_PASSWORD=tulk RW_DB_CONFIG=/nonexistent setpriv";
  for (const std::string& a : all) cmd += " '" + a + "'";
  cmd += " > ro.out 2> ro.err";
  int st = std::system(cmd.c_str());
  return RunResult{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadFile(cwd + "/ro.out"), ReadFile(cwd + "/ro.err")};
}

// A database in a directory the run cannot write: reading runs work (the
// export, the admin tool's check and list), a purge is refused with the
// engine's read-only code and changes nothing.
TEST_F(DbOptions, DatabaseInAReadOnlyDirectoryCanBeRead) {
  SQLITE_STORE_ONLY("the main file read as it stands");
  Populate(Mixed());
  (void)DBCLS(nullptr, nullptr);
  TempDir out;
  ASSERT_EQ(chmod(out.path.c_str(), 0777), 0);
  ASSERT_EQ(chmod(db.dir.path.c_str(), 0555), 0);
  if (geteuid() == 0) {
    for (const std::string& name : DirNames(db.dir.path))
      ASSERT_EQ(chown((db.dir / name).c_str(), 65534, 65534), 0) << name;
  }
  std::string target = out / "RO.EXP";
  RunResult x = RunAsOrdinaryUser("TRELLAN", {"-d" + db.main, "-x" + target}, out.path);
  EXPECT_EQ(x.status, 0) << x.out << x.err;
  EXPECT_EQ(x.out, Screen("Exporting report writer data to " + target + ".\n\n8 records exported.\n\n", 0));
  EXPECT_EQ(ReadFile(target).size(), 34u + 8 * 520);
  RunResult c = RunAsOrdinaryUser("rwadmin", {"check", db.main}, out.path);
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  RunResult l = RunAsOrdinaryUser("rwadmin", {"list", db.main, "sskelen"}, out.path);
  EXPECT_EQ(l.status, 0) << l.out << l.err;
  RunResult p = RunAsOrdinaryUser("TRELLAN", {"-d" + db.main, "-p"}, out.path);
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.out, Screen("Purging report writer data.\nError RWF7041 : Error 16 purging report writer data.\n", 2));
  ASSERT_EQ(chmod(db.dir.path.c_str(), 0755), 0);
  EXPECT_EQ(Members().size(), 8u);
}

// kill -9 at a random moment of an import, a purge or an export: the
// database holds either the state before the run or the state after it,
// whole, and the export file is either the previous one or complete.  A
// few trials of each here; scripts/kill-trials runs many
// (RW_KILL_TRIALS sets the number per option).
TEST_F(DbOptions, RunsKilledAtAnyMomentLeaveAWholeState) {
  const char* env = std::getenv("RW_KILL_TRIALS");
  int trials = env ? std::atoi(env) : 2;
  constexpr int kRecs = 6000;
  std::vector<Image> recs = Numbered('S', kRecs);
  WriteFile(db.dir / "BIG.EXP", kHeader + Concat(recs));
  // A complete export holds the records in entry key order.
  std::vector<Image> sorted = recs;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Image& a, const Image& b) { return std::memcmp(a.data(), b.data(), 9) < 0; });
  std::string whole = kHeader + Concat(sorted);
  unsigned seed = static_cast<unsigned>(time(nullptr));
  SCOPED_TRACE("seed " + std::to_string(seed));
  struct Case {
    const char* option;
    size_t before, after;  // records before and after a whole run
  } cases[] = {{"-jBIG.EXP", 0, kRecs}, {"-xOUT.EXP", kRecs, kRecs}, {"-p", kRecs, 0}};
  for (const Case& c : cases) {
    for (int t = 0; t < trials; t++) {
      SCOPED_TRACE(std::string(c.option) + " trial " + std::to_string(t));
      // The state before the run.
      ASSERT_EQ(Trellan({"-p"}).status, 0);
      if (c.before) {
        ASSERT_EQ(Trellan({"-jBIG.EXP"}).status, 0);
      }
      WriteFile(db.dir / "OUT.EXP", "previous export");
      (void)DBCLS(nullptr, nullptr);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (chdir(db.dir.path.c_str()) != 0) _exit(126);
        setenv("RW_DB_PASSWORD", "tulk", 1);
        setenv("RW_DB_CONFIG", "/nonexistent", 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        execl(ProgramPath("TRELLAN").c_str(), "TRELLAN", c.option, static_cast<char*>(nullptr));
        _exit(127);
      }
      usleep(static_cast<useconds_t>(rand_r(&seed) % 300000));
      kill(pid, SIGKILL);
      int st;
      waitpid(pid, &st, 0);
      size_t n = Members().size();
      EXPECT_TRUE(n == c.before || n == c.after) << n;
      std::string out = ReadFile(db.dir / "OUT.EXP");
      EXPECT_TRUE(out == "previous export" || out == whole) << out.size();
      ASSERT_EQ(db.Open("R"), 0);
      std::string problems;
      EXPECT_EQ(DmsCheck(problems), 0) << problems;
      (void)DBCLS(nullptr, nullptr);
    }
  }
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
