// The admin tool, run as a new user would: create, list, check, users,
// driver records, its command line and its output; and the connection
// opening what it made.
#include "tools/rwadmin.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/dbcred.h"
#include "db/dmscall.h"
#include "db/rwfopen.h"
#include "front/settings.h"
#include "tests/support/dbtest.h"
#include "tests/support/msgcapture.h"

namespace {

class Admin : public DbTest {
 protected:
  std::vector<std::string> Env(const char* pw = kPassword) const {
    return {"RW_DB_CONFIG=" + dir.path + "/no.conf", std::string("RW_DB_PASSWORD=") + pw, "RW_DB_USER="};
  }
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") const {
    return RunProgram("rwadmin", args, dir.path, input, Env());
  }
  void Create(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"create", main()};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  std::string main() const { return dir / "VELMAR01.DB"; }
  // Opens what the tool made, through the engine (host paths).
  int16_t OpenHere(const char* mode = "M", const char* user = "user", const char* pw = kPassword) const {
    DmsSetHostPaths(true);
    (void)DBINIT(nullptr, nullptr);
    for (int k = 1; k <= DMS_AREAS; ++k) {
      DmsAreaBlock a = {};
      a.area = static_cast<int16_t>(k);
      std::snprintf(a.file, sizeof a.file, "%s/VELMAR%02d.DB", dir.path.c_str(), k + 1);
      (void)DBFILE(&a, nullptr);
    }
    DmsOpenBlock ob = {};
    std::snprintf(ob.user, sizeof ob.user, "%s", user);
    std::snprintf(ob.password, sizeof ob.password, "%s", pw);
    std::snprintf(ob.mode, sizeof ob.mode, "%s", mode);
    std::snprintf(ob.database, sizeof ob.database, "%s", main().c_str());
    return DBOPN(&ob, nullptr);
  }
  TempDir dir;
};

TEST_F(Admin, HelpAndUsageErrors) {
  RunResult r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("create FILE"), std::string::npos);
  EXPECT_NE(r.out.find("RW_DB_PASSWORD"), std::string::npos);
  r = Run({"load", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("lastuser|SFX|PROFILE1|PROFILE2|LOGIN"), std::string::npos);
  EXPECT_EQ(Run({}).status, 2);
  r = Run({"frobnicate"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unknown command frobnicate"), std::string::npos);
  EXPECT_EQ(Run({"list", main(), "nosuch"}).status, 2);
  EXPECT_EQ(Run({"create", main(), "--capacity", "lots"}).status, 2);
}

TEST_F(Admin, CreateMakesMainAndAreaFilesAndChecksOk) {
  Create();
  for (int k = 2; k <= 16; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "VELMAR%02d.DB", k);
    EXPECT_TRUE(FileExists(dir / name)) << name;
  }
  struct stat st;
  ASSERT_EQ(stat(main().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0007, 0u);  // the password hashes are not for others
  RunResult r = Run({"check", main()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ok; 0 report writer records"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("reserve 20 + 20 records"), std::string::npos) << r.out;
  // Not twice.
  r = Run({"create", main()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("already exists"), std::string::npos);
}

TEST_F(Admin, CreateNeedsAConfiguredPassword) {
  RunResult r = RunProgram("rwadmin", {"create", main()}, dir.path, "",
                           {"RW_DB_CONFIG=" + dir.path + "/no.conf", "RW_DB_PASSWORD="});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no password configured"), std::string::npos);
  EXPECT_FALSE(FileExists(main()));
}

TEST_F(Admin, ListInSetOrderAsTextAndJson) {
  Create();
  ASSERT_EQ(OpenHere(), 0);
  std::vector<char> a = Kel('F', "PAY", "Payroll \"Q1\""), c = Kel('C', "NETPAY", "Net pay", 1);
  ASSERT_EQ(CRS("keltbl", a.data()), 0);
  ASSERT_EQ(IMS("sskeld", nullptr), 0);
  ASSERT_EQ(CRS("keltbl", c.data()), 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  RunResult r = Run({"list", main(), "sskelen", "--raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "set sskelen: 2 members of type keltbl, by the key at bytes 0..8\n"
            "     1 Kelentry=\"CNETPAY  \" kellength=0 kelcount=1 Keldata1=\"Net pay\" keltail=\"    \"\n"
            "     2 Kelentry=\"FPAY     \" kellength=0 kelcount=0 Keldata1=\"Payroll \\\"Q1\\\"\" keltail=\"    \"\n");
  r = Run({"list", main(), "sskeld", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"set\": \"sskeld\", \"record\": \"keltbl\", \"count\": 1, \"members\": [\n", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("\"Kelentry\": \"FPAY     \", \"kellength\": 0, \"kelcount\": 0, \"Keldata1\": \"Payroll \\\"Q1\\\"\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"image\": \"46504159"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "\n]}\n");
}

TEST_F(Admin, CheckReportsAWrongPasswordWithoutEchoingIt) {
  Create();
  RunResult r = RunProgram("rwadmin", {"check", main()}, dir.path, "",
                           {"RW_DB_CONFIG=" + dir.path + "/no.conf", "RW_DB_PASSWORD=guessed"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open " + main() + ": unknown user or wrong password (engine result 15)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ((r.out + r.err).find("guessed"), std::string::npos);
}

TEST_F(Admin, CheckReportsAMissingAreaFile) {
  Create();
  ASSERT_EQ(std::remove((dir / "VELMAR09.DB").c_str()), 0);
  RunResult r = Run({"check", main()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": the area file " + dir / "VELMAR09.DB" + " does not exist (engine result 10)"),
            std::string::npos)
      << r.err;
}

// Another account's database names the system's reason, not a damaged
// file: as root the tool runs as nobody; otherwise the modes keep us out.
TEST_F(Admin, AnotherAccountsDatabaseIsPermissionDenied) {
  Create();
  bool root = geteuid() == 0;
  std::string as = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  TempDir out;
  auto check = [&]() {
    std::string cmd = "env -i RW_DB_CONFIG=/nonexistent RW_DB_PASSWORD=" + std::string(kPassword) + " " + as + "'" +
                      ProgramPath("rwadmin") + "' check '" + main() + "' >'" + out / "out" + "' 2>'" + out / "err" + "'";
    int st = std::system(cmd.c_str());
    return std::make_pair(WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadFile(out / "err"));
  };
  struct Case {
    mode_t dirMode, fileMode;
    const char* reason;
  } cases[] = {
      {0755, 0600, ": the main file cannot be read: Permission denied (engine result 13)"},
      {0700, 0600, ": the main file cannot be reached: Permission denied (engine result 13)"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(main().c_str(), root ? c.fileMode : 0), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), root ? c.dirMode : (c.dirMode == 0700 ? 0 : 0755)), 0);
    auto [status, err] = check();
    ASSERT_EQ(chmod(dir.path.c_str(), 0700), 0);
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("rwadmin: cannot open " + main() + c.reason), std::string::npos) << err;
    EXPECT_EQ(err.find("not a database"), std::string::npos) << err;
  }
}

TEST_F(Admin, CheckFindsBrokenInvariants) {
  Create();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(main().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO rec(type, image) VALUES(1, zeroblob(520));"
                         "DELETE FROM mem WHERE sid = 6 AND rid = (SELECT min(rid) FROM mem WHERE sid = 6);"
                         "INSERT INTO mem(sid, k, rid) VALUES(2, x'00', 999);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  RunResult r = Run({"check", main()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("(keltbl) is not in sskelen"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sskeld: member 999 has no record"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("used room"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("problems found"), std::string::npos) << r.out;
}

TEST_F(Admin, UserAddedAndPasswordChanged) {
  Create();
  RunResult r = Run({"user", main(), "USER"}, "TULK\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "user USER stored\n");
  EXPECT_EQ((r.out + r.err).find("TULK"), std::string::npos);
  EXPECT_EQ(OpenHere("R", "USER", "TULK"), 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  r = Run({"user", main(), "user"}, "changed\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(OpenHere("R", "user", kPassword), DMS_ACCESS);
  EXPECT_EQ(OpenHere("R", "user", "changed"), 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  r = Run({"user", main(), "x"}, "\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Admin, LoadDriverRecords) {
  Create();
  WriteFile(dir / "driver.txt",
            "# the driver's records\n"
            "lastuser|PAY|MASTER|MASTER|AB CD EF\r\n"
            "lastuser|DEF|PROF01|PROF02|\n"
            "\n"
            "profile|MASTER|MASTER|50=15,52=1\n"
            "counters|0=1,2=40\n");
  RunResult r = Run({"load", main(), dir / "driver.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "stored 2 last-user, 1 profile and 1 counter records\n");
  ASSERT_EQ(OpenHere("R"), 0);
  // The driver's lookups: by the login key at 20..27, then the zero key.
  std::vector<char> lu(30, ' ');
  std::memcpy(&lu[20], "AB CD EF", 8);
  ASSERT_EQ(OMSK("slst", lu.data()), 0);
  EXPECT_EQ(std::string(lu.data(), 30), "PAY     MASTERMASTERAB CD EF  ");
  std::memset(&lu[20], 0, 8);
  ASSERT_EQ(OMSK("slst", lu.data()), 0);
  EXPECT_EQ(std::string(lu.data(), 20), "DEF     PROF01PROF02");
  std::vector<char> pro(480, ' ');
  std::memcpy(pro.data(), "MASTERMASTER", 12);
  ASSERT_EQ(OMSK("spro", pro.data()), 0);
  int16_t v;
  std::memcpy(&v, &pro[50], 2);
  EXPECT_EQ(v, 15);
  EXPECT_EQ(pro[54], ' ');
  std::vector<char> cnt(64);
  ASSERT_EQ(OFM("sscnt", cnt.data()), 0);
  std::memcpy(&v, &cnt[2], 2);
  EXPECT_EQ(v, 40);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
}

TEST_F(Admin, LoadWithAnErrorStoresNothing) {
  Create();
  WriteFile(dir / "bad.txt",
            "lastuser|PAY|MASTER|MASTER|AB CD EF\n"
            "lastuser|TOOLONG|MASTER|MASTER|AB CD EF\n"
            "profile|MASTER|MASTER|600=1\n"
            "frob|x\n" +
                std::string(5000, 'k') + "\n" + std::string(4000, 'k') + "\n");
  RunResult r = Run({"load", main(), dir / "bad.txt"});
  EXPECT_EQ(r.status, 1);
  // A line is read up to 4096 bytes; a value in a message is cut at 40 characters.
  EXPECT_NE(r.err.find("bad.txt:5: a line longer than 4096 bytes\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bad.txt:6: unknown record kind \"" + std::string(40, 'k') + "...\" (lastuser"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("bad.txt:2: suffix \"TOOLONG\" is longer than 3 characters"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bad.txt:3: value \"600=1\" is outside the record"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bad.txt:4: unknown record kind \"frob\""), std::string::npos) << r.err;
  r = Run({"list", main(), "slst"});
  EXPECT_NE(r.out.find("set slst: 0 members"), std::string::npos) << r.out;
}

TEST_F(Admin, AnotherProcessHoldingTheDatabase) {
  Create();
  WriteFile(dir / "driver.txt", "counters|0=1\n");
  ASSERT_EQ(OpenHere("M"), 0);
  std::vector<char> a = Kel('F', "PAY", "Payroll");
  ASSERT_EQ(CRS("keltbl", a.data()), 0);  // this process holds the write lock now
  RunResult r = Run({"load", main(), dir / "driver.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("another process holds the write lock (engine result 62)"), std::string::npos) << r.err;
  r = Run({"user", main(), "bob"}, "pw\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in use by another process in a conflicting mode (engine result 63)"), std::string::npos)
      << r.err;
  r = Run({"list", main(), "sskelen"});  // reading goes on
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("set sskelen: 0 members"), std::string::npos) << r.out;
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  r = Run({"load", main(), dir / "driver.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Admin, ConnectionOpensWhatTheToolMade) {
  Create({"--capacity", "1000000", "--reserve", "20"});
  DmsSetHostPaths(false);
  unsetenv("RW_DRIVE_C");
  unsetenv("RW_CURDRIVE");
  setenv("RW_DB_CONFIG", (dir / "no.conf").c_str(), 1);
  setenv("RW_DB_PASSWORD", kPassword, 1);
  unsetenv("RW_DB_USER");
  ClearSettings();
  bDatabase = 1;
  std::snprintf(szDBFilename, sizeof szDBFilename, "%s", main().c_str());
  {
    MsgCapture capture;
    EXPECT_EQ(OpenDB(), 0);
    EXPECT_EQ(chk_full(), 1);
    std::vector<char> a = Kel('F', "PAY", "Payroll");
    EXPECT_EQ(dmscall2(CRS, "keltbl", a.data()), 0);
    EXPECT_EQ(dmscall1(IMS, "sskeld"), 0);
    EXPECT_EQ(CloseDB(), 0);
    EXPECT_EQ(capture.Text(), "");
  }
  unsetenv("RW_DB_PASSWORD");
  unsetenv("RW_DB_CONFIG");
  ClearSettings();
  RunResult r = Run({"check", main()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ok; 1 report writer records"), std::string::npos) << r.out;
}


// The command line: long options with '=' or a separate value, anywhere on
// the line, and "--" ending them.
TEST_F(Admin, LongOptionsInEitherFormAnywhere) {
  RunResult r = Run({"--reserve=3", "create", "--capacity", "2000000", "--", main()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("capacity 2000000 bytes, 3 reserve records"), std::string::npos) << r.out;
  r = Run({"check", main()});
  EXPECT_NE(r.out.find("of 2000000 bytes used, reserve 3 + 3 records"), std::string::npos) << r.out;
  r = Run({"list", "--raw", main(), "slst"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "set slst: 0 members of type lstusr, by the key at bytes 20..27\n");
}

TEST_F(Admin, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--frob"}, "rwadmin: unknown option --frob\n"},
      {{"create", "X.DB", "--capacity"}, "rwadmin: --capacity needs a value\n"},
      {{"check", "X.DB", "--json"}, "rwadmin: --json is an option of list and schema\n"},
      {{"check", "X.DB", "--raw"}, "rwadmin: --raw is an option of list\n"},
      {{"list", "X.DB", "slst", "--login=ABCDEF"}, "rwadmin: --login and --sample are options of site\n"},
      {{"list", "X.DB", "slst", "--dict=X.RWA"}, "rwadmin: --dict is an option of schema\n"},
      {{"check", "X.DB", "--server=host=x"}, "rwadmin: --server is an option of create and site\n"},
      {{"schema", "X.DB"}, "rwadmin: schema takes no operands, only --json and --dict=FILE\n"},
      {{"dump", "X.DB"}, "rwadmin: dump: give the database file and a directory\n"},
      {{"site"}, "rwadmin: site: give the directory of the site\n"},
      {{"site", "S", "--login=ABCDE"}, "rwadmin: bad login id \"ABCDE\" (6 to 16 letters and digits)\n"},
      {{"site", "S", "--login=ABC DEF"}, "rwadmin: bad login id \"ABC DEF\" (6 to 16 letters and digits)\n"},
      {{"site", "S", "--login=ABCDEFGHIJKLMNOPQ"},
       "rwadmin: bad login id \"ABCDEFGHIJKLMNOPQ\" (6 to 16 letters and digits)\n"},
      {{"site", "S", "--sample=-1"}, "rwadmin: bad sample size \"-1\" (0 to 999999 employees)\n"},
      {{"site", "S", "--sample=1000000"}, "rwadmin: bad sample size \"1000000\" (0 to 999999 employees)\n"},
      {{"list", "X.DB", "--user=bob", "sskelen"}, "rwadmin: --capacity, --reserve and --user are options of create\n"},
      {{"list", "X.DB", "sskelen", "--raw", "--json"}, "rwadmin: list: --raw or --json, not both\n"},
      {{"list", "X.DB", "nosuch"}, "rwadmin: unknown set nosuch (sets: sskelen sskeld slst spro sscnt sfull1 sfull2 SEMPLOY SEMPPER SEMPHIST SHISTLIN "
       "SHISTDED SHISTERN SEMPACC SEMPDEP SEMPGOAL SEMPRATE SEMPYTD SEMPREV SEMPLEAV)\n"},
      {{"check", "X.DB", "Y.DB"}, "rwadmin: check: give the database file only\n"},
      {{"frobnicate", "X.DB"}, "rwadmin: unknown command frobnicate\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err, std::string(c.message) + "usage: rwadmin COMMAND FILE [ARGUMENTS] [OPTIONS]\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Admin, HelpExplainsEverySetAndVersionNamesTheRelease) {
  RunResult r = Run({"--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* set : {"sskelen ", "sskeld ", "slst ", "spro ", "sscnt ", "sfull1, sfull2 "})
    EXPECT_NE(r.out.find(std::string("\n  ") + set), std::string::npos) << set;
  EXPECT_NE(r.out.find("the report driver's profiles by profile key"), std::string::npos);
  EXPECT_EQ(Run({"load", "--help"}).out, Run({"help", "load"}).out);
  r = Run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("rwadmin ") + RW_VERSION + "\n");
  EXPECT_NE(std::string(RW_VERSION).find('.'), std::string::npos);
}

// A result that did not reach standard output is not a success.
TEST_F(Admin, UnwritableStandardOutputFails) {
  Create();
  for (std::string args : {"check " + main(), std::string("--help")}) {
    std::string cmd = "RW_DB_CONFIG=" + dir.path + "/no.conf RW_DB_PASSWORD=" + kPassword + " " +
                      ProgramPath("rwadmin") + " " + args + " >/dev/full 2>" + dir.path + "/err.txt";
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1) << args;
    EXPECT_NE(ReadFile(dir / "err.txt").find("rwadmin: cannot write standard output: No space left on device"),
              std::string::npos)
        << args;
  }
}

TEST_F(Admin, LoadReadsStandardInputForDash) {
  Create();
  RunResult r = Run({"load", main(), "-"}, "counters|0=7\nlastuser|PAY|A|B|\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "stored 1 last-user, 0 profile and 1 counter records\n");
  r = Run({"load", main(), "-"}, "counters|0=7\nfrob\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(standard input):2: unknown record kind \"frob\""), std::string::npos) << r.err;
  r = Run({"list", main(), "sscnt"});
  EXPECT_NE(r.out.find("set sscnt: 1 member of type"), std::string::npos) << r.out;
}

// Without a password the tool says what TRELLAN says, word for word.
TEST_F(Admin, NoPasswordGetsTheSameHintAsTrellan) {
  Create();
  std::vector<std::string> env = {"RW_DB_CONFIG=" + dir.path + "/no.conf", "RW_DB_PASSWORD="};
  const std::string hint = "No database password is configured: set RW_DB_PASSWORD or put password=... into " +
                           dir.path + "/no.conf.\n";
  RunResult admin = RunProgram("rwadmin", {"check", main()}, dir.path, "", env);
  EXPECT_EQ(admin.status, 1);
  EXPECT_NE(admin.err.find(hint), std::string::npos) << admin.err;
  RunResult trellan = RunProgram("TRELLAN", {"-p", "-d" + main()}, dir.path, "", env);
  EXPECT_EQ(trellan.status, 2);
  EXPECT_NE(trellan.err.find(hint), std::string::npos) << trellan.err;
  RunResult create = RunProgram("rwadmin", {"create", dir / "NEW01.DB"}, dir.path, "", env);
  EXPECT_EQ(create.status, 1);
  EXPECT_EQ(create.err.find("rwadmin: " + hint), 0u) << create.err;
}

// A password setting that is refused leaves no password: its warning, with
// the program's prefix, and then the same hint as an unset password.
TEST_F(Admin, RefusedPasswordSettingsWarnAndGiveTheNoPasswordHint) {
  Create();
  const std::string conf = dir / "open.conf";
  WriteFile(conf, "password=pw\n");
  ASSERT_EQ(chmod(conf.c_str(), 0644), 0);
  const std::string hint = "No database password is configured: set RW_DB_PASSWORD or put password=... into ";
  struct Case {
    std::vector<std::string> env;
    std::string warning;
    std::string confShown;
  } cases[] = {
      {{"RW_DB_CONFIG=" + conf, "RW_DB_PASSWORD="},
       "database settings file " + conf + " is not private to its owner (chmod 600); ignored",
       conf},
      {{"RW_DB_CONFIG=" + dir.path + "/no.conf", "RW_DB_PASSWORD=ABCDEFGHIJKLM"},
       "database password setting is longer than 12 characters; ignored",
       dir.path + "/no.conf"},
  };
  for (const Case& c : cases) {
    for (const char* prog : {"rwadmin", "TRELLAN"}) {
      std::vector<std::string> args = std::string(prog) == "rwadmin" ? std::vector<std::string>{"check", main()}
                                                                     : std::vector<std::string>{"-p", "-d" + main()};
      RunResult r = RunProgram(prog, args, dir.path, "", c.env);
      EXPECT_NE(r.status, 0) << prog;
      const std::string p = std::string(prog) + ": ";
      EXPECT_EQ(r.err.find(p + c.warning + "\n"), 0u) << prog << ": " << r.err;
      EXPECT_NE(r.err.find(p + hint + c.confShown + ".\n"), std::string::npos) << prog << ": " << r.err;
    }
  }
}

TEST_F(Admin, JsonFailuresAreJsonObjectsWithTheEngineCode) {
  Create();
  RunResult r = RunProgram("rwadmin", {"list", main(), "sskelen", "--json"}, dir.path, "",
                           {"RW_DB_CONFIG=" + dir.path + "/no.conf", "RW_DB_PASSWORD=guessed"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"error\": {\"code\": 15, \"message\": \"unknown user or wrong password\", \"what\": \"cannot open " +
                       main() + "\"}}\n");
  r = Run({"list", dir / "NONE01.DB", "sskelen", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"error\": {\"code\": 13, \"message\": \"the main file does not exist\", \"what\": \"cannot open " +
                       dir / "NONE01.DB" + "\"}}\n");
}

// Texts are shown in UTF-8 from code page 437 (0x82 is e acute, 0x9b the
// cent sign); the hex image keeps the stored bytes.
TEST_F(Admin, JsonTextsDecodedFromTheDosCodePage) {
  Create();
  ASSERT_EQ(OpenHere(), 0);
  std::vector<char> a = Kel('F', "CAFE", "Caf\x82 \x9b \"\x01");
  ASSERT_EQ(CRS("keltbl", a.data()), 0);
  ASSERT_EQ(IMS("sskeld", nullptr), 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  // The plain listing of a set decodes as JSON does (quotes and control
  // bytes still escaped); --raw keeps the stored bytes as \xNN.
  const struct {
    const char* option;
    const char* field;
  } plain[] = {{"", "Keldata1=\"Caf\xc3\xa9 \xc2\xa2 \\\"\\x01\""},
               {"--raw", "Keldata1=\"Caf\\x82 \\x9b \\\"\\x01\""}};
  for (const auto& c : plain) {
    std::vector<std::string> args = {"list", main(), "sskeld"};
    if (*c.option) args.push_back(c.option);
    RunResult l = Run(args);
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find(c.field), std::string::npos) << c.option << "\n" << l.out;
  }
  RunResult r = Run({"list", main(), "sskelen", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"Keldata1\": \"Caf\xc3\xa9 \xc2\xa2 \\\"\\u0001\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"image\": \"464341464520202020000000000043616682209b202201"), std::string::npos) << r.out;
  r = Run({"list", main(), "sskelen"});
  EXPECT_NE(r.out.find("F    CAFE                Caf\xc3\xa9 \xc2\xa2"), std::string::npos) << r.out;
}

TEST_F(Admin, SskelenAsATable) {
  Create();
  ASSERT_EQ(OpenHere(), 0);
  std::vector<char> f = Kel('F', "PAYLIST", "Payroll list");
  std::memcpy(&f[295], "12/ 5/1996", 11);  // with its NUL
  std::vector<char> m = Kel('0', "UPGRADE", "Wed Jun  2 09:05:07 1993\n");
  ASSERT_EQ(CRS("keltbl", f.data()), 0);
  ASSERT_EQ(CRS("keltbl", m.data()), 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  RunResult r = Run({"list", main(), "sskelen"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "set sskelen: 2 members of type keltbl, by the key at bytes 0..8\n"
            "kind name     added      title\n"
            "0    UPGRADE             Wed Jun  2 09:05:07 1993\n"
            "F    PAYLIST  12/ 5/1996 Payroll list\n");
}

// A damaged record's control bytes (a line end in its kind, name, date or
// title) never break the listing's one line per record.
TEST(AdminKelRowOf, ControlBytesStayOnTheLine) {
  std::string image(520, '\0');
  std::memcpy(&image[0], "F\nAB\rCD\x7f", 7);
  std::memcpy(&image[14], "T1\nT2", 5);
  std::memcpy(&image[295], "1\n/ 5/1996", 11);
  EXPECT_EQ(AdminKelRow(image.data()), "F     AB CD   1 / 5/1996 T1 T2");
  image[0] = '\r';
  EXPECT_EQ(AdminKelRow(image.data()), "      AB CD              T1 T2");
}

// The load file's records, byte by byte: 16-bit values little-endian,
// each kind's values only within its data field.
TEST(AdminLoadLine, ValuesAtTheirOffsetsWithinTheRecord) {
  struct Case {
    const char* line;
    bool ok;
    int offset;        // where the value lands
    const char* bytes; // its two bytes
  } cases[] = {
      {"profile|A|B|12=258", true, 12, "\x02\x01"},
      {"profile|A|B|478=-1", true, 478, "\xff\xff"},
      {"profile|A|B|11=1", false, 0, ""},   // inside the key
      {"profile|A|B|479=1", false, 0, ""},  // past the end
      {"counters|62=65535", true, 62, "\xff\xff"},
      {"counters|0=513", true, 0, "\x01\x02"},
      {"counters|63=1", false, 0, ""},
      {"counters|0=65536", false, 0, ""},
      {"counters|0=x", false, 0, ""},
  };
  for (const Case& c : cases) {
    AdminLoadRec rec;
    std::string err;
    ASSERT_EQ(AdminParseLoadLine(c.line, rec, err), c.ok) << c.line << " " << err;
    if (!c.ok) {
      EXPECT_FALSE(err.empty()) << c.line;
      continue;
    }
    EXPECT_EQ(std::string(&rec.image[static_cast<size_t>(c.offset)], 2), std::string(c.bytes, 2)) << c.line;
  }
  AdminLoadRec rec;
  std::string err;
  // A NUL would cut the text short: the line is refused instead.
  EXPECT_FALSE(AdminParseLoadLine(std::string("lastuser|A\0B|MASTER|MASTER|AB CD EF", 35), rec, err));
  EXPECT_EQ(err, "a NUL byte in the line");
  ASSERT_TRUE(AdminParseLoadLine("profile|MAST|ER|", rec, err)) << err;
  EXPECT_STREQ(rec.rec->name, "profil");
  ASSERT_EQ(rec.image.size(), 480u);
  EXPECT_EQ(std::string(rec.image.data(), 14), "MAST  ER      ");
  ASSERT_TRUE(AdminParseLoadLine("lastuser|PAY|MASTER|M|AB CD EF", rec, err)) << err;
  EXPECT_STREQ(rec.rec->name, "lstusr");
  EXPECT_EQ(std::string(rec.image.data(), rec.image.size()), "PAY     MASTERM     AB CD EF  ");
}

}  // namespace
