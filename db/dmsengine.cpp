// The package database engine over SQLite; see dmsengine.h for the
// contract.  One engine per process, held in the file-local record `E`.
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

#include "db/schema_personnel.h"
#include "platform/dospath.h"
#include "platform/field.h"

// ---------------------------------------------------------------------------
// Schema.
namespace {

const DmsFieldInfo kKelFields[] = {
    {"Kelentry", 0, 9},   {"kellength", 10, 2}, {"kelcount", 12, 2}, {"Keldata1", 14, 21},
    {"keldesc", 14, 251}, {"kelbody", 265, 251}, {"keltail", 516, 4},
};
const DmsFieldInfo kLstFields[] = {
    {"lstsfx", 0, 3}, {"lstprof1", 8, 6}, {"lstprof2", 14, 6}, {"lstlogin", 20, 8}};
const DmsFieldInfo kProFields[] = {{"prokey", 0, 12}, {"prodata", 12, 468}};
const DmsFieldInfo kCntFields[] = {{"cntdata", 0, 64}};
const DmsFieldInfo kResFields[] = {{"resdata", 0, 512}};

// Index + 1 is the type number stored in rec.type.
const DmsRecInfo kRecs[] = {
    {"keltbl", 520, kKelFields, 7}, {"lstusr", 30, kLstFields, 4}, {"profil", 480, kProFields, 2},
    {"syscnt", 64, kCntFields, 1},  {"reserv", 512, kResFields, 1}, DMS_PERSONNEL_RECORDS,
};
constexpr int NRECS = sizeof(kRecs) / sizeof(kRecs[0]);

// Index + 1 is the set number stored in mem.sid.
const DmsSetInfo kSets[] = {
    {"sskelen", &kRecs[0], 0, 9, true},  {"sskeld", &kRecs[0], 14, 21, false},
    {"slst", &kRecs[1], 20, 8, true},    {"spro", &kRecs[2], 0, 12, true},
    {"sscnt", &kRecs[3], 0, 0, true},    {"sfull1", &kRecs[4], 0, 0, false},
    {"sfull2", &kRecs[4], 0, 0, false}, DMS_PERSONNEL_SETS(kRecs, 5),
};
constexpr int NSETS = sizeof(kSets) / sizeof(kSets[0]);
constexpr int NSLOTS = 16;

int rec_index(const DmsRecInfo* r) { return static_cast<int>(r - kRecs); }
int set_index(const DmsSetInfo* s) { return static_cast<int>(s - kSets); }

const char* const kSchema =
    "CREATE TABLE meta(k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
    "CREATE TABLE users(name TEXT PRIMARY KEY, hash TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE rec(id INTEGER PRIMARY KEY, type INTEGER NOT NULL, image BLOB NOT NULL);"
    "CREATE TABLE mem(sid INTEGER NOT NULL, k BLOB NOT NULL, rid INTEGER NOT NULL,"
    " PRIMARY KEY(sid, k, rid)) WITHOUT ROWID;";

constexpr const char* kAreaMagic = "RWDB area file";
constexpr int kVersion = 1;

// ---------------------------------------------------------------------------
// Engine state.
enum Stmt {
  S_INSREC, S_INSMEM, S_GETREC, S_UPDREC, S_DELREC, S_DELMEM, S_UPDMEMKEY, S_ISMEM,
  S_FIRST, S_NEXT, S_SEEKGE, S_KEYAFTER, S_COUNT, S_GETMETA, S_SETMETA, S_MAXID, S_BEGIN, S_COMMIT, S_NSTMT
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
};

// A set's position: on the member (key, rid).  `ahead` marks a member that
// became current without being read (after DRM, or a FMSK that found
// nothing): the next FNM/ONM/ONMSK delivers that member itself rather than
// the one after it, so a scan that deletes as it goes skips nothing.
struct SetCur {
  bool on = false;
  std::string key;
  int64_t rid = 0;
  bool ahead = false;
};
struct Slot {
  bool used = false;
  int set = -1;
  SetCur cur;
  int64_t rec = 0;
};

struct Engine {
  bool open = false;
  bool hostPaths = false;
  char mode = 'M';
  std::string area[DMS_AREAS + 1];
  bool areaSet[DMS_AREAS + 1] = {};
  std::string logName;
  FILE* log = nullptr;
  int cacheUnits = 0;
  std::vector<int16_t> settings;
  sqlite3* db = nullptr;
  sqlite3_stmt* st[S_NSTMT] = {};
  int64_t curRec = 0;
  SetCur cur[NSETS];
  Slot slots[NSLOTS];
  bool inTxn = false;
  int64_t used = 0, usedAtBegin = 0, capacity = 0;
  int64_t nextId = 0, nextIdAtBegin = 0;
  // The image of the record made last by CRS, while the write transaction
  // that made it is open (nobody else can change it then); IMS uses it.
  int64_t imgRid = 0;
  int imgType = 0;
  std::string img;
  int lockFd = -1;
  std::string id, mainPath, user;
  DmsErrBlock err = {};
};
Engine E;

// ---------------------------------------------------------------------------
// Helpers.

void copy_name(char* dst, const char* src) { fld_put_zero(dst, 9, src); }

// Records the detail of a failing operation and returns its code.
int16_t fail(int16_t code, const char* op, const char* name = nullptr, const char* field = nullptr,
             int sys = 0) {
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
int16_t sql_fail(int rc, bool write, const char* op, const char* name = nullptr) {
  if (E.db && E.inTxn && sqlite3_get_autocommit(E.db)) {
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

// A yescrypt hash of the password, or empty.
std::string hash_password(const char* pw) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt)) return std::string();
  auto cd = std::make_unique<crypt_data>();
  std::memset(cd.get(), 0, sizeof(crypt_data));
  const char* h = crypt_r(pw, salt, cd.get());
  if (!h || h[0] == '*') return std::string();
  return h;
}

// Compares without stopping at the first difference.
bool same_text(const std::string& a, const std::string& b) {
  size_t n = a.size() > b.size() ? a.size() : b.size();
  unsigned diff = static_cast<unsigned>(a.size() ^ b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

bool check_password(const std::string& stored, const char* pw) {
  // An unknown user is checked against a fixed setting, so that it costs
  // the same as a known one.
  static const char* const kDummy = "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$X3DX6M94c7o.9agCG9G317fhZg9SqC.5i5rd.RhAtQ7";
  const std::string& setting = stored.empty() ? std::string(kDummy) : stored;
  auto cd = std::make_unique<crypt_data>();
  std::memset(cd.get(), 0, sizeof(crypt_data));
  const char* h = crypt_r(pw, setting.c_str(), cd.get());
  std::string got = h ? h : "*";
  bool ok = same_text(got, setting);
  std::memset(cd.get(), 0, sizeof(crypt_data));
  return ok && !stored.empty() && got[0] != '*';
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
  E.imgRid = 0;
  E.curRec = 0;
  for (auto& c : E.cur) c = SetCur();
  for (auto& s : E.slots) s = Slot();
}

// Starts the write transaction when none is open.
int16_t begin_write(const char* op, const char* name) {
  if (!E.open) return fail(DMS_NOTOPEN, op, name);
  if (E.mode == 'R') return fail(DMS_READONLY, op, name);
  if (E.inTxn) return DMS_OK;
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

// Record read: 0 with type and image, DMS_NOTFOUND when gone, else a code.
int16_t get_rec(int64_t rid, int* type, std::string* image, const char* op) {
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

int16_t next_member(int si, const SetCur& from, SetCur* out, const char* op) {
  sqlite3_stmt* p = stmt(S_NEXT);
  sqlite3_bind_int(p, 1, si + 1);
  bind_key(p, 2, from.key);
  sqlite3_bind_int64(p, 3, from.rid);
  return step_member(p, out, op, kSets[si].name);
}

// The current member of a set, with its image.
// The member counts as read from then on.
int16_t cur_member(int si, std::string* image, const char* op) {
  SetCur& c = E.cur[si];
  if (!c.on) return fail(DMS_NOCURMEM, op, kSets[si].name);
  int type = 0;
  int16_t r = get_rec(c.rid, &type, image, op);
  if (r == DMS_NOTFOUND) return fail(DMS_NOCURMEM, op, kSets[si].name);
  if (r == DMS_OK) c.ahead = false;
  return r;
}

void copy_out(const std::string& image, void* buf) { std::memcpy(buf, image.data(), image.size()); }

// Rewrites a record's image, moving its keys in the sets of its type.
int16_t rewrite(int64_t rid, const DmsRecInfo* rt, const std::string& oldImg, const std::string& newImg,
                const char* op) {
  for (int si = 0; si < NSETS; ++si) {
    const DmsSetInfo* s = &kSets[si];
    if (s->member != rt || s->keyWidth == 0) continue;
    std::string ok = key_of(s, oldImg.data()), nk = key_of(s, newImg.data());
    if (ok == nk) continue;
    sqlite3_stmt* p = stmt(S_UPDMEMKEY);
    sqlite3_bind_int(p, 1, si + 1);
    bind_key(p, 2, ok);
    sqlite3_bind_int64(p, 3, rid);
    bind_key(p, 4, nk);
    int rc = sqlite3_step(p);
    sqlite3_reset(p);
    if (rc != SQLITE_DONE) return sql_fail(rc, true, op, s->name);
    for (int sj = 0; sj < NSETS; ++sj)
      if (sj == si && E.cur[sj].on && E.cur[sj].rid == rid) E.cur[sj].key = nk;
    for (auto& sl : E.slots)
      if (sl.used && sl.set == si && sl.cur.on && sl.cur.rid == rid) sl.cur.key = nk;
  }
  if (E.imgRid == rid) E.imgRid = 0;
  sqlite3_stmt* p = stmt(S_UPDREC);
  sqlite3_bind_int64(p, 1, rid);
  sqlite3_bind_blob(p, 2, newImg.data(), static_cast<int>(newImg.size()), SQLITE_STATIC);
  int rc = sqlite3_step(p);
  sqlite3_reset(p);
  if (rc != SQLITE_DONE) return sql_fail(rc, true, op);
  return DMS_OK;
}

// Deletes a record and its memberships.
int16_t delete_rec(int64_t rid, int type, const std::string& image, const char* op) {
  const DmsRecInfo* rt = &kRecs[type - 1];
  if (E.imgRid == rid) E.imgRid = 0;
  for (int si = 0; si < NSETS; ++si) {
    if (kSets[si].member != rt) continue;
    sqlite3_stmt* p = stmt(S_DELMEM);
    sqlite3_bind_int(p, 1, si + 1);
    bind_key(p, 2, key_of(&kSets[si], image.data()));
    sqlite3_bind_int64(p, 3, rid);
    int rc = sqlite3_step(p);
    sqlite3_reset(p);
    if (rc != SQLITE_DONE) return sql_fail(rc, true, op, kSets[si].name);
  }
  sqlite3_stmt* p = stmt(S_DELREC);
  sqlite3_bind_int64(p, 1, rid);
  int rc = sqlite3_step(p);
  sqlite3_reset(p);
  if (rc != SQLITE_DONE) return sql_fail(rc, true, op);
  E.used -= static_cast<int64_t>(image.size());
  if (E.curRec == rid) E.curRec = 0;
  return DMS_OK;
}

// Splits "field,set".
bool split_fieldset(const void* arg, std::string& field, std::string& set) {
  if (!arg) return false;
  const char* t = static_cast<const char*>(arg);
  const char* comma = std::strchr(t, ',');
  if (!comma) return false;
  field.assign(t, static_cast<size_t>(comma - t));
  set = comma + 1;
  return true;
}

const DmsFieldInfo* field_of(const DmsRecInfo* rt, const std::string& name) {
  for (int i = 0; i < rt->nfields; ++i)
    if (name == rt->fields[i].name) return &rt->fields[i];
  return nullptr;
}

// Common front of the set operations: checks the database and the set.
int16_t set_front(const void* name, const char* op, int* si) {
  if (!E.open) return fail(DMS_NOTOPEN, op, name ? static_cast<const char*>(name) : nullptr);
  const DmsSetInfo* s = set_of(name);
  if (!s) return fail(DMS_NOSET, op, name ? static_cast<const char*>(name) : nullptr);
  *si = set_index(s);
  return DMS_OK;
}

// Positions a set on a member and makes it the current record.
void make_current(int si, const SetCur& c) {
  E.cur[si] = c;
  E.curRec = c.rid;
}

// FMSK and OMSK.
int16_t find_key(const void* set, void* buf, bool copy, const char* op) {
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  if (!buf) return fail(DMS_BADARG, op, kSets[si].name);
  const DmsSetInfo* s = &kSets[si];
  if (s->keyWidth == 0) return fail(DMS_NOKEYSET, op, s->name);
  std::string key = key_of(s, buf);
  sqlite3_stmt* p = stmt(S_SEEKGE);
  sqlite3_bind_int(p, 1, si + 1);
  bind_key(p, 2, key);
  SetCur c;
  int16_t r = step_member(p, &c, op, s->name);
  if (r == DMS_NOTFOUND) {
    E.cur[si] = SetCur();
    return DMS_NOTFOUND;
  }
  if (r != DMS_OK) return r;
  if (c.key != key) {
    c.ahead = true;  // GETM reads the first member after the key
    E.cur[si] = c;
    return DMS_NOTFOUND;
  }
  if (copy) {
    std::string img;
    if (int16_t g = get_rec(c.rid, nullptr, &img, op)) return g == DMS_NOTFOUND ? fail(DMS_IOERR, op) : g;
    copy_out(img, buf);
  }
  make_current(si, c);
  return DMS_OK;
}

// FFM, OFM, FNM, ONM.
int16_t step_set(const void* set, void* buf, bool first, bool copy, const char* op) {
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  if (copy && !buf) return fail(DMS_BADARG, op, kSets[si].name);
  SetCur c;
  int16_t r;
  if (first) {
    sqlite3_stmt* p = stmt(S_FIRST);
    sqlite3_bind_int(p, 1, si + 1);
    r = step_member(p, &c, op, kSets[si].name);
    if (r == DMS_NOTFOUND) E.cur[si] = SetCur();
  } else {
    const SetCur& here = E.cur[si];
    if (!here.on) return fail(DMS_NOCURMEM, op, kSets[si].name);
    r = DMS_NOTFOUND;
    if (here.ahead) {
      r = get_rec(here.rid, nullptr, nullptr, op);
      if (r == DMS_OK) {
        c = here;
        c.ahead = false;
      } else if (r != DMS_NOTFOUND) {
        return r;
      }
    }
    if (r == DMS_NOTFOUND) r = next_member(si, here, &c, op);
  }
  if (r != DMS_OK) return r;
  if (copy) {
    std::string img;
    if (int16_t g = get_rec(c.rid, nullptr, &img, op)) return g == DMS_NOTFOUND ? fail(DMS_IOERR, op) : g;
    copy_out(img, buf);
  }
  make_current(si, c);
  return DMS_OK;
}

// The slot number behind an argument.
int slot_of(const void* a) {
  if (!a) return -1;
  int16_t v;
  std::memcpy(&v, a, sizeof v);
  return v >= 0 && v < NSLOTS ? v : -1;
}

}  // namespace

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

int16_t DBOPN(const void* open, void*) {
  const char* op = "DBOPN";
  if (!open) return fail(DMS_BADARG, op);
  DmsOpenBlock ob;
  std::memcpy(&ob, open, sizeof ob);
  ob.user[16] = ob.password[12] = ob.mode[4] = ob.database[80] = '\0';
  char m = static_cast<char>(std::toupper(static_cast<unsigned char>(ob.mode[0])));
  if (m != 'R' && m != 'M' && m != 'E') return fail(DMS_BADARG, op);
  if (E.open) return fail(DMS_ALREADYOPEN, op);

  // The main file; a logical name lies beside area 1.
  std::string dbname = ob.database;
  if (dbname.empty()) return fail(DMS_BADARG, op);
  std::string mainPath;
  if (dbname.find('.') == std::string::npos && dbname.find_first_of("\\/:") == std::string::npos) {
    if (!E.areaSet[1]) return fail(DMS_AREAUNSET, op);
    // Formed in area 1's own terms (host or DOS path), then mapped once.
    const std::string& a1 = E.area[1];
    size_t sep = a1.find_last_of(E.hostPaths ? "/" : "\\/:");
    std::string name = (sep == std::string::npos ? std::string() : a1.substr(0, sep + 1)) + dbname + ".DB";
    mainPath = DmsHostPath(name.c_str());
  } else {
    mainPath = DmsHostPath(dbname.c_str());
  }
  struct stat st;
  if (stat(mainPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(DMS_NODB, op, nullptr, nullptr, errno);

  int rc = sqlite3_open_v2(mainPath.c_str(), &E.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    close_db();
    return fail(DMS_NODB, op, nullptr, nullptr, rc);
  }
  sqlite3_extended_result_codes(E.db, 1);
  sqlite3_exec(E.db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  {
    // The page cache: DBSET's units of 2 MiB, 16 MiB without one, so that
    // the set indexes of a large transaction stay in memory.
    int units = E.cacheUnits > 0 ? E.cacheUnits : 8;
    std::string c = "PRAGMA cache_size=-" + std::to_string(units * 2048);
    sqlite3_exec(E.db, c.c_str(), nullptr, nullptr, nullptr);
  }
  for (int s = 0; s < S_NSTMT; ++s) {
    rc = sqlite3_prepare_v3(E.db, kStmtSql[s], -1, SQLITE_PREPARE_PERSISTENT, &E.st[s], nullptr);
    if (rc != SQLITE_OK) {
      int16_t code = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED ? DMS_BUSY : DMS_NODB;
      int ext = sqlite3_extended_errcode(E.db);
      close_db();
      return fail(code, op, nullptr, nullptr, ext);
    }
  }
  // Identity and version.
  {
    sqlite3_stmt* p = stmt(S_GETMETA);
    sqlite3_bind_text(p, 1, "id", -1, SQLITE_STATIC);
    rc = sqlite3_step(p);
    if (rc == SQLITE_ROW) E.id = reinterpret_cast<const char*>(sqlite3_column_text(p, 0));
    sqlite3_reset(p);
    if (rc != SQLITE_ROW) {
      int16_t code = (rc & 0xff) == SQLITE_BUSY ? DMS_BUSY : DMS_NODB;
      close_db();
      return fail(code, op, nullptr, nullptr, rc);
    }
  }
  // A database made by a later release of the engine is not ours to change.
  if (meta_int("version", 0) > kVersion) {
    close_db();
    return fail(DMS_NODB, op);
  }
  // Area files.
  for (int k = 1; k <= DMS_AREAS; ++k) {
    if (!E.areaSet[k]) {
      close_db();
      return fail(DMS_AREAUNSET, op, nullptr, nullptr, k);
    }
    std::string text;
    std::string path = DmsHostPath(E.area[k].c_str());
    if (!read_text(path, text)) {
      close_db();
      return fail(DMS_AREAMISSING, op, base_name(E.area[k]).c_str(), nullptr, k);
    }
    if (text != area_text(E.id, k)) {
      close_db();
      return fail(DMS_AREAFOREIGN, op, base_name(E.area[k]).c_str(), nullptr, k);
    }
  }
  // The lock between processes, on area 1's file.
  E.lockFd = ::open(DmsHostPath(E.area[1].c_str()).c_str(), O_RDONLY | O_CLOEXEC);
  if (E.lockFd < 0 || flock(E.lockFd, (m == 'E' ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    int e = errno;
    close_db();
    return fail(e == EWOULDBLOCK ? DMS_EXCLUSIVE : DMS_IOERR, op, nullptr, nullptr, e);
  }
  // User and password.
  {
    std::string stored;
    sqlite3_stmt* p = nullptr;
    rc = sqlite3_prepare_v2(E.db, "SELECT hash FROM users WHERE name = ?1 COLLATE NOCASE ORDER BY name = ?1 DESC LIMIT 1", -1, &p, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(p, 1, ob.user, -1, SQLITE_STATIC);
      rc = sqlite3_step(p);
      if (rc == SQLITE_ROW) stored = reinterpret_cast<const char*>(sqlite3_column_text(p, 0));
    }
    sqlite3_finalize(p);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      int16_t code = (rc & 0xff) == SQLITE_BUSY ? DMS_BUSY : DMS_IOERR;
      close_db();
      return fail(code, op, nullptr, nullptr, rc);
    }
    bool ok = check_password(stored, ob.password);
    std::memset(ob.password, 0, sizeof ob.password);
    if (!ok) {
      close_db();
      return fail(DMS_ACCESS, op);
    }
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
    if (!E.log) return fail(DMS_OPENNOLOG, op, nullptr, nullptr, errno);
    log_line("open");
  }
  return DMS_OK;
}

namespace {
int16_t commit(const char* op) {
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
  int16_t r = commit("DBCLS");
  if (r == DMS_LOCKED || r == DMS_BUSY) return r;  // still open; the caller may retry
  log_line("close");
  if (E.inTxn) sqlite3_exec(E.db, "ROLLBACK", nullptr, nullptr, nullptr);
  close_db();
  return r;
}

int16_t DBSAVE(const void*, void*) {
  if (!E.open) return fail(DMS_NOTOPEN, "DBSAVE");
  int16_t r = commit("DBSAVE");
  if (r == DMS_OK) log_line("save");
  return r;
}

int16_t MCP(const void*, void*) { return E.open ? int16_t{DMS_OK} : fail(DMS_NOTOPEN, "MCP"); }
int16_t MCF(const void*, void*) { return E.open ? int16_t{DMS_OK} : fail(DMS_NOTOPEN, "MCF"); }

int16_t GXERR(const void* block, void*) {
  if (!block) return DMS_BADARG;
  std::memcpy(const_cast<void*>(block), &E.err, sizeof E.err);
  return DMS_OK;
}

// ---------------------------------------------------------------------------
// Records and sets.
int16_t CRS(const void* rectype, void* image) {
  const char* op = "CRS";
  const char* name = static_cast<const char*>(rectype);
  if (!E.open) return fail(DMS_NOTOPEN, op, name);
  const DmsRecInfo* rt = DmsFindRec(name);
  if (!rt) return fail(DMS_NORECTYPE, op, name);
  if (!image) return fail(DMS_BADARG, op, name);
  if (int16_t r = begin_write(op, name)) return r;
  if (E.used + rt->size > E.capacity) return fail(DMS_FULL, op, name);
  int64_t rid = E.nextId;
  sqlite3_stmt* p = stmt(S_INSREC);
  sqlite3_bind_int(p, 1, rec_index(rt) + 1);
  sqlite3_bind_blob(p, 2, image, rt->size, SQLITE_STATIC);
  sqlite3_bind_int64(p, 3, rid);
  int rc = sqlite3_step(p);
  sqlite3_reset(p);
  if (rc != SQLITE_DONE) return sql_fail(rc, true, op, name);
  ++E.nextId;
  E.used += rt->size;
  SetCur joined[NSETS];
  for (int si = 0; si < NSETS; ++si) {
    if (kSets[si].member != rt || !kSets[si].automatic) continue;
    std::string k = key_of(&kSets[si], image);
    p = stmt(S_INSMEM);
    sqlite3_bind_int(p, 1, si + 1);
    bind_key(p, 2, k);
    sqlite3_bind_int64(p, 3, rid);
    rc = sqlite3_step(p);
    sqlite3_reset(p);
    if (rc != SQLITE_DONE) {
      int16_t code = sql_fail(rc, true, op, kSets[si].name);
      if (E.inTxn) delete_rec(rid, rec_index(rt) + 1, std::string(static_cast<const char*>(image), rt->size), op);
      return code;
    }
    joined[si] = SetCur{true, k, rid};
  }
  for (int si = 0; si < NSETS; ++si)
    if (joined[si].on) E.cur[si] = joined[si];
  E.curRec = rid;
  E.imgRid = rid;
  E.imgType = rec_index(rt) + 1;
  E.img.assign(static_cast<const char*>(image), static_cast<size_t>(rt->size));
  return DMS_OK;
}

int16_t IMS(const void* set, void*) {
  const char* op = "IMS";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  const DmsSetInfo* s = &kSets[si];
  if (E.curRec == 0) return fail(DMS_NOCURREC, op, s->name);
  int type = 0;
  std::string own;
  const std::string* img = &own;
  if (E.inTxn && E.imgRid == E.curRec) {
    type = E.imgType;
    img = &E.img;
  } else {
    int16_t r = get_rec(E.curRec, &type, &own, op);
    if (r == DMS_NOTFOUND) return fail(DMS_NOCURREC, op, s->name);
    if (r) return r;
  }
  if (&kRecs[type - 1] != s->member) return fail(DMS_WRONGTYPE, op, s->name);
  if (int16_t b = begin_write(op, s->name)) return b;
  std::string k = key_of(s, img->data());
  sqlite3_stmt* p = stmt(S_INSMEM);
  sqlite3_bind_int(p, 1, si + 1);
  bind_key(p, 2, k);
  sqlite3_bind_int64(p, 3, E.curRec);
  int rc = sqlite3_step(p);
  sqlite3_reset(p);
  // The primary key (set, key, record) refuses a second membership.
  if ((rc & 0xff) == SQLITE_CONSTRAINT) return fail(DMS_ISMEMBER, op, s->name);
  if (rc != SQLITE_DONE) return sql_fail(rc, true, op, s->name);
  E.cur[si] = SetCur{true, k, E.curRec};
  return DMS_OK;
}

int16_t FMSK(const void* set, void* key) { return find_key(set, key, false, "FMSK"); }
int16_t OMSK(const void* set, void* buf) { return find_key(set, buf, true, "OMSK"); }
int16_t FFM(const void* set, void*) { return step_set(set, nullptr, true, false, "FFM"); }
int16_t FNM(const void* set, void*) { return step_set(set, nullptr, false, false, "FNM"); }
int16_t OFM(const void* set, void* buf) { return step_set(set, buf, true, true, "OFM"); }
int16_t ONM(const void* set, void* buf) { return step_set(set, buf, false, true, "ONM"); }

int16_t ONMSK(const void* set, void* buf) {
  const char* op = "ONMSK";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  const DmsSetInfo* s = &kSets[si];
  if (!buf) return fail(DMS_BADARG, op, s->name);
  if (s->keyWidth == 0) return fail(DMS_NOKEYSET, op, s->name);
  std::string key = key_of(s, buf);
  const SetCur& c = E.cur[si];
  sqlite3_stmt* p = stmt(S_KEYAFTER);
  sqlite3_bind_int(p, 1, si + 1);
  bind_key(p, 2, key);
  int64_t after = 0;  // before the current member: the first with the key
  if (c.on && c.key == key) after = c.ahead ? c.rid - 1 : c.rid;
  if (c.on && c.key > key) after = INT64_MAX;
  sqlite3_bind_int64(p, 3, after);
  int rc = sqlite3_step(p);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(p);
    if (rc == SQLITE_DONE) return DMS_NOTFOUND;
    return sql_fail(rc, false, op, s->name);
  }
  SetCur n{true, key, sqlite3_column_int64(p, 0)};
  sqlite3_reset(p);
  std::string img;
  if (int16_t g = get_rec(n.rid, nullptr, &img, op)) return g == DMS_NOTFOUND ? fail(DMS_IOERR, op) : g;
  copy_out(img, buf);
  make_current(si, n);
  return DMS_OK;
}

int16_t GETM(const void* set, void* buf) {
  const char* op = "GETM";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  if (!buf) return fail(DMS_BADARG, op, kSets[si].name);
  std::string img;
  if (int16_t r = cur_member(si, &img, op)) return r;
  copy_out(img, buf);
  E.curRec = E.cur[si].rid;
  return DMS_OK;
}

int16_t PUTM(const void* set, void* buf) {
  const char* op = "PUTM";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  if (!buf) return fail(DMS_BADARG, op, kSets[si].name);
  std::string img;
  if (int16_t r = cur_member(si, &img, op)) return r;
  if (int16_t r = begin_write(op, kSets[si].name)) return r;
  std::string nimg(static_cast<const char*>(buf), img.size());
  int64_t rid = E.cur[si].rid;
  if (int16_t r = rewrite(rid, kSets[si].member, img, nimg, op)) return r;
  E.curRec = rid;
  return DMS_OK;
}

// The common part of GFM and PFM: the "field,set" argument taken apart, the
// set's current member read into *img and its field found.
static int16_t member_field(const char* op, const void* fieldset, const void* buf, int* si,
                            const DmsFieldInfo** f, std::string* img) {
  std::string fname, sname;
  if (!E.open) return fail(DMS_NOTOPEN, op);
  if (!split_fieldset(fieldset, fname, sname) || !buf) return fail(DMS_BADARG, op);
  if (int16_t r = set_front(sname.c_str(), op, si)) return r;
  *f = field_of(kSets[*si].member, fname);
  if (!*f) return fail(DMS_NOFIELD, op, sname.c_str(), fname.c_str());
  return cur_member(*si, img, op);
}

int16_t GFM(const void* fieldset, void* buf) {
  int si = 0;
  const DmsFieldInfo* f = nullptr;
  std::string img;
  if (int16_t r = member_field("GFM", fieldset, buf, &si, &f, &img)) return r;
  std::memcpy(buf, img.data() + f->offset, static_cast<size_t>(f->width));
  E.curRec = E.cur[si].rid;
  return DMS_OK;
}

int16_t PFM(const void* fieldset, void* buf) {
  const char* op = "PFM";
  int si = 0;
  const DmsFieldInfo* f = nullptr;
  std::string img;
  if (int16_t r = member_field(op, fieldset, buf, &si, &f, &img)) return r;
  if (int16_t r = begin_write(op, kSets[si].name)) return r;
  std::string nimg = img;
  std::memcpy(&nimg[static_cast<size_t>(f->offset)], buf, static_cast<size_t>(f->width));
  int64_t rid = E.cur[si].rid;
  if (int16_t r = rewrite(rid, kSets[si].member, img, nimg, op)) return r;
  E.curRec = rid;
  return DMS_OK;
}

int16_t GFC(const void* field, void* buf) {
  const char* op = "GFC";
  const char* fname = static_cast<const char*>(field);
  if (!E.open) return fail(DMS_NOTOPEN, op);
  if (!fname || !buf) return fail(DMS_BADARG, op);
  if (E.curRec == 0) return fail(DMS_NOCURREC, op, nullptr, fname);
  int type = 0;
  std::string img;
  int16_t r = get_rec(E.curRec, &type, &img, op);
  if (r == DMS_NOTFOUND) return fail(DMS_NOCURREC, op, nullptr, fname);
  if (r) return r;
  const DmsFieldInfo* f = field_of(&kRecs[type - 1], fname);
  if (!f) return fail(DMS_NOFIELD, op, kRecs[type - 1].name, fname);
  std::memcpy(buf, img.data() + f->offset, static_cast<size_t>(f->width));
  return DMS_OK;
}

int16_t DRM(const void* set, void*) {
  const char* op = "DRM";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  std::string img;
  if (int16_t r = cur_member(si, &img, op)) return r;
  if (int16_t r = begin_write(op, kSets[si].name)) return r;
  SetCur here = E.cur[si], next;
  int16_t n = next_member(si, here, &next, op);
  if (n != DMS_OK && n != DMS_NOTFOUND) return n;
  int type = 0;
  if (int16_t g = get_rec(here.rid, &type, nullptr, op)) return g == DMS_NOTFOUND ? fail(DMS_NOCURMEM, op) : g;
  if (int16_t d = delete_rec(here.rid, type, img, op)) return d;
  if (n == DMS_OK) {
    next.ahead = true;
    make_current(si, next);
  } else {
    E.cur[si] = SetCur();
    E.curRec = 0;
  }
  return DMS_OK;
}

int16_t DRC(const void*, void*) {
  const char* op = "DRC";
  if (!E.open) return fail(DMS_NOTOPEN, op);
  if (E.curRec == 0) return fail(DMS_NOCURREC, op);
  int type = 0;
  std::string img;
  int16_t r = get_rec(E.curRec, &type, &img, op);
  if (r == DMS_NOTFOUND) return fail(DMS_NOCURREC, op);
  if (r) return r;
  if (int16_t b = begin_write(op, nullptr)) return b;
  return delete_rec(E.curRec, type, img, op);
}

int16_t GMC(const void* set, void* count) {
  const char* op = "GMC";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  if (!count) return fail(DMS_BADARG, op, kSets[si].name);
  sqlite3_stmt* p = stmt(S_COUNT);
  sqlite3_bind_int(p, 1, si + 1);
  int rc = sqlite3_step(p);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(p);
    return sql_fail(rc, false, op, kSets[si].name);
  }
  int32_t n = static_cast<int32_t>(sqlite3_column_int64(p, 0));
  sqlite3_reset(p);
  std::memcpy(count, &n, sizeof n);
  return DMS_OK;
}

int16_t SUM(const void* set, void* slot) {
  const char* op = "SUM";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  int k = slot_of(slot);
  if (k < 0) return fail(DMS_BADARG, op, kSets[si].name);
  E.slots[k] = Slot{true, si, E.cur[si], E.curRec};
  return DMS_OK;
}

int16_t SMU(const void* set, void* slot) {
  const char* op = "SMU";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  int k = slot_of(slot);
  if (k < 0) return fail(DMS_BADARG, op, kSets[si].name);
  if (!E.slots[k].used || E.slots[k].set != si) return fail(DMS_NOSLOT, op, kSets[si].name);
  E.cur[si] = E.slots[k].cur;
  return DMS_OK;
}

int16_t SCU(const void* set, void* slot) {
  const char* op = "SCU";
  if (!E.open) return fail(DMS_NOTOPEN, op);
  (void)set;
  int k = slot_of(slot);
  if (k < 0) return fail(DMS_BADARG, op);
  if (!E.slots[k].used) return fail(DMS_NOSLOT, op);
  E.curRec = E.slots[k].rec;
  return DMS_OK;
}

const char* DmsOpName(DmsOp op) {
  struct {
    DmsOp op;
    const char* name;
  } static const kOps[] = {
      {DBINIT, "DBINIT"}, {DBSET, "DBSET"}, {DBFILE, "DBFILE"}, {LGFILE, "LGFILE"}, {DBOPN, "DBOPN"},
      {DBCLS, "DBCLS"},   {CRS, "CRS"},     {IMS, "IMS"},       {FMSK, "FMSK"},     {FFM, "FFM"},
      {FNM, "FNM"},       {OFM, "OFM"},     {ONM, "ONM"},       {OMSK, "OMSK"},     {ONMSK, "ONMSK"},
      {GETM, "GETM"},     {PUTM, "PUTM"},   {GFM, "GFM"},       {PFM, "PFM"},       {GFC, "GFC"},
      {DRM, "DRM"},       {DRC, "DRC"},     {GMC, "GMC"},       {SUM, "SUM"},       {SMU, "SMU"},
      {SCU, "SCU"},       {DBSAVE, "DBSAVE"}, {MCP, "MCP"},     {MCF, "MCF"},       {GXERR, "GXERR"},
  };
  for (const auto& o : kOps)
    if (o.op == op) return o.name;
  return "?";
}

// ---------------------------------------------------------------------------
// Administration.
int16_t DmsCreate(const char* mainPath, const std::string areaPaths[DMS_AREAS], int64_t capacity,
                  const char* user, const char* password, int reserve, std::string& err) {
  struct stat st;
  if (!mainPath || !*mainPath) {
    err = "no database file named";
    return DMS_BADARG;
  }
  if (!user || !*user || std::strlen(user) > 16) {
    err = "the user name must have 1 to 16 characters";
    return DMS_BADARG;
  }
  if (!password || !*password || std::strlen(password) > 12) {
    err = "the password must have 1 to 12 characters";
    return DMS_BADARG;
  }
  if (reserve < 0) reserve = 0;
  int64_t reserveBytes = 2LL * reserve * kRecs[4].size;
  if (capacity < reserveBytes) {
    err = "the capacity is smaller than the reserve (" + std::to_string(reserveBytes) + " bytes)";
    return DMS_BADARG;
  }
  if (stat(mainPath, &st) == 0) {
    err = std::string(mainPath) + " already exists";
    return DMS_BADARG;
  }
  for (int k = 0; k < DMS_AREAS; ++k) {
    if (stat(areaPaths[k].c_str(), &st) == 0) {
      err = areaPaths[k] + " already exists";
      return DMS_BADARG;
    }
  }
  std::string hash = hash_password(password);
  if (hash.empty()) {
    err = "cannot hash the password (libcrypt)";
    return DMS_IOERR;
  }
  // The main file holds the password hashes: readable by its owner and
  // group only (SQLite gives its journal files the same mode).
  int mfd = ::open(mainPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (mfd < 0) {
    err = "cannot create " + std::string(mainPath) + ": " + std::strerror(errno);
    return DMS_IOERR;
  }
  fchmod(mfd, 0660);
  close(mfd);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(mainPath, &db, SQLITE_OPEN_READWRITE, nullptr);
  auto bad = [&](const std::string& what) {
    err = what + (db ? std::string(": ") + sqlite3_errmsg(db) : std::string());
    if (db) sqlite3_close_v2(db);
    std::remove(mainPath);
    std::remove((std::string(mainPath) + "-wal").c_str());
    std::remove((std::string(mainPath) + "-shm").c_str());
    for (int k = 0; k < DMS_AREAS; ++k) std::remove(areaPaths[k].c_str());
    return DMS_IOERR;
  };
  if (rc != SQLITE_OK) return bad("cannot create " + std::string(mainPath));
  std::string id = random_id();
  rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous=FULL; BEGIN", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return bad("cannot make the schema");
  sqlite3_stmt* p = nullptr;
  rc = sqlite3_prepare_v2(db, "INSERT INTO meta(k, v) VALUES(?1, ?2)", -1, &p, nullptr);
  if (rc != SQLITE_OK) return bad("cannot write the settings");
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
  bool ok = put("id", &id, 0) && put("version", nullptr, kVersion) && put("capacity", nullptr, capacity) &&
            put("used", nullptr, reserveBytes);
  sqlite3_finalize(p);
  if (!ok) return bad("cannot write the settings");
  rc = sqlite3_prepare_v2(db, "INSERT INTO users(name, hash) VALUES(?1, ?2)", -1, &p, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(p, 1, user, -1, SQLITE_STATIC);
    sqlite3_bind_text(p, 2, hash.c_str(), -1, SQLITE_STATIC);
    rc = sqlite3_step(p) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  }
  sqlite3_finalize(p);
  if (rc != SQLITE_OK) return bad("cannot store the user");
  // Reserve records.
  sqlite3_stmt* pr = nullptr;
  sqlite3_stmt* pm = nullptr;
  sqlite3_prepare_v2(db, kStmtSql[S_INSREC], -1, &pr, nullptr);
  sqlite3_prepare_v2(db, kStmtSql[S_INSMEM], -1, &pm, nullptr);
  std::string img(static_cast<size_t>(kRecs[4].size), '\0');
  std::memcpy(&img[0], "RESERVE", 7);
  ok = pr && pm;
  int64_t nextId = 1;
  for (int set = 5; ok && set <= 6; ++set) {
    for (int i = 0; ok && i < reserve; ++i) {
      sqlite3_reset(pr);
      sqlite3_bind_int(pr, 1, 5);
      sqlite3_bind_blob(pr, 2, img.data(), static_cast<int>(img.size()), SQLITE_STATIC);
      sqlite3_bind_int64(pr, 3, nextId);
      ok = sqlite3_step(pr) == SQLITE_DONE;
      sqlite3_reset(pm);
      sqlite3_bind_int(pm, 1, set + 1);
      sqlite3_bind_zeroblob(pm, 2, 0);
      sqlite3_bind_int64(pm, 3, nextId++);
      ok = ok && sqlite3_step(pm) == SQLITE_DONE;
    }
  }
  sqlite3_finalize(pr);
  sqlite3_finalize(pm);
  if (!ok) return bad("cannot make the reserve records");
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return bad("cannot commit");
  sqlite3_close_v2(db);
  db = nullptr;
  for (int k = 0; k < DMS_AREAS; ++k) {
    int fd = ::open(areaPaths[k].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    std::string text = area_text(id, k + 1);
    bool wrote = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
      if (fsync(fd) != 0) wrote = false;
      close(fd);
    }
    if (!wrote) return bad("cannot write " + areaPaths[k]);
  }
  return DMS_OK;
}

int16_t DmsSetUser(const char* user, const char* password) {
  const char* op = "SETUSER";
  if (!E.open) return fail(DMS_NOTOPEN, op);
  if (E.mode == 'R') return fail(DMS_READONLY, op);
  if (!user || !*user || std::strlen(user) > 16 || !password || !*password || std::strlen(password) > 12)
    return fail(DMS_BADARG, op);
  std::string hash = hash_password(password);
  if (hash.empty()) return fail(DMS_IOERR, op);
  if (int16_t r = begin_write(op, nullptr)) return r;
  sqlite3_stmt* p = nullptr;
  int rc = sqlite3_prepare_v2(E.db, "INSERT OR REPLACE INTO users(name, hash) VALUES(?1, ?2)", -1, &p, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(p, 1, user, -1, SQLITE_STATIC);
    sqlite3_bind_text(p, 2, hash.c_str(), -1, SQLITE_STATIC);
    rc = sqlite3_step(p);
  }
  sqlite3_finalize(p);
  if (rc != SQLITE_DONE) return sql_fail(rc, true, op);
  return DMS_OK;
}

int16_t DmsRoom(int64_t* capacity, int64_t* used) {
  if (!E.open) return fail(DMS_NOTOPEN, "ROOM");
  if (!E.inTxn) {
    E.capacity = meta_int("capacity", DMS_DEFAULT_CAPACITY);
    E.used = meta_int("used", 0);
  }
  if (capacity) *capacity = E.capacity;
  if (used) *used = E.used;
  return DMS_OK;
}

int16_t DmsCheck(std::string& problems) {
  if (!E.open) return fail(DMS_NOTOPEN, "CHECK");
  size_t before = problems.size();
  auto problem = [&](const std::string& s) { problems += s + "\n"; };
  // SQLite's own check.
  sqlite3_stmt* p = nullptr;
  if (sqlite3_prepare_v2(E.db, "PRAGMA integrity_check", -1, &p, nullptr) == SQLITE_OK) {
    while (sqlite3_step(p) == SQLITE_ROW) {
      std::string line = reinterpret_cast<const char*>(sqlite3_column_text(p, 0));
      if (line != "ok") problem("integrity: " + line);
    }
  } else {
    problem(std::string("integrity check failed: ") + sqlite3_errmsg(E.db));
  }
  sqlite3_finalize(p);
  // Records: sizes, automatic memberships, used room.
  int64_t sum = 0;
  p = nullptr;
  if (sqlite3_prepare_v2(E.db, "SELECT id, type, image FROM rec ORDER BY id", -1, &p, nullptr) == SQLITE_OK) {
    while (sqlite3_step(p) == SQLITE_ROW) {
      int64_t id = sqlite3_column_int64(p, 0);
      int type = sqlite3_column_int(p, 1);
      int n = sqlite3_column_bytes(p, 2);
      const char* img = static_cast<const char*>(sqlite3_column_blob(p, 2));
      sum += n;
      if (type < 1 || type > NRECS) {
        problem("record " + std::to_string(id) + ": unknown record type " + std::to_string(type));
        continue;
      }
      const DmsRecInfo* rt = &kRecs[type - 1];
      if (n != rt->size) {
        problem("record " + std::to_string(id) + " (" + rt->name + "): image of " + std::to_string(n) +
                " bytes, not " + std::to_string(rt->size));
        continue;
      }
      for (int si = 0; si < NSETS; ++si) {
        if (kSets[si].member != rt || !kSets[si].automatic) continue;
        sqlite3_stmt* q = stmt(S_ISMEM);
        sqlite3_bind_int(q, 1, si + 1);
        bind_key(q, 2, key_of(&kSets[si], img));
        sqlite3_bind_int64(q, 3, id);
        if (sqlite3_step(q) != SQLITE_ROW)
          problem("record " + std::to_string(id) + " (" + rt->name + ") is not in " + kSets[si].name +
                  " under its key");
        sqlite3_reset(q);
      }
    }
  }
  sqlite3_finalize(p);
  // Memberships: the record exists, is of the member type, key matches.
  p = nullptr;
  if (sqlite3_prepare_v2(E.db,
                         "SELECT m.sid, m.k, m.rid, r.type, r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid",
                         -1, &p, nullptr) == SQLITE_OK) {
    while (sqlite3_step(p) == SQLITE_ROW) {
      int sid = sqlite3_column_int(p, 0);
      int64_t rid = sqlite3_column_int64(p, 2);
      std::string k(static_cast<const char*>(sqlite3_column_blob(p, 1)), static_cast<size_t>(sqlite3_column_bytes(p, 1)));
      if (sid < 1 || sid > NSETS) {
        problem("membership of record " + std::to_string(rid) + " in unknown set " + std::to_string(sid));
        continue;
      }
      const DmsSetInfo* s = &kSets[sid - 1];
      if (sqlite3_column_type(p, 3) == SQLITE_NULL) {
        problem(std::string(s->name) + ": member " + std::to_string(rid) + " has no record");
        continue;
      }
      int type = sqlite3_column_int(p, 3);
      if (type < 1 || type > NRECS || &kRecs[type - 1] != s->member) {
        problem(std::string(s->name) + ": member " + std::to_string(rid) + " is not of type " + s->member->name);
        continue;
      }
      if (sqlite3_column_bytes(p, 4) == s->member->size && key_of(s, sqlite3_column_blob(p, 4)) != k)
        problem(std::string(s->name) + ": member " + std::to_string(rid) + " is filed under a key its image does not hold");
    }
  }
  sqlite3_finalize(p);
  int64_t cap = 0, used = 0;
  DmsRoom(&cap, &used);
  if (!E.inTxn && used != sum)
    problem("used room " + std::to_string(used) + " differs from the records' " + std::to_string(sum) + " bytes");
  if (sum > cap) problem("records hold " + std::to_string(sum) + " bytes, more than the capacity " + std::to_string(cap));
  for (int k = 1; k <= DMS_AREAS; ++k) {
    std::string text;
    if (!read_text(DmsHostPath(E.area[k].c_str()), text)) {
      problem("area file " + E.area[k] + " is missing");
    } else if (text != area_text(E.id, k)) {
      problem("area file " + E.area[k] + " belongs to another database or area");
    }
  }
  return problems.size() == before ? DMS_OK : DMS_IOERR;
}
