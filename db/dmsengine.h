// The package database engine: a network-model store of records and sets,
// kept in an SQLite database.
//
// Layer: knows the host's file services and the record schema below, and
// keeps its records in a store of which one unit (dmsstore.cpp) talks to
// SQLite; knows nothing of report formats, the command line or the call
// wrapper.
// Callers reach it only through the call wrapper (dmscall.h), which takes
// the operations below as plain function pointers.
//
// ---------------------------------------------------------------------------
// Operations
//
// Every operation is a function `int16_t OP(const void* a1, void* a2)`
// (type DmsOp) returning a result code from the table further down.  Names
// of record types, sets and fields are NUL-terminated texts.  Arguments an
// operation does not take are ignored (pass nullptr).
//
//   DBINIT  -, -            set-up call without argument: before DBOPN it
//                           forgets the area and log assignments and the
//                           page cache setting; 0
//   DBSET   int16_t* value  set-up call with a 16-bit value.  Before DBOPN
//                           the page cache, in units of 2 MiB, 1..64 (the
//                           driver passes 8; 16 MiB without the call).
//                           After DBOPN an option of the open connection
//                           (see "Set-up options"); 0, or 3 for a value
//                           outside 1..64 before the open or for an
//                           unknown option after it
//   DBFILE  DmsAreaBlock*   assigns the file of area 1..15; before DBOPN
//   LGFILE  char* name      names the log file; before DBOPN
//   DBOPN   DmsOpenBlock*   opens the database (see "Opening" below)
//   DBCLS   -               commits the open transaction and closes
//   CRS     char* rectype, image   creates a record from the image (the
//                           record type's size is read from it); it joins
//                           every automatic set of its type and becomes
//                           the current record and the current member of
//                           those sets
//   IMS     char* set       inserts the current record into a manual set;
//                           it becomes the set's current member
//   FMSK    char* set, key  finds the member whose sort key equals the key
//                           (see "Keys"); 255 when there is none, and the
//                           first member sorting after the key is then
//                           current, not yet read (see "Currency"); with
//                           no such member the set has no current member
//   FFM/FNM char* set       first / next member becomes current
//   OFM/ONM char* set, buf  as FFM/FNM, and the member is copied into buf
//   OMSK    char* set, buf  FMSK with the key read from buf, the found
//                           member copied into buf
//   ONMSK   char* set, buf  the next member after the current one whose
//                           key equals the key in buf, copied into buf;
//                           255 (position unchanged) when there is none
//   OMW     DmsMemberWindow* w   the members of w->set whose sort key
//                           begins with w->key, in set order or from the
//                           last backwards (w->fromLast), each image
//                           handed to w->take until it answers false (see
//                           "Member windows"); 0, whether or not any member
//                           was handed over
//   GETM    char* set, buf  current member copied into buf
//   PUTM    char* set, buf  current member rewritten from buf (its keys in
//                           every set follow the new image)
//   GFM     char* "field,set", buf   one field of the current member out
//   PFM     char* "field,set", buf   one field of the current member in
//   GFC     char* field, buf         one field of the current record out
//   DRM     char* set       deletes the current member's record (from every
//                           set); the next member becomes current, not yet
//                           read, so repeated DRM empties a set
//   DRC     -               deletes the current record
//   GMC     char* set, int32_t* count   member count
//   SUM     char* set, int16_t* slot    saves the set's position and the
//                                       current record in slot 0..15
//   SMU     char* set, int16_t* slot    restores the set's position
//   SCU     char* set, int16_t* slot    restores the current record (the
//                                       set may be nullptr)
//   DBSAVE  -               commits durably; the next change starts a new
//                           transaction
//   MCP/MCF -               mark the start and the end of a group of
//                           changes (see "Transactions"); 0
//   DBUNDO  -               drops the changes of the open group, or
//                           without a group those since the last DBSAVE
//                           (see "Transactions"); 0
//   GXERR   DmsErrBlock*    detail of the last failing operation (written
//                           through a1)
//
// Buffers are in the layout of the set's member type (or the record type)
// and hold at least its size; field buffers hold at least the field width.
// Fields are copied as their full width, nothing is added.
//
// Keys: a set with a sort key orders its members by the key field's bytes
// (unsigned, byte by byte), equal keys in the order the records were
// created.  A key is the key field's whole image, byte for byte (a NUL
// inside is part of it).  FMSK, OMSK and ONMSK read the key from their
// buffer at the key field's place in the member's layout, so the buffer
// holds the whole field: for sskelen bytes 0..8 (a one-letter key "F" and
// eight NUL bytes finds the first F entry), for sskeld 14..34, for slst
// 20..27 (the 30-byte record), for spro 0..11.  Sets without
// a sort key (sscnt, sfull1, sfull2) keep their members in creation order;
// FMSK, OMSK and ONMSK on them answer DMS_NOKEYSET.
//
// Currency: the engine keeps one current record and, for each set, one
// current member (or none).  An operation that finds a member makes it the
// set's current member and the current record.  A member made current
// without being read -- the next member after DRM, the first member after
// the key when FMSK finds nothing -- is read by GETM (and GFM, PUTM, PFM,
// DRM act on it), and is also what the next FNM, ONM or ONMSK (same key)
// delivers, so a scan that deletes as it goes skips no member.  FNM/ONM at
// the end answer 255 and keep the position.
//
// Member windows (OMW): a read beside the currency.  No set's position,
// the current record and the running walk of OFM/ONM stay as they were, so
// a walk over the owners can read each owner's members in between.  The
// window's key is taken as keys are (the bytes up to the first NUL within
// its length, the rest NUL bytes), and a member belongs to the window when
// its key's first bytes equal it; a length of 0 takes every member.  The
// images are handed over as they stand in the store (the member type's
// size) and last until `take` returns.  A transient answer (68) comes only
// before the first member is handed over, so the call wrapper may repeat
// the operation; a failure past it answers 21.  On a set without a sort key
// 23, a length past the key's width 3.
//
// Result 22 (no current member), the cases:
//   - the set was never positioned, FFM/OFM found it empty, or FMSK found
//     nothing at or after its key: every operation needing a current
//     member answers 22, FNM/ONM included;
//   - DRM deleted the set's last member: likewise (this is how a scan that
//     deletes to the end stops);
//   - the current member was deleted through another set, by DRC, or by
//     another process: GETM, PUTM, GFM, PFM and DRM answer 22, while
//     FNM/ONM still step to the member after the deleted one.
//
// ---------------------------------------------------------------------------
// Set-up options (DBSET after DBOPN; each lasts until DBCLS)
//
//    5  lock wait: an operation that meets another process's lock (its
//       commit, a checkpoint, a recovery) waits for it up to
//       DMS_LOCKWAIT_MS inside the engine before answering 62 or 68, so a
//       short lock costs a short wait rather than a retry of the wrapper.
//    7  temporary work in memory: sorts and temporary tables of the store
//       stay in memory; the run writes no temporary file.
//   10  snapshot now: the read snapshot (see "Transactions") is taken at
//       this call, so the reads up to the next change, DBSAVE or DBCLS see
//       the database as it was at the call, not at the first read.  With
//       changes of its own open, the run keeps seeing those.  (A snapshot
//       held long keeps other processes' checkpoints from completing past
//       it; the journal then grows until it ends.)
// The driver issues 5, 7 and 10 after every open; the utility none.
//
// ---------------------------------------------------------------------------
// Files and opening
//
// A database is its main file (an SQLite database: schema, records, users,
// capacity) and 15 area files.  Each area file is a small text file naming
// the database it belongs to (a random identity made at creation) and its
// area number; it also carries the locks between processes (area 1).  The
// records live in the main file.  DBOPN checks, in this order: the mode
// (first letter R read-only, M modify, E exclusive, any case; else 3),
// that no database is open (14), the main file and its version (13), that
// all 15 areas are assigned (12) and that each area file exists (10) and
// belongs to this database and area (11), the locks (63), the user and
// password (15), the log file (74).  A database field without a dot or a
// separator is a logical name: the main file is then NAME.DB in the
// directory of area 1's file.
//
//   14  answered when this process already has a database open (the
//       driver then closes and opens again); nothing changes.
//   74  answered when the database is open but the log file named by
//       LGFILE cannot be opened for appending: the work goes on unlogged.
//       The utility takes it as success; the driver, which always names
//       a log, takes it as a failure.
//
// A main file whose directory this process cannot write, with no journal
// (-wal) beside it, is opened as it stands: read-only and without SQLite's
// side files, which could not be made there; every change then answers
// DMS_READONLY, whatever the mode.  (Such a database must not be written by
// another process at the same time: this open takes no locks.)
//
// Names are DOS paths (platform/dospath.h) unless DmsSetHostPaths(true)
// was called, as the admin tool does, which takes them as host paths.
//
// Transactions: every change since the last DBSAVE (or the open) is one
// SQLite transaction (WAL journal, synchronous=FULL); DBSAVE commits it
// durably, DBCLS commits it and closes.  A process that dies keeps what its
// last DBSAVE committed and loses the rest.  Reads see one snapshot of the
// committed data: a read transaction opens at the first operation and
// lasts until the next change, DBSAVE or DBCLS, so a scan (an export, a
// listing, a check) sees the database as it was at one moment, whatever
// other processes commit meanwhile.
//
// Undo: DBUNDO drops the changes since the last DBSAVE (or the open): the
// records, memberships and room are as that save left them, and the next
// change starts a new transaction.  Between MCP and MCF the changes form a
// group, and DBUNDO drops only the group's changes (those since MCP, or
// since the last DBSAVE when that came later), keeping the unsaved changes
// made before it; DBUNDO ends the group.  Groups do not nest: MCP inside a
// group ends it and starts a new one.  After DBUNDO no set has a current
// member, there is no current record and the slots of SUM are empty, since
// what they stood on may be gone.  A transaction already lost (see below)
// answers DMS_TXNLOST.  A multi-record change that fails part-way undoes
// itself this way, so that a later save cannot commit it half done.
//
// Capacity: each database has a capacity in bytes of record images, fixed
// at creation.  CRS answers 17 when the new image would exceed it (nothing
// is stored); deleting records (for example the reserve records of sfull1
// and sfull2) gives the room back.  A real disk full answers 17 too; SQLite
// then undoes the failing statement.  Where it had to undo the whole
// transaction (its page cache could not be written out), the changes since
// the last DBSAVE are gone: the operation that met the fault answers its
// code (17, 21), and every later one, DBSAVE and DBCLS included, answers
// DMS_TXNLOST (25), so no later change can start a new transaction that
// would hide the loss.  DBCLS still closes.
//
// Standby: a server database whose main file names a PostgreSQL hot
// standby (a streaming, read-only copy of the primary) opens in every mode
// and answers every read as the primary did at the point the standby has
// replayed; the first change of a run answers DMS_STANDBY (26) at once,
// without asking the server, and the run's reason says to make changes on
// the primary.
//
// Concurrency: several processes may open one database.  Mode R and M
// share it, mode E excludes every other open (63 at DBOPN, for either
// side).  The first change after a DBSAVE takes the write lock; while
// another process holds it, the change answers 62 and changes nothing.
// A read that finds the database busy (recovery in progress) answers 68.
// The call wrapper retries all three.
//
// Users: DBOPN checks the user name (without regard to case, an exact
// match first) and password against the users stored
// in the main file as salted yescrypt hashes (libcrypt); the comparison
// takes the same time wherever the hashes differ, and an unknown user costs
// a hash as well.  A wrong user or password answers 15.  Passwords are never
// logged; the log file (LGFILE) gets one line per open, save and close.
//
// ---------------------------------------------------------------------------
// Schema (record types, fields as "name offset width", sets)
//
//   keltbl 520  Kelentry 0 9, kellength 10 2, kelcount 12 2,
//               Keldata1 14 21 (a label of up to 20 characters and its
//               NUL; longer descriptions are cut there for the key),
//               keldesc 14 251, kelbody 265 251, keltail 516 4
//   lstusr  30  lstsfx 0 3, lstprof1 8 6, lstprof2 14 6, lstlogin 20 8
//               (the driver's last-user record)
//   profil 480  prokey 0 12, prodata 12 468 (the driver's profile)
//   syscnt  64  cntdata 0 64 (the system counters)
//   reserv 512  resdata 0 512 (reserve room)
//
//   sskelen  keltbl  key Kelentry   automatic (every keltbl record)
//   sskeld   keltbl  key Keldata1   manual (IMS)
//   slst     lstusr  key lstlogin   automatic
//   spro     profil  key prokey     automatic
//   sscnt    syscnt  creation order automatic
//   sfull1   reserv  creation order manual
//   sfull2   reserv  creation order manual
//
//   and the personnel and payroll record types and sets of
//   db/schema_personnel.h (EMPLOYEE in SEMPLOY, the records it owns).
//
// Every set is system-owned.  A new database holds DMS_RESERVE records in
// each of sfull1 and sfull2 (unless made with another number).
#ifndef RW_DB_DMSENGINE_H
#define RW_DB_DMSENGINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/schema.h"

// ---------------------------------------------------------------------------
// Result codes.  0, 255, 22, 17, 14, 62, 63, 68 and 74 are the values the
// programs act on; the others are this engine's own.
enum DmsResult : int16_t {
  DMS_OK = 0,           // done
  DMS_NOTOPEN = 2,      // no database is open (every operation but the set-up ones)
  DMS_BADARG = 3,       // missing argument, area outside 1..15, bad mode, name too long, slot outside 0..15
  DMS_NORECTYPE = 4,    // unknown record type
  DMS_NOSET = 5,        // unknown set
  DMS_NOFIELD = 6,      // unknown field, or not a field of that record type
  DMS_WRONGTYPE = 7,    // the current record is not of the set's member type
  DMS_NOCURREC = 8,     // no current record (IMS, GFC, DRC), or it was deleted
  DMS_ISMEMBER = 9,     // IMS: the record is already a member of the set
  DMS_AREAMISSING = 10, // DBOPN: an assigned area file does not exist
  DMS_AREAFOREIGN = 11, // DBOPN: an area file belongs to another database or area
  DMS_AREAUNSET = 12,   // DBOPN: an area was not assigned with DBFILE
  DMS_NODB = 13,        // DBOPN: the main file is missing, not a database of this engine, or of a later version
  DMS_ALREADYOPEN = 14, // DBOPN: a database is already open in this process
  DMS_ACCESS = 15,      // DBOPN: unknown user or wrong password
  DMS_READONLY = 16,    // a change in read-only mode (R)
  DMS_FULL = 17,        // area full: the capacity (or the disk) has no room
  DMS_TOOLATE = 18,     // DBFILE or LGFILE after DBOPN
  DMS_IOERR = 21,       // SQLite or file error (detail in GXERR)
  DMS_NOCURMEM = 22,    // the set has no current member (see Currency)
  DMS_NOKEYSET = 23,    // FMSK, OMSK, ONMSK on a set without a sort key
  DMS_NOSLOT = 24,      // SMU/SCU: nothing saved in that slot (for that set)
  DMS_TXNLOST = 25,     // the changes since the last DBSAVE were undone (disk full, I/O error); see Transactions
  DMS_STANDBY = 26,     // a change on a server database opened on a hot standby (a read-only copy)
  DMS_LOCKED = 62,      // transient: another process holds the write lock
  DMS_EXCLUSIVE = 63,   // transient: the database is in exclusive use (or, for E, in use)
  DMS_BUSY = 68,        // transient: the database is busy (a read could not proceed)
  DMS_OPENNOLOG = 74,   // DBOPN: open, but the log file could not be opened; work is not logged
  DMS_NOTFOUND = 255,   // not found / no further member / empty set
};

// The text of a result code ("no current member"), for the admin tool.
const char* DmsResultText(int16_t code);

// ---------------------------------------------------------------------------
// Argument blocks.
struct DmsOpenBlock {
  char user[17];
  char password[13];
  char mode[5];
  char database[81];
};

struct DmsAreaBlock {
  int16_t area;   // 1..15
  char file[80];  // NUL-terminated
};

// The argument of OMW.
struct DmsMemberWindow {
  const char* set;
  const char* key;  // the first keyLen bytes of the members' sort key
  int16_t keyLen;
  bool fromLast;    // from the last member backwards
  // Takes one member's image (`size` bytes); false ends the window.
  bool (*take)(void* ctx, const char* image, int size);
  void* ctx;
};

// Filled by GXERR.
struct DmsErrBlock {
  char reserved[10];  // "RWDB" and zeros
  int16_t num[2];     // [0] the result code, [1] the SQLite extended code or errno (0 if none)
  char name[4][9];    // [0] operation, [1] set or record type, [2] field, [3] empty
};
static_assert(sizeof(DmsErrBlock) == 50, "error block is 50 bytes");

using DmsOp = int16_t (*)(const void* a1, void* a2);

[[nodiscard]] int16_t DBINIT(const void*, void*);
[[nodiscard]] int16_t DBSET(const void* value, void*);
[[nodiscard]] int16_t DBFILE(const void* area, void*);
[[nodiscard]] int16_t LGFILE(const void* name, void*);
[[nodiscard]] int16_t DBOPN(const void* open, void*);
[[nodiscard]] int16_t DBCLS(const void*, void*);
[[nodiscard]] int16_t CRS(const void* rectype, void* image);
[[nodiscard]] int16_t IMS(const void* set, void*);
[[nodiscard]] int16_t FMSK(const void* set, void* key);
[[nodiscard]] int16_t FFM(const void* set, void*);
[[nodiscard]] int16_t FNM(const void* set, void*);
[[nodiscard]] int16_t OFM(const void* set, void* buf);
[[nodiscard]] int16_t ONM(const void* set, void* buf);
[[nodiscard]] int16_t OMSK(const void* set, void* buf);
[[nodiscard]] int16_t ONMSK(const void* set, void* buf);
[[nodiscard]] int16_t OMW(const void* window, void*);
[[nodiscard]] int16_t GETM(const void* set, void* buf);
[[nodiscard]] int16_t PUTM(const void* set, void* buf);
[[nodiscard]] int16_t GFM(const void* fieldset, void* buf);
[[nodiscard]] int16_t PFM(const void* fieldset, void* buf);
[[nodiscard]] int16_t GFC(const void* field, void* buf);
[[nodiscard]] int16_t DRM(const void* set, void*);
[[nodiscard]] int16_t DRC(const void*, void*);
[[nodiscard]] int16_t GMC(const void* set, void* count);
[[nodiscard]] int16_t SUM(const void* set, void* slot);
[[nodiscard]] int16_t SMU(const void* set, void* slot);
[[nodiscard]] int16_t SCU(const void* set, void* slot);
[[nodiscard]] int16_t DBSAVE(const void*, void*);
[[nodiscard]] int16_t MCP(const void*, void*);
[[nodiscard]] int16_t MCF(const void*, void*);
[[nodiscard]] int16_t DBUNDO(const void*, void*);
[[nodiscard]] int16_t GXERR(const void* block, void*);

// The operation's name ("CRS"), or "?".
const char* DmsOpName(DmsOp op);

// ---------------------------------------------------------------------------
// Schema look-ups (admin tool, tests).
constexpr int DMS_RESERVE = 20;       // reserve records per reserve set in a new database
constexpr int DMS_AREAS = 15;         // area files per database
constexpr int64_t DMS_DEFAULT_CAPACITY = 64LL * 1024 * 1024;

struct DmsRecInfo {
  const char* name;
  int16_t size;
  const DmsFieldInfo* fields;
  int nfields;
};
struct DmsSetInfo {
  const char* name;
  const DmsRecInfo* member;
  int16_t keyOffset, keyWidth;  // width 0: creation order
  bool automatic;
};
const DmsRecInfo* DmsFindRec(const char* name);
const DmsSetInfo* DmsFindSet(const char* name);
const DmsSetInfo* DmsSetAt(int index);  // 0.. ; nullptr after the last
const DmsRecInfo* DmsRecAt(int index);

// ---------------------------------------------------------------------------
// Administration (the admin tool and the tests; not engine operations).

// Take names as host paths (true) or DOS paths (false, the default).
void DmsSetHostPaths(bool host);

// The host path of a name as DBOPN would open it.
std::string DmsHostPath(const char* name);

// The host path of the main file the last DBOPN looked for (a logical name
// resolved beside area 1), or an empty text when it failed before that.
std::string DmsTriedMainPath();

// Creates a new database: the main file `mainPath` (host path; must not
// exist) and the area files `areaPaths[0..14]` (host paths), the schema,
// `reserve` records in each of sfull1 and sfull2, the capacity in bytes and
// the first user.  Paths longer than 79 characters are refused (DMS_BADARG):
// the area and open blocks could not carry them.  The files get mode 0600
// less the umask, since the main file holds the password hashes.  They are
// built under temporary names beside their places and take their names only
// when complete (the main file last), so a creation that fails or is killed
// leaves no database behind.  0, or a result code with `err` set to a
// message.
// With `server` (libpq connection settings: a URI or "key=value" words,
// never a password), the records are kept on that PostgreSQL server in a
// schema of their own, and the main file is a short text file naming the
// server and the schema; the login comes from libpq's own settings
// (service file, ~/.pgpass, PG* environment).
[[nodiscard]] int16_t DmsCreate(const char* mainPath, const std::string areaPaths[DMS_AREAS], int64_t capacity,
                  const char* user, const char* password, int reserve, std::string& err,
                  const char* server = nullptr);

// On the open database (mode M or E): adds the user or changes its
// password.  0, DMS_READONLY, DMS_BADARG (empty name or password,
// name longer than 16 characters, password longer than 12), DMS_IOERR.
[[nodiscard]] int16_t DmsSetUser(const char* user, const char* password);

// On the open database: SQLite's integrity check and the engine's own
// invariants (every record image of its type's size, every keltbl record
// in sskelen, member keys equal to their images' keys, members of the right
// type, the used room equal to the images' sizes and within the capacity,
// every area file present and of this database).  Each problem is appended
// to `problems` as a line; 0 when there is none, DMS_IOERR otherwise.
[[nodiscard]] int16_t DmsCheck(std::string& problems);

// Capacity and used room of the open database, in bytes.
[[nodiscard]] int16_t DmsRoom(int64_t* capacity, int64_t* used);


// Whether a write transaction is open (changes not yet saved).
bool DmsInTransaction();

// The set-up options.
constexpr int16_t DMS_SET_LOCKWAIT = 5;
constexpr int16_t DMS_SET_TEMPMEMORY = 7;
constexpr int16_t DMS_SET_SNAPSHOT = 10;
constexpr int DMS_LOCKWAIT_MS = 2000;

// What the open connection has in force, as its store reports it (the
// admin tool and the tests): page cache in KiB, lock wait in
// milliseconds, temporary work in memory, changes refused (mode R or a
// main file read as it stands), and whether a read snapshot is held.
struct DmsSetup {
  int64_t cacheKiB = 0;
  int lockWaitMs = 0;
  bool tempInMemory = false;
  bool readOnly = false;
  bool snapshotHeld = false;
};
[[nodiscard]] int16_t DmsReadSetup(DmsSetup* out);

#endif
