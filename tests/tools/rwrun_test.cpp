// rwrun as a user runs it: a site with a database of three employees, the
// sample report, the result shown and the report on standard output.
#include "tools/rwrun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "tests/support/harness.h"

namespace {

const char* const kPassword = "RWRUNPW";

struct Site {
  TempDir dir;
  std::string c = dir / "c", velmar = dir / "c/VELMAR";
  std::vector<std::string> env = {"RW_DB_PASSWORD=" + std::string(kPassword), "RW_DB_USER=",
                                  "RW_DB_CONFIG=" + dir.path + "/no.conf", "IACA=", "DEBUG=", "LGN=", "RW_DRIVE_C=",
                                  "RW_SITE=", "RW_LOGIN=", "XDG_CONFIG_HOME=" + dir.path + "/xdg", "HOME=" + dir.path + "/home"};
  Site() {
    ::mkdir(c.c_str(), 0755);
    ::mkdir(velmar.c_str(), 0755);
    WriteFile(velmar + "/VELMAR.ENV", "CCC   ");
    std::string db = velmar + "/VELMAR01.DB";
    EXPECT_EQ(RunProgram("rwadmin", {"create", db}, dir.path, "", env).status, 0);
    // Suffix ABC for the key "AB CD EF" of the login ABCDEF..., PAY for
    // PQRSTU..., and suffixes no file name can hold.
    WriteFile(dir / "users.txt",
              "lastuser|ABC|MASTER|MASTER|AB CD EF\n"
              "lastuser|PAY|MASTER|MASTER|PQ RS TU\n"
              "lastuser|A/B|MASTER|MASTER|SL AS HX\n"
              "lastuser|A\x01" "B|MASTER|MASTER|CT RL XX\n"
              "lastuser|A.B|MASTER|MASTER|DO TT XX\n"
              "profile|MASTER|MASTER|\n");
    EXPECT_EQ(RunProgram("rwadmin", {"load", db, dir / "users.txt"}, dir.path, "", env).status, 0);
    std::string data = dir / "data";
    ::mkdir(data.c_str(), 0755);
    WriteFile(data + "/EMPLOYEE.csv", "EMPNO,LNAME\n1,Garcia\n2,Lee\n");
    WriteFile(data + "/PAYHIST.csv", "EMPNO,CHECKNO,GROSSERN\n1,1,12.50\n2,2,7\n");
    EXPECT_EQ(RunProgram("rwadmin", {"load", db, data}, dir.path, "", env).status, 0);
    for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB", "PAYLIST.RWF"})
      WriteFile(velmar + "/" + f, ReadFile(std::string(RW_SOURCE_DIR) + "/samples/" + f));
  }
  RunResult Run(std::vector<std::string> args, std::vector<std::string> more = {}) const {
    // An entry of `more` replaces the fixture's entry of the same name.
    std::vector<std::string> all;
    for (const std::string& e : env) {
      std::string name = e.substr(0, e.find('=') + 1);
      bool replaced = false;
      for (const std::string& m : more) replaced = replaced || m.rfind(name, 0) == 0;
      if (!replaced) all.push_back(e);
    }
    all.insert(all.end(), more.begin(), more.end());
    return RunProgram("rwrun", args, dir.path, "", all);
  }
  // The request files in VELMAR (removed by Clear).
  std::vector<std::string> Requests() const {
    std::vector<std::string> found;
    for (const std::string& n : DirNames(velmar))
      if (n.rfind("boskin.", 0) == 0) found.push_back(n);
    return found;
  }
  void Clear() const {
    for (const std::string& n : Requests()) std::remove((velmar + "/" + n).c_str());
  }
  // Byte 10 of the communication file: the driver's result, zero when it
  // did not run.
  char Result() const {
    std::string ica = ReadFile(velmar + "/VELMAR.ICA");
    return ica.size() > 10 ? ica[10] : '?';
  }
  // Stores a last-user record image of 30 bytes directly through the
  // engine (a NUL byte cannot go through rwadmin's text form).
  void StoreLastUser(const std::string& image) const {
    DmsSetHostPaths(true);
    ASSERT_EQ(DBINIT(nullptr, nullptr), 0);
    for (int16_t k = 1; k <= DMS_AREAS; ++k) {
      DmsAreaBlock a = {};
      a.area = k;
      std::snprintf(a.file, sizeof a.file, "%s/VELMAR%02d.DB", velmar.c_str(), k + 1);
      ASSERT_EQ(DBFILE(&a, nullptr), 0);
    }
    DmsOpenBlock ob = {};
    std::snprintf(ob.user, sizeof ob.user, "user");
    std::snprintf(ob.password, sizeof ob.password, "%s", kPassword);
    std::snprintf(ob.mode, sizeof ob.mode, "M");
    std::snprintf(ob.database, sizeof ob.database, "%s/VELMAR01.DB", velmar.c_str());
    ASSERT_EQ(DBOPN(&ob, nullptr), 0);
    std::string rec = image;
    EXPECT_EQ(CRS("lstusr", rec.data()), 0);
    EXPECT_EQ(DBSAVE(nullptr, nullptr), 0);
    EXPECT_EQ(DBCLS(nullptr, nullptr), 0);
  }
};

// A last-user image: suffix (3 bytes), blanks, MASTER MASTER, the key.
std::string LastUser(const std::string& suffix, const char* key) {
  std::string rec = suffix + "     MASTERMASTER" + key + "  ";
  EXPECT_EQ(rec.size(), 30u);
  return rec;
}

TEST(Rwrun, ShowsTheReportAndTellsTheResult) {
  Site s;
  RunResult r = s.Run({"--site=" + s.c, "--login=ABCDEF0000000000", s.velmar + "/PAYLIST.RWF"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "rwrun: result 0: report written\n");
  EXPECT_EQ(r.out, ReadFile(s.velmar + "/boskdat.ABC"));
  EXPECT_NE(r.out.find("       1 Garcia                             12.50\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TOTAL                                       19.50\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(s.velmar + "/boskin.ABC"), "; written by rwrun\r\nREPORT=R:\\PAYLIST.RWF\r\n");
  // --output copies it; standard output stays empty.
  r = s.Run({"--site=" + s.c, "--login=ABCDEF0000000000", "--output=" + (s.dir / "pay.txt"), s.velmar + "/PAYLIST.RWF"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(s.dir / "pay.txt"), ReadFile(s.velmar + "/boskdat.ABC"));
}

// A printed report in UTF-8 for people, the package's bytes into a file,
// and the forms of our own from --form or --output's extension.
TEST(Rwrun, TextForPeopleAndTheFormsOfOurOwn) {
  Site s;
  s.env.push_back("SOURCE_DATE_EPOCH=1600000000");  // one heading stamp for the runs compared
  std::string more = s.dir / "more";
  ::mkdir(more.c_str(), 0755);
  WriteFile(more + "/EMPLOYEE.csv", "EMPNO,LNAME\n3,M\xC3\xBCller\n");
  WriteFile(more + "/PAYHIST.csv", "EMPNO,CHECKNO,GROSSERN\n3,3,1\n");
  ASSERT_EQ(RunProgram("rwadmin", {"load", s.velmar + "/VELMAR01.DB", more}, s.dir.path, "", s.env).status, 0);
  const std::string report = s.velmar + "/PAYLIST.RWF", login = "--login=ABCDEF0000000000", site = "--site=" + s.c;
  // The package's bytes: code page 437 (0x81 is u-umlaut), CR LF.
  RunResult r = s.Run({site, login, "--output=" + (s.dir / "pay.txt"), report});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string dos = ReadFile(s.dir / "pay.txt");
  ASSERT_NE(dos.find("       3 M\x81ller     "), std::string::npos) << dos;
  std::string utf8;
  for (size_t i = 0; i < dos.size(); ++i) {
    if (dos[i] == '\r' && dos[i + 1] == '\n') continue;
    utf8 += dos[i] == '\x81' ? std::string("\xC3\xBC") : std::string(1, dos[i]);
  }
  r = s.Run({site, login, "--encoding=utf-8", report});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, utf8);
  r = s.Run({site, login, "--encoding=utf-8", "--output=" + (s.dir / "pay.utf8"), report});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(s.dir / "pay.utf8"), utf8);
  // On a terminal UTF-8 is the default (the terminal itself shows LF as CR LF).
  std::string cmd = ProgramPath("rwrun") + " " + site + " " + login + " " + report;
  RunResult t = RunProgram("rwrun", {"--version"}, s.dir.path, "", s.env);  // the program is built
  ASSERT_EQ(t.status, 0);
  std::vector<std::string> env = s.env;
  std::string out = s.dir / "tty.out";
  std::string shell = "env";
  for (const std::string& e : env) shell += " '" + e + "'";
  shell += " script -qec '" + cmd + "' /dev/null > " + out + " 2>&1";
  ASSERT_EQ(std::system(shell.c_str()), 0);
  std::string tty = ReadFile(out);
  EXPECT_NE(tty.find("       3 M\xC3\xBCller"), std::string::npos) << tty;
  EXPECT_EQ(tty.find('\x81'), std::string::npos);
  // The forms of our own: from the output's extension or --form.
  const struct {
    std::vector<std::string> args;
    const char* file;
    const char* form;   // the request's FORM= line
    const char* start;  // how the file begins
  } forms[] = {
      {{"--output=" + (s.dir / "pay.csv")}, "pay.csv", "CSV", "Row,"},
      {{"--output=" + (s.dir / "pay.XLSX")}, "pay.XLSX", "XLSX", "PK\x03\x04"},
      {{"--output=" + (s.dir / "pay.htm")}, "pay.htm", "HTML", "<!DOCTYPE html>"},
      {{"--form=PDF", "--output=" + (s.dir / "pay.out")}, "pay.out", "PDF", "%PDF-"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.file);
    std::vector<std::string> args = {site, login};
    args.insert(args.end(), f.args.begin(), f.args.end());
    args.push_back(report);
    r = s.Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(s.velmar + "/boskin.ABC"),
              std::string("; written by rwrun\r\nREPORT=R:\\PAYLIST.RWF\r\nFORM=") + f.form + "\r\n");
    EXPECT_EQ(ReadFile(s.dir / f.file).rfind(f.start, 0), 0u);
  }
  EXPECT_NE(ReadFile(s.dir / "pay.csv").find("detail,3,M\xC3\xBCller,"), std::string::npos);
  for (const char* bad : {"--form=ods", "--encoding=latin-1"}) {
    r = s.Run({site, login, bad, report});
    EXPECT_EQ(r.status, 2) << bad;
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// --output is checked before the driver runs: a target that cannot be
// written is refused with its reason and no report is made.
TEST(Rwrun, OutputThatCannotBeWrittenIsRefusedBeforeTheRun) {
  Site s;
  ::mkdir((s.dir / "adir").c_str(), 0755);
  WriteFile(s.dir / "ro.txt", "kept");
  ::chmod((s.dir / "ro.txt").c_str(), 0444);
  struct Case {
    std::string target, reason;
    bool asRoot;  // the superuser may write a read-only file
  } const cases[] = {
      {s.dir / "none/pay.txt", "No such file or directory", true},
      {s.dir / "adir", "Is a directory", true},
      {s.dir / "ro.txt", "Permission denied", false},
  };
  for (const Case& c : cases) {
    if (!c.asRoot && geteuid() == 0) continue;
    s.Clear();
    RunResult r = s.Run({"--site=" + s.c, "--login=ABCDEF0000000000", "--output=" + c.target, s.velmar + "/PAYLIST.RWF"});
    EXPECT_EQ(r.status, 2) << c.target;
    EXPECT_EQ(r.err, "rwrun: cannot write " + c.target + ": " + c.reason + "\n");
    EXPECT_EQ(s.Requests(), std::vector<std::string>{}) << c.target;
    EXPECT_EQ(s.Result(), '\0') << c.target << ": the driver ran";
  }
  EXPECT_EQ(ReadFile(s.dir / "ro.txt"), "kept");
  EXPECT_EQ(DirNames(s.dir / "adir"), std::vector<std::string>{});
}

// The report goes to --output as the export writes its file: a new file
// gets the umask's mode, a replaced one keeps its mode, a symbolic link
// stays a link and its file is replaced, a pipe or a device is written
// into and stays what it is; a failed run leaves the old file.
TEST(Rwrun, OutputFollowsTheSafeFileRules) {
  Site s;
  const std::string report = s.velmar + "/PAYLIST.RWF";
  auto run = [&](const std::string& target, const char* reportFile = nullptr) {
    return s.Run({"--site=" + s.c, "--login=ABCDEF0000000000", "--output=" + target, reportFile ? reportFile : report});
  };
  // A new file under umask 077, and a 0640 file replaced under umask 022.
  mode_t old = umask(077);
  RunResult r = run(s.dir / "new.txt");
  umask(022);
  ASSERT_EQ(r.status, 0) << r.err;
  // The report of the latest run (its heading holds the time of day).
  auto bytes = [&] { return ReadFile(s.velmar + "/boskdat.ABC"); };
  EXPECT_EQ(ReadFile(s.dir / "new.txt"), bytes());
  EXPECT_EQ(ModeOf(s.dir / "new.txt") & 07777, 0600u);
  WriteFile(s.dir / "old.txt", "old");
  ::chmod((s.dir / "old.txt").c_str(), 0640);
  r = run(s.dir / "old.txt");
  umask(old);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(s.dir / "old.txt"), bytes());
  EXPECT_EQ(ModeOf(s.dir / "old.txt") & 07777, 0640u);
  // A link to a file elsewhere.
  ::mkdir((s.dir / "real").c_str(), 0755);
  WriteFile(s.dir / "real/pay.txt", "old");
  ASSERT_EQ(::symlink("real/pay.txt", (s.dir / "link.txt").c_str()), 0);
  r = run(s.dir / "link.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::lstat((s.dir / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(s.dir / "real/pay.txt"), bytes());
  EXPECT_EQ(DirNames(s.dir / "real"), std::vector<std::string>{"pay.txt"});
  // A failed run (no report format) leaves the old file as it was.
  WriteFile(s.dir / "BAD.RWF", "not a report format\n");
  std::string before = ReadFile(s.dir / "old.txt");
  r = run(s.dir / "old.txt", (s.dir / "BAD.RWF").c_str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(s.dir / "old.txt"), before);
  // A pipe with a reader gets the report and stays a pipe.
  std::string fifo = s.dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got = s.dir / "got.txt";
  std::string reader = "timeout 20 cat '" + fifo + "' >'" + got + "' &";
  ASSERT_EQ(std::system(reader.c_str()), 0);
  r = run(fifo);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < 200 && ReadFile(got).size() < bytes().size(); ++i) ::usleep(10000);
  EXPECT_EQ(ReadFile(got), bytes());
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  // A device that takes nothing: the write fails and the node stays.  As
  // the superuser the device is a node of its own, so that no fault here
  // can touch /dev.
  std::string full = "/dev/full";
  if (geteuid() == 0) {
    full = s.dir / "full";
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  }
  r = run(full);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rwrun: cannot write " + full + ": No space left on device\n"), std::string::npos) << r.err;
  EXPECT_TRUE(S_ISCHR(ModeOf(full)));
}

TEST(Rwrun, FailuresEndWithTheirStatusAndMeaning) {
  Site s;
  WriteFile(s.dir / "BAD.RWF", "not a report format\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // what standard error says (after what the driver said)
  } const cases[] = {
      // A file that is no report format: the driver's load fails.
      {{"--login=ABCDEF0000000000", "BAD"}, 1, "rwrun: result 3: VELMAR.ENV, the request file, the report format"},
      // Another suffix than the login's: the driver read another request file.
      {{"--login=ABCDEF0000000000", "--suffix=XYZ", "PAYLIST"}, 1, "rwrun: the driver did not read boskin.XYZ"},
      {{"--login=SHORT", "PAYLIST"}, 2, "rwrun: --login takes 16 characters"},
      {{"--suffix=../", "PAYLIST"}, 2, "rwrun: --suffix takes 1 to 3 characters"},
      {{"--suffix=A.B", "PAYLIST"}, 2, "rwrun: --suffix takes 1 to 3 characters"},
      {{"--suffix=A B", "PAYLIST"}, 2, "rwrun: --suffix takes 1 to 3 characters"},
      {{"--suffix=AB ", "PAYLIST"}, 2, "rwrun: --suffix takes 1 to 3 characters"},
      {{"--suffix=A\x01", "PAYLIST"}, 2, "rwrun: --suffix takes 1 to 3 characters"},
      {{"--suffix=", "PAYLIST"}, 2, "rwrun: --suffix takes 1 to 3 characters"},
      {{"--suffix=ABCD", "PAYLIST"}, 2, "rwrun: --suffix takes 1 to 3 characters"},
      {{"--page-width=19", "PAYLIST"}, 2, "rwrun: --page-width takes 20 to 255"},
      {{}, 2, "rwrun: no report format file given"},
      {{"--bogus", "PAYLIST"}, 2, "rwrun: unknown option"},
      {{"--login=ABCDEF0000000000", "NONE.RWF"}, 2, "rwrun: cannot read"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--site=" + s.c};
    for (const std::string& a : c.args) args.push_back(a == "PAYLIST" ? s.velmar + "/PAYLIST.RWF" : a == "BAD" ? s.dir / "BAD.RWF" : a);
    RunResult r = s.Run(args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  RunResult r = s.Run({"--version"});
  EXPECT_EQ(r.out, std::string("rwrun ") + RW_VERSION + "\n");
}

// A run that fails after its start-up names the compile listing and the
// first problem it lists (the line after "Problems:").
TEST(Rwrun, FailedRunNamesTheFirstProblemOfItsListing) {
  Site s;
  WriteFile(s.dir / "BAD.RWF", "not a report format\n");
  WriteFile(s.velmar + "/OLD30B.RWF", ReadFile(std::string(RW_SOURCE_DIR) + "/samples/OLD30B.RWF"));
  struct Case {
    std::string report;
    const char* result;  // the result line
    const char* names;   // what the first problem names
  } const cases[] = {
      {s.dir / "BAD.RWF", "rwrun: result 3: VELMAR.ENV, the request file, the report format, the dictionary or the "
                          "output is missing or bad\n", "R:\\BAD.RWF"},
      // A label of the old release that the new dictionaries renamed.
      {s.velmar + "/OLD30B.RWF", "rwrun: result 4: the report names items the dictionary or the database does not have\n",
       "[Regular Earnings]"},
  };
  const std::string listing = s.velmar + "/rwcmplst.ABC";
  for (const Case& c : cases) {
    RunResult r = s.Run({"--site=" + s.c, "--login=ABCDEF0000000000", c.report});
    EXPECT_EQ(r.status, 1) << c.report;
    std::string text = ReadFile(listing), head = "\r\nProblems:\r\n  ";
    size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    at += head.size();
    std::string first = text.substr(at, text.find("\r\n", at) - at);
    EXPECT_NE(first.find(c.names), std::string::npos) << first;
    EXPECT_EQ(r.err, c.result + ("rwrun: " + listing + ": first problem: " + first + "\n"));
  }
}

// The configuration file's settings: NAME = VALUE lines, blanks around
// them, comments, CR LF; anything else names its line.
TEST(Rwrun, ConfigurationFileLines) {
  struct Case {
    std::string text;
    int badLine;
    const char* why;  // the reason of a bad line
    const char* site;
    const char* login;
  } const cases[] = {
      {"", 0, "", "", ""},
      {"# defaults\n\n  site =  /srv/c  \r\n\tlogin\t=ABCDEF0000000000\n", 0, "", "/srv/c", "ABCDEF0000000000"},
      {"site=/a=b\n", 0, "", "/a=b", ""},
      {"site = /srv/c", 0, "", "/srv/c", ""},
      {"site = /a\nsite = /b\n", 2, "site is set twice (line 1)", "", ""},
      {"\nsit = /a\n", 2, "unknown setting \"sit\" (settings: site, login)", "", ""},
      {"site /a\n", 1, "not a setting: write NAME = VALUE (settings: site, login)", "", ""},
      {"login =\n", 1, "login needs a value", "", ""},
      {std::string("site = /a\0b\n", 12), 1, "a control byte or NUL in the line", "", ""},
      {"site = \x1b[2J\n", 1, "a control byte or NUL in the line", "", ""},
  };
  for (const Case& c : cases) {
    RwrunConfig cfg;
    std::string why;
    EXPECT_EQ(RwrunParseConfig(c.text, cfg, why), c.badLine) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
    if (c.badLine == 0) {
      EXPECT_EQ(cfg.site, c.site) << c.text;
      EXPECT_EQ(cfg.login, c.login) << c.text;
    }
  }
}

// --site and --login: the command line first, then RW_SITE/RW_DRIVE_C and
// RW_LOGIN/IACA, then the configuration file.
TEST(Rwrun, SiteAndLoginDefaults) {
  Site s;
  const std::string xdg = s.dir / "xdg/rwrun", home = s.dir / "home/.config/rwrun";
  for (const std::string& d : {s.dir / "xdg", xdg, s.dir / "home", s.dir / "home/.config", home})
    ::mkdir(d.c_str(), 0755);
  const std::string report = s.velmar + "/PAYLIST.RWF", cfg = xdg + "/config";
  struct Case {
    const char* what;
    std::string config;  // of $XDG_CONFIG_HOME; none when empty
    std::vector<std::string> args, env;
    int status;
    std::string suffixOrErr;  // the run's suffix, or what standard error holds
  } const cases[] = {
      {"the file alone", "site = " + s.c + "\nlogin = abcdef0000000000\n", {}, {}, 0, "ABC"},
      {"RW_SITE and RW_LOGIN before the file", "site = /nonexistent\nlogin = ABCDEF0000000000\n", {},
       {"RW_SITE=" + s.c, "RW_LOGIN=PQRSTU0000000000"}, 0, "PAY"},
      {"RW_DRIVE_C before the file", "site = /nonexistent\nlogin = PQRSTU0000000000\n", {}, {"RW_DRIVE_C=" + s.c}, 0, "PAY"},
      {"IACA before the file", "site = " + s.c + "\nlogin = ABCDEF0000000000\n", {}, {"IACA=pqrstu0000000000"}, 0, "PAY"},
      {"the command line first", "site = /nonexistent\nlogin = PQRSTU0000000000\n",
       {"--site=" + s.c, "--login=ABCDEF0000000000"}, {"RW_LOGIN=PQRSTU0000000000"}, 0, "ABC"},
      {"--site before RW_SITE", "", {"--site=" + (s.dir / "none"), "--login=ABCDEF0000000000"}, {"RW_SITE=" + s.c}, 2,
       "rwrun: cannot write the communication file " + (s.dir / "none") + "/VELMAR/VELMAR.ICA: No such file"},
      {"~/.config without XDG_CONFIG_HOME", "", {}, {"XDG_CONFIG_HOME=", "HOME=" + (s.dir / "home")}, 0, "PAY"},
      {"a relative XDG_CONFIG_HOME is not used", "", {}, {"XDG_CONFIG_HOME=xdg", "HOME=" + (s.dir / "home")}, 0, "PAY"},
      {"an unknown setting", "login = ABCDEF0000000000\nsit = " + s.c + "\n", {}, {}, 2,
       "rwrun: " + cfg + ":2: unknown setting \"sit\" (settings: site, login)\n"},
      {"a login of the file too short", "site = " + s.c + "\nlogin = ABC\n", {}, {}, 2,
       "rwrun: " + cfg + ":2: login takes 16 characters\nusage: rwrun [options] REPORT.RWF\n"},
      {"RW_LOGIN too short", "", {"--site=" + s.c}, {"RW_LOGIN=ABC"}, 2,
       "rwrun: RW_LOGIN takes 16 characters\nusage: rwrun [options] REPORT.RWF\n"},
  };
  WriteFile(home + "/config", "site = ~/../c\nlogin = PQRSTU0000000000\n");
  for (const Case& c : cases) {
    s.Clear();
    std::remove(cfg.c_str());
    if (!c.config.empty()) WriteFile(cfg, c.config);
    std::vector<std::string> args = c.args;
    args.push_back(report);
    RunResult r = s.Run(args, c.env);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    if (c.status == 0) {
      EXPECT_EQ(s.Requests(), std::vector<std::string>{"boskin." + c.suffixOrErr}) << c.what;
      EXPECT_EQ(r.out, ReadFile(s.velmar + "/boskdat." + c.suffixOrErr)) << c.what;
    } else {
      EXPECT_EQ(r.err.find(c.suffixOrErr), 0u) << c.what << ": " << r.err;
    }
  }
  // A pipe as the file is refused at once, not waited on.
  std::remove(cfg.c_str());
  ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
  RunResult r = s.Run({report});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rwrun: " + cfg + ": not a regular file\n");
}

// The login is looked up as the driver will look it up; the request file
// and the report carry the record's suffix.
TEST(Rwrun, TheSuffixComesFromTheLoginsLastUserRecord) {
  Site s;
  struct Case {
    std::vector<std::string> args, env;
    const char* suffix;
  } const cases[] = {
      {{"--login=ABCDEF0000000000"}, {}, "ABC"},
      {{"--login=PQRSTU0000000000"}, {}, "PAY"},
      // The driver upper-cases its arguments and IACA.
      {{"--login=pqrstu0000000000"}, {}, "PAY"},
      {{}, {"IACA=pqrstu0000000000"}, "PAY"},
      // No record and no zero-key record: the driver's master record,
      // whose suffix is the key's fifth, seventh and eighth characters.
      {{"--login=XYZUVW0000000000"}, {}, "UVW"},
  };
  for (const Case& c : cases) {
    s.Clear();
    std::vector<std::string> args = {"--site=" + s.c};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(s.velmar + "/PAYLIST.RWF");
    RunResult r = s.Run(args, c.env);
    std::string sfx = c.suffix;
    ASSERT_EQ(r.status, 0) << sfx << ": " << r.err;
    EXPECT_EQ(r.err, "rwrun: result 0: report written\n");
    EXPECT_EQ(s.Requests(), std::vector<std::string>{"boskin." + sfx});
    EXPECT_EQ(ReadFile(s.velmar + "/boskin." + sfx), "; written by rwrun\r\nREPORT=R:\\PAYLIST.RWF\r\n");
    EXPECT_TRUE(FileExists(s.velmar + "/rwcmplst." + sfx));
    EXPECT_EQ(r.out, ReadFile(s.velmar + "/boskdat." + sfx));
    EXPECT_NE(r.out.find("       2 Lee                                 7.00\r\n"), std::string::npos) << r.out;
  }
}

// Without a usable suffix rwrun stops before the driver: no request file is
// written and the driver leaves no result.
TEST(Rwrun, NoSuffixNoDriverRun) {
  Site s;
  s.StoreLastUser(LastUser(std::string("A\0B", 3), "NU LL XX"));
  std::string db = s.velmar + "/VELMAR01.DB", env = s.velmar + "/VELMAR.ENV";
  struct Case {
    const char* what;
    std::vector<std::string> args, env;
    std::vector<const char*> err;
  } const cases[] = {
      {"no login: the communication file's zero bytes, which have no record",
       {},
       {},
       {"rwrun: no last-user record for the login of the communication file (16 zero bytes",
        "key \"\\x00\\x00 \\x00\\x00 \\x00\\x00\"", "Error Could not find Last User.", "--login=ID"}},
      {"a separator", {"--login=SLASHX0000000000"}, {},
       {"rwrun: the last-user record of the login SLASHX0000000000 (--login) has the suffix \"A/B\", which cannot be "
        "part of a file name; refused\n"}},
      {"a control byte", {"--login=CTRLXX0000000000"}, {}, {"has the suffix \"A\\x01B\", which cannot"}},
      {"a NUL byte", {"--login=NULLXX0000000000"}, {}, {"has the suffix \"A\\x00B\", which cannot"}},
      {"a dot", {}, {"IACA=dottxx0000000000"}, {"login DOTTXX0000000000 (IACA) has the suffix \"A.B\""}},
      // The master record's suffix is made of the login's own characters.
      {"the master record of login XYZ/..", {"--login=XYZ/..0000000000"}, {}, {"has the suffix \"/..\", which cannot"}},
      {"a wrong password", {"--login=ABCDEF0000000000"}, {"RW_DB_PASSWORD=wrong"},
       {"rwrun: DMS Error 15 - opening database: the login's last-user record cannot be looked up\n",
        "rwrun: cannot open the database "}},
      {"database missing", {"--login=ABCDEF0000000000"}, {},
       {"rwrun: DMS Error ", "rwrun: cannot open the database " }},
      {"VELMAR.ENV missing", {"--login=ABCDEF0000000000"}, {}, {"rwrun: cannot read ", "VELMAR.ENV (6 bytes"}},
  };
  for (const Case& c : cases) {
    s.Clear();
    std::string what = c.what;
    // The file the case is about is moved away for its run only.
    std::string away = what == "database missing" ? db : what == "VELMAR.ENV missing" ? env : "";
    if (!away.empty()) {
      ASSERT_EQ(std::rename(away.c_str(), (away + ".away").c_str()), 0);
    }
    std::vector<std::string> args = {"--site=" + s.c};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(s.velmar + "/PAYLIST.RWF");
    RunResult r = s.Run(args, c.env);
    if (!away.empty()) {
      ASSERT_EQ(std::rename((away + ".away").c_str(), away.c_str()), 0);
    }
    EXPECT_EQ(r.status, 1) << what << ": " << r.err;
    for (const char* part : c.err) EXPECT_NE(r.err.find(part), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(s.Requests(), std::vector<std::string>{}) << what;
    EXPECT_EQ(s.Result(), '\0') << what << ": the driver ran";
  }
}

// --suffix names the files without a look-up: the driver itself then meets
// the login without a record.
TEST(Rwrun, SuffixGivenMeansNoLookUp) {
  Site s;
  RunResult r = s.Run({"--site=" + s.c, "--suffix=ABC", s.velmar + "/PAYLIST.RWF"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rwrun: result B: the database, the last-user record or the diagnostics file cannot be opened\n");
  EXPECT_EQ(r.out, "Error Could not find Last User.\n");
  EXPECT_EQ(s.Requests(), std::vector<std::string>{"boskin.ABC"});
  EXPECT_EQ(s.Result(), 'B');
  // The login's own suffix given: the run as with the look-up.
  r = s.Run({"--site=" + s.c, "--suffix=PAY", "--login=PQRSTU0000000000", s.velmar + "/PAYLIST.RWF"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ReadFile(s.velmar + "/boskdat.PAY"));
}

// The database on its own drive and the work files on the work drive, as
// VELMAR.ENV says: the look-up opens the driver's database, and the request
// file and the report are where the driver reads and writes them.
TEST(Rwrun, DatabaseAndWorkFilesFollowVelmarEnv) {
  Site s;
  std::string d = s.dir / "d", e = s.dir / "e";
  for (const std::string& dir : {d, d + "/VELMAR", e, e + "/velmar"}) ::mkdir(dir.c_str(), 0755);
  for (const std::string& n : DirNames(s.velmar)) {
    std::string from = s.velmar + "/" + n;
    std::string to = n.rfind("VELMAR", 0) == 0 && n != "VELMAR.ENV" ? d + "/VELMAR/" + n
                     : n.rfind("SALDRIMO", 0) == 0                ? e + "/velmar/" + n
                                                                  : "";
    if (!to.empty()) {
      ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0);
    }
  }
  WriteFile(s.velmar + "/VELMAR.ENV", "CDE   ");
  RunResult r = s.Run({"--site=" + s.c, "--login=PQRSTU0000000000", s.velmar + "/PAYLIST.RWF"},
                      {"RW_DRIVE_D=" + d, "RW_DRIVE_E=" + e});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(e + "/velmar/boskin.PAY"), "; written by rwrun\r\nREPORT=R:\\PAYLIST.RWF\r\n");
  EXPECT_EQ(s.Requests(), std::vector<std::string>{});
  EXPECT_EQ(r.out, ReadFile(e + "/velmar/boskdat.PAY"));
  EXPECT_NE(r.out.find("       1 Garcia"), std::string::npos) << r.out;
}

}  // namespace
