// ProcessDB, and the add and purge options; see rwfpdb.h.
#include "db/rwfpdb.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "convert/rwfupg.h"
#include "db/dbreason.h"
#include "db/dmscall.h"
#include "db/rwfexp.h"
#include "db/rwfopen.h"
#include "front/lookahead.h"
#include "front/msg.h"
#include "front/settings.h"
#include "front/text.h"
#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/dosfind.h"
#include "platform/field.h"

int16_t ProcessDB(int count, char** args) {
  if (OpenDB() != 0) return -1;
  int16_t rc = 0;
  if (rc == 0 && bAddRwf) rc = AddRwfs(count, args);
  if (rc == 0 && bExportFile) rc = ExportDB();
  if (rc == 0 && bPurge) rc = PurgeDB();
  if (rc == 0 && bImportFile) rc = ImportDB();
  if (rc == 0 && bUpgrade) rc = UpgradeDB();
  if (rc != 0) {
    (void)dmscall0(DBCLS);  // the failure already reported is the run's result
    return rc;
  }
  return CloseDB();
}

// `s` without blanks at either end, into out[RW_NAMEBUF > 256].
static void trim_both(const char* s, char* out, size_t outsz) {
  while (*s == ' ') s++;
  str_copy(out, outsz, s);
  strpblnk(out);
}

void BuildFmtImage(unsigned char image[KEL_SIZE], const char* name, int month, int day, int year) {
  std::memset(image, 0, KEL_SIZE);
  // "F%-8.8s": the kind, then the name cut or blank-padded to 8.
  size_t len = strnlen(name, KEL_NAME_LEN);
  image[KEL_ENTRY] = 'F';
  std::memcpy(image + KEL_ENTRY + 1, name, len);
  std::memset(image + KEL_ENTRY + 1 + len, ' ', KEL_NAME_LEN - len);  // byte 9 stays NUL
  // kellength and kelcount stay 0.
  char title[sizeof Rptblk.szTitle1 + 1];
  char t1[sizeof Rptblk.szTitle1 + 1];
  fld_get(Rptblk.szTitle1, sizeof Rptblk.szTitle1, t1, sizeof t1);
  trim_both(t1, title, sizeof title);
  if (title[0] == '\0') {
    fld_get(Rptblk.szTitle2, sizeof Rptblk.szTitle2, t1, sizeof t1);
    trim_both(t1, title, sizeof title);
  }
  size_t n = std::strlen(title);
  if (n > static_cast<size_t>(KEL_DESC_LEN)) n = KEL_DESC_LEN;  // a full description has no NUL
  std::memcpy(image + KEL_DESC, title, n);
  std::memset(image + KEL_BODY, ' ', KEL_BODY_LEN);
  // The date's text is made once for each date (a run adds its formats
  // on one or two).
  static int lastMonth = -1, lastDay = -1, lastYear = -1;
  static char date[40];
  if (month != lastMonth || day != lastDay || year != lastYear) {
    std::snprintf(date, sizeof date, "%2d/%2d/%4d", month, day, year);
    lastMonth = month;
    lastDay = day;
    lastYear = year;
  }
  std::memcpy(image + KEL_DATE, date, std::strlen(date) + 1);
  std::memcpy(image + KEL_TAIL, "  \0\0", 4);
}

// Today's date (local time).
static void today(int* month, int* day, int* year) {
  time_t now = std::time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  *month = tmv.tm_mon + 1;
  *day = tmv.tm_mday;
  *year = tmv.tm_year + 1900;
}

// The key of a report format is the first 8 characters of its base name,
// so on Linux two names (PAYROLL_2024.RWF, PAYROLL_2025.RWF) can share a
// key, and the second is then not added.  The package's message says only
// "already in database"; this warns on standard error when a longer name is
// involved: the name being added, or the one that took the key earlier in
// this run (only names longer than the key are remembered).
static void key_check(const char* name, const char* path, bool taken) {
  constexpr size_t kKeyName = 8;  // name characters of the entry key ("F%-8.8s")
  static std::map<std::string, std::string> longNames;  // key -> base name
  std::string key(name, strnlen(name, kKeyName));
  auto it = longNames.find(key);
  bool isLong = std::strlen(name) > kKeyName;
  if (!taken) {
    if (isLong && it == longNames.end()) longNames.emplace(key, name);
  } else if (it != longNames.end() && it->second != name) {
    PrintReason("warning: %s is not added: its key %s was taken by %s in this run", path, key.c_str(),
                it->second.c_str());
  } else if (it == longNames.end() && isLong) {
    PrintReason("warning: %s is not added: its key is the first %zu characters of its name, %s, and is taken",
                path, kKeyName, key.c_str());
  }
}

// Adds the report format file `path` (found as `found`) to the database.
// 0 to go on; -1 after an engine error.
static int16_t add_one(const char* path, const char* found) {
  char name[RW_NAMEBUF];
  ParseName(found, nullptr, nullptr, name, nullptr);
  unsigned char image[KEL_SIZE];
  int month, day, year;
  today(&month, &day, &year);
  BuildFmtImage(image, name, month, day, year);
  if (dmscall2(FMSK, "sskelen", image) == 0) {
    PrintMsg("Report %s already in database.\n", path);
    key_check(name, path, true);
    return 0;
  }
  // The record and its membership form one group: when the insertion
  // fails, the record goes again, so that the save at the end of the run
  // does not keep a format half added.  The formats added before it stay.
  int16_t rc = dmscall0(MCP);
  if (rc == 0) rc = dmscall2(CRS, "keltbl", image);
  if (rc != 0) {
    (void)dmscall0(DBUNDO);  // the failure is the one to tell
    PrintMsg("Error RWF7004 : Error %d trying to create record.\n", rc);
    DbReason(rc);
    return -1;
  }
  rc = dmscall1(IMS, "sskeld");
  if (rc == 0) rc = dmscall0(MCF);
  if (rc != 0) {
    (void)dmscall0(DBUNDO);
    PrintMsg("Error RWF7005 : Error %d trying to insert record.\n", rc);
    DbReason(rc);
    return -1;
  }
  PrintMsg("Report %s added to database.\n", found);
  key_check(name, path, false);
  return 0;
}

int16_t AddRwfs(int count, char** args) {
  // The files are read ahead of their turn, on a second thread, as for a
  // listing: the run's own thread then neither opens nor reads them.
  Lookahead la;
  for (int i = 0; i < count; i++) {
    char drive = '\0';
    char dir[RW_NAMEBUF];
    ParseName(args[i], &drive, dir, nullptr, nullptr);
    DosFind ff;
    DosDirEntry ent;
    if (dos_findfirst(args[i], &ent, &ff) != 0) {
      PrintMsg("Unable to find file matching filespec %s.\n", args[i]);
      continue;
    }
    lookahead_search(&la, i, ff);
    do {
      lookahead_top_up(&la, i, ff, drive, dir, count, args);
      char path[RW_NAMEBUF];
      if (BuildName(&drive, dir, ent.szName, nullptr, path) != 0) {
        PrintMsg("Error RWF7016 : File name too long %s%c%s.\n", dir, PathSep(dir), ent.szName);
        return -1;
      }
      int16_t rc = ReadRwf(path, false);  // only the titles are stored
      if (rc == 2) {
        WarnUnsupported(path, "added");
        rel_mem();
        continue;
      }
      if (rc == RWF_DAMAGED) continue;  // warned by ReadRwf; nothing is added
      if (rc != 0) return rc;
      rc = add_one(path, ent.szName);
      rel_mem();
      if (rc != 0) return rc;
    } while (dos_findnext(&ent, &ff) == 0);
  }
  return 0;
}

int16_t PurgeDB() {
  PrintMsg("Purging report writer data.\n");
  // DRM makes the next member current, so the inner loop empties the set
  // and ends with 22 (no current member) after the last one; the scan then
  // starts again, and only FFM finding no member (255) ends the purge.
  // Anything else -- a lock held past the retries, a read-only file, a
  // lost transaction -- means records are still there.
  int16_t rc;
  do {
    rc = dmscall1(FFM, "sskelen");
    while (rc == 0) rc = dmscall1(DRM, "sskelen");
  } while (rc == DMS_NOCURMEM);
  if (rc == DMS_NOTFOUND) return 0;
  PrintMsg("Error RWF7041 : Error %d purging report writer data.\n", rc);
  DbReason(rc);
  return -1;
}
