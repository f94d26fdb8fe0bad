// The package database engine over SQLite; see dmsengine.h for the
// contract.  One engine per process, held in the record `E` (dmsint.h).
// This unit: the engine state and its helpers, the set-up calls, the open,
// commit and close.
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
#include "db/dmsengine.h"
#include "db/dmsint.h"

#include <crypt.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "db/dmskel.h"
#include "platform/dospath.h"
#include "platform/field.h"


namespace dmsi {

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
    "SELECT m.k, m.rid, r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid"
    " WHERE m.sid = ?1 AND (m.k, m.rid) > (?2, ?3) ORDER BY m.k, m.rid",
};

Engine E;

// ---------------------------------------------------------------------------
// Helpers.

void copy_name(char* dst, const char* src) { fld_put_zero(dst, 9, src); }

// Records the detail of a failing operation and returns its code.
int16_t fail(int16_t code, const char* op, const char* name, const char* field, int sys) {
  std::memset(&E.err, 0, sizeof E.err);
  std::memcpy(E.err.reserved, "RWDB", 4);
  E.err.num[0] = code;
  E.err.num[1] = static_cast<int16_t>(sys);
  copy_name(E.err.name[0], op);
  copy_name(E.err.name[1], name);
  copy_name(E.err.name[2], field);
  return code;
}

bool no_room();

// The engine's code for an SQLite result.  A write the file system
// refuses for want of room (or over the file size limit) is a full area.
int16_t sql_code(int rc, bool write) {
  if ((rc & 0xff) == SQLITE_IOERR && E.db) {
    int e = sqlite3_system_errno(E.db);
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

// A failing SQLite call: records it, notices a transaction SQLite undid.
int16_t sql_fail(int rc, bool write, const char* op, const char* name) {
  if (E.db && E.inRead && sqlite3_get_autocommit(E.db)) E.inRead = false;
  if (E.db && E.inTxn && sqlite3_get_autocommit(E.db)) {
    E.lost = true;
    E.inTxn = false;
    E.used = E.usedAtBegin;
    E.nextId = E.nextIdAtBegin;
    E.imgRid = 0;
  }
  return fail(sql_code(rc, write), op, name, nullptr, E.db ? sqlite3_extended_errcode(E.db) : rc);
}

sqlite3_stmt* stmt(Stmt s) {
  sqlite3_stmt* p = E.st[s];
  sqlite3_reset(p);
  sqlite3_clear_bindings(p);
  return p;
}

void bind_key(sqlite3_stmt* p, int i, const std::string& k) {
  if (k.empty()) {
    sqlite3_bind_zeroblob(p, i, 0);
  } else {
    sqlite3_bind_blob(p, i, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
  }
}

// The key of a set taken from a buffer in the member's layout: the bytes up
// to the first NUL within the key width, NUL-filled to the width.
std::string key_of(const DmsSetInfo* s, const void* buf) {
  if (s->keyWidth == 0) return std::string();
  std::string k(static_cast<size_t>(s->keyWidth), '\0');
  const char* p = static_cast<const char*>(buf) + s->keyOffset;
  for (int i = 0; i < s->keyWidth && p[i] != '\0'; ++i) k[static_cast<size_t>(i)] = p[i];
  return k;
}

const DmsSetInfo* set_of(const void* name) {
  return name ? DmsFindSet(static_cast<const char*>(name)) : nullptr;
}

// The whole of a text file, or false.
bool read_text(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[512];
  size_t n;
  out.clear();
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

// After a failed write: whether the file system beside the main file has
// less than 1 MiB free, or the main file or its journal has reached the
// process's file size limit.  (SQLite does not always keep the reason of
// a failed write, so it is looked for afterwards.)
bool no_room() {
  if (E.mainPath.empty()) return false;
  struct statvfs vfs;
  if (statvfs(E.mainPath.c_str(), &vfs) == 0 &&
      static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize < 1024ULL * 1024)
    return true;
  struct rlimit rl;
  if (getrlimit(RLIMIT_FSIZE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return false;
  for (const char* suffix : {"", "-wal"}) {
    struct stat st;
    std::string f = E.mainPath + suffix;
    if (stat(f.c_str(), &st) == 0 && static_cast<rlim_t>(st.st_size) + 65536 >= rl.rlim_cur) return true;
  }
  return false;
}

// The file name of a path without directory and extension ("VELMAR05").
std::string base_name(const std::string& path) {
  size_t sep = path.find_last_of("\\/:");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  return name.substr(0, name.find('.'));
}

std::string area_text(const std::string& id, int area) {
  return std::string(kAreaMagic) + "\nid=" + id + "\narea=" + std::to_string(area) + "\n";
}

std::string random_id() {
  unsigned char b[16] = {};
  FILE* f = std::fopen("/dev/urandom", "rb");
  if (f) {
    if (std::fread(b, 1, sizeof b, f) != sizeof b) std::memset(b, 0, sizeof b);
    std::fclose(f);
  }
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", b[i]);
  unsigned t = static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid());
  if (std::strspn(hex, "0") == 32) std::snprintf(hex, sizeof hex, "%08x%024x", t, 0u);
  return hex;
}

void log_line(const char* what) {
  if (!E.log) return;
  std::time_t t = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
  std::fprintf(E.log, "%s pid %d %s user %s mode %c %s\n", when, static_cast<int>(getpid()), what,
               E.user.c_str(), E.mode, E.mainPath.c_str());
  std::fflush(E.log);
}

int64_t meta_int(const char* k, int64_t dflt) {
  sqlite3_stmt* p = stmt(S_GETMETA);
  sqlite3_bind_text(p, 1, k, -1, SQLITE_STATIC);
  int64_t v = dflt;
  if (sqlite3_step(p) == SQLITE_ROW) v = sqlite3_column_int64(p, 0);
  sqlite3_reset(p);
  return v;
}

int meta_set_int(const char* k, int64_t v) {
  sqlite3_stmt* p = stmt(S_SETMETA);
  sqlite3_bind_text(p, 1, k, -1, SQLITE_STATIC);
  sqlite3_bind_int64(p, 2, v);
  int rc = sqlite3_step(p);
  sqlite3_reset(p);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void close_db() {
  E.scan = Scan();
  for (auto& s : E.st) {
    if (s) sqlite3_finalize(s);
    s = nullptr;
  }
  if (E.db) sqlite3_close_v2(E.db);
  E.db = nullptr;
  if (E.lockFd >= 0) close(E.lockFd);
  E.lockFd = -1;
  if (E.log) std::fclose(E.log);
  E.log = nullptr;
  E.open = false;
  E.inTxn = false;
  E.inRead = false;
  E.lost = false;
  E.imgRid = 0;
  E.curRec = 0;
  for (auto& c : E.cur) c = SetCur();
  for (auto& s : E.slots) s = Slot();
}

void drop_scan() {
  if (!E.scan.live) return;
  sqlite3_reset(E.st[S_SCAN]);
  E.scan.live = false;
}

// Ends the read transaction, if one is open: the next read sees the
// database as it is then.
void end_read() {
  drop_scan();
  if (!E.inRead) return;
  sqlite3_stmt* p = stmt(S_COMMIT);
  sqlite3_step(p);
  sqlite3_reset(p);
  E.inRead = false;
}

// Whether operations may run: the database is open and has not lost its
// transaction.  Opens the read transaction when none is open, so that
// every read up to the next change, DBSAVE or DBCLS sees one snapshot (an
// export or a listing never mixes two states of the database).
int16_t usable(const char* op, const char* name) {
  if (!E.open) return fail(DMS_NOTOPEN, op, name);
  if (E.lost) return fail(DMS_TXNLOST, op, name);
  if (E.inTxn || E.inRead) return DMS_OK;
  sqlite3_stmt* b = stmt(S_BEGINREAD);
  int rc = sqlite3_step(b);
  sqlite3_reset(b);
  if (rc != SQLITE_DONE) return fail(sql_code(rc, false), op, name, nullptr, sqlite3_extended_errcode(E.db));
  E.inRead = true;
  return DMS_OK;
}

// Starts the write transaction when none is open.
int16_t begin_write(const char* op, const char* name) {
  drop_scan();  // the change may move what the scan would deliver
  if (!E.open) return fail(DMS_NOTOPEN, op, name);
  if (E.lost) return fail(DMS_TXNLOST, op, name);
  if (E.mode == 'R' || E.filesReadOnly) return fail(DMS_READONLY, op, name);
  if (E.inTxn) return DMS_OK;
  end_read();
  sqlite3_stmt* b = stmt(S_BEGIN);
  int rc = sqlite3_step(b);
  sqlite3_reset(b);
  if (rc != SQLITE_DONE) return fail(sql_code(rc, true), op, name, nullptr, sqlite3_extended_errcode(E.db));
  E.inTxn = true;
  E.used = E.usedAtBegin = meta_int("used", 0);
  sqlite3_stmt* p = stmt(S_MAXID);
  int64_t top = sqlite3_step(p) == SQLITE_ROW ? sqlite3_column_int64(p, 0) : 1;
  sqlite3_reset(p);
  int64_t stored = meta_int("nextid", 1);
  E.nextId = E.nextIdAtBegin = stored > top ? stored : top;
  E.capacity = meta_int("capacity", DMS_DEFAULT_CAPACITY);
  return DMS_OK;
}

}  // namespace dmsi

using namespace dmsi;

// ---------------------------------------------------------------------------
// Schema look-ups.
const DmsRecInfo* DmsFindRec(const char* name) {
  if (!name) return nullptr;
  for (const auto& r : kRecs)
    if (std::strcmp(r.name, name) == 0) return &r;
  return nullptr;
}
const DmsSetInfo* DmsFindSet(const char* name) {
  if (!name) return nullptr;
  for (const auto& s : kSets)
    if (std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}
const DmsSetInfo* DmsSetAt(int i) { return i >= 0 && i < NSETS ? &kSets[i] : nullptr; }
const DmsRecInfo* DmsRecAt(int i) { return i >= 0 && i < NRECS ? &kRecs[i] : nullptr; }

const char* DmsResultText(int16_t code) {
  switch (code) {
    case DMS_OK: return "done";
    case DMS_NOTOPEN: return "no database is open";
    case DMS_BADARG: return "bad argument";
    case DMS_NORECTYPE: return "unknown record type";
    case DMS_NOSET: return "unknown set";
    case DMS_NOFIELD: return "unknown field";
    case DMS_WRONGTYPE: return "record type is not the set's member type";
    case DMS_NOCURREC: return "no current record";
    case DMS_ISMEMBER: return "record is already a member of the set";
    case DMS_AREAMISSING: return "an area file is missing";
    case DMS_AREAFOREIGN: return "an area file belongs to another database";
    case DMS_AREAUNSET: return "an area file was not assigned";
    case DMS_NODB: return "the main file is missing, is not a database of this engine, or is of a later release";
    case DMS_ALREADYOPEN: return "a database is already open";
    case DMS_ACCESS: return "unknown user or wrong password";
    case DMS_READONLY: return "database is open read-only";
    case DMS_FULL: return "area full";
    case DMS_TOOLATE: return "only allowed before the database is opened";
    case DMS_IOERR: return "database or file error";
    case DMS_NOCURMEM: return "no current member";
    case DMS_NOKEYSET: return "set has no sort key";
    case DMS_NOSLOT: return "nothing saved in that slot";
    case DMS_TXNLOST: return "the changes since the last save were undone (disk full or I/O error)";
    case DMS_LOCKED: return "another process holds the write lock";
    case DMS_EXCLUSIVE: return "database is in use by another process in a conflicting mode";
    case DMS_BUSY: return "database is busy";
    case DMS_OPENNOLOG: return "open, but the log file could not be opened";
    case DMS_NOTFOUND: return "not found";
    default: return "unknown result";
  }
}

void DmsSetHostPaths(bool host) { E.hostPaths = host; }

std::string DmsHostPath(const char* name) { return E.hostPaths ? std::string(name) : dos_resolve(name); }

bool DmsInTransaction() { return E.inTxn; }

// ---------------------------------------------------------------------------
// Set-up and opening.
int16_t DBINIT(const void*, void*) {
  if (!E.open) {
    for (int k = 1; k <= DMS_AREAS; ++k) {
      E.area[k].clear();
      E.areaSet[k] = false;
    }
    E.logName.clear();
  }
  return DMS_OK;
}

int16_t DBSET(const void* value, void*) {
  if (!value) return fail(DMS_BADARG, "DBSET");
  int16_t v;
  std::memcpy(&v, value, sizeof v);
  if (v < 1 || v > 64) return fail(DMS_BADARG, "DBSET");
  if (!E.open) {
    E.cacheUnits = v;
  } else {
    E.settings.push_back(v);
  }
  return DMS_OK;
}

int16_t DBFILE(const void* area, void*) {
  if (!area) return fail(DMS_BADARG, "DBFILE");
  const auto* a = static_cast<const DmsAreaBlock*>(area);
  if (E.open) return fail(DMS_TOOLATE, "DBFILE");
  if (a->area < 1 || a->area > DMS_AREAS) return fail(DMS_BADARG, "DBFILE");
  if (memchr(a->file, '\0', sizeof a->file) == nullptr || a->file[0] == '\0') return fail(DMS_BADARG, "DBFILE");
  E.area[a->area] = a->file;
  E.areaSet[a->area] = true;
  return DMS_OK;
}

int16_t LGFILE(const void* name, void*) {
  if (E.open) return fail(DMS_TOOLATE, "LGFILE");
  if (!name) return fail(DMS_BADARG, "LGFILE");
  E.logName = static_cast<const char*>(name);
  return DMS_OK;
}

// ---------------------------------------------------------------------------
// The steps of DBOPN.  Each returns 0 or its result code (recorded with
// fail); DBOPN runs them in order and, on the first failure, closes what
// the earlier ones opened.
namespace {

// The open block copied and cut to its fields; the mode letter.
int16_t take_open_block(const void* open, DmsOpenBlock* ob, char* mode) {
  if (!open) return fail(DMS_BADARG, "DBOPN");
  std::memcpy(ob, open, sizeof *ob);
  ob->user[16] = ob->password[12] = ob->mode[4] = ob->database[80] = '\0';
  *mode = static_cast<char>(std::toupper(static_cast<unsigned char>(ob->mode[0])));
  if (*mode != 'R' && *mode != 'M' && *mode != 'E') return fail(DMS_BADARG, "DBOPN");
  if (E.open) return fail(DMS_ALREADYOPEN, "DBOPN");
  return DMS_OK;
}

// The host path of the main file; a logical name lies beside area 1.
int16_t find_main_file(const std::string& dbname, std::string* mainPath) {
  const char* op = "DBOPN";
  if (dbname.empty()) return fail(DMS_BADARG, op);
  if (dbname.find('.') == std::string::npos && dbname.find_first_of("\\/:") == std::string::npos) {
    if (!E.areaSet[1]) return fail(DMS_AREAUNSET, op);
    std::string a1 = DmsHostPath(E.area[1].c_str());
    size_t sep = a1.find_last_of('/');
    *mainPath = (sep == std::string::npos ? std::string() : a1.substr(0, sep + 1)) + dbname + ".DB";
    if (!E.hostPaths) *mainPath = dos_resolve(mainPath->c_str());
  } else {
    *mainPath = DmsHostPath(dbname.c_str());
  }
  struct stat st;
  if (stat(mainPath->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(DMS_NODB, op, nullptr, nullptr, errno);
  return DMS_OK;
}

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

// Whether the main file must be read as it stands: its directory cannot
// be written by this process, so SQLite cannot make the side files its
// journal needs, and no journal of another process is there (whose
// committed work the main file alone would not show).
bool read_as_it_stands(const std::string& mainPath) {
  size_t sep = mainPath.find_last_of('/');
  std::string dir = sep == std::string::npos ? "." : (sep == 0 ? "/" : mainPath.substr(0, sep));
  return access(dir.c_str(), W_OK) != 0 && access((mainPath + "-wal").c_str(), F_OK) != 0;
}

// SQLite's connection with its settings and statements.
int16_t open_sqlite(const std::string& mainPath) {
  const char* op = "DBOPN";
  E.filesReadOnly = read_as_it_stands(mainPath);
  int rc = E.filesReadOnly ? sqlite3_open_v2((file_uri(mainPath) + "?immutable=1").c_str(), &E.db,
                                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
                           : sqlite3_open_v2(mainPath.c_str(), &E.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return fail(DMS_NODB, op, nullptr, nullptr, rc);
  sqlite3_extended_result_codes(E.db, 1);
  sqlite3_exec(E.db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  // The page cache: DBSET's units of 2 MiB, 16 MiB without one, so that
  // the set indexes of a large transaction stay in memory.
  int units = E.cacheUnits > 0 ? E.cacheUnits : 8;
  std::string cache = "PRAGMA cache_size=-" + std::to_string(units * 2048);
  sqlite3_exec(E.db, cache.c_str(), nullptr, nullptr, nullptr);
  for (int s = 0; s < S_NSTMT; ++s) {
    rc = sqlite3_prepare_v3(E.db, kStmtSql[s], -1, SQLITE_PREPARE_PERSISTENT, &E.st[s], nullptr);
    if (rc != SQLITE_OK) {
      int16_t code = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED ? DMS_BUSY : DMS_NODB;
      return fail(code, op, nullptr, nullptr, sqlite3_extended_errcode(E.db));
    }
  }
  return DMS_OK;
}

// The identity the area files name, and a version this engine knows (a
// database made by a later release is not ours to change).
int16_t check_identity() {
  const char* op = "DBOPN";
  sqlite3_stmt* p = stmt(S_GETMETA);
  sqlite3_bind_text(p, 1, "id", -1, SQLITE_STATIC);
  int rc = sqlite3_step(p);
  if (rc == SQLITE_ROW) E.id = reinterpret_cast<const char*>(sqlite3_column_text(p, 0));
  sqlite3_reset(p);
  if (rc != SQLITE_ROW) return fail((rc & 0xff) == SQLITE_BUSY ? DMS_BUSY : DMS_NODB, op, nullptr, nullptr, rc);
  if (meta_int("version", 0) > kVersion) return fail(DMS_NODB, op);
  return DMS_OK;
}

// Every area assigned, present and of this database.
int16_t check_areas() {
  const char* op = "DBOPN";
  for (int k = 1; k <= DMS_AREAS; ++k) {
    if (!E.areaSet[k]) return fail(DMS_AREAUNSET, op, nullptr, nullptr, k);
    std::string text;
    if (!read_text(DmsHostPath(E.area[k].c_str()), text))
      return fail(DMS_AREAMISSING, op, base_name(E.area[k]).c_str(), nullptr, k);
    if (text != area_text(E.id, k)) return fail(DMS_AREAFOREIGN, op, base_name(E.area[k]).c_str(), nullptr, k);
  }
  return DMS_OK;
}

// The lock between processes, on area 1's file: shared, or exclusive for
// mode E.
int16_t take_lock(char mode) {
  E.lockFd = ::open(DmsHostPath(E.area[1].c_str()).c_str(), O_RDONLY | O_CLOEXEC);
  if (E.lockFd < 0 || flock(E.lockFd, (mode == 'E' ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    int e = errno;
    return fail(e == EWOULDBLOCK ? DMS_EXCLUSIVE : DMS_IOERR, "DBOPN", nullptr, nullptr, e);
  }
  return DMS_OK;
}

// The user and password against the stored hashes.
int16_t check_user(const char* user, const char* password) {
  const char* op = "DBOPN";
  std::string stored;
  sqlite3_stmt* p = nullptr;
  int rc = sqlite3_prepare_v2(E.db, "SELECT hash FROM users WHERE name = ?1", -1, &p, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(p, 1, user, -1, SQLITE_STATIC);
    rc = sqlite3_step(p);
    if (rc == SQLITE_ROW) stored = reinterpret_cast<const char*>(sqlite3_column_text(p, 0));
  }
  sqlite3_finalize(p);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    return fail((rc & 0xff) == SQLITE_BUSY ? DMS_BUSY : DMS_IOERR, op, nullptr, nullptr, rc);
  if (!check_password(stored, password)) return fail(DMS_ACCESS, op);
  return DMS_OK;
}

}  // namespace

int16_t DBOPN(const void* open, void*) {
  DmsOpenBlock ob;
  char m = 'M';
  if (int16_t r = take_open_block(open, &ob, &m)) return r;
  std::string mainPath;
  int16_t r = find_main_file(ob.database, &mainPath);
  if (r == DMS_OK) r = open_sqlite(mainPath);
  if (r == DMS_OK) r = check_identity();
  if (r == DMS_OK) r = check_areas();
  if (r == DMS_OK) r = take_lock(m);
  if (r == DMS_OK) r = check_user(ob.user, ob.password);
  std::memset(ob.password, 0, sizeof ob.password);
  if (r != DMS_OK) {
    close_db();
    return r;
  }
  E.open = true;
  E.mode = m;
  E.user = ob.user;
  E.mainPath = mainPath;
  E.capacity = meta_int("capacity", DMS_DEFAULT_CAPACITY);
  E.used = meta_int("used", 0);
  if (m == 'R') sqlite3_exec(E.db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
  if (!E.logName.empty()) {
    E.log = std::fopen(DmsHostPath(E.logName.c_str()).c_str(), "a");
    if (!E.log) return fail(DMS_OPENNOLOG, "DBOPN", nullptr, nullptr, errno);
    log_line("open");
  }
  return DMS_OK;
}

namespace {
int16_t commit(const char* op) {
  drop_scan();
  if (!E.inTxn) return DMS_OK;
  if (E.used != E.usedAtBegin) {
    int rc = meta_set_int("used", E.used);
    if (rc != SQLITE_OK) return sql_fail(rc, true, op);
  }
  if (E.nextId != E.nextIdAtBegin) {
    int rc = meta_set_int("nextid", E.nextId);
    if (rc != SQLITE_OK) return sql_fail(rc, true, op);
  }
  // A prepared COMMIT, so that the reason of a failed write is still
  // known when the failure is classified.
  sqlite3_stmt* p = stmt(S_COMMIT);
  int rc = sqlite3_step(p);
  if (rc != SQLITE_DONE) {
    int16_t code = sql_fail(rc, true, op);
    sqlite3_reset(p);
    if (E.inTxn && sqlite3_get_autocommit(E.db)) sql_fail(rc, true, op);  // notices the undone transaction
    E.err.num[0] = code;
    return code;
  }
  sqlite3_reset(p);
  E.inTxn = false;
  E.usedAtBegin = E.used;
  E.nextIdAtBegin = E.nextId;
  E.imgRid = 0;
  return DMS_OK;
}
}  // namespace

int16_t DBCLS(const void*, void*) {
  if (!E.open) return fail(DMS_NOTOPEN, "DBCLS");
  // A run that lost its transaction closes, and says so once more.
  int16_t r = E.lost ? int16_t{DMS_OK} : commit("DBCLS");
  if (r == DMS_LOCKED || r == DMS_BUSY) return r;  // still open; the caller may retry
  // A commit that failed here loses the changes since the last save (they
  // are rolled back below): that is what the caller hears, not the cause,
  // which the wrapper would try to remedy on a closed database.
  bool undone = E.lost || (r != DMS_OK && E.inTxn);
  log_line("close");
  if (E.inTxn) sqlite3_exec(E.db, "ROLLBACK", nullptr, nullptr, nullptr);
  end_read();
  close_db();
  return undone ? fail(DMS_TXNLOST, "DBCLS") : r;
}

int16_t DBSAVE(const void*, void*) {
  if (int16_t u = usable("DBSAVE", nullptr)) return u;
  int16_t r = commit("DBSAVE");
  if (r == DMS_OK) log_line("save");
  end_read();  // the next read sees what is saved now
  return r;
}

int16_t MCP(const void*, void*) { return E.open ? int16_t{DMS_OK} : fail(DMS_NOTOPEN, "MCP"); }
int16_t MCF(const void*, void*) { return E.open ? int16_t{DMS_OK} : fail(DMS_NOTOPEN, "MCF"); }

int16_t GXERR(const void* block, void*) {
  if (!block) return DMS_BADARG;
  std::memcpy(const_cast<void*>(block), &E.err, sizeof E.err);
  return DMS_OK;
}

