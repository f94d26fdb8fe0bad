// The report run's calling program; see rwrun.h.
#include "tools/rwrun.h"

#include <getopt.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/dbreason.h"
#include "driver/bosk.h"
#include "driver/bsdb.h"
#include "driver/bsstate.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"

extern char** environ;

#ifndef RW_VERSION
#define RW_VERSION "unknown"
#endif

namespace {

const char* const kUsage =
    "usage: rwrun [options] REPORT.RWF\n"
    "Runs a stored report over the package database through BOSK and shows it.\n"
    "\n"
    "  --site=DIR        the directory that stands for drive C (default: $RW_DRIVE_C,\n"
    "                    else the current directory); DIR/VELMAR holds VELMAR.ENV,\n"
    "                    the database and the dictionaries\n"
    "  --login=ID        the 16-character login id (BOSK's /I=; default: IACA or the\n"
    "                    communication file decide)\n"
    "  --suffix=SFX      name the request file and the report with SFX instead of\n"
    "                    the suffix of the login's last-user record (no look-up)\n"
    "  --output=FILE     copy the report to FILE instead of showing it\n"
    "  --page-width=N    print positions of a line, 20..255 (default 80)\n"
    "  --debug           diagnostics into W:\\velmar\\boskjnk.SFX on the work drive\n"
    "                    (BOSK's /D)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 report written, 1 the driver failed (its result is shown),\n"
    "2 usage error or the driver could not be run.\n";

int usage_error(const std::string& why) {
  std::fprintf(stderr, "rwrun: %s\n(rwrun --help shows the options)\n", why.c_str());
  return 2;
}

// The work files of fixed names in the site: a planted link or pipe is refused.
bool write_file(const std::string& path, const std::string& bytes) {
  const char* why;
  return host_write_own(path.c_str(), bytes, &why) == 0;
}

bool read_file(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return !in.bad();
}

// Writes `bytes` to a new file beside `path` and renames it over `path`
// only when every byte is written, so a failed copy never leaves a partial
// report under the name asked for.
bool write_whole(const std::string& path, const std::string& bytes) {
  size_t slash = path.rfind('/');
  std::string tmp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".rwrun.XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  fchmod(fd, 0644);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = close(fd) == 0 && done == bytes.size();
  if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  std::remove(tmp.c_str());
  return false;
}

// The BOSK beside this program, else "BOSK" for the PATH search.
std::string driver_path() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/') + 1);
    if (access((dir + "BOSK").c_str(), X_OK) == 0) return dir + "BOSK";
  }
  return "BOSK";
}

// A request-file value must stay on its line.
bool one_line(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

// The login id and where it came from, as the driver will take it.
std::string shown_login() {
  if (loginSource == 1) return BsShownBytes(loginId, sizeof loginId) + " (--login)";
  if (loginSource == 2) return BsShownBytes(loginId, sizeof loginId) + " (IACA)";
  return "of the communication file (16 zero bytes: no --login and no IACA)";
}

// An explicit --suffix: 1 to 3 characters, each one the driver would take
// from a last-user record.
bool suffix_allowed(const std::string& suffix) {
  if (suffix.empty() || suffix.size() > 3) return false;
  char rec[BS_LASTUSER_SIZE];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec + LU_SUFFIX, suffix.data(), suffix.size());
  char kept[4];
  return BsUserSuffix(rec, kept) && kept == suffix;
}

// The driver's start-up look-up, done before the driver runs: the login id
// from `args` (the driver's own arguments), IACA or the communication
// file, the database opened read-only as the driver opens it, the login's
// last-user record found by the driver's routine, the database closed.
// Fills `suffix` and returns 0; else says why on standard error and
// returns rwrun's failure status (the driver would end with result B).
int look_up_suffix(std::vector<char*>& args, std::string& suffix) {
  BsFindLoginId(static_cast<int>(args.size()) - 1, args.data());
  BsFormLoginKey();
  std::string opened;
  int16_t rc = BsOpenRunDatabase(static_cast<int>(args.size()) - 1, args.data(), opened);
  if (rc != 0) {
    std::fprintf(stderr, "rwrun: DMS Error %d - opening database: the login's last-user record cannot be looked up\n", rc);
    PrintOpenReason(rc, opened.c_str(), nDbCredentials);
    return 1;
  }
  char rec[BS_LASTUSER_SIZE];
  bool found = FindLastUser(rec, loginKey) == 0;
  char kept[4] = "";
  bool named = found && BsUserSuffix(rec, kept);
  rc = CloseDriverDB();
  if (!found) {
    std::fprintf(stderr,
                 "rwrun: no last-user record for the login %s, key \"%s\", in set slst; the driver would end with "
                 "result B: Error Could not find Last User.\n"
                 "rwrun: give --login=ID of a login with a record (rwadmin load FILE USERS stores one: a line "
                 "lastuser|SFX|MASTER|MASTER|AB CD EF for the login ABCDEF...)\n",
                 shown_login().c_str(), BsShownBytes(loginKey, LU_LOGIN_LEN).c_str());
    return 1;
  }
  if (!named) {
    std::fprintf(stderr,
                 "rwrun: the last-user record of the login %s has the suffix \"%s\", which cannot be part of a file "
                 "name; refused\n",
                 shown_login().c_str(), BsShownBytes(rec + LU_SUFFIX, 3).c_str());
    return 1;
  }
  if (rc != 0) {
    std::fprintf(stderr, "rwrun: the database could not be closed after the look-up (DMS Error %d)\n", rc);
    DbReason(rc);
    return 1;
  }
  suffix = kept;
  return 0;
}

// The host path of a work file of the driver: "W:\velmar\NAME.SFX" on the
// work drive of VELMAR.ENV.
std::string work_file(const char* name, const std::string& suffix) {
  std::string dos = std::string(1, workDrive) + ":\\velmar\\" + name + "." + suffix;
  return dos_resolve(dos.c_str());
}

}  // namespace

std::string RwrunMeaning(char result) {
  switch (result) {
    case '0': return "report written";
    case 'F': return "report written (print lines continued)";
    case '1': return "run aborted (the report could not be written)";
    case '3': return "VELMAR.ENV, the request file, the report format, the dictionary or the output is missing or bad";
    case '4': return "the report names items the dictionary or the database does not have";
    case '5': return "a selection condition cannot be compiled";
    case '6': return "the print lines or paths cannot be laid out";
    case '7': return "the compile listing cannot be written";
    case '8':
    case '9': return "the driver's last steps failed";
    case 'B': return "the database, the last-user record or the diagnostics file cannot be opened";
    case 'Z': return "out of memory";
    default: return "no result (the driver did not finish)";
  }
}

int RwrunMain(int argc, char** argv) {
  static const option kLong[] = {
      {"site", required_argument, nullptr, 's'},   {"login", required_argument, nullptr, 'l'},
      {"suffix", required_argument, nullptr, 'x'}, {"output", required_argument, nullptr, 'o'},
      {"page-width", required_argument, nullptr, 'w'}, {"debug", no_argument, nullptr, 'd'},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  const char* envSite = std::getenv("RW_DRIVE_C");
  std::string site = envSite && *envSite ? envSite : ".", login, suffix, output, width;
  bool debug = false, suffixGiven = false;
  optind = 1;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "hV", kLong, nullptr)) != -1;) {
    switch (c) {
      case 's': site = optarg; break;
      case 'l': login = optarg; break;
      case 'x': suffix = optarg; suffixGiven = true; break;
      case 'o': output = optarg; break;
      case 'w': width = optarg; break;
      case 'd': debug = true; break;
      case 'h': std::fputs(kUsage, stdout); return 0;
      case 'V': std::printf("rwrun %s\n", RW_VERSION); return 0;
      default: return usage_error(std::string("unknown option or missing value '") + argv[optind - 1] + "'");
    }
  }
  if (argc - optind != 1) return usage_error(argc == optind ? "no report format file given" : "one report format file only");
  std::string report = argv[optind];
  if (!login.empty() && login.size() != BS_ICA_SIZE) return usage_error("--login takes 16 characters");
  // The driver upper-cases its arguments; the look-up takes the id as the
  // driver will.
  for (char& ch : login) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (suffixGiven && !suffix_allowed(suffix))
    return usage_error("--suffix takes 1 to 3 characters that a file name can hold");
  if (!width.empty()) {
    char* end = nullptr;
    long w = std::strtol(width.c_str(), &end, 10);
    if (*end || w < 20 || w > 255) return usage_error("--page-width takes 20 to 255");
  }
  if (access(report.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "rwrun: cannot read %s: %s\n", report.c_str(), std::strerror(errno));
    return 2;
  }
  size_t slash = report.rfind('/');
  std::string reportDir = slash == std::string::npos ? "." : report.substr(0, slash + 1);
  std::string reportName = slash == std::string::npos ? report : report.substr(slash + 1);
  if (!one_line(reportName) || reportName.find('\\') != std::string::npos)
    return usage_error("the report format file's name cannot go into a request file");
  // The drives of this run, for the look-up here and for the driver (which
  // inherits this environment): the site as C, the current drive, the
  // report's directory as R, the communication file.
  setenv("RW_DRIVE_C", site.c_str(), 1);
  setenv("RW_CURDRIVE", "C", 1);
  setenv("RW_DRIVE_R", reportDir.c_str(), 1);
  std::string ica = dos_resolve("C:\\VELMAR\\VELMAR.ICA");
  setenv("RW_ICA", ica.c_str(), 1);
  if (!write_file(ica, std::string(BS_ICA_SIZE, '\0'))) {
    std::fprintf(stderr, "rwrun: cannot write the communication file %s\n", ica.c_str());
    return 2;
  }
  if (!BsReadEnv()) {
    std::fprintf(stderr, "rwrun: cannot read %s (6 bytes: the home, database and work drives); the driver would end "
                         "with result 3\n",
                 dos_resolve("C:\\VELMAR\\VELMAR.ENV").c_str());
    return 1;
  }
  std::string bosk = driver_path(), idArg = "/I=" + login, dArg = "/D";
  std::vector<char*> args = {bosk.data()};
  if (!login.empty()) args.push_back(idArg.data());
  if (debug) args.push_back(dArg.data());
  args.push_back(nullptr);
  if (!suffixGiven) {
    if (int status = look_up_suffix(args, suffix)) return status;
  }
  std::string request = "; written by rwrun\r\nREPORT=R:\\" + reportName + "\r\n";
  if (!width.empty()) request += "PAGEWIDTH=" + width + "\r\n";
  // A compile listing of this suffix that this run did not write means the
  // driver read another request file (the last-user record changed since
  // the look-up, or --suffix is not the login's).
  std::string listing = work_file("rwcmplst", suffix), requestFile = work_file("boskin", suffix);
  std::remove(listing.c_str());
  if (!write_file(requestFile, request)) {
    std::fprintf(stderr, "rwrun: cannot write the request file %s\n", requestFile.c_str());
    return 2;
  }
  pid_t pid;
  std::fflush(stdout);
  int rc = bosk.find('/') != std::string::npos ? posix_spawn(&pid, bosk.c_str(), nullptr, nullptr, args.data(), environ)
                                               : posix_spawnp(&pid, bosk.c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    std::fprintf(stderr, "rwrun: cannot run %s: %s\n", bosk.c_str(), std::strerror(rc));
    return 2;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::string back;
  char result = read_file(ica, back) && back.size() > 10 ? back[10] : '\0';
  // Every phase writes the compile listing, the failed ones included; only
  // a start-up failure (database, last user, memory) comes before it.
  bool started = result != 'B' && result != 'Z' && result != '\0';
  if (started && access(listing.c_str(), F_OK) != 0) {
    std::fprintf(stderr, "rwrun: the driver did not read boskin.%s: the login's last-user record has another suffix%s\n",
                 suffix.c_str(), suffixGiven ? " (--suffix)" : " now");
    return 1;
  }
  std::fprintf(stderr, "rwrun: result %c: %s\n", result ? result : '-', RwrunMeaning(result).c_str());
  if (result != '0' && result != 'F') return 1;
  std::string reportFile = work_file("boskdat", suffix), bytes;
  if (!read_file(reportFile, bytes)) {
    std::fprintf(stderr, "rwrun: cannot read the report %s\n", reportFile.c_str());
    return 1;
  }
  if (!output.empty()) {
    if (!write_whole(output, bytes)) {
      std::fprintf(stderr, "rwrun: cannot write %s\n", output.c_str());
      return 1;
    }
    return 0;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    std::perror("rwrun: standard output");
    return 1;
  }
  return 0;
}
