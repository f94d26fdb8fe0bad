// The engine's inner parts, shared by its units: the schema as data, the
// prepared statements, the engine state and the helpers its operations
// share.  Only the engine's own units include this header; everybody else
// goes through dmsengine.h (and the programs through the call wrapper).
//
// Units: dmsengine.cpp (state, helpers, set-up, open, commit and close),
// dmssets.cpp (record and set operations), dmsadmin.cpp (creation, users,
// room, check), dmshash.cpp (password hashes), dmsstore.cpp (the SQLite
// store), dmsserver.cpp (the server store).
#ifndef RW_DB_DMSINT_H
#define RW_DB_DMSINT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "db/dmskel.h"
#include "db/schema_personnel.h"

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
// The engine's own types come first, then the personnel and payroll types
// of schema_personnel.h (REC_PERSONNEL is the first of them).
enum RecPos { REC_KELTBL, REC_LSTUSR, REC_PROFIL, REC_SYSCNT, REC_RESERV, REC_PERSONNEL };
inline constexpr DmsRecInfo kRecs[] = {
    {"keltbl", KEL_SIZE, kKelFields, count_of(kKelFields)},
    {"lstusr", 30, kLstFields, count_of(kLstFields)},
    {"profil", 480, kProFields, count_of(kProFields)},
    {"syscnt", 64, kCntFields, count_of(kCntFields)},
    {"reserv", 512, kResFields, count_of(kResFields)},
    DMS_PERSONNEL_RECORDS,
};
constexpr int NRECS = sizeof(kRecs) / sizeof(kRecs[0]);
static_assert(NRECS == REC_PERSONNEL + DMS_PERSONNEL_NRECS, "one entry per record type position");

// The sets.  The position in kSets, plus 1, is the set number stored in
// mem.sid, so a new set is added at the end.  A sort key lies within the
// member type's record (checked below); width 0 keeps creation order.
inline constexpr DmsSetInfo kSets[] = {
    {"sskelen", &kRecs[REC_KELTBL], KEL_ENTRY, KEL_ENTRY_LEN, true},
    {"sskeld", &kRecs[REC_KELTBL], KEL_DESC, KEL_DATA1_LEN, false},
    {"slst", &kRecs[REC_LSTUSR], 20, 8, true},
    {"spro", &kRecs[REC_PROFIL], 0, 12, true},
    {"sscnt", &kRecs[REC_SYSCNT], 0, 0, true},
    {"sfull1", &kRecs[REC_RESERV], 0, 0, false},
    {"sfull2", &kRecs[REC_RESERV], 0, 0, false},
    DMS_PERSONNEL_SETS(kRecs, REC_PERSONNEL),
};
constexpr int NSETS = sizeof(kSets) / sizeof(kSets[0]);

// Every field lies within its record, and every sort key within its
// member type's record (a key may span several fields: the owner's key
// and the member's own).
constexpr bool schema_sound() {
  for (const DmsRecInfo& r : kRecs)
    for (int i = 0; i < r.nfields; ++i)
      if (r.fields[i].offset < 0 || r.fields[i].offset + r.fields[i].width > r.size) return false;
  for (const DmsSetInfo& s : kSets)
    if (s.keyOffset < 0 || s.keyOffset + s.keyWidth > s.member->size) return false;
  return true;
}
static_assert(schema_sound(), "fields and sort keys lie within their records");

constexpr int NSLOTS = 16;

inline int rec_index(const DmsRecInfo* r) { return static_cast<int>(r - kRecs); }
inline int set_index(const DmsSetInfo* s) { return static_cast<int>(s - kSets); }

inline constexpr const char* kAreaMagic = "RWDB area file";
inline constexpr int kVersion = 1;


// ---------------------------------------------------------------------------
// Engine state.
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
  // A group of changes is open (MCP, not yet MCF or DBUNDO); `marked`: its
  // start is marked in the open write transaction (a savepoint), with the
  // room and the next id as they were there.  A group opened outside a
  // write transaction starts with the transaction.
  bool group = false;
  bool marked = false;
  int64_t usedAtMark = 0, nextIdAtMark = 0;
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
[[nodiscard]] int16_t fail(int16_t code, const char* op, const char* name = nullptr, const char* field = nullptr, int sys = 0);
// The key of set `s` taken from a buffer in the member's layout.
std::string key_of(const DmsSetInfo* s, const void* buf);
const DmsSetInfo* set_of(const void* name);
// The whole of a text file, or false.
bool read_text(const std::string& path, std::string& out);
// The text of area file `area` of the database `id`.
std::string area_text(const std::string& id, int area);
// A new database's identity: 32 hex digits from getentropy(3), or an
// empty text when the kernel gives no random bytes.
std::string random_id();
int64_t meta_int(const char* k, int64_t dflt);
// Whether operations may run; opens the read transaction of the snapshot.
[[nodiscard]] int16_t usable(const char* op, const char* name);
// Starts the write transaction when none is open.
[[nodiscard]] int16_t begin_write(const char* op, const char* name);
// Ends the running scan of OFM/ONM.
void drop_scan();
// Called by the store when the open transaction ended without being asked
// (SQLite undid it): a write transaction's changes are lost for the run.
void transaction_ended_by_store();

// Password hashes (dmshash.cpp): a yescrypt hash of the password, or empty;
// whether `pw` matches the stored hash (an unknown user, `stored` empty,
// costs a hash too and never matches).
std::string hash_password(const char* pw);
bool check_password(const std::string& stored, const char* pw);

// ---------------------------------------------------------------------------
// The store: records, memberships, settings, users and transactions, kept
// by one of the stores behind the table below (dmsstore.cpp keeps them in
// SQLite; a database server is another entry of the same table).  The
// table is chosen when a database is opened or created, and the engine
// calls it only through the store_* routines that follow.  Results are
// engine codes (a failure recorded with fail); `op` and `name` name the
// operation for it.

// A new database's settings, first user and reserve records.
struct NewDbSettings {
  std::string id;
  int64_t capacity, used;
  const char* user;
  std::string hash;
  int reserve;
  std::string server;  // the server store: libpq connection settings
};

// One row of the check's walks over every record or every membership.
struct StoreRow {
  int sid = 0;           // memberships: the set number (position + 1)
  std::string key;       // memberships: the key filed
  int64_t rid = 0;       // the record
  bool hasRecord = false;
  int type = 0;          // the record's type number (position + 1)
  std::string image;
};

struct StoreOps {
  const char* name;  // for messages: "SQLite", "server"
  // Connection: the main file (read as it stands, without side files, when
  // `asItStands`), with a cache of `cacheUnits` times 2 MiB.
  int16_t (*open)(const std::string& mainPath, bool asItStands, int cacheUnits);
  void (*query_only)();  // refuses every change from now on (mode R)
  // The hold on the database for the open's mode, beside the lock on area
  // 1's file: shared, or for mode E exclusive (DMS_EXCLUSIVE when another
  // holder stands in the way); kept until close.
  int16_t (*hold)(char mode);
  // The run-time options of DBSET after the open: wait up to `ms` for
  // another process's lock before answering it; temporary tables and sorts
  // in memory; and what the connection has in force.
  void (*lock_wait)(int ms);
  void (*temp_in_memory)();
  int16_t (*read_setup)(DmsSetup* out);
  void (*close)();
  int16_t (*identity)(std::string* id);
  int16_t (*user_hash)(const char* user, std::string* hash);  // empty when unknown
  int16_t (*put_user)(const char* user, const std::string& hash, const char* op);

  // Transactions: a read transaction (`write` false) or the write lock.
  int16_t (*begin)(bool write, const char* op, const char* name);
  int16_t (*commit)(const char* op);
  void (*end_read)();
  void (*rollback)();
  // The start of a group of changes inside the write transaction (a
  // savepoint), its release, and the undoing of the changes made since it
  // (the mark released too).  A failure that ends the transaction is told
  // to the engine as for any other operation.
  int16_t (*mark)(const char* op);
  int16_t (*release_mark)(const char* op);
  int16_t (*undo_to_mark)(const char* op);
  int64_t (*meta_int)(const char* k, int64_t dflt);
  int16_t (*meta_set_int)(const char* k, int64_t v, const char* op);
  int64_t (*first_free_id)();  // one more than the highest record id

  // Records: DMS_NOTFOUND when there is no record `rid`.
  int16_t (*get_rec)(int64_t rid, int* type, std::string* image, const char* op);
  int16_t (*put_rec)(int64_t rid, int type, const void* image, int size, const char* op, const char* name);
  int16_t (*update_rec)(int64_t rid, const std::string& image, const char* op);
  int16_t (*delete_rec)(int64_t rid, const char* op);

  // Memberships of set `si` (position in kSets) in key order, then
  // creation order; DMS_NOTFOUND where no member qualifies; DMS_ISMEMBER
  // for a second membership.
  int16_t (*add_member)(int si, const std::string& key, int64_t rid, const char* op);
  int16_t (*drop_member)(int si, const std::string& key, int64_t rid, const char* op);
  int16_t (*rekey_member)(int si, const std::string& key, int64_t rid, const std::string& newKey, const char* op);
  bool (*is_member)(int si, const std::string& key, int64_t rid);
  int16_t (*first_member)(int si, SetCur* out, const char* op);
  int16_t (*next_member)(int si, const SetCur& from, SetCur* out, const char* op);
  int16_t (*seek_member)(int si, const std::string& key, SetCur* out, const char* op);  // first at or after
  int16_t (*key_after)(int si, const std::string& key, int64_t after, int64_t* rid, const char* op);
  int16_t (*count)(int si, int32_t* n, const char* op);

  // The running scan: the members of `si` after `from` with their images,
  // one step each, the image copied into buf.
  void (*scan_from)(int si, const SetCur& from);
  int16_t (*scan_step)(int si, SetCur* c, void* buf, const char* op);
  void (*scan_drop)();
  bool (*scan_live)();

  // A new database's main file at `path` (which exists, empty): schema,
  // settings, first user and reserve records, committed and closed.
  int16_t (*create)(const std::string& path, const NewDbSettings& settings, std::string& err);
  // Undoes a creation that succeeded at `path` when a later step of the
  // database's creation failed (the files themselves are removed after).
  void (*discard)(const std::string& path);

  // The check: the store's own integrity check (problems appended as
  // lines), then walks over every record or every membership.
  void (*check_integrity)(std::string& problems);
  bool (*walk_begin)(bool memberships);
  bool (*walk_next)(StoreRow* row);
  void (*walk_end)();

  // The members of `si` whose key begins with `prefix`, in set order or
  // from the last backwards, each image handed to `take` until it answers
  // false: one statement over the memberships and their records, beside
  // the running scan.  Transient codes only before the first member (then
  // DMS_IOERR).  A store without it (null) is walked member by member by
  // the engine.
  int16_t (*member_window)(int si, const std::string& prefix, bool fromLast, bool (*take)(void*, const char*, int),
                           void* ctx, const char* op) = nullptr;
};

// The SQLite store (dmsstore.cpp) and the server store (dmsserver.cpp),
// whose main file is a short text file naming the server; whether `path`
// is such a file.
extern const StoreOps kSqliteStore;
extern const StoreOps kServerStore;
bool is_server_main_file(const std::string& path);
// The store of the database being opened, created or open; the SQLite
// store when nothing else was chosen.
extern const StoreOps* gStore;

// The engine's calls into the chosen store.
[[nodiscard]] inline int16_t store_open(const std::string& mainPath, bool asItStands, int cacheUnits) { return gStore->open(mainPath, asItStands, cacheUnits); }
inline void store_query_only() { gStore->query_only(); }
[[nodiscard]] inline int16_t store_hold(char mode) { return gStore->hold(mode); }
inline void store_lock_wait(int ms) { gStore->lock_wait(ms); }
inline void store_temp_in_memory() { gStore->temp_in_memory(); }
[[nodiscard]] inline int16_t store_read_setup(DmsSetup* out) { return gStore->read_setup(out); }
inline void store_close() { gStore->close(); }
[[nodiscard]] inline int16_t store_identity(std::string* id) { return gStore->identity(id); }
[[nodiscard]] inline int16_t store_user_hash(const char* user, std::string* hash) { return gStore->user_hash(user, hash); }
[[nodiscard]] inline int16_t store_put_user(const char* user, const std::string& hash, const char* op) { return gStore->put_user(user, hash, op); }
[[nodiscard]] inline int16_t store_begin(bool write, const char* op, const char* name) { return gStore->begin(write, op, name); }
[[nodiscard]] inline int16_t store_commit(const char* op) { return gStore->commit(op); }
inline void store_end_read() { gStore->end_read(); }
inline void store_rollback() { gStore->rollback(); }
[[nodiscard]] inline int16_t store_mark(const char* op) { return gStore->mark(op); }
[[nodiscard]] inline int16_t store_release_mark(const char* op) { return gStore->release_mark(op); }
[[nodiscard]] inline int16_t store_undo_to_mark(const char* op) { return gStore->undo_to_mark(op); }
inline int64_t store_meta_int(const char* k, int64_t dflt) { return gStore->meta_int(k, dflt); }
[[nodiscard]] inline int16_t store_meta_set_int(const char* k, int64_t v, const char* op) { return gStore->meta_set_int(k, v, op); }
inline int64_t store_first_free_id() { return gStore->first_free_id(); }
[[nodiscard]] inline int16_t store_get_rec(int64_t rid, int* type, std::string* image, const char* op) { return gStore->get_rec(rid, type, image, op); }
[[nodiscard]] inline int16_t store_put_rec(int64_t rid, int type, const void* image, int size, const char* op, const char* name) { return gStore->put_rec(rid, type, image, size, op, name); }
[[nodiscard]] inline int16_t store_update_rec(int64_t rid, const std::string& image, const char* op) { return gStore->update_rec(rid, image, op); }
[[nodiscard]] inline int16_t store_delete_rec(int64_t rid, const char* op) { return gStore->delete_rec(rid, op); }
[[nodiscard]] inline int16_t store_add_member(int si, const std::string& key, int64_t rid, const char* op) { return gStore->add_member(si, key, rid, op); }
[[nodiscard]] inline int16_t store_drop_member(int si, const std::string& key, int64_t rid, const char* op) { return gStore->drop_member(si, key, rid, op); }
[[nodiscard]] inline int16_t store_rekey_member(int si, const std::string& key, int64_t rid, const std::string& newKey, const char* op) { return gStore->rekey_member(si, key, rid, newKey, op); }
inline bool store_is_member(int si, const std::string& key, int64_t rid) { return gStore->is_member(si, key, rid); }
[[nodiscard]] inline int16_t store_first_member(int si, SetCur* out, const char* op) { return gStore->first_member(si, out, op); }
[[nodiscard]] inline int16_t store_next_member(int si, const SetCur& from, SetCur* out, const char* op) { return gStore->next_member(si, from, out, op); }
[[nodiscard]] inline int16_t store_seek_member(int si, const std::string& key, SetCur* out, const char* op) { return gStore->seek_member(si, key, out, op); }
[[nodiscard]] inline int16_t store_key_after(int si, const std::string& key, int64_t after, int64_t* rid, const char* op) { return gStore->key_after(si, key, after, rid, op); }
[[nodiscard]] inline int16_t store_count(int si, int32_t* n, const char* op) { return gStore->count(si, n, op); }
inline void store_scan_from(int si, const SetCur& from) { gStore->scan_from(si, from); }
[[nodiscard]] inline int16_t store_scan_step(int si, SetCur* c, void* buf, const char* op) { return gStore->scan_step(si, c, buf, op); }
inline void store_scan_drop() { gStore->scan_drop(); }
inline bool store_scan_live() { return gStore->scan_live(); }
[[nodiscard]] inline int16_t store_create(const std::string& path, const NewDbSettings& settings, std::string& err) { return gStore->create(path, settings, err); }
inline void store_check_integrity(std::string& problems) { gStore->check_integrity(problems); }
inline bool store_walk_begin(bool memberships) { return gStore->walk_begin(memberships); }
inline bool store_walk_next(StoreRow* row) { return gStore->walk_next(row); }
inline void store_walk_end() { gStore->walk_end(); }

}  // namespace dmsi

#endif
