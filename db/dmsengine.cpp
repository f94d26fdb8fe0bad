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

#include "db/dmskel.h"
#include "platform/dospath.h"
#include "platform/field.h"

// ---------------------------------------------------------------------------
// Schema.
namespace {

// The fields of keltbl, from its one description (dmskel.h).
constexpr DmsFieldInfo kKelFields[] = {
    {"Kelentry", KEL_ENTRY, KEL_ENTRY_LEN}, {"kellength", KEL_LENGTH, 2},
    {"kelcount", KEL_COUNT, 2},             {"Keldata1", KEL_DESC, KEL_DATA1_LEN},
    {"keldesc", KEL_DESC, KEL_DESC_LEN},    {"kelbody", KEL_BODY, KEL_BODY_LEN},
    {"keltail", KEL_TAIL, KEL_TAIL_LEN},
};
constexpr DmsFieldInfo kLstFields[] = {
    {"lstsfx", 0, 3}, {"lstprof1", 8, 6}, {"lstprof2", 14, 6}, {"lstlogin", 20, 8}};
constexpr DmsFieldInfo kProFields[] = {{"prokey", 0, 12}, {"prodata", 12, 468}};
constexpr DmsFieldInfo kCntFields[] = {{"cntdata", 0, 64}};
constexpr DmsFieldInfo kResFields[] = {{"resdata", 0, 512}};

template <size_t N>
constexpr int count_of(const DmsFieldInfo (&)[N]) {
  return static_cast<int>(N);
}

// The record types.  The position in kRecs, plus 1, is the type number
// stored in rec.type, so a new type is added at the end (of both).
enum RecPos { REC_KELTBL, REC_LSTUSR, REC_PROFIL, REC_SYSCNT, REC_RESERV, NRECS };
constexpr DmsRecInfo kRecs[] = {
    {"keltbl", KEL_SIZE, kKelFields, count_of(kKelFields)}, {"lstusr", 30, kLstFields, count_of(kLstFields)},
    {"profil", 480, kProFields, count_of(kProFields)},      {"syscnt", 64, kCntFields, count_of(kCntFields)},
    {"reserv", 512, kResFields, count_of(kResFields)},
};
static_assert(sizeof(kRecs) / sizeof(kRecs[0]) == NRECS, "one entry per record type position");

// The sets.  The position in kSets, plus 1, is the set number stored in
// mem.sid, so a new set is added at the end.  A sort key is a field of the
// member type (checked below); width 0 keeps creation order.
constexpr DmsSetInfo kSets[] = {
    {"sskelen", &kRecs[REC_KELTBL], KEL_ENTRY, KEL_ENTRY_LEN, true},
    {"sskeld", &kRecs[REC_KELTBL], KEL_DESC, KEL_DATA1_LEN, false},
    {"slst", &kRecs[REC_LSTUSR], 20, 8, true},
    {"spro", &kRecs[REC_PROFIL], 0, 12, true},
    {"sscnt", &kRecs[REC_SYSCNT], 0, 0, true},
    {"sfull1", &kRecs[REC_RESERV], 0, 0, false},
    {"sfull2", &kRecs[REC_RESERV], 0, 0, false},
};
constexpr int NSETS = sizeof(kSets) / sizeof(kSets[0]);

// Every field lies within its record, and every sort key is one of its
// member type's fields.
constexpr bool schema_sound() {
  for (const DmsRecInfo& r : kRecs)
    for (int i = 0; i < r.nfields; ++i)
      if (r.fields[i].offset < 0 || r.fields[i].offset + r.fields[i].width > r.size) return false;
  for (const DmsSetInfo& s : kSets) {
    if (s.keyWidth == 0) continue;
    bool found = false;
    for (int i = 0; i < s.member->nfields; ++i)
      found = found || (s.member->fields[i].offset == s.keyOffset && s.member->fields[i].width == s.keyWidth);
    if (!found) return false;
  }
  return true;
}
static_assert(schema_sound(), "fields within their records; sort keys are fields of the member type");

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
  S_FIRST, S_NEXT, S_SEEKGE, S_KEYAFTER, S_COUNT, S_GETMETA, S_SETMETA, S_MAXID, S_BEGIN, S_COMMIT, S_BEGINREAD, S_SCAN, S_NSTMT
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
    "SELECT m.k, m.rid, r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid"
    " WHERE m.sid = ?1 AND (m.k, m.rid) > (?2, ?3) ORDER BY m.k, m.rid",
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
// The running scan of OFM/ONM: one statement walks a set's members with
// their images, so a scan costs one step per member.  It is kept while
// nothing changes (any change, commit or end of the read transaction drops
// it), and ONM uses it only while the set still stands on the member the
// scan delivered last.
struct Scan {
  bool live = false;
  int set = -1;
  SetCur at;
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
  // A read transaction is open: the reads of the run see one snapshot.
  bool inRead = false;
  // SQLite undid the write transaction without being asked (a full disk,
  // an I/O error): the run has lost work, and every later operation fails
  // with DMS_TXNLOST until DBCLS.
  bool lost = false;
  // The main file is read as it stands (a directory this process cannot
  // write): every change answers DMS_READONLY, whatever the mode.
  bool filesReadOnly = false;
  int64_t used = 0, usedAtBegin = 0, capacity = 0;
  int64_t nextId = 0, nextIdAtBegin = 0;
  // The image of the record made last by CRS, while the write transaction
  // that made it is open (nobody else can change it then); IMS uses it.
  int64_t imgRid = 0;
  int imgType = 0;
  std::string img;
  Scan scan;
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
  const char* text = name ? static_cast<const char*>(name) : nullptr;
  if (!E.open) return fail(DMS_NOTOPEN, op, text);
  const DmsSetInfo* s = set_of(name);
  if (!s) return fail(DMS_NOSET, op, text);
  *si = set_index(s);
  return usable(op, text);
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

// Sets the running scan of set `si` to deliver the members after `from`
// (all of them for a position before the first: empty key, record 0).
void scan_from(int si, const SetCur& from) {
  drop_scan();
  sqlite3_stmt* p = stmt(S_SCAN);
  sqlite3_bind_int(p, 1, si + 1);
  bind_key(p, 2, from.key);
  sqlite3_bind_int64(p, 3, from.rid);
  E.scan.live = true;
  E.scan.set = si;
  E.scan.at = from;
}

// The next member of the running scan, its image copied into buf: 0, or
// DMS_NOTFOUND at the end (the scan is then dropped), or an error.
int16_t scan_step(int si, SetCur* c, void* buf, const char* op) {
  sqlite3_stmt* p = E.st[S_SCAN];
  int rc = sqlite3_step(p);
  if (rc != SQLITE_ROW) {
    drop_scan();
    return rc == SQLITE_DONE ? int16_t{DMS_NOTFOUND} : sql_fail(rc, false, op, kSets[si].name);
  }
  if (sqlite3_column_type(p, 2) == SQLITE_NULL) {  // a membership without its record
    drop_scan();
    return fail(DMS_IOERR, op, kSets[si].name);
  }
  c->key.assign(static_cast<const char*>(sqlite3_column_blob(p, 0)), static_cast<size_t>(sqlite3_column_bytes(p, 0)));
  c->rid = sqlite3_column_int64(p, 1);
  c->on = true;
  c->ahead = false;
  std::memcpy(buf, sqlite3_column_blob(p, 2), static_cast<size_t>(sqlite3_column_bytes(p, 2)));
  E.scan.at = *c;
  return DMS_OK;
}

// OFM and ONM over the running scan, where it applies: -1 when it does
// not (the caller then steps by look-up), else the operation's result.
int16_t step_by_scan(int si, void* buf, bool first, const char* op) {
  const SetCur& here = E.cur[si];
  if (first) {
    scan_from(si, SetCur());
  } else if (!(E.scan.live && E.scan.set == si && here.on && !here.ahead && here.rid == E.scan.at.rid &&
               here.key == E.scan.at.key)) {
    return -1;
  }
  SetCur c;
  int16_t r = scan_step(si, &c, buf, op);
  if (r == DMS_NOTFOUND && first) E.cur[si] = SetCur();
  if (r == DMS_OK) make_current(si, c);
  return r;
}

// FFM, OFM, FNM, ONM.
int16_t step_set(const void* set, void* buf, bool first, bool copy, const char* op) {
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  if (copy && !buf) return fail(DMS_BADARG, op, kSets[si].name);
  if (copy) {
    int16_t r = step_by_scan(si, buf, first, op);
    if (r != -1) return r;
  }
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
    scan_from(si, c);  // the next ONM goes on from here by the scan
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
  bool lost = E.lost;
  int16_t r = lost ? int16_t{DMS_OK} : commit("DBCLS");
  if (r == DMS_LOCKED || r == DMS_BUSY) return r;  // still open; the caller may retry
  log_line("close");
  if (E.inTxn) sqlite3_exec(E.db, "ROLLBACK", nullptr, nullptr, nullptr);
  end_read();
  close_db();
  return lost ? fail(DMS_TXNLOST, "DBCLS") : r;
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

// ---------------------------------------------------------------------------
// Records and sets.
int16_t CRS(const void* rectype, void* image) {
  const char* op = "CRS";
  const char* name = static_cast<const char*>(rectype);
  if (int16_t u = usable(op, name)) return u;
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
  if (int16_t u = usable(op, nullptr)) return u;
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
  if (int16_t u = usable(op, nullptr)) return u;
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
  if (int16_t u = usable(op, nullptr)) return u;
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
// ---------------------------------------------------------------------------
// The steps of DmsCreate.  The database is built under temporary names
// beside its files and moved into place complete, so a creation that is
// killed or fails leaves no half-made database that a new creation would
// refuse to replace.  Each step returns 0, or DMS_IOERR / DMS_BADARG with
// `err` set; DmsCreate removes the temporary files on any failure.
namespace {

// Longest file name the area block (and so the open block) carries: 79
// characters and the NUL.
constexpr size_t kPathMax = sizeof(DmsAreaBlock::file) - 1;

struct NewDb {
  std::string mainTmp;
  std::string areaTmp[DMS_AREAS];
  sqlite3* db = nullptr;
};

void drop_new_db(NewDb& n) {
  if (n.db) sqlite3_close_v2(n.db);
  n.db = nullptr;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (!n.mainTmp.empty()) std::remove((n.mainTmp + suffix).c_str());
  for (const std::string& a : n.areaTmp)
    if (!a.empty()) std::remove(a.c_str());
}

int16_t create_refusal(std::string& err, const std::string& why) {
  err = why;
  return DMS_BADARG;
}

// The arguments: names, sizes, and files that do not exist yet.
int16_t check_create_args(const char* mainPath, const std::string areaPaths[DMS_AREAS], int64_t capacity,
                          const char* user, const char* password, int reserve, std::string& err) {
  if (!mainPath || !*mainPath) return create_refusal(err, "no database file named");
  if (!user || !*user || std::strlen(user) > 16) return create_refusal(err, "the user name must have 1 to 16 characters");
  if (!password || !*password || std::strlen(password) > 12)
    return create_refusal(err, "the password must have 1 to 12 characters");
  int64_t reserveBytes = 2LL * reserve * kRecs[REC_RESERV].size;
  if (capacity < reserveBytes)
    return create_refusal(err, "the capacity is smaller than the reserve (" + std::to_string(reserveBytes) + " bytes)");
  std::vector<std::string> files(areaPaths, areaPaths + DMS_AREAS);
  files.insert(files.begin(), mainPath);
  for (const std::string& f : files) {
    if (f.size() > kPathMax)
      return create_refusal(err, f + " is longer than " + std::to_string(kPathMax) +
                                     " characters: the database could not be opened by that name");
    struct stat st;
    if (lstat(f.c_str(), &st) == 0) return create_refusal(err, f + " already exists");
  }
  return DMS_OK;
}

// A new empty file ".NAME.XXXXXX" beside `target`, mode 0600 less the
// umask (the main file holds the password hashes; SQLite gives its side
// files the same mode).
int16_t make_temp_file(const std::string& target, std::string* tmp, std::string& err) {
  size_t sep = target.find_last_of('/');
  std::string dir = sep == std::string::npos ? std::string() : target.substr(0, sep + 1);
  std::string name = sep == std::string::npos ? target : target.substr(sep + 1);
  std::string t = dir + "." + name + ".XXXXXX";
  int fd = mkostemp(t.data(), O_CLOEXEC);
  if (fd < 0) {
    err = "cannot create " + target + ": " + std::strerror(errno);
    return DMS_IOERR;
  }
  close(fd);
  *tmp = t;
  return DMS_OK;
}

int16_t sqlite_refusal(NewDb& n, const std::string& what, std::string& err) {
  err = what + (n.db ? std::string(": ") + sqlite3_errmsg(n.db) : std::string());
  return DMS_IOERR;
}

// The schema, the settings and the first user, in one transaction that
// write_reserve continues.
int16_t write_schema(NewDb& n, const std::string& id, int64_t capacity, int64_t used, const char* user,
                     const std::string& hash, std::string& err) {
  if (sqlite3_open_v2(n.mainTmp.c_str(), &n.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return sqlite_refusal(n, "cannot create the main file", err);
  int rc = sqlite3_exec(n.db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(n.db, "PRAGMA synchronous=FULL; BEGIN", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(n.db, kSchema, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return sqlite_refusal(n, "cannot make the schema", err);
  sqlite3_stmt* p = nullptr;
  if (sqlite3_prepare_v2(n.db, "INSERT INTO meta(k, v) VALUES(?1, ?2)", -1, &p, nullptr) != SQLITE_OK)
    return sqlite_refusal(n, "cannot write the settings", err);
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
            put("used", nullptr, used);
  sqlite3_finalize(p);
  if (!ok) return sqlite_refusal(n, "cannot write the settings", err);
  p = nullptr;
  rc = sqlite3_prepare_v2(n.db, "INSERT INTO users(name, hash) VALUES(?1, ?2)", -1, &p, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(p, 1, user, -1, SQLITE_STATIC);
    sqlite3_bind_text(p, 2, hash.c_str(), -1, SQLITE_STATIC);
    rc = sqlite3_step(p) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  }
  sqlite3_finalize(p);
  if (rc != SQLITE_OK) return sqlite_refusal(n, "cannot store the user", err);
  return DMS_OK;
}

// `reserve` reserve records in each reserve set, then the commit.
int16_t write_reserve(NewDb& n, int reserve, std::string& err) {
  const DmsRecInfo* rt = &kRecs[REC_RESERV];
  sqlite3_stmt* pr = nullptr;
  sqlite3_stmt* pm = nullptr;
  sqlite3_prepare_v2(n.db, kStmtSql[S_INSREC], -1, &pr, nullptr);
  sqlite3_prepare_v2(n.db, kStmtSql[S_INSMEM], -1, &pm, nullptr);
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
  if (!ok) return sqlite_refusal(n, "cannot make the reserve records", err);
  if (sqlite3_exec(n.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_refusal(n, "cannot commit", err);
  // The last connection's close folds the journal into the main file and
  // removes the side files: the main file is complete on its own.
  if (sqlite3_close(n.db) != SQLITE_OK) return sqlite_refusal(n, "cannot close the main file", err);
  n.db = nullptr;
  return DMS_OK;
}

// Each area file's text, under its temporary name, flushed to the disk.
int16_t write_area_files(NewDb& n, const std::string areaPaths[DMS_AREAS], const std::string& id, std::string& err) {
  for (int k = 0; k < DMS_AREAS; ++k) {
    if (int16_t r = make_temp_file(areaPaths[k], &n.areaTmp[k], err)) return r;
    int fd = ::open(n.areaTmp[k].c_str(), O_WRONLY | O_CLOEXEC);
    std::string text = area_text(id, k + 1);
    bool wrote = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
      if (fsync(fd) != 0) wrote = false;
      if (close(fd) != 0) wrote = false;
    }
    if (!wrote) {
      err = "cannot write " + areaPaths[k];
      return DMS_IOERR;
    }
  }
  return DMS_OK;
}

// The files take their names, the main file last (it is what makes the
// database).  A name that appeared meanwhile is not replaced.
int16_t move_into_place(NewDb& n, const char* mainPath, const std::string areaPaths[DMS_AREAS], std::string& err) {
  int placed = 0;
  auto place = [&](const std::string& tmp, const std::string& target) {
    int rc = link(tmp.c_str(), target.c_str());
    if (rc != 0 && (errno == EPERM || errno == EOPNOTSUPP)) {
      // A file system without hard links: a rename, after a last look.
      struct stat st;
      errno = EEXIST;
      rc = lstat(target.c_str(), &st) == 0 ? -1 : rename(tmp.c_str(), target.c_str());
    }
    if (rc != 0) {
      err = "cannot create " + target + ": " + std::strerror(errno);
      return false;
    }
    std::remove(tmp.c_str());
    return true;
  };
  bool ok = true;
  for (int k = 0; ok && k < DMS_AREAS; ++k) {
    ok = place(n.areaTmp[k], areaPaths[k]);
    if (ok) ++placed;
  }
  if (ok) ok = place(n.mainTmp, mainPath);
  if (ok) return DMS_OK;
  for (int k = 0; k < placed; ++k) std::remove(areaPaths[k].c_str());
  return DMS_IOERR;
}

}  // namespace

int16_t DmsCreate(const char* mainPath, const std::string areaPaths[DMS_AREAS], int64_t capacity,
                  const char* user, const char* password, int reserve, std::string& err) {
  if (reserve < 0) reserve = 0;
  if (int16_t r = check_create_args(mainPath, areaPaths, capacity, user, password, reserve, err)) return r;
  std::string hash = hash_password(password);
  if (hash.empty()) {
    err = "cannot hash the password (libcrypt)";
    return DMS_IOERR;
  }
  std::string id = random_id();
  int64_t reserveBytes = 2LL * reserve * kRecs[REC_RESERV].size;
  NewDb n;
  int16_t r = make_temp_file(mainPath, &n.mainTmp, err);
  if (r == DMS_OK) r = write_schema(n, id, capacity, reserveBytes, user, hash, err);
  if (r == DMS_OK) r = write_reserve(n, reserve, err);
  if (r == DMS_OK) r = write_area_files(n, areaPaths, id, err);
  if (r == DMS_OK) r = move_into_place(n, mainPath, areaPaths, err);
  drop_new_db(n);  // what is left of the temporary files
  return r;
}

int16_t DmsSetUser(const char* user, const char* password) {
  const char* op = "SETUSER";
  if (int16_t u = usable(op, nullptr)) return u;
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
  if (int16_t u = usable("ROOM", nullptr)) return u;
  if (!E.inTxn) {
    E.capacity = meta_int("capacity", DMS_DEFAULT_CAPACITY);
    E.used = meta_int("used", 0);
  }
  if (capacity) *capacity = E.capacity;
  if (used) *used = E.used;
  return DMS_OK;
}

// ---------------------------------------------------------------------------
// The steps of DmsCheck.  Each appends its findings to `problems`, one
// line each.
namespace {

void problem(std::string& problems, const std::string& line) { problems += line + "\n"; }

// SQLite's own check of the main file.
void check_sqlite(std::string& problems) {
  sqlite3_stmt* p = nullptr;
  if (sqlite3_prepare_v2(E.db, "PRAGMA integrity_check", -1, &p, nullptr) == SQLITE_OK) {
    while (sqlite3_step(p) == SQLITE_ROW) {
      std::string line = reinterpret_cast<const char*>(sqlite3_column_text(p, 0));
      if (line != "ok") problem(problems, "integrity: " + line);
    }
  } else {
    problem(problems, std::string("integrity check failed: ") + sqlite3_errmsg(E.db));
  }
  sqlite3_finalize(p);
}

// Every record: a known type, an image of its type's size, a member of
// each automatic set of its type under its key.  The images' bytes are
// added up into *sum.
void check_records(std::string& problems, int64_t* sum) {
  sqlite3_stmt* p = nullptr;
  if (sqlite3_prepare_v2(E.db, "SELECT id, type, image FROM rec ORDER BY id", -1, &p, nullptr) != SQLITE_OK) return;
  while (sqlite3_step(p) == SQLITE_ROW) {
    std::string id = std::to_string(sqlite3_column_int64(p, 0));
    int type = sqlite3_column_int(p, 1);
    int n = sqlite3_column_bytes(p, 2);
    const char* img = static_cast<const char*>(sqlite3_column_blob(p, 2));
    *sum += n;
    if (type < 1 || type > NRECS) {
      problem(problems, "record " + id + ": unknown record type " + std::to_string(type));
      continue;
    }
    const DmsRecInfo* rt = &kRecs[type - 1];
    if (n != rt->size) {
      problem(problems, "record " + id + " (" + rt->name + "): image of " + std::to_string(n) + " bytes, not " +
                            std::to_string(rt->size));
      continue;
    }
    for (int si = 0; si < NSETS; ++si) {
      if (kSets[si].member != rt || !kSets[si].automatic) continue;
      sqlite3_stmt* q = stmt(S_ISMEM);
      sqlite3_bind_int(q, 1, si + 1);
      bind_key(q, 2, key_of(&kSets[si], img));
      sqlite3_bind_int64(q, 3, sqlite3_column_int64(p, 0));
      if (sqlite3_step(q) != SQLITE_ROW)
        problem(problems, "record " + id + " (" + rt->name + ") is not in " + kSets[si].name + " under its key");
      sqlite3_reset(q);
    }
  }
  sqlite3_finalize(p);
}

// Every membership: a known set, a record that exists, of the set's member
// type, filed under the key its image holds.
void check_memberships(std::string& problems) {
  sqlite3_stmt* p = nullptr;
  if (sqlite3_prepare_v2(E.db, "SELECT m.sid, m.k, m.rid, r.type, r.image FROM mem m LEFT JOIN rec r ON r.id = m.rid",
                         -1, &p, nullptr) != SQLITE_OK)
    return;
  while (sqlite3_step(p) == SQLITE_ROW) {
    int sid = sqlite3_column_int(p, 0);
    std::string rid = std::to_string(sqlite3_column_int64(p, 2));
    std::string k(static_cast<const char*>(sqlite3_column_blob(p, 1)), static_cast<size_t>(sqlite3_column_bytes(p, 1)));
    if (sid < 1 || sid > NSETS) {
      problem(problems, "membership of record " + rid + " in unknown set " + std::to_string(sid));
      continue;
    }
    const DmsSetInfo* s = &kSets[sid - 1];
    if (sqlite3_column_type(p, 3) == SQLITE_NULL) {
      problem(problems, std::string(s->name) + ": member " + rid + " has no record");
      continue;
    }
    int type = sqlite3_column_int(p, 3);
    if (type < 1 || type > NRECS || &kRecs[type - 1] != s->member) {
      problem(problems, std::string(s->name) + ": member " + rid + " is not of type " + s->member->name);
      continue;
    }
    if (sqlite3_column_bytes(p, 4) == s->member->size && key_of(s, sqlite3_column_blob(p, 4)) != k)
      problem(problems, std::string(s->name) + ": member " + rid + " is filed under a key its image does not hold");
  }
  sqlite3_finalize(p);
}

// The used room as kept against the images' bytes, and the capacity.
void check_room(std::string& problems, int64_t sum) {
  int64_t cap = 0, used = 0;
  DmsRoom(&cap, &used);
  if (!E.inTxn && used != sum)
    problem(problems, "used room " + std::to_string(used) + " differs from the records' " + std::to_string(sum) + " bytes");
  if (sum > cap)
    problem(problems, "records hold " + std::to_string(sum) + " bytes, more than the capacity " + std::to_string(cap));
}

// Every area file present and of this database.
void check_area_files(std::string& problems) {
  for (int k = 1; k <= DMS_AREAS; ++k) {
    std::string text;
    if (!read_text(DmsHostPath(E.area[k].c_str()), text)) {
      problem(problems, "area file " + E.area[k] + " is missing");
    } else if (text != area_text(E.id, k)) {
      problem(problems, "area file " + E.area[k] + " belongs to another database or area");
    }
  }
}

}  // namespace

int16_t DmsCheck(std::string& problems) {
  if (int16_t u = usable("CHECK", nullptr)) return u;
  size_t before = problems.size();
  int64_t sum = 0;
  check_sqlite(problems);
  check_records(problems, &sum);
  check_memberships(problems);
  check_room(problems, sum);
  check_area_files(problems);
  return problems.size() == before ? DMS_OK : DMS_IOERR;
}
