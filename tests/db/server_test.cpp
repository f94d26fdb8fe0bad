// What only a database on a server has: processes on several machines
// (each with its own copy of the main and area files), connection
// settings without a password, a server that goes away mid-run, and a
// main file that names something else.
#include <libpq-fe.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/dmskel.h"
#include "tests/support/dbtest.h"

namespace {

using Buf = std::vector<char>;

using Server = ServerDbTest;

// A second machine's view of `db`: the main and area files copied to
// another directory.
struct Copy {
  TempDir dir;
  std::string main;
  std::string areas[DMS_AREAS];
  explicit Copy(const TestDb& db) {
    main = dir / "VELMAR01.DB";
    WriteFile(main, ReadFile(db.main));
    for (int k = 0; k < DMS_AREAS; ++k) {
      areas[k] = dir / db.areas[k].substr(db.areas[k].rfind('/') + 1);
      WriteFile(areas[k], ReadFile(db.areas[k]));
    }
  }
  int16_t Open(const char* mode = "M") const { return OpenAt(main, areas, mode); }
};

int32_t Count(const char* set) {
  int32_t n = -1;
  EXPECT_EQ(GMC(set, &n), 0);
  return n;
}

TEST_F(Server, TwoMachinesShareTheLocksAndTheRecords) {
  TestDb db;
  Copy other(db);
  // An exclusive open on one machine shuts the other out, and the other
  // way round; the area file locks of the two cannot see each other.
  pid_t pid = StartChild([&](int fd) {
    if (db.Open("E") != 0) return 1;
    Ready(fd);
    pause();
    return 0;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(other.Open("R"), DMS_EXCLUSIVE);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // The server notices the death at once; a moment for safety.
  int16_t rc = DMS_EXCLUSIVE;
  for (int i = 0; i < 50 && rc == DMS_EXCLUSIVE; ++i) {
    rc = other.Open("M");
    if (rc == DMS_EXCLUSIVE) usleep(100 * 1000);
  }
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);

  // One writer at a time across machines: the second hears 62.
  pid = StartChild([&](int fd) {
    if (db.Open() != 0) return 1;
    Buf k = Kel('F', "CHILD", "c");
    if (CRS("keltbl", k.data()) != 0) return 2;
    Ready(fd);
    pause();
    return 0;
  });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(other.Open(), 0);
  Buf k = Kel('F', "OTHER", "o");
  EXPECT_EQ(CRS("keltbl", k.data()), DMS_LOCKED);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  rc = DMS_LOCKED;
  for (int i = 0; i < 20 && rc == DMS_LOCKED; ++i) rc = CRS("keltbl", k.data());
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  // What one machine saved, the other reads; the killed writer left nothing.
  ASSERT_EQ(db.Open("R"), 0);
  EXPECT_EQ(Count("sskelen"), 1);
  Buf b(520);
  ASSERT_EQ(OFM("sskelen", b.data()), 0);
  EXPECT_EQ(Entry(b), "FOTHER   ");
}

TEST_F(Server, ConnectionSettingsWithAPasswordAreRefused) {
  TempDir d;
  std::string areas[DMS_AREAS];
  for (int k = 0; k < DMS_AREAS; ++k) areas[k] = d / ("VELMAR" + std::to_string(10 + k) + ".DB");
  const std::string server = TestServer();
  // Each carries the password "secret" in some form, or is text libpq
  // cannot read (whose parse error would quote it whole).
  struct Case {
    std::string conn;
    bool readable;
  };
  const Case cases[] = {
      {server + " password=secret", true},
      {server + " password = 'secret'", true},
      {"postgresql://u:secret@localhost/db", true},
      {"postgres://u:secret@localhost:5432/db", true},
      {"postgresql://u@localhost/db?password=secret", true},
      {"postgresql://u@localhost/db?pass%77ord=secret", true},
      {"postgresql://u:se%63ret@localhost/db", true},
      {server + " dbname='host=x password=secret'", true},
      {"host=localhost dbname=postgresql://u:secret@x/db", true},
      {"postgresql://u:secret@[bad", false},
      {"postgresql://u:secret@localhost/db?nosuchoption=1", false},
      {"host=localhost password='secret", false},
      {"user=u secret", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conn);
    std::string err;
    EXPECT_EQ(DmsCreate((d / "VELMAR01.DB").c_str(), areas, DMS_DEFAULT_CAPACITY, "user", kPassword, 2, err,
                        c.conn.c_str()),
              DMS_BADARG);
    EXPECT_EQ(err.find("password") != std::string::npos, c.readable) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    EXPECT_EQ(err.find("se%63ret"), std::string::npos) << err;
    EXPECT_EQ(DirNames(d.path), std::vector<std::string>{});
  }
  // A server that cannot be reached: refused, nothing left behind.
  std::string err;
  EXPECT_EQ(DmsCreate((d / "VELMAR01.DB").c_str(), areas, DMS_DEFAULT_CAPACITY, "user", kPassword, 2, err,
                      ("host=" + std::string(d.path) + " port=1").c_str()),
            DMS_IOERR);
  EXPECT_NE(err.find("cannot reach the server"), std::string::npos) << err;
  EXPECT_EQ(DirNames(d.path), std::vector<std::string>{});
}

// The number of database schemas on the server database `conn` names.
int SchemasOn(const std::string& conn) {
  PGconn* c = PQconnectdb(conn.c_str());
  PGresult* r = PQexec(c, "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'rw\\_%'");
  int n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
  PQclear(r);
  PQfinish(c);
  return n;
}

// A creation that fails after the schema was made (an area file cannot be
// written) takes the schema away again; a database open in the process
// meanwhile keeps its connection.
TEST_F(Server, FailedCreationLeavesNoSchemaBehind) {
  // A server database of this test's own, so that other tests' schemas do
  // not count.
  const std::string name = "rwcreate" + std::to_string(getpid());
  PGconn* admin = PQconnectdb(TestServer());
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
  PQclear(PQexec(admin, ("CREATE DATABASE " + name).c_str()));
  const std::string conn = std::string(TestServer()) + " dbname=" + name;
  TestDb open;
  ASSERT_EQ(open.Open(), 0);
  TempDir d;
  std::string areas[DMS_AREAS];
  for (int k = 0; k < DMS_AREAS; ++k) areas[k] = d / ("VELMAR" + std::to_string(10 + k) + ".DB");
  const std::string last = areas[DMS_AREAS - 1];
  areas[DMS_AREAS - 1] = d / "MISSING/VELMAR16.DB";
  std::string err;
  EXPECT_EQ(DmsCreate((d / "VELMAR01.DB").c_str(), areas, DMS_DEFAULT_CAPACITY, "user", kPassword, 2, err,
                      conn.c_str()),
            DMS_IOERR);
  EXPECT_EQ(SchemasOn(conn), 0);
  EXPECT_EQ(DirNames(d.path), std::vector<std::string>{});
  areas[DMS_AREAS - 1] = last;
  EXPECT_EQ(DmsCreate((d / "VELMAR01.DB").c_str(), areas, DMS_DEFAULT_CAPACITY, "user", kPassword, 2, err,
                      conn.c_str()),
            0)
      << err;
  EXPECT_EQ(SchemasOn(conn), 1);
  EXPECT_EQ(Count("sfull1"), 20);  // the open database still answers
  EXPECT_EQ(DBCLS(nullptr, nullptr), 0);
  PQclear(PQexec(admin, ("DROP DATABASE " + name + " WITH (FORCE)").c_str()));
  PQfinish(admin);
}

// The server ends the session in the middle of a write transaction: the
// run's later operations answer 25, and the database holds its last save.
TEST_F(Server, SessionEndedByTheServerLosesOnlyTheUnsavedWork) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Buf saved = Kel('S', "SAVED", "s");
  ASSERT_EQ(CRS("keltbl", saved.data()), 0);
  ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
  Buf k = Kel('S', "UNSAVED", "u");
  ASSERT_EQ(CRS("keltbl", k.data()), 0);  // holds the write lock now
  // Another session ends ours: the one holding this database's hold.
  PGconn* admin = PQconnectdb(TestServer());
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
  std::string schema = MainFileValue(db.main, "schema");
  const char* v[1] = {schema.c_str()};
  PGresult* r = PQexecParams(admin,
                             "SELECT count(pg_terminate_backend(pid)) FROM pg_locks WHERE locktype = 'advisory'"
                             " AND objsubid = 2 AND objid = 1 AND classid::text::bigint = (hashtext($1)::bigint & 4294967295)",
                             1, nullptr, v, nullptr, nullptr, 0);
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(admin);
  EXPECT_EQ(std::string(PQgetvalue(r, 0, 0)), "1");
  PQclear(r);
  PQfinish(admin);
  Buf later = Kel('S', "LATER", "l");
  EXPECT_EQ(CRS("keltbl", later.data()), DMS_IOERR);
  EXPECT_EQ(CRS("keltbl", later.data()), DMS_TXNLOST);
  EXPECT_EQ(DBSAVE(nullptr, nullptr), DMS_TXNLOST);
  EXPECT_EQ(DBCLS(nullptr, nullptr), DMS_TXNLOST);
  ASSERT_EQ(db.Open("R"), 0);
  Buf b(520);
  ASSERT_EQ(OFM("sskelen", b.data()), 0);
  EXPECT_EQ(Entry(b), "SSAVED   ");
  EXPECT_EQ(ONM("sskelen", b.data()), DMS_NOTFOUND);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
}

// A main file that is not one this engine wrote (a schema that is not its
// own, no server line, a password) is not a database: nothing of it
// reaches the server as SQL.
TEST_F(Server, MainFileNamingSomethingElseIsNotADatabase) {
  TestDb db;
  const std::string server = MainFileValue(db.main, "server");
  const std::string schema = MainFileValue(db.main, "schema");
  const std::string head = "RWDB server database\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"another schema", head + "server=" + server + "\nschema=public\n"},
      {"quoting in the schema", head + "server=" + server + "\nschema=rw_1\"; DROP SCHEMA " + schema + "; --\n"},
      {"no server", head + "schema=" + schema + "\n"},
      {"a password", head + "server=" + server + " password=x\nschema=" + schema + "\n"},
      {"a schema that does not exist", head + "server=" + server + "\nschema=rw_0123\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(db.main, c.text);
    EXPECT_EQ(db.Open(), DMS_NODB);
  }
  // The database itself is untouched.
  WriteFile(db.main, head + "server=" + server + "\nschema=" + schema + "\n");
  ASSERT_EQ(db.Open(), 0);
  std::string problems;
  EXPECT_EQ(DmsCheck(problems), 0) << problems;
}

}  // namespace

// Runs `sql` on the database's own schema from a session of its own; `key`
// is bound as $1 (binary bytea) when given.  The first value of the first
// row, or "" for a statement without rows.
std::string OnSchema(const TestDb& db, const std::string& sql, const std::string* key = nullptr) {
  PGconn* c = PQconnectdb(TestServer());
  EXPECT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  std::string path = "SET search_path = \"" + MainFileValue(db.main, "schema") + "\"";
  PQclear(PQexec(c, path.c_str()));
  const char* v[1] = {key ? key->data() : nullptr};
  int len[1] = {key ? static_cast<int>(key->size()) : 0};
  int fmt[1] = {1};
  PGresult* r = PQexecParams(c, sql.c_str(), key ? 1 : 0, nullptr, v, len, fmt, 0);
  EXPECT_TRUE(PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK) << PQerrorMessage(c);
  std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  PQfinish(c);
  return out;
}

// Filing a record and joining it to its sets answers each call exactly as
// one statement per call would, also when a damaged database already holds
// a membership for the record's new number; and every membership reaches
// the server, the last one at the save.
TEST_F(Server, MembershipsOfANewRecordAnswerAsEachCallWould) {
  struct Case {
    const char* planted;  // set of a membership already there for the next record numbers, or ""
    int16_t store;        // CRS
    int16_t join;         // IMS into sskeld (when the record was filed)
    const char* members;  // memberships of the new record after the save: "sid,sid"
  };
  const Case cases[] = {
      {"", 0, 0, "1,2"},
      {"sskeld", 0, DMS_ISMEMBER, "1,2"},
      // The record is not filed: its memberships go with it, the planted one too.
      {"sskelen", DMS_ISMEMBER, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("planted in ") + c.planted);
    TestDb db;
    ASSERT_EQ(db.Open(), 0);
    Buf first = Kel('F', "FIRST", "first one");
    ASSERT_EQ(CRS("keltbl", first.data()), 0);
    ASSERT_EQ(IMS("sskeld", nullptr), 0);
    ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
    Buf k = Kel('F', "NEW", "the new one");
    std::string top = OnSchema(db, "SELECT max(id) FROM rec");
    bool entry = std::strcmp(c.planted, "sskelen") == 0;
    std::string key = entry ? std::string(&k[KEL_ENTRY], KEL_ENTRY_LEN) : std::string(&k[KEL_DESC], KEL_DATA1_LEN);
    if (*c.planted) {
      OnSchema(db, std::string("INSERT INTO mem SELECT ") + (entry ? "1" : "2") + ", $1, g FROM generate_series(" + top +
                       " + 1, " + top + " + 100) g",
               &key);
    }
    EXPECT_EQ(CRS("keltbl", k.data()), c.store);
    if (c.store == 0) {
      EXPECT_EQ(IMS("sskeld", nullptr), c.join);
      EXPECT_EQ(IMS("sskeld", nullptr), DMS_ISMEMBER);  // a second time
      EXPECT_EQ(IMS("sskelen", nullptr), DMS_ISMEMBER);
    }
    // A record filed after the join carries it to the server; so does the save.
    Buf after = Kel('F', "AFTER", "after it");
    ASSERT_EQ(CRS("keltbl", after.data()), 0);
    ASSERT_EQ(IMS("sskeld", nullptr), 0);
    ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
    // The planted memberships that did not become the new record's.
    OnSchema(db, "DELETE FROM mem WHERE k = $1 AND rid NOT IN (SELECT id FROM rec WHERE substr(image, 1, 4) = 'FNEW')", &key);
    std::string newId = OnSchema(db, "SELECT coalesce(min(id), 0) FROM rec WHERE substr(image, 1, 4) = 'FNEW'");
    std::string filed = OnSchema(db, "SELECT count(*) FROM rec WHERE substr(image, 1, 4) = 'FNEW'");
    EXPECT_EQ(filed, c.store == 0 ? "1" : "0");
    if (c.store == 0) {
      EXPECT_EQ(OnSchema(db, "SELECT string_agg(sid::text, ',' ORDER BY sid) FROM mem WHERE rid = " + newId), c.members);
    }
    EXPECT_EQ(Count("sskelen"), c.store == 0 ? 3 : 2);
    EXPECT_EQ(Count("sskeld"), c.store == 0 ? 3 : 2);
    ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  }
}

// Past the first records of a transaction the store files records in
// batches; a damaged database that already holds a membership for a record
// number still to come answers as filing one by one does: the insertion of
// the record numbered like the planted membership is refused as a second
// one, and the records after it are batched.
TEST_F(Server, BatchedRecordsAnswerAsEachCallWouldBesideAPlantedMembership) {
  TestDb db;
  ASSERT_EQ(db.Open(), 0);
  Buf first = Kel('F', "FIRST", "first one");
  ASSERT_EQ(CRS("keltbl", first.data()), 0);
  ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
  long top = std::atol(OnSchema(db, "SELECT max(id) FROM rec").c_str());
  std::string d(KEL_DATA1_LEN, '\0');
  std::memcpy(&d[0], "planted", 7);
  OnSchema(db, "INSERT INTO mem VALUES (2, $1, " + std::to_string(top + 100) + ")", &d);
  for (int i = 1; i <= 300; ++i) {
    SCOPED_TRACE(i);
    char name[16];
    std::snprintf(name, sizeof name, "N%04d", i);
    Buf k = Kel('F', name, i == 100 ? "planted" : name);
    ASSERT_EQ(CRS("keltbl", k.data()), 0);
    EXPECT_EQ(IMS("sskeld", nullptr), i == 100 ? DMS_ISMEMBER : 0);
  }
  ASSERT_EQ(DBSAVE(nullptr, nullptr), 0);
  EXPECT_EQ(OnSchema(db, "SELECT count(*) FROM rec WHERE type = 1"), "301");
  EXPECT_EQ(OnSchema(db, "SELECT count(*) FROM mem WHERE sid = 1"), "301");
  EXPECT_EQ(OnSchema(db, "SELECT count(*) FROM mem WHERE sid = 2"), "300");
  ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
}
