// OpenDB and CloseDB; see rwfopen.h.
#include "db/rwfopen.h"

#include <cstdio>
#include <cstring>

#include "db/dbcred.h"
#include "db/dbreason.h"
#include "db/dmscall.h"
#include "front/msg.h"
#include "front/settings.h"
#include "front/text.h"
#include "platform/field.h"

// Why a name is refused, beside the run's own message.
static void say_too_long(const char* name, size_t most) {
  PrintReason("the database file name %s is longer than %zu characters", name, most);
}

int16_t OpenDB() {
  int16_t rc;
  if (bLogfile) {
    rc = dmscall1(LGFILE, szLogFilename);
    if (rc != 0) {
      PrintMsg("Error RWF7000 : Error %d encountered while setting database logfile.\n", rc);
      return -1;
    }
  }
  char drive = '\0';
  char dir[RW_NAMEBUF] = "";
  if (bDatabase) ParseName(szDBFilename, &drive, dir, nullptr, nullptr);
  for (int16_t k = 1; k <= DMS_AREAS; ++k) {
    DmsAreaBlock area = {};
    area.area = k;
    char base[32];
    std::snprintf(base, sizeof base, "VELMAR%02d", k + 1);
    char name[RW_NAMEBUF];
    BuildName(&drive, dir, base, "DB", name);
    // A name the area block cannot hold is refused as the engine refuses a
    // bad argument, not cut to a name of another file.
    bool fits = std::strlen(name) < sizeof area.file;
    if (fits) fld_put_zero(area.file, sizeof area.file, name);
    rc = fits ? dmscall1(DBFILE, &area) : int16_t{DMS_BADARG};
    if (!fits) say_too_long(name, sizeof area.file - 1);
    if (rc != 0) {
      PrintMsg("Error RWF%04d : Error %d encountered while assigning database filename.\n", 7020 + k, rc);
      return -1;
    }
  }
  DmsOpenBlock ob = {};
  int16_t cred = DbCredentials("user", ob.user, ob.password);
  fld_put_zero(ob.mode, sizeof ob.mode, "Mod");
  const char* dbname = bDatabase ? szDBFilename : "VELMAR01.DB";
  bool fits = std::strlen(dbname) < sizeof ob.database;
  if (fits) fld_put_zero(ob.database, sizeof ob.database, dbname);
  rc = fits ? dmscall1(DBOPN, &ob) : int16_t{DMS_BADARG};
  if (!fits) say_too_long(dbname, sizeof ob.database - 1);
  std::memset(ob.password, 0, sizeof ob.password);
  if (rc != 0 && rc != DMS_OPENNOLOG) {  // open, unlogged: the utility goes on
    PrintMsg("Error RWF7002 : Error %d encountered while opening database.\n", rc);
    PrintOpenReason(rc, ob.database, cred);
    return -1;
  }
  if (rc == DMS_OPENNOLOG) PrintNoLogReason(szLogFilename);
  return 0;
}

int16_t CloseDB() {
  int16_t rc = dmscall0(DBCLS);
  if (rc != 0) {
    PrintMsg("Error RWF7003 : Error %d encountered while closing database.\n", rc);
    return -1;
  }
  return 0;
}
