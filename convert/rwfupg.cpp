// The database upgrade; see rwfupg.h.
#include "convert/rwfupg.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "convert/rwfcalc.h"
#include "convert/rwfroad.h"
#include "convert/rwfrwab.h"
#include "db/dmscall.h"
#include "db/dmskelwalk.h"
#include "front/msg.h"
#include "front/settings.h"
#include "front/text.h"
#include "platform/bytes.h"
#include "platform/dosfind.h"
#include "platform/field.h"

namespace {

constexpr char kMarkerKey[] = "0UPGRADE ";
constexpr size_t kName = 8;
constexpr size_t kDateBuf = 26;  // 24 characters, a line end and a NUL
constexpr size_t kBannerBuf = 50;

// 0: the marker is absent.  -1 after RWF2009 when the database was
// upgraded before.
int16_t check_marker() {
  char buf[KEL_SIZE] = {};
  std::memcpy(buf + KEL_ENTRY, kMarkerKey, sizeof kMarkerKey - 1);
  if (dmscall2(OMSK, "sskelen", buf) != 0) return 0;
  char date[kDateBuf + 1];
  fld_get(buf + KEL_DESC, kDateBuf, date, sizeof date);
  PrintMsg("Error RWF2009 : Upgrade already executed.\n");
  PrintMsg("Upgrade performed on %s.\n", date);
  return -1;
}

// The customer's dictionaries of both kinds; the second run's tables,
// those of the run's own kind, stay loaded for the conversion.
int16_t upgrade_dicts() {
  const char* first = bPersonnel ? "RWA" : "RWB";
  const char* second = bPersonnel ? "RWB" : "RWA";
  int16_t rc = UpgradeRwaRwb(first, 0);
  if (rc == 0) rc = UpgradeRwaRwb(second, 1);
  return rc;
}

// The warning for an entry whose file is not in the source directory.
void warn_missing(const char* path, const char* buf) {
  char title[KEL_DESC_LEN + 1];
  fld_get(buf + KEL_DESC, KEL_DESC_LEN, title, sizeof title);
  PrintErr("\nWARNING - The following report writer file cannot be converted.\n");
  PrintErr("%s, \"%s\"\n", path, title);
  PrintErr("File %s not found.\n\n\n", path);
}

// Step 4: every 'F' entry.
int16_t upgrade_formats() {
  char drive[2] = {};
  char dir[RW_NAMEBUF];
  ParseDir(szInputRwfDir, drive, dir);
  KelWalk w;
  if (int16_t rc = kel_walk_start(&w, 'F')) {
    PrintMsg("Error RWF2000 : Database error %d encountered.\n", rc);
    return -1;
  }
  while (kel_walk_at(w)) {
    const char* buf = w.image;
    char name[kName + 1];
    std::memcpy(name, buf + KEL_ENTRY + 1, kName);
    name[kName] = '\0';
    strpblnk(name);
    char path[RW_NAMEBUF];
    bool pathOk = BuildName(drive, dir, name, "RWF", path) == 0;
    DosFind ff;
    DosDirEntry ent;
    bool valid = UpgDosName(buf + KEL_ENTRY + 1);
    if (!pathOk && valid) {
      // The -s directory leaves no room for the name: the file cannot be
      // opened under it, and its entry stays.
      PrintMsg("Error RWF8000 : Unable to open RWF file %s.\n", path);
      kel_walk_next(&w);
      continue;
    }
    if (!valid || dos_findfirst(path, &ent, &ff) != 0) {
      if (!valid) std::fprintf(stderr, "TRELLAN: report format entry \"%s\" is not a DOS file name\n", name);
      warn_missing(path, buf);
      kel_walk_remove(&w);
      continue;
    }
    char found[RW_NAMEBUF];
    if (BuildName(drive, dir, ent.szName, nullptr, found) != 0) str_copy(found, path);
    int16_t st = RwfRoad(found, &ent);
    if (st == 0) {
      kel_walk_next(&w);
    } else if (st == 1 || st == 2) {
      kel_walk_remove(&w);
    } else {
      return st;
    }
  }
  if (!kel_walk_ended_well(w)) {
    PrintMsg("Error RWF2001 : Database error %d encountered.\n", w.rc);
    return -1;
  }
  return 0;
}

// Step 5: a negative count n of a substitution entry becomes 127 - n.
int16_t repair_substitutions() {
  KelWalk w;
  if (int16_t rc = kel_walk_start(&w, 'S')) {
    PrintMsg("Error RWF2010 : Database error %d reading substitution record.\n", rc);
    return -1;
  }
  while (kel_walk_at(w)) {
    int n = static_cast<int16_t>(le16(w.image + KEL_COUNT));
    // Counts from -1 down to -32640 have a repaired value that a 16-bit
    // count holds; lower ones would turn negative again and are left.
    if (n < 0 && 127 - n <= INT16_MAX) {
      unsigned char count[2];
      put_le16(count, static_cast<uint16_t>(127 - n));
      int16_t rc = dmscall2(PFM, "kelcount,sskelen", count);
      if (rc != 0) {
        PrintMsg("Error RWF2011 : Database error %d writing substitution record.\n", rc);
        return -1;
      }
    }
    kel_walk_next(&w);
  }
  return 0;
}

}  // namespace

bool UpgDosName(const char* name) {
  size_t n = kName;
  while (n > 0 && name[n - 1] == ' ') n--;
  if (n == 0) return false;
  for (size_t i = 0; i < n; i++) {
    unsigned char ch = static_cast<unsigned char>(name[i]);
    if (ch < 0x21 || ch == 0x7f || std::strchr("\"*+,./:;<=>?[\\]|", ch) != nullptr) return false;
  }
  return true;
}

void BuildMarker(unsigned char image[KEL_SIZE], long long t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::memset(image, 0, KEL_SIZE);
  std::memcpy(image + KEL_ENTRY, kMarkerKey, sizeof kMarkerKey);  // with its NUL
  time_t tt = static_cast<time_t>(t);
  struct tm tmv = {};
  localtime_r(&tt, &tmv);
  char date[40];
  std::snprintf(date, sizeof date, "%s %s %2d %02d:%02d:%02d %04d\n", kDays[tmv.tm_wday % 7], kMonths[tmv.tm_mon % 12],
                tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, (tmv.tm_year + 1900) % 10000);
  std::memcpy(image + KEL_DESC, date, std::min(std::strlen(date), kDateBuf - 1));
  std::memcpy(image + KEL_BODY, szBanner, std::min(std::strlen(szBanner), kBannerBuf - 1));
  image[KEL_TAIL] = ' ';
  image[KEL_TAIL + 1] = ' ';
}

int16_t UpgradeDB() {
  int16_t rc = check_marker();
  if (rc == 0) rc = upgrade_dicts();
  if (rc == 0) rc = UpgradeCalcs(0);
  if (rc == 0) rc = upgrade_formats();
  if (rc == 0) rc = repair_substitutions();
  if (rc != 0) return rc;
  unsigned char marker[KEL_SIZE];
  BuildMarker(marker, static_cast<long long>(std::time(nullptr)));
  rc = dmscall2(CRS, "keltbl", marker);
  if (rc != 0) {
    PrintMsg("Error RWF2008 : Unable to complete upgrade (%d).\n", rc);
    return rc;
  }
  return 0;
}
