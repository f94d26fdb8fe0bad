// The engine's store over SQLite (kSqliteStore): the one unit that talks
// to SQLite; see the store section of dmsint.h.
//
// Tables of the main file:
//   meta(k, v)            id (the identity the area files name), version,
//                         capacity, used (bytes of record images), nextid
//   users(name, hash)     yescrypt hashes
//   rec(id, type, image)  one row per record; ids are handed out from
//                         meta.nextid, so none is ever used twice
//   mem(sid, k, rid)      one row per set membership; primary key
//                         (sid, k, rid) gives the set order (key bytes,
//                         then creation) and O(log n) look-ups
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "db/dmsint.h"

namespace dmsi {
namespace sqlite_store {
namespace {

const char* const kSchema =
    "CREATE TABLE meta(k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
    "CREATE TABLE users(name TEXT PRIMARY KEY, hash TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE rec(id INTEGER PRIMARY KEY, type INTEGER NOT NULL, image BLOB NOT NULL);"
    "CREATE TABLE mem(sid INTEGER NOT NULL, k BLOB NOT NULL, rid INTEGER NOT NULL,"
    " PRIMARY KEY(sid, k, rid)) WITHOUT ROWID;";

enum Stmt {
  S_INSREC, S_INSMEM, S_GETREC, S_UPDREC, S_DELREC, S_DELMEM, S_UPDMEMKEY, S_ISMEM, S_FIRST, S_NEXT, S_SEEKGE,
  S_KEYAFTER, S_COUNT, S_GETMETA, S_SETMETA, S_MAXID, S_BEGIN, S_COMMIT, S_BEGINREAD, S_SCAN, S_WINFWD, S_WINREV, S_MARK, S_RELEASEMARK, S_NSTMT
};
const char* const kStmtSql[S_NSTMT] = {
    "INSERT INTO rec(id, type, image) VALUES(?3, ?1, ?2)",
    "INSERT INTO mem(sid, k, rid) VALUES(?1, ?2, ?3)",
    "SELECT type, image FROM rec WHERE id = ?1",
    "UPDATE rec SET image = ?2 WHERE id = ?1",
    "DELETE FROM rec WHERE id = ?1",
    "DELETE FROM mem WHERE sid = ?1 AND k = ?2 AND rid = ?3",
    "UPDATE mem SET k = ?4 WHERE sid = ?1 AND k = ?2 AND rid = ?3",
    "SELECT 1 FROM mem WHERE sid = ?1 AND k = ?2 AND rid = ?3",
    "SELECT k, rid FROM mem WHERE sid = ?1 ORDER BY k, rid LIMIT 1",
    "SELECT k, rid FROM mem WHERE sid = ?1 AND (k, rid) > (?2, ?3) ORDER BY k, rid LIMIT 1",
    "SELECT k, rid FROM mem WHERE sid = ?1 AND k >= ?2 ORDER BY k, rid LIMIT 1",
    "SELECT rid FROM mem WHERE sid = ?1 AND k = ?2 AND rid > ?3 ORDER BY rid LIMIT 1",
    "SELECT count(*) FROM mem WHERE sid = ?1",
    "SELECT v FROM meta WHERE k = ?1",
    "INSERT OR REPLACE INTO meta(k, v) VALUES(?1, ?2)",
    "SELECT coalesce(max(id), 0) + 1 FROM rec",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "BEGIN DEFERRED",
    ("SELECT m.k, m.rid, r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid"
     " WHERE m.sid = ?1 AND (m.k, m.rid) > (?2, ?3) ORDER BY m.k, m.rid"),
    ("SELECT r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid"
     " WHERE m.sid = ?1 AND m.k >= ?2 AND m.k < ?3 ORDER BY m.k, m.rid"),
    ("SELECT r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid"
     " WHERE m.sid = ?1 AND m.k >= ?2 AND m.k < ?3 ORDER BY m.k DESC, m.rid DESC"),
    "SAVEPOINT rwgroup",
    "RELEASE rwgroup",
};

// A group's start (store_mark) costs a savepoint only once the group
// changes something that deleting rows cannot undo.  Until then the rows
// it added -- records, and memberships of those records -- are listed, and
// undoing the group deletes them again; adding a format is such a group
// (a record and its memberships), and a savepoint's page copies were most
// of what its store work cost beyond the inserts.  The first other change
// (a rewrite, a deletion, a membership of an older record) or a list grown
// past kAddedMax takes the savepoint first; undoing then rolls back to it
// and deletes the rows listed before it.
struct Added {
  int sid;  // 0 for a record, else the set (position)
  std::string key;
  int64_t rid;
};
constexpr size_t kAddedMax = 16;

// The connection, its statements, the running scan's state and the open
// group's mark.
struct Store {
  sqlite3* db = nullptr;
  sqlite3_stmt* st[S_NSTMT] = {};
  std::string mainPath;
  bool scanLive = false;
  bool group = false;       // a group is open (store_mark)
  bool savepoint = false;   // its savepoint is taken
  std::vector<Added> added;  // rows added by the group before its savepoint
};
Store S;

void forget_group();

// Before a change that deleting the group's rows cannot undo: the open
// group's savepoint, taken now if it was not.
int16_t savepoint_now(const char* op);

// Whether a row added now may be listed for the undo in place of the
// savepoint: a record, or a membership of a record the group added.
bool listable(int sid, int64_t rid) {
  if (!S.group || S.savepoint || S.added.size() >= kAddedMax) return false;
  if (sid == 0) return true;
  for (const Added& a : S.added)
    if (a.sid == 0 && a.rid == rid) return true;
  return false;
}

sqlite3_stmt* stmt(Stmt s) {
  sqlite3_stmt* p = S.st[s];
  sqlite3_reset(p);
  sqlite3_clear_bindings(p);
  return p;
}

// Binds a key.  A statement stepped at once may use the caller's bytes as
// they are (`copy` false); one stepped later on, the running scan, takes a
// copy.
void bind_key(sqlite3_stmt* p, int i, const std::string& k, bool copy = false) {
  if (k.empty()) {
    sqlite3_bind_zeroblob(p, i, 0);
  } else {
    sqlite3_bind_blob(p, i, k.data(), static_cast<int>(k.size()), copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
  }
}

// A statement over one membership (set, key, record).
sqlite3_stmt* member_stmt(Stmt s, int si, const std::string& key, int64_t rid, bool copy = false) {
  sqlite3_stmt* p = stmt(s);
  sqlite3_bind_int(p, 1, si + 1);
  bind_key(p, 2, key, copy);
  sqlite3_bind_int64(p, 3, rid);
  return p;
}

// After a failed write: whether the file system beside the main file has
// less than 1 MiB free, or the main file or its journal has reached the
// process's file size limit.  (SQLite does not always keep the reason of
// a failed write, so it is looked for afterwards.)
bool no_room() {
  if (S.mainPath.empty()) return false;
  struct statvfs vfs;
  if (statvfs(S.mainPath.c_str(), &vfs) == 0 &&
      static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize < 1024ULL * 1024)
    return true;
  struct rlimit rl;
  if (getrlimit(RLIMIT_FSIZE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return false;
  for (const char* suffix : {"", "-wal"}) {
    struct stat st;
    std::string f = S.mainPath + suffix;
    if (stat(f.c_str(), &st) == 0 && static_cast<rlim_t>(st.st_size) + 65536 >= rl.rlim_cur) return true;
  }
  return false;
}

// The engine's code for an SQLite result.  A write the file system
// refuses for want of room (or over the file size limit) is a full area.
int16_t sql_code(int rc, bool write) {
  if ((rc & 0xff) == SQLITE_IOERR && S.db) {
    int e = sqlite3_system_errno(S.db);
    if (e == ENOSPC || e == EFBIG || e == EDQUOT || no_room()) return DMS_FULL;
  }
  switch (rc & 0xff) {
    case SQLITE_BUSY: return write ? DMS_LOCKED : DMS_BUSY;
    case SQLITE_LOCKED: return DMS_BUSY;
    case SQLITE_FULL: return DMS_FULL;
    case SQLITE_READONLY: return DMS_READONLY;
    default: return DMS_IOERR;
  }
}

// A failing SQLite call: records it, and tells the engine when SQLite
// undid the open transaction.
int16_t sql_fail(int rc, bool write, const char* op, const char* name = nullptr) {
  if (S.db && sqlite3_get_autocommit(S.db)) {
    forget_group();
    transaction_ended_by_store();
  }
  return fail(sql_code(rc, write), op, name, nullptr, S.db ? sqlite3_extended_errcode(S.db) : rc);
}

// Steps a statement that changes a row: 0, or the failure.
int16_t step_change(sqlite3_stmt* p, const char* op, const char* name = nullptr) {
  int rc = sqlite3_step(p);
  sqlite3_reset(p);
  return rc == SQLITE_DONE ? int16_t{DMS_OK} : sql_fail(rc, true, op, name);
}

// Steps a (k, rid) query: 0 with the row, DMS_NOTFOUND at the end.
int16_t step_member(sqlite3_stmt* p, SetCur* out, const char* op, const char* set) {
  int rc = sqlite3_step(p);
  if (rc == SQLITE_ROW) {
    const void* b = sqlite3_column_blob(p, 0);
    out->key.assign(static_cast<const char*>(b), static_cast<size_t>(sqlite3_column_bytes(p, 0)));
    out->rid = sqlite3_column_int64(p, 1);
    out->on = true;
    sqlite3_reset(p);
    return DMS_OK;
  }
  sqlite3_reset(p);
  if (rc == SQLITE_DONE) return DMS_NOTFOUND;
  return sql_fail(rc, false, op, set);
}

// One statement without results on a connection; 0 or the SQLite code.
int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// A file: URI of a host path, every byte outside the plain ones escaped.
std::string file_uri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace

void store_scan_drop();

// ---------------------------------------------------------------------------
// Connection.
int16_t store_open(const std::string& mainPath, bool asItStands, int cacheUnits) {
  const char* op = "DBOPN";
  S.mainPath = mainPath;
  int rc = asItStands ? sqlite3_open_v2((file_uri(mainPath) + "?immutable=1").c_str(), &S.db,
                                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
                      : sqlite3_open_v2(mainPath.c_str(), &S.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return fail(DMS_NODB, op, nullptr, nullptr, rc);
  sqlite3_extended_result_codes(S.db, 1);
  exec(S.db, "PRAGMA synchronous=FULL");
  // The page cache in units of 2 MiB, so that the set indexes of a large
  // transaction stay in memory.
  exec(S.db, ("PRAGMA cache_size=-" + std::to_string(cacheUnits * 2048)).c_str());
  for (int s = 0; s < S_NSTMT; ++s) {
    rc = sqlite3_prepare_v3(S.db, kStmtSql[s], -1, SQLITE_PREPARE_PERSISTENT, &S.st[s], nullptr);
    if (rc != SQLITE_OK) {
      int16_t code = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED ? DMS_BUSY : DMS_NODB;
      return fail(code, op, nullptr, nullptr, sqlite3_extended_errcode(S.db));
    }
  }
  return DMS_OK;
}

void store_query_only() { exec(S.db, "PRAGMA query_only=1"); }

// Processes of one machine share the main file: the lock on area 1's file
// is the whole hold.
int16_t store_hold(char) { return DMS_OK; }
void store_lock_wait(int ms) { sqlite3_busy_timeout(S.db, ms); }

void store_temp_in_memory() { exec(S.db, "PRAGMA temp_store=MEMORY"); }

namespace {
// The integer value of a PRAGMA that reads one, or 0.
int64_t pragma_int(const char* sql) {
  sqlite3_stmt* p = nullptr;
  int64_t v = 0;
  if (sqlite3_prepare_v2(S.db, sql, -1, &p, nullptr) == SQLITE_OK && sqlite3_step(p) == SQLITE_ROW)
    v = sqlite3_column_int64(p, 0);
  sqlite3_finalize(p);
  return v;
}
}  // namespace

int16_t store_read_setup(DmsSetup* out) {
  int64_t cache = pragma_int("PRAGMA cache_size");
  // A negative cache size is in KiB, a positive one in pages.
  out->cacheKiB = cache < 0 ? -cache : cache * pragma_int("PRAGMA page_size") / 1024;
  out->lockWaitMs = static_cast<int>(pragma_int("PRAGMA busy_timeout"));
  out->tempInMemory = pragma_int("PRAGMA temp_store") == 2;
  out->readOnly = pragma_int("PRAGMA query_only") != 0 || sqlite3_db_readonly(S.db, "main") == 1;
  return DMS_OK;
}

void store_close() {
  S.scanLive = false;
  for (auto& s : S.st) {
    if (s) sqlite3_finalize(s);
    s = nullptr;
  }
  if (S.db) sqlite3_close_v2(S.db);
  S.db = nullptr;
  S.mainPath.clear();
}

int16_t store_identity(std::string* id) {
  sqlite3_stmt* p = stmt(S_GETMETA);
  sqlite3_bind_text(p, 1, "id", -1, SQLITE_STATIC);
  int rc = sqlite3_step(p);
  if (rc == SQLITE_ROW) *id = reinterpret_cast<const char*>(sqlite3_column_text(p, 0));
  sqlite3_reset(p);
  if (rc != SQLITE_ROW) return fail((rc & 0xff) == SQLITE_BUSY ? DMS_BUSY : DMS_NODB, "DBOPN", nullptr, nullptr, rc);
  return DMS_OK;
}

int16_t store_user_hash(const char* user, std::string* hash) {
  hash->clear();
  sqlite3_stmt* p = nullptr;
  // Names compare without regard to case; an exact match wins.
  int rc = sqlite3_prepare_v2(S.db, "SELECT hash FROM users WHERE name = ?1 COLLATE NOCASE ORDER BY name = ?1 DESC LIMIT 1",
                              -1, &p, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(p, 1, user, -1, SQLITE_STATIC);
    rc = sqlite3_step(p);
    if (rc == SQLITE_ROW) *hash = reinterpret_cast<const char*>(sqlite3_column_text(p, 0));
  }
  sqlite3_finalize(p);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    return fail((rc & 0xff) == SQLITE_BUSY ? DMS_BUSY : DMS_IOERR, "DBOPN", nullptr, nullptr, rc);
  return DMS_OK;
}

int16_t store_put_user(const char* user, const std::string& hash, const char* op) {
  if (int16_t r = savepoint_now(op)) return r;
  sqlite3_stmt* p = nullptr;
  int rc = sqlite3_prepare_v2(S.db, "INSERT OR REPLACE INTO users(name, hash) VALUES(?1, ?2)", -1, &p, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(p, 1, user, -1, SQLITE_STATIC);
    sqlite3_bind_text(p, 2, hash.c_str(), -1, SQLITE_STATIC);
    rc = sqlite3_step(p);
  }
  sqlite3_finalize(p);
  return rc == SQLITE_DONE ? int16_t{DMS_OK} : sql_fail(rc, true, op);
}

// ---------------------------------------------------------------------------
// Transactions.
int16_t store_begin(bool write, const char* op, const char* name) {
  forget_group();
  sqlite3_stmt* b = stmt(write ? S_BEGIN : S_BEGINREAD);
  int rc = sqlite3_step(b);
  sqlite3_reset(b);
  if (rc != SQLITE_DONE) return fail(sql_code(rc, write), op, name, nullptr, sqlite3_extended_errcode(S.db));
  return DMS_OK;
}

int16_t store_commit(const char* op) {
  // A prepared COMMIT, so that the reason of a failed write is still
  // known when the failure is classified.
  sqlite3_stmt* p = stmt(S_COMMIT);
  int rc = sqlite3_step(p);
  int16_t code = rc == SQLITE_DONE ? int16_t{DMS_OK} : sql_fail(rc, true, op);
  sqlite3_reset(p);
  if (code == DMS_OK) forget_group();  // the commit ended the savepoint too
  if (code != DMS_OK && sqlite3_get_autocommit(S.db)) transaction_ended_by_store();
  return code;
}

void store_end_read() {
  store_scan_drop();
  sqlite3_stmt* p = stmt(S_COMMIT);
  sqlite3_step(p);
  sqlite3_reset(p);
}

void store_rollback() {
  forget_group();
  exec(S.db, "ROLLBACK");
}

namespace {
int16_t savepoint_step(const char* sql, const char* op) {
  int rc = exec(S.db, sql);
  return rc == SQLITE_OK ? int16_t{DMS_OK} : sql_fail(rc, true, op);
}

int16_t savepoint_now(const char* op) {
  if (!S.group || S.savepoint) return DMS_OK;
  if (int16_t r = step_change(stmt(S_MARK), op)) return r;
  S.savepoint = true;
  return DMS_OK;
}

void forget_group() {
  S.group = S.savepoint = false;
  S.added.clear();
}
}  // namespace

// The savepoint and its release are prepared once: a format added by -a is
// one group of its own.
int16_t store_mark(const char*) {
  forget_group();
  S.group = true;
  return DMS_OK;
}

int16_t store_release_mark(const char* op) {
  bool savepoint = S.savepoint;
  forget_group();
  return savepoint ? step_change(stmt(S_RELEASEMARK), op) : int16_t{DMS_OK};
}

int16_t store_undo_to_mark(const char* op) {
  store_scan_drop();
  bool savepoint = S.savepoint;
  std::vector<Added> added = std::move(S.added);
  forget_group();
  int16_t r = savepoint ? savepoint_step("ROLLBACK TO rwgroup; RELEASE rwgroup", op) : int16_t{DMS_OK};
  // The rows added before the savepoint, the last first.
  for (size_t i = added.size(); r == DMS_OK && i-- > 0;) {
    const Added& a = added[i];
    sqlite3_stmt* p = a.sid > 0 ? member_stmt(S_DELMEM, a.sid - 1, a.key, a.rid) : stmt(S_DELREC);
    if (a.sid == 0) sqlite3_bind_int64(p, 1, a.rid);
    r = step_change(p, op);
  }
  // A group that cannot be undone must not be saved half done: the whole
  // transaction goes, and the engine hears that it was lost.
  if (r != DMS_OK && !sqlite3_get_autocommit(S.db)) {
    exec(S.db, "ROLLBACK");
    transaction_ended_by_store();
  }
  return r;
}

int64_t store_meta_int(const char* k, int64_t dflt) {
  sqlite3_stmt* p = stmt(S_GETMETA);
  sqlite3_bind_text(p, 1, k, -1, SQLITE_STATIC);
  int64_t v = dflt;
  if (sqlite3_step(p) == SQLITE_ROW) v = sqlite3_column_int64(p, 0);
  sqlite3_reset(p);
  return v;
}

int16_t store_meta_set_int(const char* k, int64_t v, const char* op) {
  if (int16_t r = savepoint_now(op)) return r;
  sqlite3_stmt* p = stmt(S_SETMETA);
  sqlite3_bind_text(p, 1, k, -1, SQLITE_STATIC);
  sqlite3_bind_int64(p, 2, v);
  return step_change(p, op);
}

int64_t store_first_free_id() {
  sqlite3_stmt* p = stmt(S_MAXID);
  int64_t top = sqlite3_step(p) == SQLITE_ROW ? sqlite3_column_int64(p, 0) : 1;
  sqlite3_reset(p);
  return top;
}

// ---------------------------------------------------------------------------
// Records.
int16_t store_get_rec(int64_t rid, int* type, std::string* image, const char* op) {
  sqlite3_stmt* p = stmt(S_GETREC);
  sqlite3_bind_int64(p, 1, rid);
  int rc = sqlite3_step(p);
  if (rc == SQLITE_ROW) {
    if (type) *type = sqlite3_column_int(p, 0);
    if (image) {
      const void* b = sqlite3_column_blob(p, 1);
      image->assign(static_cast<const char*>(b), static_cast<size_t>(sqlite3_column_bytes(p, 1)));
    }
    sqlite3_reset(p);
    return DMS_OK;
  }
  sqlite3_reset(p);
  if (rc == SQLITE_DONE) return DMS_NOTFOUND;
  return sql_fail(rc, false, op);
}

int16_t store_put_rec(int64_t rid, int type, const void* image, int size, const char* op, const char* name) {
  bool list = listable(0, rid);
  if (!list) {
    if (int16_t r = savepoint_now(op)) return r;
  }
  sqlite3_stmt* p = stmt(S_INSREC);
  sqlite3_bind_int(p, 1, type);
  sqlite3_bind_blob(p, 2, image, size, SQLITE_STATIC);
  sqlite3_bind_int64(p, 3, rid);
  int16_t r = step_change(p, op, name);
  if (r == DMS_OK && list) S.added.push_back(Added{0, std::string(), rid});
  return r;
}

int16_t store_update_rec(int64_t rid, const std::string& image, const char* op) {
  if (int16_t r = savepoint_now(op)) return r;
  sqlite3_stmt* p = stmt(S_UPDREC);
  sqlite3_bind_int64(p, 1, rid);
  sqlite3_bind_blob(p, 2, image.data(), static_cast<int>(image.size()), SQLITE_STATIC);
  return step_change(p, op);
}

int16_t store_delete_rec(int64_t rid, const char* op) {
  if (int16_t r = savepoint_now(op)) return r;
  sqlite3_stmt* p = stmt(S_DELREC);
  sqlite3_bind_int64(p, 1, rid);
  return step_change(p, op);
}

// ---------------------------------------------------------------------------
// Memberships.
int16_t store_add_member(int si, const std::string& key, int64_t rid, const char* op) {
  bool list = listable(si + 1, rid);
  if (!list) {
    if (int16_t r = savepoint_now(op)) return r;
  }
  sqlite3_stmt* p = member_stmt(S_INSMEM, si, key, rid);
  int rc = sqlite3_step(p);
  sqlite3_reset(p);
  // The primary key (set, key, record) refuses a second membership.
  if ((rc & 0xff) == SQLITE_CONSTRAINT) return fail(DMS_ISMEMBER, op, kSets[si].name);
  if (rc != SQLITE_DONE) return sql_fail(rc, true, op, kSets[si].name);
  if (list) S.added.push_back(Added{si + 1, key, rid});
  return DMS_OK;
}

int16_t store_drop_member(int si, const std::string& key, int64_t rid, const char* op) {
  if (int16_t r = savepoint_now(op)) return r;
  return step_change(member_stmt(S_DELMEM, si, key, rid), op, kSets[si].name);
}

int16_t store_rekey_member(int si, const std::string& key, int64_t rid, const std::string& newKey, const char* op) {
  if (int16_t r = savepoint_now(op)) return r;
  sqlite3_stmt* p = member_stmt(S_UPDMEMKEY, si, key, rid);
  bind_key(p, 4, newKey);
  return step_change(p, op, kSets[si].name);
}

bool store_is_member(int si, const std::string& key, int64_t rid) {
  sqlite3_stmt* p = member_stmt(S_ISMEM, si, key, rid);
  bool is = sqlite3_step(p) == SQLITE_ROW;
  sqlite3_reset(p);
  return is;
}

int16_t store_first_member(int si, SetCur* out, const char* op) {
  sqlite3_stmt* p = stmt(S_FIRST);
  sqlite3_bind_int(p, 1, si + 1);
  return step_member(p, out, op, kSets[si].name);
}

int16_t store_next_member(int si, const SetCur& from, SetCur* out, const char* op) {
  return step_member(member_stmt(S_NEXT, si, from.key, from.rid), out, op, kSets[si].name);
}

int16_t store_seek_member(int si, const std::string& key, SetCur* out, const char* op) {
  sqlite3_stmt* p = stmt(S_SEEKGE);
  sqlite3_bind_int(p, 1, si + 1);
  bind_key(p, 2, key);
  return step_member(p, out, op, kSets[si].name);
}

int16_t store_key_after(int si, const std::string& key, int64_t after, int64_t* rid, const char* op) {
  sqlite3_stmt* p = member_stmt(S_KEYAFTER, si, key, after);
  int rc = sqlite3_step(p);
  if (rc == SQLITE_ROW) *rid = sqlite3_column_int64(p, 0);
  sqlite3_reset(p);
  if (rc == SQLITE_ROW) return DMS_OK;
  return rc == SQLITE_DONE ? int16_t{DMS_NOTFOUND} : sql_fail(rc, false, op, kSets[si].name);
}

int16_t store_count(int si, int32_t* n, const char* op) {
  sqlite3_stmt* p = stmt(S_COUNT);
  sqlite3_bind_int(p, 1, si + 1);
  int rc = sqlite3_step(p);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(p);
    return sql_fail(rc, false, op, kSets[si].name);
  }
  *n = static_cast<int32_t>(sqlite3_column_int64(p, 0));
  sqlite3_reset(p);
  return DMS_OK;
}

// ---------------------------------------------------------------------------
// The running scan: one statement walks a set's members with their images.
void store_scan_from(int si, const SetCur& from) {
  store_scan_drop();
  member_stmt(S_SCAN, si, from.key, from.rid, true);
  S.scanLive = true;
}

int16_t store_scan_step(int si, SetCur* c, void* buf, const char* op) {
  sqlite3_stmt* p = S.st[S_SCAN];
  int rc = sqlite3_step(p);
  if (rc != SQLITE_ROW) {
    store_scan_drop();
    return rc == SQLITE_DONE ? int16_t{DMS_NOTFOUND} : sql_fail(rc, false, op, kSets[si].name);
  }
  if (sqlite3_column_type(p, 2) == SQLITE_NULL) {  // a membership without its record
    store_scan_drop();
    return fail(DMS_IOERR, op, kSets[si].name);
  }
  c->key.assign(static_cast<const char*>(sqlite3_column_blob(p, 0)), static_cast<size_t>(sqlite3_column_bytes(p, 0)));
  c->rid = sqlite3_column_int64(p, 1);
  c->on = true;
  c->ahead = false;
  std::memcpy(buf, sqlite3_column_blob(p, 2), static_cast<size_t>(sqlite3_column_bytes(p, 2)));
  return DMS_OK;
}

void store_scan_drop() {
  if (!S.scanLive) return;
  sqlite3_reset(S.st[S_SCAN]);
  S.scanLive = false;
}

bool store_scan_live() { return S.scanLive; }

// A window of members: the keys from the prefix up to the prefix followed
// by more 0xff bytes than any key has left (every key that begins with the
// prefix sorts below that, every other key above the prefix too).
int16_t store_member_window(int si, const std::string& prefix, bool fromLast, bool (*take)(void*, const char*, int),
                            void* ctx, const char* op) {
  std::string upper = prefix;
  upper.append(static_cast<size_t>(kSets[si].keyWidth) - prefix.size() + 1, '\xff');
  sqlite3_stmt* p = stmt(fromLast ? S_WINREV : S_WINFWD);
  sqlite3_bind_int(p, 1, si + 1);
  bind_key(p, 2, prefix);
  bind_key(p, 3, upper);
  bool first = true;
  int rc;
  while ((rc = sqlite3_step(p)) == SQLITE_ROW) {
    first = false;
    if (sqlite3_column_type(p, 0) == SQLITE_NULL) {  // a membership without its record
      sqlite3_reset(p);
      return fail(DMS_IOERR, op, kSets[si].name);
    }
    if (!take(ctx, static_cast<const char*>(sqlite3_column_blob(p, 0)), sqlite3_column_bytes(p, 0))) break;
  }
  sqlite3_reset(p);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return DMS_OK;
  int16_t code = sql_fail(rc, false, op, kSets[si].name);
  return first ? code : fail(DMS_IOERR, op, kSets[si].name, nullptr, sqlite3_extended_errcode(S.db));
}

// ---------------------------------------------------------------------------
// Administration.
namespace {

int16_t sqlite_refusal(sqlite3* db, const std::string& what, std::string& err) {
  err = what + (db ? std::string(": ") + sqlite3_errmsg(db) : std::string());
  return DMS_IOERR;
}

// The settings and the first user, inside the open transaction.
int16_t write_settings(sqlite3* db, const NewDbSettings& s, std::string& err) {
  sqlite3_stmt* p = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO meta(k, v) VALUES(?1, ?2)", -1, &p, nullptr) != SQLITE_OK)
    return sqlite_refusal(db, "cannot write the settings", err);
  auto put = [&](const char* k, const std::string* text, int64_t v) {
    sqlite3_reset(p);
    sqlite3_bind_text(p, 1, k, -1, SQLITE_STATIC);
    if (text) {
      sqlite3_bind_text(p, 2, text->c_str(), -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int64(p, 2, v);
    }
    return sqlite3_step(p) == SQLITE_DONE;
  };
  bool ok = put("id", &s.id, 0) && put("version", nullptr, kVersion) && put("capacity", nullptr, s.capacity) &&
            put("used", nullptr, s.used);
  sqlite3_finalize(p);
  if (!ok) return sqlite_refusal(db, "cannot write the settings", err);
  p = nullptr;
  int rc = sqlite3_prepare_v2(db, "INSERT INTO users(name, hash) VALUES(?1, ?2)", -1, &p, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(p, 1, s.user, -1, SQLITE_STATIC);
    sqlite3_bind_text(p, 2, s.hash.c_str(), -1, SQLITE_STATIC);
    rc = sqlite3_step(p) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  }
  sqlite3_finalize(p);
  return rc == SQLITE_OK ? int16_t{DMS_OK} : sqlite_refusal(db, "cannot store the user", err);
}

// `reserve` reserve records in each reserve set, inside the transaction.
int16_t write_reserve(sqlite3* db, int reserve, std::string& err) {
  const DmsRecInfo* rt = &kRecs[REC_RESERV];
  sqlite3_stmt* pr = nullptr;
  sqlite3_stmt* pm = nullptr;
  sqlite3_prepare_v2(db, kStmtSql[S_INSREC], -1, &pr, nullptr);
  sqlite3_prepare_v2(db, kStmtSql[S_INSMEM], -1, &pm, nullptr);
  std::string img(static_cast<size_t>(rt->size), '\0');
  std::memcpy(&img[0], "RESERVE", 7);
  bool ok = pr && pm;
  int64_t nextId = 1;
  for (const char* set : {"sfull1", "sfull2"}) {
    int sid = set_index(DmsFindSet(set)) + 1;
    for (int i = 0; ok && i < reserve; ++i) {
      sqlite3_reset(pr);
      sqlite3_bind_int(pr, 1, rec_index(rt) + 1);
      sqlite3_bind_blob(pr, 2, img.data(), static_cast<int>(img.size()), SQLITE_STATIC);
      sqlite3_bind_int64(pr, 3, nextId);
      ok = sqlite3_step(pr) == SQLITE_DONE;
      sqlite3_reset(pm);
      sqlite3_bind_int(pm, 1, sid);
      sqlite3_bind_zeroblob(pm, 2, 0);
      sqlite3_bind_int64(pm, 3, nextId++);
      ok = ok && sqlite3_step(pm) == SQLITE_DONE;
    }
  }
  sqlite3_finalize(pr);
  sqlite3_finalize(pm);
  return ok ? int16_t{DMS_OK} : sqlite_refusal(db, "cannot make the reserve records", err);
}

}  // namespace

int16_t store_create(const std::string& path, const NewDbSettings& s, std::string& err) {
  sqlite3* db = nullptr;
  int16_t r = DMS_OK;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    r = sqlite_refusal(db, "cannot create the main file", err);
  if (r == DMS_OK && (exec(db, "PRAGMA journal_mode=WAL") != SQLITE_OK ||
                      exec(db, "PRAGMA synchronous=FULL; BEGIN") != SQLITE_OK || exec(db, kSchema) != SQLITE_OK))
    r = sqlite_refusal(db, "cannot make the schema", err);
  if (r == DMS_OK) r = write_settings(db, s, err);
  if (r == DMS_OK) r = write_reserve(db, s.reserve, err);
  if (r == DMS_OK && exec(db, "COMMIT") != SQLITE_OK) r = sqlite_refusal(db, "cannot commit", err);
  // The last connection's close folds the journal into the main file and
  // removes the side files: the main file is complete on its own.
  if (r == DMS_OK && sqlite3_close(db) != SQLITE_OK) return sqlite_refusal(db, "cannot close the main file", err);
  if (r != DMS_OK) sqlite3_close_v2(db);
  return r;
}

// The new main file's own removal is all there is to undo.
void store_discard(const std::string&) {}

void store_check_integrity(std::string& problems) {
  sqlite3_stmt* p = nullptr;
  if (sqlite3_prepare_v2(S.db, "PRAGMA integrity_check", -1, &p, nullptr) == SQLITE_OK) {
    while (sqlite3_step(p) == SQLITE_ROW) {
      std::string line = reinterpret_cast<const char*>(sqlite3_column_text(p, 0));
      if (line != "ok") problems += "integrity: " + line + "\n";
    }
  } else {
    problems += std::string("integrity check failed: ") + sqlite3_errmsg(S.db) + "\n";
  }
  sqlite3_finalize(p);
}

// The walks of the check, one row at a time through StoreRow.
namespace {
sqlite3_stmt* gWalk = nullptr;
}

bool store_walk_begin(bool memberships) {
  const char* sql = memberships ? "SELECT m.sid, m.k, m.rid, r.type, r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid"
                                : "SELECT 0, x'', id, type, image FROM rec ORDER BY id";
  return sqlite3_prepare_v2(S.db, sql, -1, &gWalk, nullptr) == SQLITE_OK;
}

bool store_walk_next(StoreRow* row) {
  if (!gWalk || sqlite3_step(gWalk) != SQLITE_ROW) return false;
  row->sid = sqlite3_column_int(gWalk, 0);
  row->key.assign(static_cast<const char*>(sqlite3_column_blob(gWalk, 1)),
                  static_cast<size_t>(sqlite3_column_bytes(gWalk, 1)));
  row->rid = sqlite3_column_int64(gWalk, 2);
  row->hasRecord = sqlite3_column_type(gWalk, 3) != SQLITE_NULL;
  row->type = sqlite3_column_int(gWalk, 3);
  row->image.assign(static_cast<const char*>(sqlite3_column_blob(gWalk, 4)),
                    static_cast<size_t>(sqlite3_column_bytes(gWalk, 4)));
  return true;
}

void store_walk_end() {
  sqlite3_finalize(gWalk);
  gWalk = nullptr;
}

}  // namespace sqlite_store

const StoreOps kSqliteStore = {
    "SQLite",
    sqlite_store::store_open,
    sqlite_store::store_query_only,
    sqlite_store::store_hold,
    sqlite_store::store_lock_wait,
    sqlite_store::store_temp_in_memory,
    sqlite_store::store_read_setup,
    sqlite_store::store_close,
    sqlite_store::store_identity,
    sqlite_store::store_user_hash,
    sqlite_store::store_put_user,
    sqlite_store::store_begin,
    sqlite_store::store_commit,
    sqlite_store::store_end_read,
    sqlite_store::store_rollback,
    sqlite_store::store_mark,
    sqlite_store::store_release_mark,
    sqlite_store::store_undo_to_mark,
    sqlite_store::store_meta_int,
    sqlite_store::store_meta_set_int,
    sqlite_store::store_first_free_id,
    sqlite_store::store_get_rec,
    sqlite_store::store_put_rec,
    sqlite_store::store_update_rec,
    sqlite_store::store_delete_rec,
    sqlite_store::store_add_member,
    sqlite_store::store_drop_member,
    sqlite_store::store_rekey_member,
    sqlite_store::store_is_member,
    sqlite_store::store_first_member,
    sqlite_store::store_next_member,
    sqlite_store::store_seek_member,
    sqlite_store::store_key_after,
    sqlite_store::store_count,
    sqlite_store::store_scan_from,
    sqlite_store::store_scan_step,
    sqlite_store::store_scan_drop,
    sqlite_store::store_scan_live,
    sqlite_store::store_create,
    sqlite_store::store_discard,
    sqlite_store::store_check_integrity,
    sqlite_store::store_walk_begin,
    sqlite_store::store_walk_next,
    sqlite_store::store_walk_end,
    sqlite_store::store_member_window,
};
const StoreOps* gStore = &kSqliteStore;

}  // namespace dmsi
