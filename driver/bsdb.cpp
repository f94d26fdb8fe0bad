// The driver's database connection and user look-ups; see bsdb.h.
#include "driver/bsdb.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/dbcred.h"
#include "db/dmscall.h"
#include "driver/bsstate.h"
#include "platform/field.h"
#include "platform/testhooks.h"

BsDbSettings bsDb;
int16_t dbOpen = 0;

namespace {
struct DefaultSettings {
  DefaultSettings() { ResetDriverDbSettings(); }
} const kDefaults;

// The set-up options issued after the open: lock wait, temporary work in
// memory, the read snapshot of the run.
constexpr int16_t kSetupAfterOpen1 = DMS_SET_LOCKWAIT;
constexpr int16_t kSetupAfterOpen2 = DMS_SET_TEMPMEMORY;
constexpr int16_t kSetupAfterOpen3 = DMS_SET_SNAPSHOT;
static_assert(kSetupAfterOpen1 == 5 && kSetupAfterOpen2 == 7 && kSetupAfterOpen3 == 10,
              "the driver passes 5, 7 and 10");

// The profile defaults: 16-bit values at byte offsets.
struct ProfileDefault {
  int offset;
  int16_t value;
};
constexpr ProfileDefault kProfileDefaults[] = {{50, 15}, {52, 1}, {58, 4}, {60, 1}, {63, 7},
                                               {65, 0},  {69, 10}, {71, 1}, {73, 7}};

void put16(char* at, int16_t v) {
  at[0] = static_cast<char>(v & 0xff);
  at[1] = static_cast<char>((v >> 8) & 0xff);
}

int16_t setup(int16_t value) { return dmscall1(gTestHooks.setupOp ? gTestHooks.setupOp : DBSET, &value); }
DmsOp open_op() { return gTestHooks.openOp ? gTestHooks.openOp : DBOPN; }
}  // namespace

void ResetDriverDbSettings() {
  str_copy(bsDb.directory, "\\VELMAR\\");
  str_copy(bsDb.file, "VELMAR01.DB");
  str_copy(bsDb.name, "VELMAR01");
  str_copy(bsDb.logFile, "VELMAR.LOG");
  str_copy(bsDb.openMode, "M");
  bsDb.buffer = 8;
}

int16_t SetDbDirectory(const char* path) {
  if (!path || !*path) return -1;
  std::string out = "\\";
  std::string part;
  for (const char* p = path;; ++p) {
    if (*p == '\\' || *p == '\0') {
      if (!part.empty()) out += part + "\\";
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  str_copy(bsDb.directory, out.c_str());
  return 0;
}

void SetDbFile(const char* name) { str_copy(bsDb.file, name ? name : ""); }
void SetDbName(const char* name) { str_copy(bsDb.name, name ? name : ""); }
void SetLogFile(const char* name) { str_copy(bsDb.logFile, name ? name : ""); }
void SetBufferSetting(int16_t value) { bsDb.buffer = value; }

int16_t SetOpenMode(const char* mode) {
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(mode ? mode[0] : '\0')));
  bsDb.openMode[0] = c;
  bsDb.openMode[1] = '\0';
  return c == 'E' || c == 'M' || c == 'R' ? 0 : -1;
}

int16_t OpenDriverDB(char drive, int16_t byName) {
  dbOpen = 0;
  (void)dmscall0(DBINIT);  // result ignored

  char path[160];
  std::snprintf(path, sizeof path, "%c:%s%s", drive, bsDb.directory, bsDb.file);
  DmsOpenBlock ob = {};
  bsDb.credentials = DbCredentials("USER", ob.user, ob.password);
  fld_put_zero(ob.mode, sizeof ob.mode, bsDb.openMode);
  fld_put_zero(ob.database, sizeof ob.database, byName ? bsDb.name : path);

  // The area files: the two characters before the file name's dot become
  // the area's number plus one.  The dot is looked for in the file name,
  // not in the whole path, so that a directory with a dot in its name
  // keeps its name.
  DmsAreaBlock area = {};
  fld_put_zero(area.file, sizeof area.file, path);
  char* base = area.file;
  for (char* p = area.file; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  char* dot = std::strchr(base, '.');
  if (!dot || dot - area.file < 2) {
    std::memset(ob.password, 0, sizeof ob.password);
    return DMS_BADARG;
  }
  int16_t rc = 0;
  for (int16_t k = 1; k <= DMS_AREAS && rc == 0; ++k) {
    // Areas 1..15 live in VELMAR02 .. VELMAR16: two digits of k + 1.
    dot[-2] = static_cast<char>('0' + (k + 1) / 10);
    dot[-1] = static_cast<char>('0' + (k + 1) % 10);
    area.area = k;
    rc = dmscall1(DBFILE, &area);
  }
  if (rc == 0) rc = setup(bsDb.buffer);
  if (rc == 0) {
    char log[160];
    std::snprintf(log, sizeof log, "%c:%s%s", drive, bsDb.directory, bsDb.logFile);
    rc = dmscall1(LGFILE, log);
  }
  if (rc == 0) {
    rc = dmscall1(open_op(), &ob);
    if (rc == DMS_ALREADYOPEN) {
      rc = dmscall0(DBCLS);
      if (rc == 0) rc = dmscall1(open_op(), &ob);
    }
  }
  std::memset(ob.password, 0, sizeof ob.password);
  if (rc != 0) return rc;
  dbOpen = 1;
  rc = setup(kSetupAfterOpen1);
  if (rc == 0) rc = setup(kSetupAfterOpen2);
  if (rc != 0) {
    (void)dmscall0(DBCLS);  // the failing set-up call is the result
    dbOpen = 0;
    return rc;
  }
  return setup(kSetupAfterOpen3);
}

int16_t CloseDriverDB() {
  if (!dbOpen) return 0;
  int16_t rc = dmscall0(DBSAVE);
  if (rc != 0) return rc;
  rc = dmscall0(DBCLS);
  if (rc == 0) dbOpen = 0;
  return rc;
}

int16_t FindLastUser(char* rec, const char* key) {
  std::memset(rec, ' ', BS_LASTUSER_SIZE);
  std::memcpy(rec + LU_LOGIN, key, LU_LOGIN_LEN);
  if (dmscall2(OMSK, "slst", rec) == 0) return 0;
  if (loginSource == 0 || loginSource == 3) return 1;
  std::memset(rec + LU_LOGIN, 0, LU_LOGIN_LEN);
  if (dmscall2(OMSK, "slst", rec) == 0) return 0;
  // No record for this login: the master profile, with a suffix made of
  // the login id's fourth to sixth characters.  The login key stays zero.
  std::memcpy(rec + LU_PROF1, "MASTER", 6);
  std::memcpy(rec + LU_PROF2, "MASTER", 6);
  rec[LU_SUFFIX + 0] = key[4];
  rec[LU_SUFFIX + 1] = key[6];
  rec[LU_SUFFIX + 2] = key[7];
  return 0;
}

int16_t FindProfile(char* rec, char* profile, const char* key) {
  if (int16_t r = FindLastUser(rec, key)) return r;
  std::memset(profile, ' ', BS_PROFILE_SIZE);
  std::memcpy(profile, rec + LU_PROF1, 12);
  int16_t rc = dmscall2(OMSK, "spro", profile);
  if (rc == 0) return 0;
  for (const ProfileDefault& d : kProfileDefaults) put16(profile + d.offset, d.value);
  return rc;
}

int16_t ReadCounters(char* buf) { return dmscall2(OFM, "sscnt", buf) == 0 ? 0 : -1; }
