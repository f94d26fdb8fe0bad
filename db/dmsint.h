// The engine's inner parts, shared by its units: the schema as data, the
// prepared statements, the engine state and the helpers its operations
// share.  Only the engine's own units include this header; everybody else
// goes through dmsengine.h (and the programs through the call wrapper).
//
// Units: dmsengine.cpp (state, helpers, set-up, open, commit and close),
// dmssets.cpp (record and set operations), dmsadmin.cpp (creation, users,
// room, check), dmshash.cpp (password hashes).
#ifndef RW_DB_DMSINT_H
#define RW_DB_DMSINT_H

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "db/dmskel.h"

namespace dmsi {

// ---------------------------------------------------------------------------
// Schema.  A new record type or set is a new entry at the end of its table
// (its position is stored in the main file).

// The fields of keltbl, from its one description (dmskel.h).
inline constexpr DmsFieldInfo kKelFields[] = {
    {"Kelentry", KEL_ENTRY, KEL_ENTRY_LEN}, {"kellength", KEL_LENGTH, 2},
    {"kelcount", KEL_COUNT, 2},             {"Keldata1", KEL_DESC, KEL_DATA1_LEN},
    {"keldesc", KEL_DESC, KEL_DESC_LEN},    {"kelbody", KEL_BODY, KEL_BODY_LEN},
    {"keltail", KEL_TAIL, KEL_TAIL_LEN},
};
inline constexpr DmsFieldInfo kLstFields[] = {
    {"lstsfx", 0, 3}, {"lstprof1", 8, 6}, {"lstprof2", 14, 6}, {"lstlogin", 20, 8}};
inline constexpr DmsFieldInfo kProFields[] = {{"prokey", 0, 12}, {"prodata", 12, 468}};
inline constexpr DmsFieldInfo kCntFields[] = {{"cntdata", 0, 64}};
inline constexpr DmsFieldInfo kResFields[] = {{"resdata", 0, 512}};

template <size_t N>
constexpr int count_of(const DmsFieldInfo (&)[N]) {
  return static_cast<int>(N);
}

// The record types.  The position in kRecs, plus 1, is the type number
// stored in rec.type, so a new type is added at the end (of both).
enum RecPos { REC_KELTBL, REC_LSTUSR, REC_PROFIL, REC_SYSCNT, REC_RESERV, NRECS };
inline constexpr DmsRecInfo kRecs[] = {
    {"keltbl", KEL_SIZE, kKelFields, count_of(kKelFields)}, {"lstusr", 30, kLstFields, count_of(kLstFields)},
    {"profil", 480, kProFields, count_of(kProFields)},      {"syscnt", 64, kCntFields, count_of(kCntFields)},
    {"reserv", 512, kResFields, count_of(kResFields)},
};
static_assert(sizeof(kRecs) / sizeof(kRecs[0]) == NRECS, "one entry per record type position");

// The sets.  The position in kSets, plus 1, is the set number stored in
// mem.sid, so a new set is added at the end.  A sort key is a field of the
// member type (checked below); width 0 keeps creation order.
inline constexpr DmsSetInfo kSets[] = {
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

inline int rec_index(const DmsRecInfo* r) { return static_cast<int>(r - kRecs); }
inline int set_index(const DmsSetInfo* s) { return static_cast<int>(s - kSets); }

inline constexpr const char* kSchema =
    "CREATE TABLE meta(k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
    "CREATE TABLE users(name TEXT PRIMARY KEY, hash TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE rec(id INTEGER PRIMARY KEY, type INTEGER NOT NULL, image BLOB NOT NULL);"
    "CREATE TABLE mem(sid INTEGER NOT NULL, k BLOB NOT NULL, rid INTEGER NOT NULL,"
    " PRIMARY KEY(sid, k, rid)) WITHOUT ROWID;";

inline constexpr const char* kAreaMagic = "RWDB area file";
inline constexpr int kVersion = 1;


// ---------------------------------------------------------------------------
// Engine state.
enum Stmt {
  S_INSREC, S_INSMEM, S_GETREC, S_UPDREC, S_DELREC, S_DELMEM, S_UPDMEMKEY, S_ISMEM,
  S_FIRST, S_NEXT, S_SEEKGE, S_KEYAFTER, S_COUNT, S_GETMETA, S_SETMETA, S_MAXID, S_BEGIN, S_COMMIT, S_BEGINREAD, S_SCAN, S_NSTMT
};
// The statements, prepared at the open (dmsengine.cpp).
extern const char* const kStmtSql[S_NSTMT];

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
extern Engine E;

// ---------------------------------------------------------------------------
// Helpers (dmsengine.cpp unless named).

// Records the detail of a failing operation and returns its code.
int16_t fail(int16_t code, const char* op, const char* name = nullptr, const char* field = nullptr, int sys = 0);
// The engine's code for an SQLite result (a refused write for want of room
// is a full area).
int16_t sql_code(int rc, bool write);
// A failing SQLite call: records it, notices a transaction SQLite undid.
int16_t sql_fail(int rc, bool write, const char* op, const char* name = nullptr);
// A prepared statement, reset and without bindings.
sqlite3_stmt* stmt(Stmt s);
void bind_key(sqlite3_stmt* p, int i, const std::string& k);
// The key of set `s` taken from a buffer in the member's layout.
std::string key_of(const DmsSetInfo* s, const void* buf);
const DmsSetInfo* set_of(const void* name);
// The whole of a text file, or false.
bool read_text(const std::string& path, std::string& out);
// The text of area file `area` of the database `id`.
std::string area_text(const std::string& id, int area);
// A new database's identity.
std::string random_id();
int64_t meta_int(const char* k, int64_t dflt);
// Whether operations may run; opens the read transaction of the snapshot.
int16_t usable(const char* op, const char* name);
// Starts the write transaction when none is open.
int16_t begin_write(const char* op, const char* name);
// Ends the running scan of OFM/ONM (dmssets.cpp keeps it).
void drop_scan();

// Password hashes (dmshash.cpp): a yescrypt hash of the password, or empty;
// whether `pw` matches the stored hash (an unknown user, `stored` empty,
// costs a hash too and never matches).
std::string hash_password(const char* pw);
bool check_password(const std::string& stored, const char* pw);

}  // namespace dmsi

#endif
