// A database on a server against a file database holding the same data:
// every sample report comes out byte for byte the same, and so does the
// export of report-writer data moved over by -p -j.  And the same server
// database read on a hot standby (a streaming copy that scripts/test
// starts beside the server: RW_TEST_DB_STANDBY): the reading runs give
// what the primary gives; a writing run fails at once with its reason.
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dbtest.h"

namespace {

const char* const kReports[] = {"DEPTTOT", "PAYHIST", "PAYLIST", "ROSTER", "SELECT", "STAFF"};

using ServerParity = ServerDbTest;

// A site of the report run: drive C with VELMAR.ENV, the dictionaries and
// the sample reports, the database made and loaded by rwadmin (on the
// server `server` when given), the same generated data every time.
struct Site {
  TempDir dir;
  std::string velmar = dir / "c/VELMAR", db = dir / "c/VELMAR/VELMAR01.DB";
  std::vector<std::string> env = {"RW_DB_PASSWORD=" + std::string(kPassword), "RW_DB_USER=",
                                  "RW_DB_CONFIG=" + dir.path + "/no.conf", "IACA=", "DEBUG=", "LGN=",
                                  "RW_SITE=", "RW_LOGIN=", "RW_DRIVE_C=", "SOURCE_DATE_EPOCH=820454400",
                                  "XDG_CONFIG_HOME=" + dir.path + "/xdg", "HOME=" + dir.path + "/home"};
  // `fill` false: the directories and files only, no database.
  explicit Site(const char* server, bool fill = true) {
    ::mkdir((dir / "c").c_str(), 0755);
    ::mkdir(velmar.c_str(), 0755);
    WriteFile(velmar + "/VELMAR.ENV", "CCC   ");
    for (const char* r : kReports) CopyIn(std::string(r) + ".RWF");
    CopyIn("SALDRIMO.RWA");
    CopyIn("SALDRIMO.RWB");
    if (!fill) return;
    std::vector<std::string> create = {"create", db};
    if (server) create.push_back(std::string("--server=") + server);
    EXPECT_EQ(Admin(create).status, 0);
    WriteFile(dir / "users.txt", "lastuser|ABC|MASTER|MASTER|AB CD EF\nprofile|MASTER|MASTER|\n");
    EXPECT_EQ(Admin({"load", db, dir / "users.txt"}).status, 0);
    EXPECT_EQ(RunProgram("mkpersonnel", {"--seed=5", "--periods=6", "150", "data"}, dir.path).status, 0);
    EXPECT_EQ(Admin({"load", db, dir / "data"}).status, 0);
  }
  void CopyIn(const std::string& f) const {
    WriteFile(velmar + "/" + f, ReadFile(std::string(RW_SOURCE_DIR) + "/samples/" + f));
  }
  RunResult Admin(const std::vector<std::string>& args) const { return RunProgram("rwadmin", args, dir.path, "", env); }
  RunResult Report(const char* name) const {
    return RunProgram("rwrun", {"--site=" + dir.path + "/c", "--login=ABCDEF0000000000", velmar + "/" + name + ".RWF"},
                      dir.path, "", env);
  }
  RunResult Trellan(const std::vector<std::string>& args) const {
    return RunProgram("TRELLAN", args, velmar, "", env);
  }
};

TEST_F(ServerParity, SampleReportsAndMovedRecordsAreTheSameOnBothStores) {
  Site file(nullptr), server(TestServer());
  for (const char* r : kReports) {
    SCOPED_TRACE(r);
    RunResult a = file.Report(r), b = server.Report(r);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_GT(a.out.size(), 100u);
    EXPECT_TRUE(a.out == b.out) << "the reports differ";
  }
  // Report-writer data: formats added and labels loaded on the file
  // database, exported, purged from and imported into the server
  // database (which held its own), and exported again.
  WriteFile(file.dir / "LABELS.csv", "ITEM,VALUE,LABEL\nDEPT,10,Sales\nDEPT,20,Stores\nSEX,F,Female\n");
  ASSERT_EQ(file.Admin({"load", file.db, file.dir / "LABELS.csv"}).status, 0);
  ASSERT_EQ(file.Trellan({"-a", "*.RWF"}).status, 0);
  ASSERT_EQ(server.Trellan({"-a", "PAYLIST.RWF"}).status, 0);
  RunResult x = file.Trellan({"-xFILE.EXP"});
  ASSERT_EQ(x.status, 0) << x.out;
  WriteFile(server.velmar + "/FILE.EXP", ReadFile(file.velmar + "/FILE.EXP"));
  RunResult pj = server.Trellan({"-p", "-jFILE.EXP"});
  ASSERT_EQ(pj.status, 0) << pj.out;
  ASSERT_EQ(server.Trellan({"-xSERVER.EXP"}).status, 0);
  std::string exported = ReadFile(file.velmar + "/FILE.EXP");
  EXPECT_GT(exported.size(), 34u + 6 * 520u);
  EXPECT_TRUE(ReadFile(server.velmar + "/SERVER.EXP") == exported) << "the exports differ";
}

// Waits until the standby has replayed everything the primary has written
// so far; false after 60 seconds.
bool Replayed(const char* primary, const char* standby) {
  PGconn* p = PQconnectdb(primary);
  PGresult* r = PQexec(p, "SELECT pg_current_wal_lsn()::text");
  std::string lsn = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  PQfinish(p);
  if (lsn.empty()) return false;
  PGconn* s = PQconnectdb(standby);
  bool done = false;
  for (int i = 0; i < 600 && !done; ++i) {
    const char* v[1] = {lsn.c_str()};
    r = PQexecParams(s, "SELECT pg_last_wal_replay_lsn() >= $1::pg_lsn", 1, nullptr, v, nullptr, nullptr, 0);
    done = PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) == "t";
    PQclear(r);
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  PQfinish(s);
  return done;
}

TEST_F(ServerParity, ReadingRunsWorkOnAStandbyAndWritingRunsFailAtOnce) {
  const char* standby = std::getenv("RW_TEST_DB_STANDBY");
  if (!standby || !*standby) {
    if (const char* req = std::getenv("RW_REQUIRE_DB_SERVER"); req && std::string(req) == "1")
      FAIL() << "no standby server (scripts/test starts one beside the server: RW_TEST_DB_STANDBY)";
    GTEST_SKIP() << "no standby server: RW_TEST_DB_STANDBY is not set (scripts/test starts one)";
  }
  Site primary(TestServer());
  ASSERT_EQ(primary.Trellan({"-a", "*.RWF"}).status, 0);
  ASSERT_TRUE(Replayed(TestServer(), standby)) << "the standby did not catch up within 60 s";
  // The same site whose main file names the standby.
  Site copy(nullptr, false);
  for (const std::string& n : DirNames(primary.velmar))
    if (n.rfind("VELMAR", 0) == 0 && n.size() == 11 && n.compare(8, 3, ".DB") == 0)
      WriteFile(copy.velmar + "/" + n, ReadFile(primary.velmar + "/" + n));
  std::string text = ReadFile(primary.db);
  std::string server = MainFileValue(primary.db, "server");
  text.replace(text.find("server=") + 7, server.size(), standby);
  WriteFile(copy.db, text);

  for (const char* r : kReports) {
    SCOPED_TRACE(r);
    RunResult a = primary.Report(r), b = copy.Report(r);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(a.out == b.out) << "the reports differ";
  }
  ASSERT_EQ(primary.Trellan({"-xP.EXP"}).status, 0);
  RunResult x = copy.Trellan({"-xS.EXP"});
  EXPECT_EQ(x.status, 0) << x.out;
  EXPECT_TRUE(ReadFile(copy.velmar + "/S.EXP") == ReadFile(primary.velmar + "/P.EXP"));
  for (const char* set : {"SEMPHIST", "sskelen"}) {
    SCOPED_TRACE(set);
    RunResult a = primary.Admin({"list", primary.db, set}), b = copy.Admin({"list", copy.db, set});
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_GT(a.out.size(), 500u);
    EXPECT_TRUE(a.out == b.out);
  }
  RunResult check = copy.Admin({"check", copy.db});
  EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000);

  // Writing runs: refused at their first change, with the reason.
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  WriteFile(copy.velmar + "/NEWONE.RWF", ReadFile(copy.velmar + "/PAYLIST.RWF"));
  const Case trellan[] = {{"add", {"-a", "NEWONE.RWF"}}, {"import", {"-jS.EXP"}}, {"purge", {"-p"}}};
  for (const Case& c : trellan) {
    SCOPED_TRACE(c.what);
    auto t0 = std::chrono::steady_clock::now();
    RunResult r = copy.Trellan(c.args);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.err.find("standby"), std::string::npos) << r.err;
    EXPECT_LT(s, 10.0) << "the wrapper must not retry a standby's refusal";
  }
  // rwadmin's writing commands: 2, the standby named, no retries.
  WriteFile(copy.dir / "more.txt", "lastuser|XYZ|MASTER|MASTER|XY ZZ ZZ\n");
  WriteFile(copy.dir / "EMPLOYEE.csv", "EMPNO,NAME\n999999,LATE HIRE\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input;
  } admin[] = {
      {"load of driver records", {"load", copy.db, copy.dir / "more.txt"}, ""},
      {"load of CSV files", {"load", copy.db, copy.dir / "EMPLOYEE.csv"}, ""},
      {"user", {"user", copy.db, "clerk"}, "newpw\n"},
      {"create", {"create", copy.dir / "NEW01.DB", std::string("--server=") + standby}, ""},
      {"site", {"site", copy.dir / "site2", std::string("--server=") + standby}, ""},
  };
  for (const auto& c : admin) {
    SCOPED_TRACE(c.what);
    auto t0 = std::chrono::steady_clock::now();
    RunResult r = RunProgram("rwadmin", c.args, copy.dir.path, c.input, copy.env);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("standby"), std::string::npos) << r.err;
    EXPECT_LT(s, 10.0);
  }
  EXPECT_FALSE(std::filesystem::exists(copy.dir / "NEW01.DB"));
  EXPECT_FALSE(std::filesystem::exists(copy.dir / "site2/VELMAR"));
  // Nothing changed on the primary.
  ASSERT_EQ(primary.Trellan({"-xP2.EXP"}).status, 0);
  EXPECT_TRUE(ReadFile(primary.velmar + "/P2.EXP") == ReadFile(primary.velmar + "/P.EXP"));
}

}  // namespace
