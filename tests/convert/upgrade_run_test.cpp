// TRELLAN -u end to end, through the built program, on databases made by
// the engine's creation routine: the whole upgrade of a small database, the
// refusal of a second run, a failure that leaves no marker, and a run
// killed in the middle followed by one that completes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "db/dmslabel.h"
#include "tests/convert/convsupport.h"
#include "tests/support/rwfbuild.h"
#include "tests/support/dbtest.h"

namespace {

using Image = std::vector<char>;

const std::string kBanner = "\nReport Writer Format Utility (TRELLAN) v4.12.18\n\n\n";
const std::vector<std::string> kEnv = {"RW_DB_PASSWORD=tulk", "RW_DB_CONFIG=/nonexistent"};

// The customer's release-3 payroll dictionary and the shipped release-4
// ones.
std::string Client3() {
  return BuildDict({{"GROSS PAY", "GROSS"}, {"ACCUMULATOR 1", "ACCUM01"}, {"OLD ONLY", "OLDITEM"}}, 2);
}
std::string Korb4Rwa() { return BuildDict({{"GROSS WAGES", "GROSS"}, {"ACCUM AMOUNT", "ACCAMT"}}, 1); }
std::string Korb4Rwb() { return BuildDict({{"GROSS WAGES", "GROSS"}, {"HIRE DATE", "HIREDT"}}, 3); }

TCol Col(const char* item, const char* calcName, int16_t colNo) {
  TCol c;
  c.item = item;
  c.calcName = calcName;
  c.colNo = colNo;
  c.head1 = std::string("HEAD ") + item;
  return c;
}

TRwf Pay() {
  TRwf r;
  r.title1 = "Monthly Payroll";
  r.cols = {Col("GROSS", "GROSS PAY", 1), Col("ACCUM01", "ACCUMULATOR 1", 2)};
  return r;
}

// PAY as the upgrade writes it: the customer label of GROSS survives in
// the customer's release-4 dictionary.
TRwf PayConverted() {
  TRwf r = Pay();
  r.header = "Velmar RWF v4.22";
  r.cols[0].calcName = "GROSS PAY";
  r.cols[1].item = "ACCAMT";
  r.cols[1].calcName = "ACCUM AMOUNT";
  r.cols[1].sok = {TSkey{'K', "ACCAMT", {TKey{"ACCNO", "01"}}}};
  return r;
}

TRwf Bad() {
  TRwf r;
  r.title1 = "Bad Report";
  r.cols = {Col("OLDITEM", "OLD ONLY", 1)};
  return r;
}

// A one-record system-level calculation.
Image Calc(const char* name, const char* label, const std::string& form, int len) {
  Image img = Kel('C', name, label, 1);
  std::memset(&img[265], 0, 251);
  std::memcpy(&img[265], form.data(), form.size());
  img[10] = static_cast<char>(len);
  std::memset(&img[516], ' ', 4);
  return img;
}

Image Subst(const char* name, int16_t count) { return Kel('S', name, "subst", count); }

int16_t Count(const Image& img) {
  int16_t v;
  std::memcpy(&v, &img[12], 2);
  return v;
}

struct UpgradeRun : DbTest {
  TestDb db;

  void SetUp() override {
    DbTest::SetUp();
    ASSERT_EQ(std::system(("mkdir -p '" + (db.dir / "SRC") + "' '" + (db.dir / "NEW") + "'").c_str()), 0);
    WriteFile(db.dir / "SRC/CLIENT3.RWA", Client3());
    WriteFile(db.dir / "SRC/KORB4.RWA", Korb4Rwa());
    WriteFile(db.dir / "SRC/KORB4.RWB", Korb4Rwb());
  }
  RunResult Trellan(const std::vector<std::string>& args) {
    (void)DBCLS(nullptr, nullptr);
    return RunProgram("TRELLAN", args, db.dir.path, "", kEnv);
  }
  void Populate(const std::vector<Image>& images) {
    ASSERT_EQ(db.Open("M"), 0);
    for (Image img : images) {
      ASSERT_EQ(CRS("keltbl", img.data()), 0);
      ASSERT_EQ(IMS("sskeld", nullptr), 0);
    }
    ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  }
  std::vector<Image> Members() {
    EXPECT_EQ(db.Open("R"), 0);
    std::vector<Image> out = SetImages("sskelen");
    std::string problems;
    EXPECT_EQ(DmsCheck(problems), 0) << problems;
    (void)DBCLS(nullptr, nullptr);
    return out;
  }
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (const Image& i : Members()) out.push_back(Entry(i));
    return out;
  }
  void ExpectFile(const std::string& name, const TRwf& want) {
    std::string got = ReadFile(db.dir / name);
    std::string bytes = BuildRwf(want);
    EXPECT_EQ(got, bytes) << name << ": " << FirstDifference(got, bytes);
  }
};

// The marker's date text as the C library's ctime writes it, for each
// second from `from` to `to`.
bool DateBetween(const std::string& text, time_t from, time_t to) {
  for (time_t t = from; t <= to; t++)
    if (text == std::ctime(&t)) return true;
  return false;
}

TEST_F(UpgradeRun, UpgradesASmallDatabaseOnceAndRefusesTheSecondRun) {
  const std::string calcForm = std::string("ACCUM01 + [GROSS PAY]") + " 01" + "GROSS   C0";
  Populate({Calc("ACCCALC", "Accum Calc", calcForm, 21), Kel('F', "PAY", "Monthly Payroll"),
            Kel('F', "BAD", "Bad Report"), Kel('F', "GONE", "Gone Report"), Kel('F', "NOTRWF", "Text File"),
            Kel('F', "..\\EVIL", "Evil"), Kel('D', "PAY", "report"), Subst("DEPT", -1), Subst("JOB", -128),
            Subst("LOC", 5)});
  WriteFile(db.dir / "SRC/PAY.RWF", BuildRwf(Pay()));
  WriteFile(db.dir / "SRC/BAD.RWF", BuildRwf(Bad()));
  WriteFile(db.dir / "SRC/NOTRWF.RWF", "just some text\r\n");
  WriteFile(db.dir / "EVIL.RWF", BuildRwf(Pay()));  // what "SRC\..\EVIL" would reach

  time_t before = std::time(nullptr);
  RunResult r = Trellan({"-u", "-sSRC", "-tNEW"});
  time_t after = std::time(nullptr);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out, kBanner +
                       "\nUpgrading system level calc: Accum Calc.\n"
                       // 'F' entries in key order: '.' sorts before the letters.
                       "\nWARNING - The following report writer file cannot be converted.\n"
                       "SRC\\..\\EVIL.RWF, \"Evil\"\n"
                       "File SRC\\..\\EVIL.RWF not found.\n\n\n"
                       "Converting SRC\\BAD.RWF -> NEW\\BAD.RWN\n"
                       "\n    WARNING - The following report writer file cannot be converted:\n"
                       "    SRC\\BAD.RWF, \"Bad Report\"\n\n"
                       "        Item OLDITEM  not stored in version 4.0 database.\n"
                       "\n    Deleting Database Record for SRC\\BAD.RWF.\n\n"
                       "\nWARNING - The following report writer file cannot be converted.\n"
                       "SRC\\GONE.RWF, \"Gone Report\"\n"
                       "File SRC\\GONE.RWF not found.\n\n\n"
                       "\nWARNING - The following report writer file cannot be converted:\n"
                       "SRC\\NOTRWF.RWF, Title unknown\n"
                       "Report format not supported.\n\n\n"
                       "Converting SRC\\PAY.RWF -> NEW\\PAY.RWN\n"
                       "\nRETURN = 1");
  EXPECT_NE(r.err.find("not a DOS file name"), std::string::npos) << r.err;

  // Dictionaries: the customer's label of GROSS replaces the shipped one in
  // both kinds; CLIENT3.RWA serves both runs.
  EXPECT_EQ(ReadFile(db.dir / "NEW/CLIENT4.RWA"), BuildDict({{"GROSS PAY", "GROSS"}, {"ACCUM AMOUNT", "ACCAMT"}}, 1));
  EXPECT_EQ(ReadFile(db.dir / "NEW/CLIENT4.RWB"), BuildDict({{"GROSS PAY", "GROSS"}, {"HIRE DATE", "HIREDT"}}, 3));
  ExpectFile("NEW/PAY.RWN", PayConverted());
  EXPECT_FALSE(FileExists(db.dir / "NEW/BAD.RWN"));
  EXPECT_FALSE(FileExists(db.dir / "NEW/EVIL.RWN"));

  std::vector<Image> m = Members();
  std::vector<std::string> entries;
  for (const Image& i : m) entries.push_back(Entry(i));
  EXPECT_EQ(entries, (std::vector<std::string>{std::string("0UPGRADE "), "CACCCALC ", "DPAY     ", "FNOTRWF  ",
                                               "FPAY     ", "SDEPT    ", "SJOB     ", "SLOC     "}));
  ASSERT_EQ(m.size(), 8u);
  // The marker, field by field.
  const Image& mk = m[0];
  EXPECT_EQ(std::string(&mk[0], 10), std::string("0UPGRADE \0", 10));
  EXPECT_EQ(std::string(&mk[10], 4), std::string(4, '\0'));
  std::string date(&mk[14]);
  EXPECT_TRUE(DateBetween(date, before, after)) << date;
  EXPECT_EQ(date.size(), 25u);
  EXPECT_EQ(std::string(&mk[265], 50), std::string("Report Writer Format Utility (TRELLAN) v4.12.18\n\n") + '\0');
  EXPECT_EQ(std::string(&mk[516], 4), std::string("  \0\0", 4));
  // The calculation, rewritten with its new text and one more qualifier.
  const std::string calcWant =
      std::string("ACCAMT + [GROSS PAY]") + " 02" + "ACCAMT  K1ACCNO   00201" + "GROSS   C0";
  EXPECT_EQ(std::string(&m[1][265]), calcWant);
  EXPECT_EQ(m[1][10], 20);
  // Substitution counts: -1 -> 128, -128 -> 255, 5 stays.
  EXPECT_EQ(Count(m[5]), 128);
  EXPECT_EQ(Count(m[6]), 255);
  EXPECT_EQ(Count(m[7]), 5);

  // The second run changes nothing and writes no dictionary.
  std::remove((db.dir / "NEW/CLIENT4.RWA").c_str());
  std::remove((db.dir / "NEW/CLIENT4.RWB").c_str());
  r = Trellan({"-u", "-sSRC", "-tNEW"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kBanner + "Error RWF2009 : Upgrade already executed.\nUpgrade performed on " + date + ".\n" +
                       "\nRETURN = 2");
  EXPECT_FALSE(FileExists(db.dir / "NEW/CLIENT4.RWA"));
  EXPECT_EQ(Members(), m);
}

TEST_F(UpgradeRun, RepairedLabelRecordsStillReadAsTheirPairs) {
  // An item's labels in two records; an old release left the count of the
  // first negative.
  std::vector<KelLabelPair> pairs;
  for (int i = 0; i < 7; ++i) pairs.push_back({std::string(19, 'v') + char('0' + i), std::string(20, 'a' + i)});
  std::vector<std::string> recs;
  ASSERT_TRUE(KelLabelsPack("JOB", pairs, recs));
  ASSERT_EQ(recs.size(), 2u);
  recs[0][KEL_COUNT] = '\xff';  // -1
  recs[0][KEL_COUNT + 1] = '\xff';
  std::vector<Image> images;
  for (const std::string& r : recs) images.emplace_back(r.begin(), r.end());
  Populate(images);
  RunResult r = Trellan({"-u", "-sSRC", "-tNEW"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<Image> m = Members();
  ASSERT_EQ(m.size(), 3u);  // the marker and the two records
  // -1 became 128; nothing else of the record changed, and the reader
  // takes the five pairs the body holds.
  EXPECT_EQ(Count(m[1]), 128);
  Image want = images[0];
  want[KEL_COUNT] = '\x80';
  want[KEL_COUNT + 1] = 0;
  EXPECT_EQ(m[1], want);
  EXPECT_EQ(m[2], images[1]);
  std::vector<KelLabelPair> back;
  EXPECT_EQ(KelLabelsRead(m[1].data(), back), 5);
  EXPECT_EQ(KelLabelsRead(m[2].data(), back), 2);
  EXPECT_EQ(back, pairs);
}

TEST_F(UpgradeRun, MissingDictionaryStopsBeforeAnyEntryChangesAndLeavesNoMarker) {
  Populate({Kel('F', "GONE", "Gone Report"), Subst("DEPT", -1)});
  std::remove((db.dir / "SRC/KORB4.RWB").c_str());
  RunResult r = Trellan({"-u", "-sSRC", "-tNEW"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kBanner + "Error RWF2003 - Unable to open dictionary file SRC\\KORB4.RWB.\n\nRETURN = 2");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"FGONE    ", "SDEPT    "}));
  EXPECT_FALSE(FileExists(db.dir / "NEW/CLIENT4.RWB"));
}

TEST_F(UpgradeRun, PersonnelModeBuildsBothDictionariesFromThePersonnelOne) {
  WriteFile(db.dir / "SRC/CLIENT3.RWB", BuildDict({{"EMPLOYEE PAY", "GROSS"}}));
  RunResult r = Trellan({"-uy", "-sSRC", "-tNEW"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, kBanner + "\nRETURN = 0");
  EXPECT_EQ(ReadFile(db.dir / "NEW/CLIENT4.RWA"), BuildDict({{"EMPLOYEE PAY", "GROSS"}, {"ACCUM AMOUNT", "ACCAMT"}}, 1));
  EXPECT_EQ(ReadFile(db.dir / "NEW/CLIENT4.RWB"), BuildDict({{"EMPLOYEE PAY", "GROSS"}, {"HIRE DATE", "HIREDT"}}, 3));
  EXPECT_EQ(Entries(), std::vector<std::string>{"0UPGRADE "});
}

TEST_F(UpgradeRun, WithListingEachConvertedReportIsAlsoListedBesideItsFile) {
  Populate({Kel('F', "PAY", "Monthly Payroll")});
  WriteFile(db.dir / "SRC/PAY.RWF", BuildRwf(Pay()));
  RunResult r = Trellan({"-ur", "-sSRC", "-tNEW"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Converting SRC\\PAY.RWF -> NEW\\PAY.RWN\n"), std::string::npos) << r.out;
  ExpectFile("NEW/PAY.RWN", PayConverted());
  // The listing describes the converted report and names the .RWN file.
  std::string listing = ReadFile(db.dir / "SRC/PAY.RWR");
  EXPECT_NE(listing.find("PAY.RWN"), std::string::npos);
  EXPECT_NE(listing.find("Column  2: ACCAMT"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("Column  2: ACCUM01"), std::string::npos);
}

TEST(UpgradeRunFull, MarkerThatDoesNotFitIsReportedWithTheEngineResult) {
  (void)DBCLS(nullptr, nullptr);
  TestDb full(100, 0);  // no room for one record, no reserve
  ASSERT_EQ(std::system(("mkdir -p '" + (full.dir / "SRC") + "' '" + (full.dir / "NEW") + "'").c_str()), 0);
  WriteFile(full.dir / "SRC/CLIENT3.RWA", Client3());
  WriteFile(full.dir / "SRC/KORB4.RWA", Korb4Rwa());
  WriteFile(full.dir / "SRC/KORB4.RWB", Korb4Rwb());
  RunResult r = RunProgram("TRELLAN", {"-u", "-sSRC", "-tNEW"}, full.dir.path, "", kEnv);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kBanner + "Error RWF2008 : Unable to complete upgrade (17).\n\nRETURN = 2");
  ASSERT_EQ(full.Open("R"), 0);
  EXPECT_EQ(FFM("sskelen", nullptr), DMS_NOTFOUND) << "no marker";
  (void)DBCLS(nullptr, nullptr);
}

// Starts TRELLAN with its output file (-o) on a pipe the test reads from.
pid_t StartWithOutputPipe(const std::string& cwd, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const std::string& e : kEnv) putenv(strdup(e.c_str()));
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::string prog = ProgramPath("TRELLAN");
    std::vector<char*> argv = {strdup("TRELLAN")};
    for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

TEST_F(UpgradeRun, RunKilledInTheMiddleKeepsItsSavedWorkAndARerunCompletes) {
  // Many listed files that are missing give far more output than a pipe
  // holds: the run blocks on its output file in the middle of the report
  // formats, after the calculation was rewritten and saved.
  const std::string calcForm = std::string("ACCUM01 + [GROSS PAY]") + " 01" + "GROSS   C0";
  std::vector<Image> images = {Calc("ACCCALC", "Accum Calc", calcForm, 21), Kel('F', "PAY", "Monthly Payroll")};
  for (int i = 0; i < 1500; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "M%04d", i);
    images.push_back(Kel('F', name, "A report whose file went missing long ago"));
  }
  Populate(images);
  WriteFile(db.dir / "SRC/PAY.RWF", BuildRwf(Pay()));
  std::string fifo = db.dir / "OUT.TXT";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  (void)DBCLS(nullptr, nullptr);
  pid_t pid = StartWithOutputPipe(db.dir.path, {"-u", "-sSRC", "-tNEW", "-oOUT.TXT"});
  ASSERT_GT(pid, 0);
  int fd = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char first;
  ASSERT_EQ(read(fd, &first, 1), 1);
  // Wait until the run stands still on the full pipe.
  int last = -1, still = 0, status = 0;
  bool ended = false;
  for (int i = 0; i < 400 && still < 4; i++) {
    usleep(50 * 1000);
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    still = (n == last && n > 0) ? still + 1 : 0;
    last = n;
  }
  ASSERT_FALSE(ended) << "the run ended before it could be killed";
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  close(fd);
  std::remove(fifo.c_str());

  // What the killed run saved stays: the dictionaries and the rewritten
  // calculation.  The entry deletions since were not saved and are back;
  // there is no marker.
  std::vector<Image> m = Members();
  ASSERT_EQ(m.size(), images.size());
  EXPECT_EQ(Entry(m[0]), "CACCCALC ");
  const std::string calcWant =
      std::string("ACCAMT + [GROSS PAY]") + " 02" + "ACCAMT  K1ACCNO   00201" + "GROSS   C0";
  EXPECT_EQ(std::string(&m[0][265]), calcWant);
  EXPECT_TRUE(FileExists(db.dir / "NEW/CLIENT4.RWA"));

  // The rerun goes over the partly upgraded data and completes; the
  // calculation, already converted, comes out the same.
  RunResult r = Trellan({"-u", "-sSRC", "-tNEW"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Converting SRC\\PAY.RWF -> NEW\\PAY.RWN\n"), std::string::npos);
  m = Members();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(Entry(m[0]), "0UPGRADE ");
  EXPECT_EQ(std::string(&m[1][265]), calcWant);
  EXPECT_EQ(Entry(m[2]), "FPAY     ");
  ExpectFile("NEW/PAY.RWN", PayConverted());
}

}  // namespace
