// Reasons for a database that cannot be opened; see dbreason.h.
#include "db/dbreason.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "db/dbcred.h"
#include "db/dmscall.h"
#include "db/dmsengine.h"
#include "front/msg.h"

namespace {

std::string area_file(const std::string& mainHost, int area) {
  size_t sep = mainHost.find_last_of('/');
  std::string dir = sep == std::string::npos ? std::string() : mainHost.substr(0, sep + 1);
  char name[32];
  std::snprintf(name, sizeof name, "VELMAR%02d.DB", area + 1);
  return dir + name;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string DbOpenReason(int16_t rc, const std::string& mainHost, int area) {
  switch (rc) {
    case DMS_NODB:
      if (!exists(mainHost)) return "the main file does not exist";
      return "the main file is not a database of this engine, or of a later version";
    case DMS_AREAMISSING:
      return "the area file " + area_file(mainHost, area) + " does not exist";
    case DMS_AREAFOREIGN:
      return "the area file " + area_file(mainHost, area) + " belongs to another database or area";
    default:
      return DmsResultText(rc);
  }
}

// The detail of the last failing operation: the area number or errno.
static int16_t last_detail() {
  DmsErrBlock e = {};
  (void)dmscall1(GXERR, &e);  // a zeroed block means "no detail"
  return e.num[1];
}

void PrintOpenReason(int16_t rc, const char* database, int16_t cred) {
  std::string tried = DmsTriedMainPath();
  std::string host = ShownPath(tried.empty() ? DmsHostPath(database) : tried);
  PrintReason("cannot open the database %s: %s", host.c_str(), DbOpenReason(rc, host, last_detail()).c_str());
  if (rc == DMS_ACCESS && cred != 0) PrintReason("%s", DbNoPasswordText().c_str());
}

void PrintNoLogReason(const char* logName) {
  int16_t err = last_detail();
  PrintReason("the log file %s cannot be opened (%s); the work is not logged", ShownPath(DmsHostPath(logName)).c_str(),
              err > 0 ? std::strerror(err) : "no reason given");
}

void DbReason(int16_t code) { PrintReason("engine result %d: %s", code, DmsResultText(code)); }
