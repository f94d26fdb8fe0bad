// The PostgreSQL client library is loaded at the first libpq call, not at
// the start of every program.
#include "db/dmspq.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>
#include <string>

#include "tests/support/harness.h"

namespace {

// A run that opens no server database never loads libpq: the dynamic
// loader's own trace of the libraries it looks for has no libpq in it.
TEST(DmsPq, RunsWithoutAServerDatabaseDoNotLoadTheLibrary) {
  TempDir d;
  RunResult r = RunProgram("TRELLAN", {"-r", "NOSUCH.RWF"}, d.path, "", {"LD_DEBUG=libs"});
  EXPECT_NE(r.err.find("libstdc++"), std::string::npos) << r.err;  // the trace is there
  EXPECT_EQ(r.err.find("libpq"), std::string::npos) << r.err;
}

// The calls reach the library once it is loaded: a connection string is
// parsed by libpq itself (no server needed), and nothing failed to load.
TEST(DmsPq, CallsArePassedToTheLibrary) {
  PQconninfoOption* opts = PQconninfoParse("dbname=rwtest password=secret", nullptr);
  ASSERT_NE(opts, nullptr) << (dms_pq_failure() ? dms_pq_failure() : "");
  std::string password, dbname;
  for (PQconninfoOption* o = opts; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    if (std::strcmp(o->keyword, "password") == 0) password = o->val;
    if (std::strcmp(o->keyword, "dbname") == 0) dbname = o->val;
  }
  PQconninfoFree(opts);
  EXPECT_EQ(password, "secret");
  EXPECT_EQ(dbname, "rwtest");
  EXPECT_EQ(PQconninfoParse("no equals sign", nullptr), nullptr);  // libpq's own refusal
  EXPECT_EQ(dms_pq_failure(), nullptr);
  PGconn* c = PQconnectdb("host=/nonexistent-socket-dir port=1 connect_timeout=1");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(PQstatus(c), CONNECTION_BAD);
  EXPECT_NE(std::string(PQerrorMessage(c)), "");
  PQfinish(c);
}

}  // namespace
