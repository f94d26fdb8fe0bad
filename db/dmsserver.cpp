// The engine's store on a PostgreSQL server (kServerStore): the one unit
// that talks to libpq (loaded at its first call, dmspq.h); see the store
// section of dmsint.h.
//
// The main file of a server database is a short text file (mode 0600, no
// secrets):
//   RWDB server database
//   server=<libpq connection string or URI, without a password>
//   schema=rw_<identity>
// The login comes from libpq's own settings (service file, ~/.pgpass, the
// PG* environment).  The schema holds the same four tables as an SQLite
// main file: meta, users, rec, mem.
//
// Transactions: a read transaction is REPEATABLE READ READ ONLY (one
// snapshot, as on SQLite).  The write transaction is READ COMMITTED under
// the schema's transaction-level advisory lock, taken without waiting: one
// writer at a time, as on SQLite, and a second writer hears DMS_LOCKED
// (transient; the call wrapper retries).  Holding the only write lock, its
// statements see every earlier commit.  Every statement is prepared once
// with bound parameters; the schema name is checked and quoted.
//
// Batches and read-ahead: past the first records of a write transaction,
// records and their memberships are sent in batches by COPY (see Queued);
// reads of a set come from windows of its members read ahead (see Window),
// and a reading walk has its next window made while it works through the
// last (see Prefetch); the member windows of a report run come in batches
// of many owners, read ahead on helper connections in the same snapshot
// (see MemberBatch, Helper).  Every answer is the one a statement per call
// would give.  On a hot standby (pg_is_in_recovery) every change answers
// DMS_STANDBY before it reaches the server.
//
// Filing a record is one round trip: the record, its automatic
// memberships and the memberships joined to the record before it go to the
// server in one statement, which also reads whether the new record is
// already in its type's other sets.  The add-member calls that follow are
// then answered from what that statement said (see Ahead below); a
// membership joined that way is sent before the next statement of any kind,
// so a server failure in sending it is reported against that next call (the
// write transaction is lost either way).
#include <libpq-fe.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/dmsint.h"
#include "db/dmspq.h"
#include "platform/testhooks.h"

namespace dmsi {
namespace server_store {
namespace {

const char* const kMagic = "RWDB server database";

enum Stmt {
  S_INSREC, S_INSMEM, S_GETREC, S_UPDREC, S_DELREC, S_DELMEM, S_UPDMEMKEY, S_ISMEM, S_COUNT, S_GETMETA, S_SETMETA, S_MAXID, S_LOCK, S_WINDOW, S_USER, S_PUTUSER, S_MAXKEY, S_MEMTOP, S_WINDOWJOIN, S_NSTMT
};
// Parameter counts and texts; $n are bound, bytea parameters and results
// travel in binary.
struct StmtDef {
  const char* sql;
  int nparams;
};
const StmtDef kStmt[S_NSTMT] = {
    {"INSERT INTO rec(id, type, image) VALUES($3::bigint, $1::int, $2::bytea)", 3},
    {"INSERT INTO mem(sid, k, rid) VALUES($1::int, $2::bytea, $3::bigint) ON CONFLICT DO NOTHING", 3},
    {"SELECT type, image FROM rec WHERE id = $1::bigint", 1},
    {"UPDATE rec SET image = $2::bytea WHERE id = $1::bigint", 2},
    {"DELETE FROM rec WHERE id = $1::bigint", 1},
    {"DELETE FROM mem WHERE sid = $1::int AND k = $2::bytea AND rid = $3::bigint", 3},
    {"UPDATE mem SET k = $4::bytea WHERE sid = $1::int AND k = $2::bytea AND rid = $3::bigint", 4},
    {"SELECT 1 FROM mem WHERE sid = $1::int AND k = $2::bytea AND rid = $3::bigint", 3},
    {"SELECT count(*) FROM mem WHERE sid = $1::int", 1},
    {"SELECT v FROM meta WHERE k = $1::text", 1},
    {"INSERT INTO meta(k, v) VALUES($1::text, $2::text) ON CONFLICT (k) DO UPDATE SET v = excluded.v", 2},
    {"SELECT coalesce(max(id), 0) + 1 FROM rec", 0},
    {"SELECT pg_advisory_xact_lock(hashtext(current_schema()))", 0},
    // A window: the memberships (part 0) and, when their record numbers lie
    // close together (as a load or an import makes them), the records of
    // that range read along the table's key (part 1), cheaper than a look-up
    // of each; otherwise part 1 is empty and S_WINDOWJOIN reads them.
    {"WITH m AS MATERIALIZED (SELECT k, rid FROM mem WHERE sid = $1::int AND (k, rid) > ($2::bytea, $3::bigint)"
     " ORDER BY k, rid LIMIT $4::int), b AS MATERIALIZED (SELECT min(rid) AS lo, max(rid) AS hi FROM m)"
     " SELECT 0, m.k, m.rid, NULL::int, NULL::bytea FROM m"
     " UNION ALL SELECT 1, NULL::bytea, r.id, r.type, r.image FROM b JOIN rec r ON r.id BETWEEN b.lo AND b.hi"
     " WHERE b.hi - b.lo < 4 * $4::int",
     4},
    {"SELECT hash FROM users WHERE lower(name) = lower($1::text) ORDER BY name = $1::text DESC LIMIT 1", 1},
    {"INSERT INTO users(name, hash) VALUES($1::text, $2::text)"
     " ON CONFLICT (name) DO UPDATE SET hash = excluded.hash",
     2},
    {"SELECT k FROM mem WHERE sid = $1::int ORDER BY k DESC, rid DESC LIMIT 1", 1},
    {"SELECT coalesce(max(rid), 0) FROM mem", 0},
    {"SELECT m.k, m.rid, r.type, r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid"
     " WHERE m.sid = $1::int AND (m.k, m.rid) > ($2::bytea, $3::bigint) ORDER BY m.k, m.rid LIMIT $4::int",
     4},
};

const char* const kSchemaSql =
    "CREATE TABLE meta(k text PRIMARY KEY, v text NOT NULL);"
    "CREATE TABLE users(name text PRIMARY KEY, hash text NOT NULL);"
    "CREATE TABLE rec(id bigint PRIMARY KEY, type int NOT NULL, image bytea NOT NULL);"
    "CREATE TABLE mem(sid int NOT NULL, k bytea NOT NULL, rid bigint NOT NULL, PRIMARY KEY(sid, k, rid));";

// Read ahead: the members of one set after a position, in set order, with
// their records, as one statement fetched them.  A window answers every
// question about the members after its position up to its last row (all
// of them when it came back short), and the record images it holds, until
// something changes them: a change of the set's memberships drops the
// set's window, a change of any record drops them all, and so does the end
// of the transaction (in a read transaction the snapshot keeps them true;
// in the write transaction only this process writes).  A walk that goes on
// past the last row fetches the next window, twice as large up to
// kWindowMax, so a long walk costs a few statements and a short look-up a
// small one.
struct Row {
  std::string key;
  int64_t rid = 0;
  bool hasRecord = false;
  int type = 0;
  std::string image;
};
struct Window {
  bool valid = false;
  std::string fromKey;  // the members after (fromKey, fromRid)
  int64_t fromRid = 0;
  std::vector<Row> rows;
  bool complete = false;  // no member after the last row
  int limit = 0;
};
constexpr int kWindowFirst = 64;
constexpr int kWindowMax = 4096;

// Member windows (OMW) in batches.  A report run walks the owners one
// after the other and asks, for each, for the last few members (or all
// of them) of a set whose key begins with the owner's: one statement per
// owner would cost a round trip each.  So, in a read transaction, the
// members of many owners come in one statement: for each of a list of
// prefixes (the owners ahead of the walk, read from the window of the set
// being walked), the first `depth` members in the window's order.  A
// window that a set of another batch leads to -- the prefix is the key of
// the member handed first for an owner there (the last pay check of an
// employee, whose lines are read next) -- comes in a chained batch, which
// finds those members itself for the same owners.  The owner asked for is
// found in the batch and its members handed over; when the routine wants
// more than the batch holds, the rest comes from a statement for that
// owner and later batches read deeper.  While the program works through a
// batch, the next ones are asked for (see Prefetch, Helper).  Every answer is the
// one a statement per window would give in the read transaction's
// snapshot; in a write transaction every window is one statement.
struct BatchSpec {
  int set = -1;
  size_t len = 0;  // the prefix's length
  bool fromLast = false;
  int depth = 1;
  bool chain = false;  // prefixes: the first members' keys in set `pset`
  int pset = -1;
  bool pFromLast = false;
  size_t rootLen = 0;  // the length of the owners' prefixes listed
};
struct BatchEntry {
  std::string prefix;
  std::vector<int> rows;  // result rows, in the window's order
  bool complete = false;  // every member of the prefix
};
struct PgResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
struct MemberBatch {
  BatchSpec spec;
  std::vector<std::string> roots;  // the owners' prefixes asked for, ascending
  std::shared_ptr<PGresult> res;
  std::vector<BatchEntry> entries;  // by prefix, ascending
};
struct MemberBatches {
  int set = -1;
  size_t len = 0;
  bool fromLast = false;
  int depth = 0;      // members read per owner, raised when a routine wants more
  size_t owners = 0;  // owners per batch, doubled up to kBatchOwnersMax
  std::shared_ptr<MemberBatch> current;
  std::vector<std::shared_ptr<MemberBatch>> ready;  // read ahead, taken in
  int pending = 0;         // batches asked for, on their way
  std::string lastAsked;   // the last owner asked for
  int askedPset = -1;      // the set its chain reads, or -1
  // Read from the set's own windows (see Window) rather than in batches:
  // owners with few members each, or every member wanted (see
  // predicted_batch).
  bool windowed = false;
  bool measured = false;  // the first batch has shown how many members an owner has
  // The members of the owner read last from the windows (from the last),
  // for a routine that asks for the same owner again.
  bool lastValid = false;
  std::string lastPrefix;
  std::vector<std::string> last;
};

// Helper connections: a batch read ahead keeps the server busy for longer
// than the program takes to work through the one before, and one
// connection is served by one server process.  So in a long walk each
// set's batches are read ahead two at a time on helper connections (the
// one with the fewest on their way), up to kHelpers of them, each in the
// read transaction's own snapshot (exported on the main connection, set
// on the helper's transaction).  A helper that fails is not used again;
// the batches are then read on the main connection.
struct HelperAsk {
  int batch = -1;
  BatchSpec spec;
  std::vector<std::string> roots;
  bool stale = false;
};
struct Helper {
  PGconn* conn = nullptr;
  bool broken = false;
  int serial = -1;  // the read transaction whose snapshot it stands in
  bool inPipeline = false;
  std::deque<HelperAsk> asked;
};
constexpr int kHelpers = 3;
// Batches of this many owners go to a helper: short walks never pay for
// its connection.
constexpr size_t kHelperOwners = 512;
constexpr size_t kBatchOwnersFirst = 64;
constexpr size_t kBatchOwnersMax = 1024;
constexpr int kDepthMax = 256;

// Prefetch: in a read transaction, a walk that has gone on past a window
// has the next one asked for at once (libpq's pipeline mode), and the
// server makes it while the program works through the window it has: one
// on its way for each set being walked, their results taken in in the
// order asked.  Any other statement first takes them all in and ends the
// pipeline.  A window read ahead answers only what a window fetched then
// would (the same statement, from the last row on), and goes stale under
// the same rules.
struct Prefetch {
  bool stale = false;  // to be thrown away when taken in
  int set = -1;
  std::string fromKey;
  int64_t fromRid = 0;
  int limit = 0;
  int batch = -1;  // a batch of member windows (MemberBatches index), not a window
  BatchSpec spec;
  std::vector<std::string> roots;
};

// (k1, r1) against (k2, r2) in set order.
int order(const std::string& k1, int64_t r1, const std::string& k2, int64_t r2) {
  int c = k1.compare(k2);
  if (c != 0) return c < 0 ? -1 : 1;
  return r1 < r2 ? -1 : r1 > r2 ? 1 : 0;
}

// The running scan of OFM/ONM: the position last delivered.
struct ScanState {
  bool live = false;
  int set = -1;
  std::string lastKey;
  int64_t lastRid = 0;
};

// What is known of the keys of each set in the open write transaction:
// the highest key of the memberships sent to the server (or deferred) in
// it, the highest the server held when first asked, and the memberships
// of the batch.  A look-up of a key above the first two is answered from
// the batch alone: no other member can sort at or after it (a load files
// its records about in key order, and each one's key is looked for first).
struct KeyBound {
  bool added = false;  // a membership of the set was added in the transaction
  bool sentHas = false;
  std::string sentMax;
  bool asked = false;
  bool serverHas = false;
  std::string serverMax;
  std::set<std::pair<std::string, int64_t>> queued;
};

// Records filed in a batch: in the write transaction, once its records
// are numbered beyond every membership the server holds (so no membership
// of theirs can be there before them), each record and its memberships
// are kept here and sent together by COPY before any statement that could
// see them, at the commit, or when the batch is full.
struct Queued {
  int64_t rid = 0;
  int type = 0;
  std::string image;
};
constexpr size_t kBatchRecords = 4096;
// The records filed one by one in a transaction before batching starts:
// short transactions never pay for the look-up that starts it.
constexpr int kBatchAfter = 64;

// A membership of the record filed last, known without asking the server
// (one process writes at a time, so nothing else changes it meanwhile).
struct Known {
  int si = 0;
  std::string key;
  int64_t rid = 0;
  bool yes = false;  // answers: it was added; facts: it is there
  bool is(int s, const std::string& k, int64_t r) const { return si == s && rid == r && key == k; }
};

// What the store knows ahead of the engine's next calls, so that filing a
// record costs one round trip to the server:
// - answers: the record's automatic memberships, added in the same
//   statement as the record, for the add-member calls that follow it (in
//   set order);
// - facts: whether the record is a member of each of its type's other
//   sets, read in that statement;
// - deferred: memberships in those sets added since (each answer already
//   exact from the facts), sent before the next statement, or with the
//   next record.
struct Ahead {
  std::vector<Known> answers;
  std::vector<Known> facts;
  std::vector<Known> deferred;
  void forget() {
    answers.clear();
    facts.clear();
  }
};

struct Store {
  PGconn* conn = nullptr;
  pid_t owner = 0;  // the process that connected
  bool readOnly = false;
  bool standby = false;  // the server is a hot standby: it takes no changes
  ScanState scan;
  PGresult* walk = nullptr;
  int walkRow = 0;
  int64_t changed = 0;  // records written or deleted in the open transaction
  bool tempInMemory = false;
  Ahead ahead;
  std::map<std::string, std::string> prepared;  // statement text -> name, made as needed
  bool isPrepared[S_NSTMT] = {};
  Window windows[NSETS];
  bool reading = false;  // a read transaction is open
  std::deque<Prefetch> asked;  // windows asked for, in order, at most one per set
  bool inPipeline = false;
  Window ready[NSETS];   // windows read ahead, taken in
  std::vector<MemberBatches> batches;
  Helper helpers[kHelpers];
  std::string server, schema;  // what the connection was made with
  int readSerial = 0;          // counts the read transactions begun
  std::string snapshot;        // the open read transaction's, exported
  int snapshotSerial = -1;
  KeyBound bounds[NSETS];
  // The batch of the write transaction.
  int filed = 0;          // records filed in the transaction
  bool batching = false;  // records beyond memTop are batched
  int64_t memTop = 0;     // the highest record number of any membership on the server
  std::vector<Queued> queue;
  std::vector<Known> queueMem;
  bool queuedIn[NSETS] = {};
};

// After a commit that changed this many records the tables' statistics
// are brought up to date, so that the server walks a set by its index
// rather than sorting all of it (a large import into a new database would
// otherwise leave it planning for empty tables).
constexpr int64_t kAnalyzeAfter = 1000;
Store S;

// Whether the connection is this process's own, not a child's copy of
// its parent's: a copy never speaks to the server, which would end or
// change the parent's transaction.
bool own_connection() { return S.conn && S.owner == getpid(); }

// Every statement goes through these, which first take in the window
// read ahead in the background, if one is on its way (see Prefetch): the
// connection answers one statement at a time.
void collect();
PGresult* exec_now(const char* sql) {
  collect();
  return PQexec(S.conn, sql);
}
PGresult* params_now(const char* sql, int n, const char* const* values, int format) {
  collect();
  return PQexecParams(S.conn, sql, n, nullptr, values, nullptr, nullptr, format);
}
PGresult* prepared_now(const char* name, int n, const char* const* values, const int* lengths, const int* formats) {
  collect();
  return PQexecPrepared(S.conn, name, n, values, lengths, formats, 1);
}
PGresult* prepare_now(const char* name, const char* sql, int n) {
  collect();
  return PQprepare(S.conn, name, sql, n, nullptr);
}


// Bound parameters of one call: text or binary values.  Texts live in a
// deque, whose elements stay where they are as more are added.
struct Params {
  std::deque<std::string> text;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  int n = 0;
  Params& num(int64_t v) {
    text.push_back(std::to_string(v));
    return add(text.back().c_str(), 0, 0);
  }
  Params& str(const char* s) { return add(s, 0, 0); }
  Params& bytes(const void* p, size_t size) {
    static const char kEmpty = 0;
    return add(size ? static_cast<const char*>(p) : &kEmpty, static_cast<int>(size), 1);
  }
  Params& bytes(const std::string& s) { return bytes(s.data(), s.size()); }

 private:
  Params& add(const char* v, int len, int fmt) {
    values.push_back(v);
    lengths.push_back(len);
    formats.push_back(fmt);
    ++n;
    return *this;
  }
};

std::string stmt_name(int s) { return "rw" + std::to_string(s); }

// Runs `sql` (built from the store's own texts, values all bound),
// prepared on its first use on the connection.
PGresult* run_sql(const std::string& sql, const Params& p) {
  auto at = S.prepared.find(sql);
  if (at == S.prepared.end()) {
    std::string name = "rwx" + std::to_string(S.prepared.size());
    PGresult* r = prepare_now(name.c_str(), sql.c_str(), p.n);
    if (!r || PQresultStatus(r) != PGRES_COMMAND_OK) return r;
    PQclear(r);
    at = S.prepared.emplace(sql, name).first;
  }
  return prepared_now(at->second.c_str(), p.n, p.values.data(), p.lengths.data(), p.formats.data());
}

// Adds "($a::int, $b::bytea, <rid>)" rows for `rows` to `sql` and `p`:
// <rid> is `ridParam` when given, else each row's own rid, bound.
void member_rows(const std::vector<Known>& rows, std::string& sql, Params& p, const char* ridParam) {
  for (size_t i = 0; i < rows.size(); ++i) {
    sql += i ? ", (" : "(";
    sql += "$" + std::to_string(p.n + 1) + "::int, $" + std::to_string(p.n + 2) + "::bytea, ";
    p.num(rows[i].si + 1).bytes(rows[i].key);
    if (ridParam) {
      sql += ridParam;
    } else {
      sql += "$" + std::to_string(p.n + 1) + "::bigint";
      p.num(rows[i].rid);
    }
    sql += ")";
  }
}

// Forgets the batches of `mb` (the one on its way is thrown away when it
// comes).
void drop_batches(MemberBatches& mb) {
  mb.current.reset();
  mb.ready.clear();
  mb.pending = 0;
  int index = static_cast<int>(&mb - S.batches.data());
  for (Prefetch& f : S.asked)
    if (f.batch == index) f.stale = true;
  for (Helper& h : S.helpers)
    for (HelperAsk& a : h.asked)
      if (a.batch == index) a.stale = true;
}

// Forgets what is known ahead of the server about the members of set `si`
// (every set when negative): the batches that read it or list its keys.
void forget_batches(int si) {
  for (MemberBatches& b : S.batches) {
    bool hit = si < 0 || b.set == si || (b.current && b.current->spec.pset == si) ||
               (b.pending > 0 && b.askedPset == si);
    for (const std::shared_ptr<MemberBatch>& r : b.ready) hit = hit || r->spec.pset == si;
    if (!hit) continue;
    drop_batches(b);
    b.lastValid = false;
  }
}
// Forgets what is known ahead of the server about the sets' members.
void forget_windows() {
  for (Window& w : S.windows) w = Window();
  for (Window& w : S.ready) w = Window();
  for (Prefetch& f : S.asked) f.stale = true;
  forget_batches(-1);
}
// The windows of set `si` are stale.
void forget_set(int si) {
  S.windows[si].valid = false;
  S.ready[si].valid = false;
  for (Prefetch& f : S.asked)
    if (f.set == si) f.stale = true;
  forget_batches(si);
}
void forget_reads() {
  forget_windows();
  for (KeyBound& b : S.bounds) b = KeyBound();
}
// Forgets the batch (its records never reach the server) and starts the
// count of records filed one by one again.
void forget_batch() {
  S.queue.clear();
  S.queueMem.clear();
  for (bool& q : S.queuedIn) q = false;
  S.filed = 0;
  S.batching = false;
  S.memTop = 0;
}

// A membership of set `si` with `key` was added, sent (or deferred) or
// kept in the batch as record `rid`'s: the set's window is stale, and the
// key joins the set's bound.
void note_sent(int si, const std::string& key) {
  forget_set(si);
  KeyBound& b = S.bounds[si];
  if (!b.sentHas || key > b.sentMax) b.sentMax = key;
  b.sentHas = b.added = true;
}
void note_queued(int si, const std::string& key, int64_t rid) {
  forget_set(si);
  KeyBound& b = S.bounds[si];
  b.queued.emplace(key, rid);
  b.added = true;
}

// Big-endian fields of the binary COPY format.
void put_be(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_field(std::string& out, const std::string& bytes) {
  put_be(out, bytes.size(), 4);
  out += bytes;
}
std::string copy_header() { return std::string("PGCOPY\n\377\r\n\0", 11) + std::string(8, '\0'); }

// One COPY ... FROM STDIN of `data` (binary format, trailer included):
// nullptr, or the failed result.
PGresult* copy_in(const char* sql, const std::string& data) {
  PGresult* r = exec_now(sql);
  if (!r || PQresultStatus(r) != PGRES_COPY_IN) return r ? r : PQmakeEmptyPGresult(S.conn, PGRES_FATAL_ERROR);
  PQclear(r);
  bool sent = PQputCopyData(S.conn, data.data(), static_cast<int>(data.size())) == 1;
  sent = PQputCopyEnd(S.conn, sent ? nullptr : "the batch could not be sent") == 1 && sent;
  PGresult* last = nullptr;
  while (PGresult* x = PQgetResult(S.conn)) {
    if (last) PQclear(last);
    last = x;
  }
  if (sent && last && PQresultStatus(last) == PGRES_COMMAND_OK) {
    PQclear(last);
    return nullptr;
  }
  if (last && PQresultStatus(last) != PGRES_COMMAND_OK) return last;
  if (last) PQclear(last);
  return PQmakeEmptyPGresult(S.conn, PGRES_FATAL_ERROR);
}

// Sends the batch: its records, then their memberships and the deferred
// ones, by COPY.  No conflict is possible (see Queued), so a refusal is a
// fault of the server's, which loses the transaction.
PGresult* send_batch() {
  std::vector<Queued> recs = std::move(S.queue);
  std::vector<Known> mems = std::move(S.queueMem);
  mems.insert(mems.end(), S.ahead.deferred.begin(), S.ahead.deferred.end());
  S.queue.clear();
  S.queueMem.clear();
  S.ahead.deferred.clear();
  for (bool& q : S.queuedIn) q = false;
  for (KeyBound& b : S.bounds) {
    if (!b.queued.empty() && (!b.sentHas || b.queued.rbegin()->first > b.sentMax)) b.sentMax = b.queued.rbegin()->first;
    if (!b.queued.empty()) b.sentHas = true;
    b.queued.clear();
  }
  std::string data = copy_header();
  for (const Queued& q : recs) {
    put_be(data, 3, 2);
    put_be(data, 8, 4);
    put_be(data, static_cast<uint64_t>(q.rid), 8);
    put_be(data, 4, 4);
    put_be(data, static_cast<uint32_t>(q.type), 4);
    put_field(data, q.image);
  }
  put_be(data, 0xffff, 2);
  if (PGresult* r = copy_in("COPY rec(id, type, image) FROM STDIN (FORMAT binary)", data)) return r;
  data = copy_header();
  for (const Known& m : mems) {
    put_be(data, 3, 2);
    put_be(data, 4, 4);
    put_be(data, static_cast<uint32_t>(m.si + 1), 4);
    put_field(data, m.key);
    put_be(data, 8, 4);
    put_be(data, static_cast<uint64_t>(m.rid), 8);
  }
  put_be(data, 0xffff, 2);
  return copy_in("COPY mem(sid, k, rid) FROM STDIN (FORMAT binary)", data);
}

// Sends the batch and the deferred memberships: nullptr, or the failed
// result (the caller reports it against its own operation).  No ON
// CONFLICT: each was known not to be there, so a conflict is a fault the
// server must refuse.
PGresult* settle() {
  if (!S.queue.empty()) return send_batch();
  if (S.ahead.deferred.empty()) return nullptr;
  std::string sql = "INSERT INTO mem(sid, k, rid) VALUES ";
  Params p;
  std::vector<Known> rows = std::move(S.ahead.deferred);  // the bound keys live in it
  S.ahead.deferred.clear();
  member_rows(rows, sql, p, nullptr);
  PGresult* r = run_sql(sql, p);
  if (!r) return PQmakeEmptyPGresult(S.conn, PGRES_FATAL_ERROR);
  if (PQresultStatus(r) == PGRES_COMMAND_OK) {
    PQclear(r);
    return nullptr;
  }
  return r;
}

// Settles what a read of set `si`'s memberships must see.
PGresult* settle_for_set(int si) {
  bool needed = S.queuedIn[si];
  for (const Known& d : S.ahead.deferred) needed = needed || d.si == si;
  return needed ? settle() : nullptr;
}

// Runs prepared statement `s` with results in binary, without settling.
bool prepare(int s);
PGresult* run_unsettled(Stmt s, const Params& p) {
  if (!prepare(s)) return PQmakeEmptyPGresult(S.conn, PGRES_FATAL_ERROR);
  return prepared_now(stmt_name(s).c_str(), p.n, p.values.data(), p.lengths.data(), p.formats.data());
}

// Runs prepared statement `s` with results in binary.
PGresult* run(Stmt s, const Params& p) {
  if (PGresult* late = settle()) return late;
  return run_unsettled(s, p);
}

// The engine's code for a failed statement, from its SQLSTATE.
int16_t state_code(const PGresult* res, bool write) {
  const char* st = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  if (!st) return DMS_IOERR;
  std::string s = st;
  if (s == "40001" || s == "40P01" || s == "55P03") return write ? DMS_LOCKED : DMS_BUSY;
  if (s == "53100" || s == "53200" || s == "54000") return DMS_FULL;
  if (s == "25006") return DMS_READONLY;
  return DMS_IOERR;
}

// A failing statement: records it (the SQLSTATE's class as the system
// number), and when the server aborted the open transaction, ends it and
// tells the engine.
int16_t pg_fail(PGresult* res, bool write, const char* op, const char* name = nullptr) {
  int16_t code = state_code(res, write);
  const char* st = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  int sys = st ? static_cast<int>(std::strtol(std::string(st, 2).c_str(), nullptr, 36)) : 0;
  if (res) PQclear(res);
  PGTransactionStatusType t = PQtransactionStatus(S.conn);
  if (t == PQTRANS_INERROR || t == PQTRANS_UNKNOWN) {
    PQclear(exec_now("ROLLBACK"));
    S.ahead = Ahead();
    forget_batch();
    forget_reads();
    S.reading = false;
    transaction_ended_by_store();
  }
  return fail(code, op, name, nullptr, sys);
}

bool ok_cmd(const PGresult* r) { return r && PQresultStatus(r) == PGRES_COMMAND_OK; }
bool ok_rows(const PGresult* r) { return r && PQresultStatus(r) == PGRES_TUPLES_OK; }

bool exec_ok(const char* sql) {
  PGresult* r = exec_now(sql);
  bool ok = ok_cmd(r);
  PQclear(r);
  return ok;
}

// A statement that changes rows: 0, or the failure.
int16_t change(Stmt s, const Params& p, const char* op, const char* name = nullptr, int* rows = nullptr) {
  PGresult* r = run(s, p);
  if (!ok_cmd(r)) return pg_fail(r, true, op, name);
  if (rows) *rows = std::atoi(PQcmdTuples(r));
  PQclear(r);
  return DMS_OK;
}

// A big-endian 64-bit integer result (bigint in binary).
int64_t int8_at(const PGresult* r, int row, int col) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col));
  if (PQgetlength(r, row, col) == 4) {
    uint32_t v = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    return static_cast<int32_t>(v);
  }
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

std::string bytes_at(const PGresult* r, int row, int col) {
  return std::string(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
}

Params member_params(int si, const std::string& key, int64_t rid) {
  Params p;
  p.num(si + 1).bytes(key).num(rid);
  return p;
}

// A schema name this store made: "rw_" and lower-case hex digits.
bool sound_schema(const std::string& s) {
  if (s.size() < 4 || s.size() > 60 || s.compare(0, 3, "rw_") != 0) return false;
  for (size_t i = 3; i < s.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i])) || std::isupper(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Connection settings are checked before libpq connects with them: they
// must be settings libpq can read, and may not carry a password in any
// form (the password keyword, a URI's "user:password@", a "?password="
// query, or a database name that is itself connection settings with one):
// the login comes from libpq's settings files and environment.  Settings
// that libpq refuses are never shown: its message quotes them whole.
enum class ConnText { kSound, kUnreadable, kPassword };

bool looks_like_settings(const char* v) {
  return std::strchr(v, '=') != nullptr || std::strncmp(v, "postgresql://", 13) == 0 ||
         std::strncmp(v, "postgres://", 11) == 0;
}

ConnText check_conn_text(const std::string& server, int depth = 0) {
  if (server.find('\n') != std::string::npos || server.find('\r') != std::string::npos) return ConnText::kUnreadable;
  char* why = nullptr;
  PQconninfoOption* opts = PQconninfoParse(server.c_str(), &why);
  if (why) PQfreemem(why);  // quotes the text: never shown
  if (!opts) return ConnText::kUnreadable;
  ConnText verdict = ConnText::kSound;
  for (PQconninfoOption* o = opts; o->keyword && verdict == ConnText::kSound; ++o) {
    if (!o->val || !*o->val) continue;
    if (std::strcmp(o->keyword, "password") == 0) verdict = ConnText::kPassword;
    else if (std::strcmp(o->keyword, "dbname") == 0 && depth == 0 && looks_like_settings(o->val))
      verdict = check_conn_text(o->val, 1) == ConnText::kPassword ? ConnText::kPassword : ConnText::kSound;
  }
  PQconninfoFree(opts);
  return verdict;
}

// The settings of a server main file, or false when it is not one.
bool read_main_file(const std::string& path, std::string* server, std::string* schema) {
  std::string text;
  if (!read_text(path, text) || text.size() > 4096) return false;
  size_t nl = text.find('\n');
  if (nl == std::string::npos || text.compare(0, nl, kMagic) != 0) return false;
  size_t at = nl + 1;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.compare(0, 7, "server=") == 0) *server = line.substr(7);
    if (line.compare(0, 7, "schema=") == 0) *schema = line.substr(7);
    at = end + 1;
  }
  return !server->empty() && sound_schema(*schema);
}

// The session's settings for the schema (quoted), and whether the server
// is a standby, in one statement text.  A batch of many owners' members
// would be compiled to machine code first (JIT, from PostgreSQL 11), which
// costs more than the statement.
std::string session_setup(PGconn* conn, const char* quotedSchema) {
  return std::string("SET search_path = ") + quotedSchema +
         "; SET lock_timeout = '500ms'; SET max_parallel_workers_per_gather = 0;" +
         (PQserverVersion(conn) >= 110000 ? " SET jit = off;" : "") + " SELECT pg_is_in_recovery()";
}

// Connects and sets the search path to `schema`; false with the reason.
bool connect(const std::string& server, const std::string& schema, std::string& why) {
  S.prepared.clear();
  S.conn = PQconnectdb(server.c_str());
  if (!S.conn || PQstatus(S.conn) != CONNECTION_OK) {
    why = S.conn ? PQerrorMessage(S.conn) : dms_pq_failure() ? dms_pq_failure() : "out of memory";
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return false;
  }
  S.owner = getpid();
  S.server = server;
  S.schema = schema;
  // The session's settings in one round trip, and whether the server is a
  // standby.  A second writer waits lock_timeout for the write lock before
  // it hears DMS_LOCKED: long enough for the server to notice that a
  // writer which died has gone, short against the call wrapper's retries.
  // A walk reads a few thousand rows at a time by the set's index: workers
  // of a parallel plan cost more to start than such a statement takes.
  char* quoted = PQescapeIdentifier(S.conn, schema.c_str(), schema.size());
  if (!quoted) {
    why = PQerrorMessage(S.conn);
    return false;
  }
  std::string setup = session_setup(S.conn, quoted);
  PQfreemem(quoted);
  PGresult* r = exec_now(setup.c_str());
  bool ok = ok_rows(r) && PQntuples(r) == 1;
  S.standby = ok && std::strcmp(PQgetvalue(r, 0, 0), "t") == 0;
  if (r) PQclear(r);
  if (!ok) why = PQerrorMessage(S.conn);
  return ok;
}

// The statements are prepared on the connection at their first use.
bool prepare_all() {
  for (bool& p : S.isPrepared) p = false;
  return true;
}

bool prepare(int s) {
  if (S.isPrepared[s]) return true;
  PGresult* r = prepare_now(stmt_name(s).c_str(), kStmt[s].sql, kStmt[s].nparams);
  bool ok = ok_cmd(r);
  PQclear(r);
  S.isPrepared[s] = ok;
  return ok;
}

// The last row a window answered with: the engine reads that member's
// record next.
struct Hit {
  int set = -1;
  size_t row = 0;
} gHit;

// A window from the rows of a S_WINDOW or S_WINDOWJOIN statement (the
// result cleared); false when S_WINDOW's records were too far apart to be
// read by their range (S_WINDOWJOIN reads them then).
bool window_of(PGresult* res, const std::string& k, int64_t r, int limit, Window* out) {
  Window w;
  int n = PQntuples(res);
  if (PQnfields(res) == 4) {
    w.rows.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      Row& x = w.rows[static_cast<size_t>(i)];
      x.key = bytes_at(res, i, 0);
      x.rid = int8_at(res, i, 1);
      x.hasRecord = !PQgetisnull(res, i, 2);
      if (x.hasRecord) {
        x.type = static_cast<int>(int8_at(res, i, 2));
        x.image = bytes_at(res, i, 3);
      }
    }
  } else {
    // Part 1 covers a range of fewer than 4 * limit record numbers: each
    // record is found by its number's place in the range.
    int64_t lo = INT64_MAX, hi = 0;
    int first1 = n;
    for (int i = 0; i < n; ++i) {
      if (int8_at(res, i, 0) != 0) {
        first1 = i;
        break;
      }
      Row x;
      x.key = bytes_at(res, i, 1);
      x.rid = int8_at(res, i, 2);
      lo = std::min(lo, x.rid);
      hi = std::max(hi, x.rid);
      w.rows.push_back(std::move(x));
    }
    auto inSetOrder = [](const Row& a, const Row& b) { return order(a.key, a.rid, b.key, b.rid) < 0; };
    if (!std::is_sorted(w.rows.begin(), w.rows.end(), inSetOrder)) std::sort(w.rows.begin(), w.rows.end(), inSetOrder);
    if (!w.rows.empty() && first1 == n) {
      PQclear(res);
      return false;
    }
    std::vector<int> at(w.rows.empty() ? 0 : static_cast<size_t>(hi - lo + 1), -1);
    for (int i = first1; i < n; ++i) {
      int64_t id = int8_at(res, i, 2);
      if (id >= lo && id <= hi) at[static_cast<size_t>(id - lo)] = i;
    }
    for (Row& x : w.rows) {
      int i = at[static_cast<size_t>(x.rid - lo)];
      x.hasRecord = i >= 0;
      if (x.hasRecord) {
        x.type = static_cast<int>(int8_at(res, i, 3));
        x.image = bytes_at(res, i, 4);
      }
    }
  }
  PQclear(res);
  w.valid = true;
  w.fromKey = k;
  w.fromRid = r;
  w.limit = limit;
  w.complete = static_cast<int>(w.rows.size()) < limit;
  *out = std::move(w);
  return true;
}

// Enters the pipeline mode of `conn` unless it is in it (*in); false when
// it cannot.
bool enter_pipeline(PGconn* conn, bool* in) {
  if (!*in) {
    if (PQenterPipelineMode(conn) != 1) return false;
    *in = true;
  }
  return true;
}
// After a query sent in the pipeline: the server starts on it now, not at
// the pipeline's end.
void start_now(PGconn* conn) {
  (void)PQsendFlushRequest(conn);
  (void)PQflush(conn);
}
// Reads up to the sync point sent last (every result asked for taken in
// before) and leaves the pipeline mode.
void end_pipeline(PGconn* conn) {
  while (PGresult* r = PQgetResult(conn)) {
    bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
    PQclear(r);
    if (sync) break;
  }
  (void)PQexitPipelineMode(conn);
}

// Asks for the window after `w` of set `si`, to be taken in later.
void ask_ahead(int si, const Window& w) {
  if (!own_connection() || !prepare(S_WINDOW)) return;
  for (const Prefetch& f : S.asked)
    if (f.set == si) return;
  if (!enter_pipeline(S.conn, &S.inPipeline)) return;
  const Row& last = w.rows.back();
  Params p = member_params(si, last.key, last.rid);
  int limit = std::min(w.limit * 2, kWindowMax);
  p.num(limit);
  if (PQsendQueryPrepared(S.conn, stmt_name(S_WINDOW).c_str(), p.n, p.values.data(), p.lengths.data(),
                          p.formats.data(), 1) != 1)
    return;
  Prefetch f;
  f.set = si;
  f.fromKey = last.key;
  f.fromRid = last.rid;
  f.limit = limit;
  S.asked.push_back(std::move(f));
  start_now(S.conn);
}

// A batch of member windows from the rows of its statement (the result
// taken over): rows of (ordinal, prefix, key, rid, image), a row with no
// key for a prefix without members.  Null when the rows do not read as
// such (the caller then reads each window by itself).
std::shared_ptr<MemberBatch> batch_of(PGresult* res, const BatchSpec& spec, std::vector<std::string> roots) {
  auto b = std::make_shared<MemberBatch>();
  b->spec = spec;
  b->roots = std::move(roots);
  b->res.reset(res, PgResultFree());
  int n = PQntuples(res);
  if (PQnfields(res) != 5) return nullptr;
  // The rows of one ordinal together, in the window's order; their
  // prefixes ascending (the owners were asked in order).
  std::vector<std::pair<int64_t, int>> byOrd;
  byOrd.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) byOrd.emplace_back(int8_at(res, i, 0), i);
  std::stable_sort(byOrd.begin(), byOrd.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  auto key_of_row = [&](int i) { return std::string(PQgetvalue(res, i, 2), static_cast<size_t>(PQgetlength(res, i, 2))); };
  for (size_t at = 0; at < byOrd.size();) {
    size_t end = at;
    while (end < byOrd.size() && byOrd[end].first == byOrd[at].first) ++end;
    BatchEntry e;
    e.prefix = bytes_at(res, byOrd[at].second, 1);
    for (size_t j = at; j < end; ++j)
      if (!PQgetisnull(res, byOrd[j].second, 3)) e.rows.push_back(byOrd[j].second);
    auto before = [&](int x, int y) {
      int c = order(key_of_row(x), int8_at(res, x, 3), key_of_row(y), int8_at(res, y, 3));
      return spec.fromLast ? c > 0 : c < 0;
    };
    if (!std::is_sorted(e.rows.begin(), e.rows.end(), before)) std::sort(e.rows.begin(), e.rows.end(), before);
    e.complete = e.rows.size() < static_cast<size_t>(spec.depth);
    if (e.prefix.size() != spec.len || (!b->entries.empty() && !(b->entries.back().prefix < e.prefix))) return nullptr;
    b->entries.push_back(std::move(e));
    at = end;
  }
  return b;
}

// Takes in the oldest window asked for.
void take_in() {
  Prefetch f = S.asked.front();
  S.asked.pop_front();
  PGresult* res = PQgetResult(S.conn);
  while (PGresult* more = PQgetResult(S.conn)) PQclear(more);  // up to the query's end
  MemberBatches* mb = f.batch >= 0 ? &S.batches[static_cast<size_t>(f.batch)] : nullptr;
  if (mb && !f.stale) --mb->pending;
  if (!ok_rows(res)) {
    // The read transaction failed on the server: the next statement hears it.
    if (res) PQclear(res);
    return;
  }
  if (f.stale) {
    PQclear(res);
    return;
  }
  if (mb) {
    if (std::shared_ptr<MemberBatch> b = batch_of(res, f.spec, std::move(f.roots))) mb->ready.push_back(std::move(b));
    return;
  }
  if (!window_of(res, f.fromKey, f.fromRid, f.limit, &S.ready[f.set])) S.ready[f.set] = Window();
}

// Takes in the windows asked for up to the one of set `si`.
void take_in_for(int si) {
  if (!own_connection()) return;
  bool asked = false;
  for (const Prefetch& f : S.asked) asked = asked || f.set == si;
  while (asked) {
    asked = S.asked.front().set != si;
    take_in();
  }
}

void collect() {
  if (!S.inPipeline) return;
  S.inPipeline = false;
  if (!own_connection()) {  // a child's copy: the parent takes them in
    S.asked.clear();
    return;
  }
  (void)PQpipelineSync(S.conn);
  while (!S.asked.empty()) take_in();
  end_pipeline(S.conn);
}

// Reads what the server has sent of the results asked ahead, now and then:
// a result larger than the socket holds would otherwise keep the server
// waiting until it is taken in.
void pump() {
  static unsigned calls = 0;
  if (++calls % 64 != 0 || !own_connection()) return;
  if (S.inPipeline) (void)PQconsumeInput(S.conn);
  for (Helper& h : S.helpers)
    if (h.inPipeline) (void)PQconsumeInput(h.conn);
}

// The first member of set `si` after (k, r) in set order, from the set's
// window, fetched when it does not answer: 0 with *row, DMS_NOTFOUND, or
// a failure.
int16_t first_after(int si, const std::string& k, int64_t r, const Row** row, const char* op) {
  pump();
  Window& w = S.windows[si];
  if (w.valid && order(k, r, w.fromKey, w.fromRid) >= 0) {
    size_t lo = 0, hi = w.rows.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (order(w.rows[mid].key, w.rows[mid].rid, k, r) <= 0) lo = mid + 1;
      else hi = mid;
    }
    if (lo < w.rows.size()) {
      *row = &w.rows[lo];
      gHit = Hit{si, lo};
      return DMS_OK;
    }
    if (w.complete) return DMS_NOTFOUND;
  }
  // Walking on past the window's end: a window twice as large, or the one
  // read ahead.
  bool onward = w.valid && !w.rows.empty() && order(k, r, w.rows.back().key, w.rows.back().rid) >= 0;
  int limit = onward ? std::min(w.limit * 2, kWindowMax) : kWindowFirst;
  take_in_for(si);
  Window& next = S.ready[si];
  if (next.valid && order(k, r, next.fromKey, next.fromRid) >= 0 &&
      (next.complete || (!next.rows.empty() && order(k, r, next.rows.back().key, next.rows.back().rid) < 0))) {
    w = std::move(next);
    next = Window();
  } else {
    if (PGresult* late = settle_for_set(si)) return pg_fail(late, true, op, kSets[si].name);
    Params p = member_params(si, k, r);
    p.num(limit);
    PGresult* res = run_unsettled(S_WINDOW, p);
    bool read = false;
    if (ok_rows(res)) {
      read = window_of(res, k, r, limit, &w);  // takes the result in
      res = nullptr;
      if (!read) {  // the records lie apart: each looked up
        res = run_unsettled(S_WINDOWJOIN, p);
        if (ok_rows(res)) {
          read = window_of(res, k, r, limit, &w);
          res = nullptr;
        }
      }
    }
    if (!read) {
      w = Window();
      return pg_fail(res, false, op, kSets[si].name);
    }
  }
  if (onward && S.reading && !w.complete && !w.rows.empty()) ask_ahead(si, w);
  return first_after(si, k, r, row, op);
}

int16_t row_member(int16_t rc, const Row* row, SetCur* out) {
  if (rc != DMS_OK) return rc;
  out->key = row->key;
  out->rid = row->rid;
  out->on = true;
  return DMS_OK;
}

// ---------------------------------------------------------------------------
// Member windows.

// The bound above every key that begins with `prefix` in set `si`: the
// prefix followed by more 0xff bytes than any key has left.
std::string upper_suffix(int si, size_t len) {
  return std::string(static_cast<size_t>(kSets[si].keyWidth) - len + 1, '\xff');
}

// A bytea[] parameter in the binary array format.
std::string bytea_array(const std::vector<std::string>& items) {
  std::string out;
  put_be(out, 1, 4);   // dimensions
  put_be(out, 0, 4);   // no NULLs
  put_be(out, 17, 4);  // bytea
  put_be(out, items.size(), 4);
  put_be(out, 1, 4);  // lower bound
  for (const std::string& i : items) put_field(out, i);
  return out;
}

// The statement of a batch (see MemberBatch): $1 set, $2 the owners'
// prefixes, $3 the bound suffix, $4 the depth; chained, also $5 the
// prefix length, $6 the set the prefixes are found in, $7 its bound suffix.
std::string batch_sql(const BatchSpec& b) {
  const char* dir = b.fromLast ? "DESC" : "ASC";
  auto members = [&](const char* from) {
    return std::string("SELECT m.k, m.rid, r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid WHERE m.sid = $1::int"
                       " AND m.k >= ") + from + " AND m.k < " + from + " || $3::bytea ORDER BY m.k " + dir + ", m.rid " +
           dir + " LIMIT $4::int";
  };
  std::string sql = "SELECT p.i, ";
  if (!b.chain) return sql + "p.pre, x.k, x.rid, x.image FROM unnest($2::bytea[]) WITH ORDINALITY AS p(pre, i)"
                             " LEFT JOIN LATERAL (" + members("p.pre") + ") x ON true";
  const char* pdir = b.pFromLast ? "DESC" : "ASC";
  return sql + "h.c, x.k, x.rid, x.image FROM unnest($2::bytea[]) WITH ORDINALITY AS p(pre, i)"
               " JOIN LATERAL (SELECT substr(m.k, 1, $5::int) AS c FROM mem m WHERE m.sid = $6::int AND m.k >= p.pre"
               " AND m.k < p.pre || $7::bytea ORDER BY m.k " + pdir + ", m.rid " + pdir + " LIMIT 1) h ON true"
               " LEFT JOIN LATERAL (" + members("h.c") + ") x ON true";
}

Params batch_params(const BatchSpec& b, const std::vector<std::string>& roots, std::string& array) {
  array = bytea_array(roots);
  Params p;
  p.num(b.set + 1).bytes(array);
  p.text.push_back(upper_suffix(b.set, b.len));
  p.bytes(p.text.back());
  p.num(b.depth);
  if (b.chain) {
    p.num(static_cast<int64_t>(b.len)).num(b.pset + 1);
    p.text.push_back(upper_suffix(b.pset, b.rootLen));
    p.bytes(p.text.back());
  }
  return p;
}

MemberBatches& batches_for(int si, size_t len, bool fromLast) {
  for (MemberBatches& b : S.batches)
    if (b.set == si && b.len == len && b.fromLast == fromLast) return b;
  MemberBatches b;
  b.set = si;
  b.len = len;
  b.fromLast = fromLast;
  b.depth = fromLast ? 1 : 16;
  b.owners = kBatchOwnersFirst;
  S.batches.push_back(std::move(b));
  return S.batches.back();
}

const BatchEntry* entry_of(const MemberBatch* b, const std::string& prefix) {
  if (!b) return nullptr;
  auto at = std::lower_bound(b->entries.begin(), b->entries.end(), prefix,
                             [](const BatchEntry& e, const std::string& p) { return e.prefix < p; });
  return at != b->entries.end() && at->prefix == prefix ? &*at : nullptr;
}

// The owners ahead of the walk: the distinct first `len` bytes of the keys
// of the walked set's members in its windows, from `from` (itself
// included when `inclusive`), at most `max` of them.
std::vector<std::string> walk_roots(size_t len, const std::string& from, bool inclusive, size_t max) {
  std::vector<std::string> out;
  if (!S.scan.live || static_cast<size_t>(kSets[S.scan.set].keyWidth) < len) return out;
  auto before = [&](const Row& r) {
    int c = r.key.compare(0, len, from);
    return inclusive ? c < 0 : c <= 0;
  };
  for (const Window* w : {&S.windows[S.scan.set], &S.ready[S.scan.set]}) {
    if (!w->valid) continue;
    for (auto r = std::partition_point(w->rows.begin(), w->rows.end(), before); r != w->rows.end(); ++r) {
      if (out.size() >= max) return out;
      if (r->key.size() < len) continue;
      std::string p = r->key.substr(0, len);
      if (out.empty() || out.back() < p) out.push_back(std::move(p));
    }
  }
  return out;
}

// The owners a batch of `mb` asks for at most: a batch holds a few
// thousand rows, however deep it reads.
size_t owners_of(const MemberBatches& mb) {
  return std::max<size_t>(2, std::min(mb.owners, static_cast<size_t>(16384 / mb.depth)));
}

// Runs the statement of a batch: null when it failed (the window is then
// read by itself, which hears the failure).
std::shared_ptr<MemberBatch> fetch_batch(const BatchSpec& spec, std::vector<std::string> roots) {
  std::string array;
  Params p = batch_params(spec, roots, array);
  PGresult* r = run_sql(batch_sql(spec), p);
  if (!ok_rows(r)) {
    if (r) PQclear(r);
    return nullptr;
  }
  return batch_of(r, spec, std::move(roots));
}

// Asks for a batch, to be taken in later (see Prefetch).
void ask_batch(int index, const BatchSpec& spec, std::vector<std::string> roots) {
  MemberBatches& mb = S.batches[static_cast<size_t>(index)];
  auto named = S.prepared.find(batch_sql(spec));
  if (!own_connection() || named == S.prepared.end()) return;  // prepared by a batch read at once first
  if (!enter_pipeline(S.conn, &S.inPipeline)) return;
  std::string array;
  Params p = batch_params(spec, roots, array);
  if (PQsendQueryPrepared(S.conn, named->second.c_str(), p.n, p.values.data(), p.lengths.data(), p.formats.data(), 1) !=
      1)
    return;
  Prefetch f;
  f.batch = index;
  f.spec = spec;
  f.roots = std::move(roots);
  S.asked.push_back(std::move(f));
  ++mb.pending;
  mb.askedPset = spec.chain ? spec.pset : -1;
  start_now(S.conn);
}

// The helper connection with the fewest batches on their way, or -1 (see
// Helper).
int pick_helper() {
  int best = -1;
  for (int i = 0; i < kHelpers; ++i)
    if (!S.helpers[i].broken && (best < 0 || S.helpers[i].asked.size() < S.helpers[best].asked.size())) best = i;
  return best;
}

// Takes in the oldest batch asked for on helper `h`.
void helper_take_in(Helper& h) {
  HelperAsk a = std::move(h.asked.front());
  h.asked.pop_front();
  PGresult* res = PQgetResult(h.conn);
  while (PGresult* more = PQgetResult(h.conn)) PQclear(more);
  MemberBatches& mb = S.batches[static_cast<size_t>(a.batch)];
  if (!a.stale) --mb.pending;
  if (!ok_rows(res)) {
    h.broken = true;  // the batches are read on the main connection from now on
    if (res) PQclear(res);
    return;
  }
  if (a.stale) {
    PQclear(res);
    return;
  }
  if (std::shared_ptr<MemberBatch> b = batch_of(res, a.spec, std::move(a.roots))) mb.ready.push_back(std::move(b));
}

// Takes in everything asked on helper `h` and ends its pipeline.
void helper_drain(Helper& h) {
  if (!h.inPipeline) return;
  for (HelperAsk& a : h.asked) a.stale = true;
  while (!h.asked.empty()) helper_take_in(h);
  (void)PQpipelineSync(h.conn);
  end_pipeline(h.conn);
  h.inPipeline = false;
}

bool helper_exec(Helper& h, const std::string& sql, ExecStatusType want) {
  PGresult* r = PQexec(h.conn, sql.c_str());
  bool ok = r && PQresultStatus(r) == want;
  if (r) PQclear(r);
  return ok;
}

// Helper `h` connected and standing in the open read transaction's
// snapshot; false when it cannot be (it is then not used again).
bool helper_ready(int hi) {
  Helper& h = S.helpers[hi];
  if (h.broken || !own_connection() || !S.reading) return false;
  if (h.serial == S.readSerial) return true;
  h.broken = true;  // until it stands in the snapshot
  if (!h.conn) {
    h.conn = PQconnectdb(gTestHooks.helperServer ? gTestHooks.helperServer() : S.server.c_str());
    if (!h.conn || PQstatus(h.conn) != CONNECTION_OK) return false;
    char* quoted = PQescapeIdentifier(h.conn, S.schema.c_str(), S.schema.size());
    if (!quoted) return false;
    std::string setup = session_setup(h.conn, quoted);
    PQfreemem(quoted);
    if (!helper_exec(h, setup, PGRES_TUPLES_OK) || !helper_exec(h, "SET default_transaction_read_only = on", PGRES_COMMAND_OK))
      return false;
  }
  helper_drain(h);
  if (PQtransactionStatus(h.conn) != PQTRANS_IDLE && !helper_exec(h, "COMMIT", PGRES_COMMAND_OK)) return false;
  if (S.snapshotSerial != S.readSerial) {
    PGresult* r = exec_now("SELECT pg_export_snapshot()");
    bool ok = ok_rows(r) && PQntuples(r) == 1;
    S.snapshot = ok ? PQgetvalue(r, 0, 0) : "";
    if (r) PQclear(r);
    if (!ok) return false;  // the main connection's next statement hears why
    S.snapshotSerial = S.readSerial;
  }
  if (S.snapshot.empty() || S.snapshot.find_first_not_of("0123456789ABCDEFabcdef-") != std::string::npos) return false;
  if (!helper_exec(h, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", PGRES_COMMAND_OK)) return false;
  if (!helper_exec(h, "SET TRANSACTION SNAPSHOT '" + S.snapshot + "'", PGRES_COMMAND_OK)) {
    (void)helper_exec(h, "ROLLBACK", PGRES_COMMAND_OK);
    return false;
  }
  h.broken = false;
  h.serial = S.readSerial;
  return true;
}

// Asks for a batch on helper `hi`; false when it could not be sent.
bool helper_ask(int hi, int index, const BatchSpec& spec, std::vector<std::string>& roots) {
  Helper& h = S.helpers[hi];
  if (!enter_pipeline(h.conn, &h.inPipeline)) return false;
  std::string array;
  Params p = batch_params(spec, roots, array);
  std::string sql = batch_sql(spec);
  if (PQsendQueryParams(h.conn, sql.c_str(), p.n, nullptr, p.values.data(), p.lengths.data(), p.formats.data(), 1) !=
      1) {
    h.broken = true;
    return false;
  }
  HelperAsk a;
  a.batch = index;
  a.spec = spec;
  a.roots = std::move(roots);
  h.asked.push_back(std::move(a));
  MemberBatches& mb = S.batches[static_cast<size_t>(index)];
  ++mb.pending;
  mb.askedPset = spec.chain ? spec.pset : -1;
  start_now(h.conn);
  return true;
}

void helper_take_in_batch(int hi, int index) {
  Helper& h = S.helpers[hi];
  for (;;) {
    bool asked = false;
    for (const HelperAsk& a : h.asked) asked = asked || a.batch == index;
    if (!asked) return;
    helper_take_in(h);
  }
}

// Ends the helpers' read transactions with the run's own: none keeps an
// old snapshot while the process goes on.
void end_helper_reads() {
  if (!own_connection()) return;
  for (Helper& h : S.helpers) {
    if (!h.conn || h.broken || h.serial < 0) continue;
    helper_drain(h);
    if (PQtransactionStatus(h.conn) != PQTRANS_IDLE && !helper_exec(h, "COMMIT", PGRES_COMMAND_OK)) h.broken = true;
    h.serial = -1;
  }
}

// Lets the helpers go (a child process's copies without a word to the server).
void close_helpers() {
  for (Helper& h : S.helpers) {
    if (h.conn && !own_connection()) {
      close(PQsocket(h.conn));
    } else if (h.conn) {
      helper_drain(h);
    }
    if (h.conn) PQfinish(h.conn);
    h = Helper();
  }
}

// Keeps the batches after the current one of `index` on their way: the
// owners after the last asked for, as far as the walk's windows go; one
// batch ahead on the main connection, and once the walk is long, one on
// each of two helper connections.
void keep_ahead(int index) {
  for (int guard = 0; guard < 2; ++guard) {
    MemberBatches& mb = S.batches[static_cast<size_t>(index)];
    const MemberBatch& b = *mb.current;
    bool far = mb.owners >= kHelperOwners;
    int want = far && pick_helper() >= 0 ? 2 : 1;
    if (mb.pending + static_cast<int>(mb.ready.size()) >= want || mb.lastAsked.empty()) return;
    std::vector<std::string> roots = walk_roots(b.spec.rootLen, mb.lastAsked, false, owners_of(mb));
    if (roots.empty() && S.scan.live) {
      // The walk's next window, on its way since the walk came into this one.
      take_in_for(S.scan.set);
      roots = walk_roots(b.spec.rootLen, mb.lastAsked, false, owners_of(mb));
    }
    if (roots.empty()) return;
    BatchSpec spec = b.spec;
    spec.depth = mb.depth;
    mb.owners = std::min(mb.owners * 2, kBatchOwnersMax);
    mb.lastAsked = roots.back();
    int hi = far ? pick_helper() : -1;
    if (hi >= 0 && helper_ready(hi) && helper_ask(hi, index, spec, roots)) continue;
    ask_batch(index, spec, std::move(roots));
  }
}

// Takes in the batches of `index` on their way (on the main connection, the
// windows asked before them too).
void take_in_batch(int index) {
  if (!own_connection()) return;
  for (int hi = 0; hi < kHelpers; ++hi) helper_take_in_batch(hi, index);
  bool asked = false;
  for (const Prefetch& f : S.asked) asked = asked || f.batch == index;
  while (asked) {
    take_in();
    asked = false;
    for (const Prefetch& f : S.asked) asked = asked || f.batch == index;
  }
}

// The batch that answers a window of `prefix` the batch `mb` has not read:
// the owners ahead of the walk from it, or, when the prefix is the key of
// the member another batch handed first for its owner, the chained batch
// for that batch's owners from there.  Null when neither leads to it.
std::shared_ptr<MemberBatch> predicted_batch(MemberBatches& mb, const std::string& prefix) {
  BatchSpec spec;
  spec.set = mb.set;
  spec.len = mb.len;
  spec.fromLast = mb.fromLast;
  spec.depth = mb.depth;
  spec.rootLen = mb.len;
  std::vector<std::string> roots;
  if (S.scan.live && S.scan.lastKey.compare(0, prefix.size(), prefix) == 0 && S.scan.lastKey.size() >= prefix.size())
    roots = walk_roots(prefix.size(), prefix, true, owners_of(mb));
  if (roots.empty() || roots.front() != prefix) {
    roots.clear();
    for (MemberBatches& o : S.batches) {
      const MemberBatch* b = o.current.get();
      if (&o == &mb || !b || b->spec.chain || b->spec.len >= prefix.size() ||
          static_cast<size_t>(kSets[b->spec.set].keyWidth) < prefix.size())
        continue;
      const BatchEntry* e = entry_of(b, prefix.substr(0, b->spec.len));
      if (!e || e->rows.empty()) continue;
      int row = e->rows.front();
      if (static_cast<size_t>(PQgetlength(b->res.get(), row, 2)) < prefix.size() ||
          std::memcmp(PQgetvalue(b->res.get(), row, 2), prefix.data(), prefix.size()) != 0)
        continue;
      spec.chain = true;
      spec.pset = b->spec.set;
      spec.pFromLast = b->spec.fromLast;
      spec.rootLen = b->spec.len;
      std::string owner = prefix.substr(0, b->spec.len);
      size_t most = owners_of(mb);
      for (const std::string& r : b->roots)
        if (r >= owner && roots.size() < most) roots.push_back(r);
      if (roots.size() < most && !roots.empty()) {
        std::vector<std::string> more = walk_roots(spec.rootLen, roots.back(), false, most - roots.size());
        roots.insert(roots.end(), more.begin(), more.end());
      }
      break;
    }
  }
  if (roots.size() < 2) return nullptr;  // one owner: a window by itself
  // The first batch of the owners ahead of the walk reads one member more
  // than asked: when nearly every owner has no more than that, or every
  // member is wanted, reading the set's windows in order (a range of the
  // set and of its records) costs the server less than finding each
  // owner's members.  A chained batch reads only the owners it leads to.
  bool measure = !mb.measured && !spec.chain;
  if (measure && spec.fromLast) spec.depth = std::max(spec.depth, 2);
  mb.owners = std::min(mb.owners * 2, kBatchOwnersMax);
  std::shared_ptr<MemberBatch> b = fetch_batch(spec, std::move(roots));
  if (b && measure) {
    mb.measured = true;
    size_t dense = 0;
    for (const BatchEntry& e : b->entries) dense += e.rows.size() >= 2;
    mb.windowed = !spec.fromLast || dense * 16 <= b->entries.size();
  }
  return b;
}

// A window of `prefix` from the set's windows (see MemberBatches::windowed):
// its members in order, or gathered and handed from the last.
int16_t windowed_window(MemberBatches& mb, const std::string& prefix, bool (*take)(void*, const char*, int),
                        void* ctx, const char* op) {
  int si = mb.set;
  bool fromLast = mb.fromLast;
  std::string image;  // each image as it stands while the routine works
  std::vector<std::string> gathered;
  if (fromLast && mb.lastValid && mb.lastPrefix == prefix) {
    gathered = mb.last;
  } else {
    const Row* row = nullptr;
    size_t handed = 0;
    std::string key = prefix;  // the position: a window read later replaces the rows
    int64_t rid = INT64_MIN;
    for (;;) {
      int16_t rc = first_after(si, key, rid, &row, op);
      if (rc == DMS_NOTFOUND) break;
      if (rc != DMS_OK) return handed ? fail(DMS_IOERR, op, kSets[si].name) : rc;
      if (row->key.compare(0, prefix.size(), prefix) != 0) break;
      if (!row->hasRecord) return fail(DMS_IOERR, op, kSets[si].name);  // a membership without its record
      key = row->key;
      rid = row->rid;
      if (fromLast) {
        gathered.push_back(row->image);
        continue;
      }
      image = row->image;
      ++handed;
      if (!take(ctx, image.data(), static_cast<int>(image.size()))) return DMS_OK;
    }
    // Reading the windows adds no batch list, so `mb` still stands.
    if (fromLast) {
      mb.lastValid = true;
      mb.lastPrefix = prefix;
      mb.last = gathered;
    }
  }
  for (size_t i = gathered.size(); i-- > 0;)
    if (!take(ctx, gathered[i].data(), static_cast<int>(gathered[i].size()))) break;
  return DMS_OK;
}

// One window by itself, from after (afterKey, afterRid) when `after`: a
// few rows at a time, more as the routine goes on taking.  `handed` counts
// the members handed over (a failure past the first answers DMS_IOERR).
int16_t window_alone(int si, const std::string& prefix, bool fromLast, bool (*take)(void*, const char*, int), void* ctx,
                     const char* op, bool after, std::string afterKey, int64_t afterRid, size_t handed) {
  if (PGresult* late = settle_for_set(si)) return pg_fail(late, true, op, kSets[si].name);
  std::string upper = prefix + upper_suffix(si, prefix.size());
  if (!after) {
    afterKey = fromLast ? upper : prefix;
    afterRid = fromLast ? 0 : INT64_MIN;
  }
  const char* sql = fromLast
                        ? "SELECT m.k, m.rid, r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid WHERE m.sid = $1::int"
                          " AND m.k >= $2::bytea AND m.k < $3::bytea AND (m.k, m.rid) < ($4::bytea, $5::bigint)"
                          " ORDER BY m.k DESC, m.rid DESC LIMIT $6::int"
                        : "SELECT m.k, m.rid, r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid WHERE m.sid = $1::int"
                          " AND m.k >= $2::bytea AND m.k < $3::bytea AND (m.k, m.rid) > ($4::bytea, $5::bigint)"
                          " ORDER BY m.k, m.rid LIMIT $6::int";
  int limit = fromLast ? 4 : 64;
  for (;;) {
    Params p;
    p.num(si + 1).bytes(prefix).bytes(upper).bytes(afterKey).num(afterRid).num(limit);
    PGresult* r = run_sql(sql, p);
    if (!ok_rows(r)) {
      int16_t code = pg_fail(r, !S.reading, op, kSets[si].name);
      return handed ? fail(DMS_IOERR, op, kSets[si].name) : code;
    }
    int n = PQntuples(r);
    for (int i = 0; i < n; ++i) {
      if (PQgetisnull(r, i, 2)) {  // a membership without its record
        PQclear(r);
        return fail(DMS_IOERR, op, kSets[si].name);
      }
      ++handed;
      if (!take(ctx, PQgetvalue(r, i, 2), PQgetlength(r, i, 2))) {
        PQclear(r);
        return DMS_OK;
      }
    }
    if (n > 0) {
      afterKey = bytes_at(r, n - 1, 0);
      afterRid = int8_at(r, n - 1, 1);
    }
    PQclear(r);
    if (n < limit) return DMS_OK;
    limit = std::min(limit * 4, 1024);
  }
}

}  // namespace

int16_t store_member_window(int si, const std::string& prefix, bool fromLast, bool (*take)(void*, const char*, int),
                            void* ctx, const char* op) {
  if (!S.reading || prefix.empty()) return window_alone(si, prefix, fromLast, take, ctx, op, false, {}, 0, 0);
  pump();
  size_t index = static_cast<size_t>(&batches_for(si, prefix.size(), fromLast) - S.batches.data());
  MemberBatches* mb = &S.batches[index];
  if (mb->windowed) return windowed_window(*mb, prefix, take, ctx, op);
  const BatchEntry* e = entry_of(mb->current.get(), prefix);
  for (int pass = 0; !e && pass < 2; ++pass) {
    if (pass == 1) {
      if (mb->pending == 0) break;
      take_in_batch(static_cast<int>(index));
    }
    for (size_t i = 0; !e && i < mb->ready.size(); ++i)
      if ((e = entry_of(mb->ready[i].get(), prefix)) != nullptr) {
        mb->current = std::move(mb->ready[i]);
        mb->ready.erase(mb->ready.begin() + static_cast<std::ptrdiff_t>(i));
      }
  }
  if (!e) {
    drop_batches(*mb);
    mb->current = predicted_batch(*mb, prefix);
    e = entry_of(mb->current.get(), prefix);
    if (e) mb->lastAsked = mb->current->roots.back();
  }
  if (!e) return window_alone(si, prefix, fromLast, take, ctx, op, false, {}, 0, 0);
  // The next batches are on their way while the program works through this one.
  keep_ahead(static_cast<int>(index));
  mb = &S.batches[index];
  // The batch stays while the routine works, whatever it asks meanwhile.
  std::shared_ptr<MemberBatch> b = mb->current;
  PGresult* res = b->res.get();
  size_t handed = 0;
  for (int row : e->rows) {
    if (PQgetisnull(res, row, 4)) return fail(DMS_IOERR, op, kSets[si].name);
    ++handed;
    if (!take(ctx, PQgetvalue(res, row, 4), PQgetlength(res, row, 4))) return DMS_OK;
  }
  mb = &S.batches[index];
  if (!e->complete) {
    // Deeper than the batch reads: the rest by itself, and later batches deeper.
    int last = e->rows.back();
    mb->depth = std::min(std::max(mb->depth * 2, static_cast<int>(handed) + 1), kDepthMax);
    drop_batches(*mb);
    return window_alone(si, prefix, fromLast, take, ctx, op, true, bytes_at(res, last, 2), int8_at(res, last, 3),
                        handed);
  }
  return DMS_OK;
}

void store_scan_drop();

// ---------------------------------------------------------------------------
// Connection.
int16_t store_open(const std::string& mainPath, bool, int) {
  const char* op = "DBOPN";
  std::string server, schema, why;
  if (!read_main_file(mainPath, &server, &schema)) return fail(DMS_NODB, op);
  if (check_conn_text(server) != ConnText::kSound) return fail(DMS_NODB, op);
  if (!connect(server, schema, why) || !prepare_all()) return fail(DMS_NODB, op, nullptr, nullptr, ECONNREFUSED);
  S.readOnly = false;
  S.tempInMemory = false;
  return DMS_OK;
}

void store_query_only() {
  S.readOnly = true;
  PQclear(exec_now("SET default_transaction_read_only = on"));
}

// The wait for another process's write lock, as the server's lock timeout.
void store_lock_wait(int ms) {
  std::string v = std::to_string(ms < 1 ? 1 : ms) + "ms";
  const char* values[1] = {v.c_str()};
  PQclear(params_now("SELECT set_config('lock_timeout', $1, false)", 1, values, 0));
}

// Temporary tables and sorts are the server's: the choice is only noted.
void store_temp_in_memory() { S.tempInMemory = true; }

// What the connection has in force: the server's shared cache, the lock
// timeout, and whether it refuses changes.
int16_t store_read_setup(DmsSetup* out) {
  PGresult* r = exec_now(
                       "SELECT (SELECT setting::bigint * 8 FROM pg_settings WHERE name = 'shared_buffers'),"
                       " (SELECT setting::bigint FROM pg_settings WHERE name = 'lock_timeout')");
  if (!ok_rows(r) || PQntuples(r) != 1) {
    if (r) PQclear(r);
    return fail(DMS_IOERR, "DBSET");
  }
  out->cacheKiB = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
  out->lockWaitMs = static_cast<int>(std::strtol(PQgetvalue(r, 0, 1), nullptr, 10));
  PQclear(r);
  out->tempInMemory = S.tempInMemory;
  out->readOnly = S.readOnly || S.standby;
  return DMS_OK;
}

// The processes that open one server database may run on several
// machines, whose locks on their own area files do not meet: a session
// advisory lock on the server holds the database as well.
int16_t store_hold(char mode) {
  PGresult* r = exec_now(mode == 'E' ? "SELECT pg_try_advisory_lock(hashtext(current_schema()), 1)"
                                           : "SELECT pg_try_advisory_lock_shared(hashtext(current_schema()), 1)");
  bool got = ok_rows(r) && PQntuples(r) == 1 && std::strcmp(PQgetvalue(r, 0, 0), "t") == 0;
  if (r) PQclear(r);
  return got ? int16_t{DMS_OK} : fail(DMS_EXCLUSIVE, "DBOPN");
}

void store_close() {
  S.ahead = Ahead();
  forget_batch();
  forget_reads();
  close_helpers();
  S.batches.clear();
  store_scan_drop();
  if (S.walk) PQclear(S.walk);
  S.walk = nullptr;
  // A child process's copy of its parent's connection is let go without
  // a word to the server, which would otherwise end the parent's session.
  if (S.conn && !own_connection()) close(PQsocket(S.conn));
  if (S.conn) PQfinish(S.conn);
  S.conn = nullptr;
  S.prepared.clear();
}

int16_t store_identity(std::string* id) {
  Params p;
  p.str("id");
  PGresult* r = run(S_GETMETA, p);
  if (!ok_rows(r) || PQntuples(r) != 1) {
    if (r) PQclear(r);
    return fail(DMS_NODB, "DBOPN");
  }
  *id = bytes_at(r, 0, 0);
  PQclear(r);
  return DMS_OK;
}

int16_t store_user_hash(const char* user, std::string* hash) {
  hash->clear();
  Params p;
  p.str(user);
  PGresult* r = run(S_USER, p);
  if (!ok_rows(r)) return pg_fail(r, false, "DBOPN");
  if (PQntuples(r) == 1) *hash = bytes_at(r, 0, 0);
  PQclear(r);
  return DMS_OK;
}

int16_t store_put_user(const char* user, const std::string& hash, const char* op) {
  Params p;
  p.str(user).str(hash.c_str());
  return change(S_PUTUSER, p, op);
}

// ---------------------------------------------------------------------------
// Transactions.
int16_t store_begin(bool write, const char* op, const char* name) {
  S.ahead = Ahead();
  forget_batch();
  forget_reads();
  S.reading = false;
  if (!write) {
    ++S.readSerial;
    PGresult* r = exec_now("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (!ok_cmd(r)) return pg_fail(r, false, op, name);
    PQclear(r);
    S.reading = true;
    return DMS_OK;
  }
  if (S.readOnly) return fail(DMS_READONLY, op, name);
  // A standby refuses every change: said at once, not at its first statement.
  if (S.standby) return fail(DMS_STANDBY, op, name);
  PGresult* r = exec_now("BEGIN ISOLATION LEVEL READ COMMITTED");
  if (!ok_cmd(r)) return pg_fail(r, true, op, name);
  PQclear(r);
  // The write lock; a lock timeout (55P03) answers DMS_LOCKED.
  r = run(S_LOCK, Params());
  if (!ok_rows(r)) return pg_fail(r, true, op, name);
  PQclear(r);
  return DMS_OK;
}

int16_t store_commit(const char* op) {
  if (!own_connection()) return fail(DMS_IOERR, op);
  S.ahead.forget();
  PGresult* late = settle();
  forget_batch();
  forget_reads();
  PGresult* r = late ? late : exec_now("COMMIT");
  // A COMMIT of an aborted transaction reports success as ROLLBACK.
  bool ok = !late && ok_cmd(r) && std::strcmp(PQcmdStatus(r), "COMMIT") == 0;
  if (ok) {
    PQclear(r);
    if (S.changed >= kAnalyzeAfter) PQclear(exec_now("ANALYZE rec, mem"));
    S.changed = 0;
    return DMS_OK;
  }
  S.changed = 0;
  int16_t code = ok_cmd(r) ? int16_t{DMS_IOERR} : state_code(r, true);
  if (r) PQclear(r);
  if (PQtransactionStatus(S.conn) != PQTRANS_IDLE) PQclear(exec_now("ROLLBACK"));
  transaction_ended_by_store();
  return fail(code, op);
}

void store_end_read() {
  store_scan_drop();
  forget_reads();
  S.reading = false;
  if (own_connection()) PQclear(exec_now("COMMIT"));
  end_helper_reads();
}

void store_rollback() {
  S.changed = 0;
  S.ahead = Ahead();
  forget_batch();
  forget_reads();
  if (own_connection()) PQclear(exec_now("ROLLBACK"));
}

// The savepoint of a group.  The memberships deferred before it are sent
// first, so that they stand before the mark; those deferred after it are
// unsent when the group is undone, and are simply forgotten.
namespace {
int16_t savepoint_step(const char* sql, const char* op) {
  if (!own_connection()) return fail(DMS_IOERR, op);
  if (PGresult* late = settle()) return pg_fail(late, true, op);
  PGresult* r = exec_now(sql);
  if (!ok_cmd(r)) return pg_fail(r, true, op);
  PQclear(r);
  return DMS_OK;
}
}  // namespace

int16_t store_mark(const char* op) {
  S.ahead.forget();
  return savepoint_step("SAVEPOINT rwgroup", op);
}
int16_t store_release_mark(const char* op) { return savepoint_step("RELEASE SAVEPOINT rwgroup", op); }
int16_t store_undo_to_mark(const char* op) {
  // The mark settled the batch: what it holds now came after the mark.
  S.ahead = Ahead();
  S.queue.clear();
  S.queueMem.clear();
  for (bool& q : S.queuedIn) q = false;
  for (KeyBound& b : S.bounds) b.queued.clear();
  forget_windows();
  store_scan_drop();
  if (!own_connection()) return fail(DMS_IOERR, op);
  PGresult* r = exec_now("ROLLBACK TO SAVEPOINT rwgroup; RELEASE SAVEPOINT rwgroup");
  if (!ok_cmd(r)) return pg_fail(r, true, op);
  PQclear(r);
  return DMS_OK;
}

int64_t store_meta_int(const char* k, int64_t dflt) {
  Params p;
  p.str(k);
  PGresult* r = run(S_GETMETA, p);
  int64_t v = dflt;
  if (ok_rows(r) && PQntuples(r) == 1) v = std::strtoll(bytes_at(r, 0, 0).c_str(), nullptr, 10);
  if (r) PQclear(r);
  return v;
}

int16_t store_meta_set_int(const char* k, int64_t v, const char* op) {
  Params p;
  std::string text = std::to_string(v);
  p.str(k).str(text.c_str());
  return change(S_SETMETA, p, op);
}

int64_t store_first_free_id() {
  PGresult* r = run(S_MAXID, Params());
  int64_t top = ok_rows(r) && PQntuples(r) == 1 ? int8_at(r, 0, 0) : 1;
  if (r) PQclear(r);
  return top;
}

// ---------------------------------------------------------------------------
// Records.
int16_t store_get_rec(int64_t rid, int* type, std::string* image, const char* op) {
  // A record of the batch, or the one a window answered with last.
  const Queued* q = nullptr;
  if (!S.queue.empty() && rid >= S.queue.front().rid) {
    auto at = std::lower_bound(S.queue.begin(), S.queue.end(), rid,
                               [](const Queued& x, int64_t v) { return x.rid < v; });
    if (at != S.queue.end() && at->rid == rid) q = &*at;
  }
  if (!q && gHit.set >= 0 && S.windows[gHit.set].valid && gHit.row < S.windows[gHit.set].rows.size()) {
    const Row& row = S.windows[gHit.set].rows[gHit.row];
    if (row.rid == rid) {
      if (!row.hasRecord) return DMS_NOTFOUND;
      if (type) *type = row.type;
      if (image) *image = row.image;
      return DMS_OK;
    }
  }
  if (q) {
    if (type) *type = q->type;
    if (image) *image = q->image;
    return DMS_OK;
  }
  Params p;
  p.num(rid);
  // The records of the batch were looked for above: the server's answer
  // holds for every other one.
  PGresult* r = run_unsettled(S_GETREC, p);
  if (!ok_rows(r)) return pg_fail(r, false, op);
  if (PQntuples(r) == 0) {
    PQclear(r);
    return DMS_NOTFOUND;
  }
  if (type) *type = static_cast<int>(int8_at(r, 0, 0));
  if (image) *image = bytes_at(r, 0, 1);
  PQclear(r);
  return DMS_OK;
}

// Files the record, its automatic memberships and the memberships
// deferred since the last statement in one statement, and reads whether the
// record is already in its type's other sets (it is new, so only a damaged
// database could hold such a membership).  The memberships' answers wait
// for the add-member calls that follow.
int16_t store_put_rec(int64_t rid, int type, const void* image, int size, const char* op, const char* name) {
  const DmsRecInfo* rt = &kRecs[type - 1];
  std::vector<Known> autos, probes;
  for (int si = 0; si < NSETS; ++si)
    if (kSets[si].member == rt)
      (kSets[si].automatic ? autos : probes).push_back(Known{si, key_of(&kSets[si], image), rid, false});
  // Past the first records of the transaction the batch starts, once the
  // server says which record numbers its memberships reach.
  if (++S.filed > kBatchAfter && !S.batching) {
    PGresult* r = run(S_MEMTOP, Params());
    if (!ok_rows(r) || PQntuples(r) != 1) return pg_fail(r, true, op, name);
    S.memTop = int8_at(r, 0, 0);
    PQclear(r);
    S.batching = true;
  }
  if (S.batching && rid > S.memTop && (S.queue.empty() || rid > S.queue.back().rid)) {
    S.ahead.forget();
    for (Known& k : autos) {
      k.yes = true;
      S.queueMem.push_back(k);
      S.queuedIn[k.si] = true;
      note_queued(k.si, k.key, rid);
    }
    S.queue.push_back(Queued{rid, type, std::string(static_cast<const char*>(image), static_cast<size_t>(size))});
    ++S.changed;
    S.ahead.answers = std::move(autos);
    S.ahead.facts = std::move(probes);  // none is there: the record is beyond memTop
    if (S.queue.size() >= kBatchRecords)
      if (PGresult* late = settle()) return pg_fail(late, true, op, name);
    return DMS_OK;
  }
  for (const Known& k : autos) note_sent(k.si, k.key);
  std::vector<Known> pending = std::move(S.ahead.deferred);
  S.ahead.deferred.clear();
  S.ahead.forget();
  Params p;
  p.num(rid).num(type).bytes(image, static_cast<size_t>(size));
  std::string sql = "WITH r AS (INSERT INTO rec(id, type, image) VALUES($1::bigint, $2::int, $3::bytea))";
  if (!pending.empty()) {
    sql += ", d AS (INSERT INTO mem(sid, k, rid) VALUES ";
    member_rows(pending, sql, p, nullptr);
    sql += ")";
  }
  if (!autos.empty()) {
    sql += ", m AS (INSERT INTO mem(sid, k, rid) VALUES ";
    member_rows(autos, sql, p, "$1::bigint");
    sql += " ON CONFLICT DO NOTHING RETURNING sid)";
  }
  sql += " SELECT 0, 0 WHERE false";
  if (!autos.empty()) sql += " UNION ALL SELECT 1, sid FROM m";
  if (!probes.empty()) {
    sql += " UNION ALL SELECT 2, sid FROM mem WHERE (sid, k, rid) IN (";
    member_rows(probes, sql, p, "$1::bigint");
    sql += ")";
  }
  ++S.changed;
  PGresult* r = run_sql(sql, p);
  if (!ok_rows(r)) return pg_fail(r, true, op, name);
  for (int i = 0; i < PQntuples(r); ++i) {
    int what = static_cast<int>(int8_at(r, i, 0));
    int sid = static_cast<int>(int8_at(r, i, 1));
    for (Known& k : what == 1 ? autos : probes)
      if (k.si + 1 == sid) k.yes = true;
  }
  PQclear(r);
  // Added one by one, the memberships after the first one already there
  // would not be: take them away again.
  size_t upTo = 0;
  while (upTo < autos.size() && autos[upTo].yes) ++upTo;
  for (size_t i = upTo + 1; i < autos.size(); ++i)
    if (autos[i].yes)
      if (int16_t c = change(S_DELMEM, member_params(autos[i].si, autos[i].key, rid), op, kSets[autos[i].si].name))
        return c;
  if (upTo < autos.size()) autos.resize(upTo + 1);
  S.ahead.answers = std::move(autos);
  S.ahead.facts = std::move(probes);
  return DMS_OK;
}

int16_t store_update_rec(int64_t rid, const std::string& image, const char* op) {
  forget_windows();
  Params p;
  p.num(rid).bytes(image);
  return change(S_UPDREC, p, op);
}

int16_t store_delete_rec(int64_t rid, const char* op) {
  S.ahead.forget();
  forget_windows();
  Params p;
  p.num(rid);
  ++S.changed;
  return change(S_DELREC, p, op);
}

// ---------------------------------------------------------------------------
// Memberships.
int16_t store_add_member(int si, const std::string& key, int64_t rid, const char* op) {
  std::vector<Known>& answers = S.ahead.answers;
  if (!answers.empty() && answers.front().is(si, key, rid)) {
    bool added = answers.front().yes;
    answers.erase(answers.begin());
    return added ? int16_t{DMS_OK} : fail(DMS_ISMEMBER, op, kSets[si].name);
  }
  answers.clear();
  for (Known& f : S.ahead.facts) {
    if (!f.is(si, key, rid)) continue;
    if (f.yes) return fail(DMS_ISMEMBER, op, kSets[si].name);
    f.yes = true;
    S.ahead.deferred.push_back(f);
    note_sent(si, key);
    return DMS_OK;
  }
  note_sent(si, key);
  int rows = 0;
  // ON CONFLICT DO NOTHING: a second membership leaves the transaction
  // standing (an error would abort it on the server).
  if (int16_t r = change(S_INSMEM, member_params(si, key, rid), op, kSets[si].name, &rows)) return r;
  return rows == 1 ? int16_t{DMS_OK} : fail(DMS_ISMEMBER, op, kSets[si].name);
}

int16_t store_drop_member(int si, const std::string& key, int64_t rid, const char* op) {
  S.ahead.forget();
  forget_set(si);
  return change(S_DELMEM, member_params(si, key, rid), op, kSets[si].name);
}

int16_t store_rekey_member(int si, const std::string& key, int64_t rid, const std::string& newKey, const char* op) {
  S.ahead.forget();
  note_sent(si, newKey);
  Params p = member_params(si, key, rid);
  p.bytes(newKey);
  return change(S_UPDMEMKEY, p, op, kSets[si].name);
}

bool store_is_member(int si, const std::string& key, int64_t rid) {
  PGresult* r = run(S_ISMEM, member_params(si, key, rid));
  bool is = ok_rows(r) && PQntuples(r) == 1;
  if (r) PQclear(r);
  return is;
}

int16_t store_first_member(int si, SetCur* out, const char* op) {
  const Row* row = nullptr;
  int16_t rc = first_after(si, std::string(), 0, &row, op);
  return row_member(rc, row, out);
}

int16_t store_next_member(int si, const SetCur& from, SetCur* out, const char* op) {
  const Row* row = nullptr;
  int16_t rc = first_after(si, from.key, from.rid, &row, op);
  return row_member(rc, row, out);
}

// A key above every key of the set that the server holds finds its
// answer in the batch (KeyBound).
int16_t store_seek_member(int si, const std::string& key, SetCur* out, const char* op) {
  KeyBound& b = S.bounds[si];
  if (b.added) {
    if (!b.asked) {
      Params p;
      p.num(si + 1);
      PGresult* r = run_unsettled(S_MAXKEY, p);
      if (!ok_rows(r)) return pg_fail(r, false, op, kSets[si].name);
      b.asked = true;
      b.serverHas = PQntuples(r) == 1;
      if (b.serverHas) b.serverMax = bytes_at(r, 0, 0);
      PQclear(r);
    }
    if ((!b.sentHas || key > b.sentMax) && (!b.serverHas || key > b.serverMax)) {
      auto at = b.queued.lower_bound(std::make_pair(key, int64_t{0}));
      if (at == b.queued.end()) return DMS_NOTFOUND;
      out->key = at->first;
      out->rid = at->second;
      out->on = true;
      return DMS_OK;
    }
  }
  const Row* row = nullptr;
  int16_t rc = first_after(si, key, 0, &row, op);
  return row_member(rc, row, out);
}

int16_t store_key_after(int si, const std::string& key, int64_t after, int64_t* rid, const char* op) {
  const Row* row = nullptr;
  int16_t r = first_after(si, key, after, &row, op);
  if (r != DMS_OK) return r;
  if (row->key != key) return DMS_NOTFOUND;
  *rid = row->rid;
  return DMS_OK;
}

int16_t store_count(int si, int32_t* n, const char* op) {
  Params p;
  p.num(si + 1);
  PGresult* r = run(S_COUNT, p);
  if (!ok_rows(r) || PQntuples(r) != 1) return pg_fail(r, false, op, kSets[si].name);
  *n = static_cast<int32_t>(int8_at(r, 0, 0));
  PQclear(r);
  return DMS_OK;
}

// ---------------------------------------------------------------------------
// The running scan: steps through the set's window.
void store_scan_from(int si, const SetCur& from) {
  S.scan.live = true;
  S.scan.set = si;
  S.scan.lastKey = from.key;
  S.scan.lastRid = from.rid;
}

int16_t store_scan_step(int si, SetCur* c, void* buf, const char* op) {
  const Row* row = nullptr;
  int16_t r = first_after(si, S.scan.lastKey, S.scan.lastRid, &row, op);
  if (r != DMS_OK) {
    store_scan_drop();
    return r;
  }
  if (!row->hasRecord) {  // a membership without its record
    store_scan_drop();
    return fail(DMS_IOERR, op, kSets[si].name);
  }
  c->key = row->key;
  c->rid = row->rid;
  c->on = true;
  c->ahead = false;
  S.scan.lastKey = c->key;
  S.scan.lastRid = c->rid;
  std::memcpy(buf, row->image.data(), row->image.size());
  return DMS_OK;
}

void store_scan_drop() { S.scan.live = false; }

bool store_scan_live() { return S.scan.live; }

// ---------------------------------------------------------------------------
// Administration.
namespace {

int16_t pg_refusal(const std::string& what, std::string& err) {
  std::string why = S.conn ? PQerrorMessage(S.conn) : "";
  while (!why.empty() && why.back() == '\n') why.pop_back();
  err = what + (why.empty() ? std::string() : ": " + why);
  return DMS_IOERR;
}

// The schema, its tables, settings, first user and reserve records, in one
// transaction on the connection.
int16_t fill_schema(const std::string& schema, const NewDbSettings& s, std::string& err) {
  char* quoted = PQescapeIdentifier(S.conn, schema.c_str(), schema.size());
  if (!quoted) return pg_refusal("cannot name the schema", err);
  std::string create = std::string("CREATE SCHEMA ") + quoted;
  PQfreemem(quoted);
  if (!exec_ok("BEGIN") || !exec_ok(create.c_str())) return pg_refusal("cannot make the schema", err);
  const char* v[1] = {schema.c_str()};
  PGresult* r = params_now("SELECT set_config('search_path', $1, true)", 1, v, 0);
  bool ok = ok_rows(r);
  PQclear(r);
  if (!ok || !exec_ok(kSchemaSql) || !prepare_all()) return pg_refusal("cannot make the tables", err);
  auto put = [&](const char* k, const std::string& text) {
    Params p;
    p.str(k).str(text.c_str());
    PGresult* x = run(S_SETMETA, p);
    bool done = ok_cmd(x);
    PQclear(x);
    return done;
  };
  ok = put("id", s.id) && put("version", std::to_string(kVersion)) && put("capacity", std::to_string(s.capacity)) &&
       put("used", std::to_string(s.used));
  if (!ok) return pg_refusal("cannot write the settings", err);
  Params u;
  u.str(s.user).str(s.hash.c_str());
  PGresult* x = run(S_PUTUSER, u);
  ok = ok_cmd(x);
  PQclear(x);
  if (!ok) return pg_refusal("cannot store the user", err);
  const DmsRecInfo* rt = &kRecs[REC_RESERV];
  std::string img(static_cast<size_t>(rt->size), '\0');
  std::memcpy(&img[0], "RESERVE", 7);
  int64_t nextId = 1;
  for (const char* set : {"sfull1", "sfull2"}) {
    int si = set_index(DmsFindSet(set));
    for (int i = 0; ok && i < s.reserve; ++i, ++nextId) {
      Params pr;
      pr.num(rec_index(rt) + 1).bytes(img).num(nextId);
      x = run(S_INSREC, pr);
      ok = ok_cmd(x);
      PQclear(x);
      x = ok ? run(S_INSMEM, member_params(si, std::string(), nextId)) : nullptr;
      ok = ok && ok_cmd(x);
      if (x) PQclear(x);
    }
  }
  if (!ok) return pg_refusal("cannot make the reserve records", err);
  if (!exec_ok("COMMIT")) return pg_refusal("cannot commit", err);
  return DMS_OK;
}

// Writes the main file's text to `path` (an empty file of mode 0600).
int16_t write_main_file(const std::string& path, const std::string& server, const std::string& schema,
                        std::string& err) {
  std::string text = std::string(kMagic) + "\nserver=" + server + "\nschema=" + schema + "\n";
  FILE* f = std::fopen(path.c_str(), "w");
  bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f && std::fflush(f) != 0) ok = false;
  if (f && fsync(fileno(f)) != 0) ok = false;
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) err = "cannot write the main file";
  return ok ? int16_t{DMS_OK} : int16_t{DMS_IOERR};
}

}  // namespace

namespace {

// Drops the schema of a database whose creation failed after it was made.
void drop_schema(const std::string& server, const std::string& schema) {
  std::string why;
  if (connect(server, "pg_catalog", why)) {
    char* quoted = PQescapeIdentifier(S.conn, schema.c_str(), schema.size());
    if (quoted) PQclear(exec_now((std::string("DROP SCHEMA ") + quoted + " CASCADE").c_str()));
    PQfreemem(quoted);
  }
  store_close();
}

// Runs `step` on a connection of its own: a database open in this process
// keeps its connection meanwhile.
template <class F>
int16_t on_own_connection(F step) {
  Store open = S;
  S = Store();
  int16_t r = step();
  S = open;
  return r;
}

}  // namespace

int16_t store_create(const std::string& path, const NewDbSettings& s, std::string& err) {
  if (s.server.empty()) {
    err = "no server named";
    return DMS_BADARG;
  }
  switch (check_conn_text(s.server)) {
    case ConnText::kSound: break;
    case ConnText::kPassword:
      err = "the server's connection settings must not hold a password (use ~/.pgpass or a service file)";
      return DMS_BADARG;
    case ConnText::kUnreadable:
      err = dms_pq_failure() ? dms_pq_failure()
                             : "the server's connection settings cannot be read: give a postgresql:// URI or"
                               " libpq key=value settings";
      return DMS_BADARG;
  }
  std::string schema = "rw_" + s.id;
  for (char& c : schema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!sound_schema(schema)) {
    err = "the database's identity cannot name a schema";
    return DMS_IOERR;
  }
  return on_own_connection([&]() -> int16_t {
    std::string why;
    if (!connect(s.server, "pg_catalog", why)) {
      err = "cannot reach the server: " + why;
      store_close();
      return DMS_IOERR;
    }
    if (S.standby) {  // it would refuse the schema's first statement
      err = "the server is a standby, a read-only copy of its primary: create the database on the primary";
      store_close();
      return DMS_STANDBY;
    }
    // The schema is made in one transaction: a failure leaves nothing.
    int16_t r = fill_schema(schema, s, err);
    store_close();
    if (r == DMS_OK) r = write_main_file(path, s.server, schema, err);
    if (r != DMS_OK) drop_schema(s.server, schema);
    return r;
  });
}

void store_discard(const std::string& path) {
  std::string server, schema;
  if (!read_main_file(path, &server, &schema)) return;
  on_own_connection([&]() -> int16_t {
    drop_schema(server, schema);
    return DMS_OK;
  });
}

void store_check_integrity(std::string& problems) {
  if (PGresult* late = settle()) PQclear(late);
  PGresult* r = exec_now("SELECT count(*) FROM meta");
  if (!ok_rows(r)) problems += "integrity: the server cannot read the settings\n";
  PQclear(r);
}

// The walks of the check go through a cursor, a few thousand rows at a
// time, so that a large database costs no more memory than a small one.
constexpr int kWalkRows = 2000;

bool walk_fetch() {
  if (S.walk) PQclear(S.walk);
  static const std::string kFetch = "FETCH " + std::to_string(kWalkRows) + " FROM rwwalk";
  S.walk = exec_now(kFetch.c_str());
  S.walkRow = 0;
  if (ok_rows(S.walk)) return true;
  if (S.walk) PQclear(S.walk);
  S.walk = nullptr;
  return false;
}

bool store_walk_begin(bool memberships) {
  const char* sql = memberships ? "DECLARE rwwalk BINARY NO SCROLL CURSOR FOR"
                                  " SELECT m.sid, m.k, m.rid, r.type, r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid"
                                : "DECLARE rwwalk BINARY NO SCROLL CURSOR FOR"
                                  " SELECT 0, ''::bytea, id, type, image FROM rec ORDER BY id";
  if (PGresult* late = settle()) {
    PQclear(late);
    return false;
  }
  PGresult* r = params_now(sql, 0, nullptr, 1);
  bool ok = ok_cmd(r);
  if (r) PQclear(r);
  return ok && walk_fetch();
}

bool store_walk_next(StoreRow* row) {
  if (!S.walk) return false;
  if (S.walkRow >= PQntuples(S.walk)) {
    if (PQntuples(S.walk) < kWalkRows || !walk_fetch() || PQntuples(S.walk) == 0) return false;
  }
  int i = S.walkRow++;
  row->sid = static_cast<int>(int8_at(S.walk, i, 0));
  row->key = bytes_at(S.walk, i, 1);
  row->rid = int8_at(S.walk, i, 2);
  row->hasRecord = !PQgetisnull(S.walk, i, 3);
  row->type = row->hasRecord ? static_cast<int>(int8_at(S.walk, i, 3)) : 0;
  row->image = row->hasRecord ? bytes_at(S.walk, i, 4) : std::string();
  return true;
}

void store_walk_end() {
  if (S.walk) PQclear(S.walk);
  S.walk = nullptr;
  if (own_connection()) PQclear(exec_now("CLOSE rwwalk"));
}

}  // namespace server_store

bool is_server_main_file(const std::string& path) {
  char head[32] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  size_t n = std::fread(head, 1, sizeof head - 1, f);
  std::fclose(f);
  size_t m = std::strlen(server_store::kMagic);
  return n > m && std::memcmp(head, server_store::kMagic, m) == 0 && head[m] == '\n';
}

const StoreOps kServerStore = {
    "server",
    server_store::store_open,
    server_store::store_query_only,
    server_store::store_hold,
    server_store::store_lock_wait,
    server_store::store_temp_in_memory,
    server_store::store_read_setup,
    server_store::store_close,
    server_store::store_identity,
    server_store::store_user_hash,
    server_store::store_put_user,
    server_store::store_begin,
    server_store::store_commit,
    server_store::store_end_read,
    server_store::store_rollback,
    server_store::store_mark,
    server_store::store_release_mark,
    server_store::store_undo_to_mark,
    server_store::store_meta_int,
    server_store::store_meta_set_int,
    server_store::store_first_free_id,
    server_store::store_get_rec,
    server_store::store_put_rec,
    server_store::store_update_rec,
    server_store::store_delete_rec,
    server_store::store_add_member,
    server_store::store_drop_member,
    server_store::store_rekey_member,
    server_store::store_is_member,
    server_store::store_first_member,
    server_store::store_next_member,
    server_store::store_seek_member,
    server_store::store_key_after,
    server_store::store_count,
    server_store::store_scan_from,
    server_store::store_scan_step,
    server_store::store_scan_drop,
    server_store::store_scan_live,
    server_store::store_create,
    server_store::store_discard,
    server_store::store_check_integrity,
    server_store::store_walk_begin,
    server_store::store_walk_next,
    server_store::store_walk_end,
    server_store::store_member_window,
};

}  // namespace dmsi
