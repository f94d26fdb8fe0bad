// The package database engine; see dmsengine.h for the contract.  One
// engine per process, held in the record `E` (dmsint.h); its records and
// sets are kept by the store (dmsstore.cpp).  This unit: the engine state
// and its helpers, the set-up calls, the open, commit and close.
#include "db/dmsengine.h"
#include "db/dmsint.h"

#include <crypt.h>
#include <fcntl.h>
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

// The key of a set taken from a buffer in the member's layout: the image of
// the key width, byte for byte.  A NUL inside is part of the key: the login
// key of an empty login id ("\0\0 \0\0 \0\0") is not the zero key.
std::string key_of(const DmsSetInfo* s, const void* buf) {
  if (s->keyWidth == 0) return std::string();
  return std::string(static_cast<const char*>(buf) + s->keyOffset, static_cast<size_t>(s->keyWidth));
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
  // The identity ties the area files to their main file; two databases
  // must never share one, so it comes from the kernel's random source only,
  // and a database is not made when that source fails.
  unsigned char b[16];
  if (getentropy(b, sizeof b) != 0) return std::string();
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", b[i]);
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

int64_t meta_int(const char* k, int64_t dflt) { return store_meta_int(k, dflt); }

void close_db() {
  E.scan = Scan();
  store_close();
  if (E.lockFd >= 0) close(E.lockFd);
  E.lockFd = -1;
  if (E.log) std::fclose(E.log);
  E.log = nullptr;
  E.open = false;
  E.inTxn = false;
  E.inRead = false;
  E.lost = false;
  E.group = E.marked = false;
  E.imgRid = 0;
  E.curRec = 0;
  for (auto& c : E.cur) c = SetCur();
  for (auto& s : E.slots) s = Slot();
}

void transaction_ended_by_store() {
  E.inRead = false;
  if (!E.inTxn) return;
  E.lost = true;
  E.inTxn = false;
  E.marked = false;
  E.used = E.usedAtBegin;
  E.nextId = E.nextIdAtBegin;
  E.imgRid = 0;
}

void drop_scan() {
  store_scan_drop();
  E.scan.live = false;
}

// Ends the read transaction, if one is open: the next read sees the
// database as it is then.
void end_read() {
  drop_scan();
  if (!E.inRead) return;
  store_end_read();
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
  if (int16_t r = store_begin(false, op, name)) return r;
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
  if (int16_t r = store_begin(true, op, name)) return r;
  E.inTxn = true;
  E.used = E.usedAtBegin = meta_int("used", 0);
  int64_t top = store_first_free_id();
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
    case DMS_STANDBY:
      return "the database server is a standby, a read-only copy of the primary: changes go to the primary";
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

int16_t DmsReadSetup(DmsSetup* out) {
  if (!E.open) return fail(DMS_NOTOPEN, "DmsReadSetup");
  *out = DmsSetup();
  int16_t r = store_read_setup(out);
  out->readOnly = out->readOnly || E.filesReadOnly || E.mode == 'R';
  out->snapshotHeld = E.inRead;
  return r;
}

// ---------------------------------------------------------------------------
// Set-up and opening.
int16_t DBINIT(const void*, void*) {
  if (!E.open) {
    for (int k = 1; k <= DMS_AREAS; ++k) {
      E.area[k].clear();
      E.areaSet[k] = false;
    }
    E.logName.clear();
    E.cacheUnits = 0;
  }
  return DMS_OK;
}

int16_t DBSET(const void* value, void*) {
  if (!value) return fail(DMS_BADARG, "DBSET");
  int16_t v;
  std::memcpy(&v, value, sizeof v);
  if (!E.open) {
    if (v < 1 || v > 64) return fail(DMS_BADARG, "DBSET");
    E.cacheUnits = v;
    return DMS_OK;
  }
  switch (v) {
    case DMS_SET_LOCKWAIT: store_lock_wait(DMS_LOCKWAIT_MS); return DMS_OK;
    case DMS_SET_TEMPMEMORY: store_temp_in_memory(); return DMS_OK;
    case DMS_SET_SNAPSHOT:
      // Ends any snapshot taken before and takes one now, so that every
      // read up to the next change, DBSAVE or DBCLS sees the database as
      // it is at this call.
      if (E.inTxn) return DMS_OK;  // the run's own changes are its view already
      end_read();
      if (int16_t r = usable("DBSET", nullptr)) return r;
      // The store takes the snapshot at the transaction's first read.
      meta_int("used", 0);
      return DMS_OK;
    default: return fail(DMS_BADARG, "DBSET");
  }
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

// The host path of the main file that the last DBOPN looked for, for the
// reasons shown when it fails; empty when it did not get that far.
std::string gTriedMain;

// The host path of the main file; a logical name lies beside area 1.
int16_t find_main_file(const std::string& dbname, std::string* mainPath) {
  const char* op = "DBOPN";
  if (dbname.empty()) return fail(DMS_BADARG, op);
  if (dbname.find('.') == std::string::npos && dbname.find_first_of("\\/:") == std::string::npos) {
    if (!E.areaSet[1]) return fail(DMS_AREAUNSET, op);
    // Formed in area 1's own terms (host or DOS path), then mapped once.
    const std::string& a1 = E.area[1];
    size_t sep = a1.find_last_of(E.hostPaths ? "/" : "\\/:");
    std::string name = (sep == std::string::npos ? std::string() : a1.substr(0, sep + 1)) + dbname + ".DB";
    *mainPath = DmsHostPath(name.c_str());
  } else {
    *mainPath = DmsHostPath(dbname.c_str());
  }
  gTriedMain = *mainPath;
  struct stat st;
  if (stat(mainPath->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(DMS_NODB, op, nullptr, nullptr, errno);
  return DMS_OK;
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

// The store's connection, and the identity the area files name and a
// version this engine knows (a database made by a later release is not
// ours to change).
int16_t open_store(const std::string& mainPath) {
  // The store is the one the main file belongs to: a server database's
  // main file names its server; anything else is an SQLite main file.
  bool server = is_server_main_file(mainPath);
  gStore = server ? &kServerStore : &kSqliteStore;
  E.filesReadOnly = !server && read_as_it_stands(mainPath);
  int16_t r = store_open(mainPath, E.filesReadOnly, E.cacheUnits > 0 ? E.cacheUnits : 8);
  if (r == DMS_OK) r = store_identity(&E.id);
  if (r == DMS_OK && meta_int("version", 0) > kVersion) r = fail(DMS_NODB, "DBOPN");
  return r;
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
  return store_hold(mode);
}

// The user and password against the stored hashes.
int16_t check_user(const char* user, const char* password) {
  std::string stored;
  if (int16_t r = store_user_hash(user, &stored)) return r;
  if (!check_password(stored, password)) return fail(DMS_ACCESS, "DBOPN");
  return DMS_OK;
}

}  // namespace

std::string DmsTriedMainPath() { return gTriedMain; }

int16_t DBOPN(const void* open, void*) {
  DmsOpenBlock ob;
  char m = 'M';
  gTriedMain.clear();
  if (int16_t r = take_open_block(open, &ob, &m)) return r;
  std::string mainPath;
  int16_t r = find_main_file(ob.database, &mainPath);
  if (r == DMS_OK) r = open_store(mainPath);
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
  if (m == 'R') store_query_only();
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
    if (int16_t r = store_meta_set_int("used", E.used, op)) return r;
  }
  if (E.nextId != E.nextIdAtBegin) {
    if (int16_t r = store_meta_set_int("nextid", E.nextId, op)) return r;
  }
  if (int16_t r = store_commit(op)) return r;
  E.inTxn = false;
  E.marked = false;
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
  if (E.inTxn) store_rollback();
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

namespace {
// Forgets every position: after an undo the records they stood on may be
// gone.
void forget_currency() {
  drop_scan();
  E.curRec = 0;
  E.imgRid = 0;
  for (auto& c : E.cur) c = SetCur();
  for (auto& sl : E.slots) sl = Slot();
}

// Ends the open group's mark in the store, if it has one.
int16_t release_group(const char* op) {
  bool marked = E.marked;
  E.group = E.marked = false;
  return marked && E.inTxn ? store_release_mark(op) : int16_t{DMS_OK};
}
}  // namespace

int16_t MCP(const void*, void*) {
  const char* op = "MCP";
  if (int16_t u = usable(op, nullptr)) return u;
  if (int16_t r = release_group(op)) return r;  // groups do not nest
  E.group = true;
  if (!E.inTxn) return DMS_OK;  // the group starts with the next write transaction
  drop_scan();
  if (int16_t r = store_mark(op)) return r;
  E.marked = true;
  E.usedAtMark = E.used;
  E.nextIdAtMark = E.nextId;
  return DMS_OK;
}

int16_t MCF(const void*, void*) {
  const char* op = "MCF";
  if (int16_t u = usable(op, nullptr)) return u;
  return release_group(op);
}

int16_t DBUNDO(const void*, void*) {
  const char* op = "DBUNDO";
  if (int16_t u = usable(op, nullptr)) return u;
  forget_currency();
  bool toMark = E.group && E.marked && E.inTxn;
  E.group = E.marked = false;
  if (!E.inTxn) return DMS_OK;  // nothing changed since the last save
  if (toMark) {
    if (int16_t r = store_undo_to_mark(op)) return r;
    E.used = E.usedAtMark;
    E.nextId = E.nextIdAtMark;
    return DMS_OK;
  }
  store_rollback();
  E.inTxn = false;
  E.used = E.usedAtBegin;
  E.nextId = E.nextIdAtBegin;
  log_line("undo");
  return DMS_OK;
}

int16_t GXERR(const void* block, void*) {
  if (!block) return DMS_BADARG;
  std::memcpy(const_cast<void*>(block), &E.err, sizeof E.err);
  return DMS_OK;
}

