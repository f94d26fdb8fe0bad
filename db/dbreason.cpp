// Reasons for a database that cannot be opened; see dbreason.h.
#include "db/dbreason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// Why a file that is there cannot be opened for reading (the system's
// words, as "Permission denied"), or "" when it can or is no regular file.
std::string unreadable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return "";
  }
  return std::strerror(errno);
}

// Why a file of the database is not there to open: that it does not exist,
// or the system's reason when it could not even be looked at (a directory
// of the path that the user may not search: "Permission denied").  "" when
// it is there.
std::string missing(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return "";
  return errno == ENOENT || errno == ENOTDIR ? "does not exist" : std::string("cannot be reached: ") + std::strerror(errno);
}

}  // namespace

std::string DbOpenReason(int16_t rc, const std::string& mainHost, int area) {
  switch (rc) {
    case DMS_NODB: {
      if (std::string why = missing(mainHost); !why.empty()) return "the main file " + why;
      if (std::string why = unreadable(mainHost); !why.empty()) return "the main file cannot be read: " + why;
      return "the main file is not a database of this engine, or of a later version";
    }
    case DMS_AREAMISSING: {
      std::string file = area_file(mainHost, area), why = missing(file);
      if (why.empty() && !(why = unreadable(file)).empty()) why = "cannot be read: " + why;
      return "the area file " + file + " " + (why.empty() ? "does not exist" : why);
    }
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
