// The report driver's start-up code and its services; see bosk.h.
#include "driver/bosk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "db/dbreason.h"
#include "driver/bsdb.h"
#include "driver/bsdump.h"
#include "driver/bsphase.h"
#include "driver/bsstate.h"
#include "platform/cmderr.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/field.h"
#include "platform/testhooks.h"

const BsPhaseTable* pPhases = nullptr;

namespace {
// Standard output that could not be written fails the process (255, as
// any result but 0 and F does); the result character stays the run's.
void exit_process(int status) {
  status = cmd_finish_output(status, 255);
  std::fflush(nullptr);
  std::exit(status);
}

long meminfo_available() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  long kb = 0;
  std::string unit;
  while (in >> key >> kb >> unit) {
    if (key == "MemAvailable:") return kb * 1024;
  }
  return 0;
}

// The start-up code's own state of one run (BsResetRun: all back to this).
struct RunState {
  // Memory log.
  long memMax = 0, memMin = 0;
  bool memMeasured = false;
  // The logical name given on the command line, when valid.
  char argDbName[BS_DBNAMEBUF] = "";
  bool argDbNameSet = false;
  // The area's host path, taken once at the start of the run, so that the
  // exit can write the result when memory has run out.
  std::string icaPath;
  bool icaRefused = false;
  // Arguments of the run (for the version service).
  int argc = 0;
  char** argv = nullptr;
};
RunState gRun;

void upcase(char* s) {
  for (; *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

// A byte a DOS file name can hold, other than the dot: letters, digits,
// the punctuation DOS allows and the upper half of the code page.
bool dos_name_byte(unsigned char c) {
  if (c >= 0x80) return true;
  if (std::isalnum(c)) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}
}  // namespace

// The suffix must not steer the work files out of their directory: it
// comes from the database and becomes part of file names.  Trailing blanks
// are the padding of a short suffix and are dropped.
bool BsUserSuffix(const char* rec, char (&suffix)[4]) {
  std::memcpy(suffix, rec + LU_SUFFIX, 3);
  suffix[3] = '\0';
  size_t n = 3;
  while (n > 0 && suffix[n - 1] == ' ') suffix[--n] = '\0';
  for (size_t i = 0; i < n; ++i)
    if (!dos_name_byte(static_cast<unsigned char>(suffix[i]))) return false;
  return true;
}

std::string BsShownBytes(const char* bytes, size_t n) {
  std::string shown;
  for (size_t k = 0; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(bytes[k]);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    shown += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return shown;
}

void BsResetRun() { gRun = RunState{}; }

void MemLog(int16_t mode, const char* label) {
  long now = gTestHooks.freeMemory ? gTestHooks.freeMemory() : meminfo_available();
  if (!gRun.memMeasured) {
    gRun.memMin = gRun.memMax = now;
    gRun.memMeasured = true;
  }
  switch (mode) {
    case 0:
      if (now > gRun.memMax) gRun.memMax = now;
      if (now < gRun.memMin) gRun.memMin = now;
      break;
    case 1: DebugPrint("MEM_LOG [%s]: max = %8ld  min = %8ld\n", label, gRun.memMax, gRun.memMin); break;
    case 2: DebugPrint("MEM_LOG [%s]: %ld (currently free)\n", label, now); break;
    default: DebugPrint("MEM_LOG: bad flag value\n"); break;
  }
}

std::string BsIcaPath() {
  if (!gRun.icaPath.empty()) return gRun.icaPath;
  const char* p = std::getenv("RW_ICA");
  if (p && *p) return p;
  char dos[32];
  std::snprintf(dos, sizeof dos, "%c:\\VELMAR\\VELMAR.ICA", dos_current_drive());
  return dos_resolve(dos);
}

// The area is a file of fixed size read and written in place: it must be
// a regular file (a device would be read without end, a pipe would hold
// the run) and not a symbolic link (another account that may write its
// directory could aim the result at any file of ours).  Only its first 16
// bytes are ever read or written.
bool BsReadIca(char (&out)[BS_ICA_SIZE]) {
  std::memset(out, 0, sizeof out);
  std::string path = BsIcaPath();
  const char* why = nullptr;
  int fd = host_open_own(path.c_str(), O_RDONLY, &why);
  if (fd < 0) {
    if (why == nullptr) return true;  // missing or unreadable: zero bytes
    std::fprintf(stderr, "BOSK: cannot read the communication area %s: %s\n", path.c_str(), why);
    return false;
  }
  ssize_t got = pread(fd, out, sizeof out, 0);
  (void)got;  // a short file leaves zero bytes
  close(fd);
  return true;
}

bool BsIcaRefused() { return gRun.icaRefused; }

namespace {
// The area's host path, without taking memory where it can (the exit may
// be the course of exhausted memory): the path taken at the start, else
// RW_ICA as it stands.
const char* ica_path() {
  if (!gRun.icaPath.empty()) return gRun.icaPath.c_str();
  const char* p = std::getenv("RW_ICA");
  if (p && *p) return p;
  gRun.icaPath = BsIcaPath();
  return gRun.icaPath.c_str();
}

// Writes the result character into byte 10 of the communication area,
// creating the file (16 bytes) when it is missing and filling a short one
// out to 16 bytes; bytes past the 16th are neither read nor written.  The
// caller has nothing left to report to but standard error.

void write_ica(char result) {
  const char* path = ica_path();
  const char* why = nullptr;
  int fd = host_open_own(path, O_RDWR | O_CREAT, &why);
  bool ok = fd >= 0;
  if (ok) {
    char area[BS_ICA_SIZE] = {};
    ssize_t got = pread(fd, area, sizeof area, 0);
    area[BS_ICA_RESULT] = result;
    if (got == BS_ICA_SIZE)
      ok = pwrite(fd, &result, 1, BS_ICA_RESULT) == 1;
    else
      ok = got >= 0 && pwrite(fd, area, sizeof area, 0) == BS_ICA_SIZE;
    if (close(fd) != 0) ok = false;
  }
  if (!ok)
    std::fprintf(stderr, "BOSK: cannot write the result character into %s%s%s\n", path, why ? ": " : "",
                 why ? why : "");
}

bool has_continued_line() {
  for (BsPrintLine* p = printLineList; p; p = p->next)
    if (p->lineNo > 1) return true;
  return false;
}
}  // namespace

void DriverExit(char result) {
  if (debugOn) {
    try {
      MemLog(1, "BOSK end");
    } catch (const std::bad_alloc&) {  // no memory to measure with: the result comes first
    }
  }
  if (redirectFile) {
    if (dos_fclose(redirectFile) != 0)
      std::fprintf(stderr, "BOSK: the redirection file %s could not be completely written\n", redirectName);
    redirectFile = nullptr;
  }
  if (result == BS_OK && has_continued_line()) result = BS_OK_CONTINUED;
  write_ica(result);
  (void)CloseDriverDB();  // the run ends here with its result either way
  int status = result == BS_OK || result == BS_OK_CONTINUED ? 0 : 255;
  if (gTestHooks.exit)
    gTestHooks.exit(status);
  else
    exit_process(status);
  std::abort();  // a hook that returns is a fault of its own
}

void BsAbort() { DriverExit(BS_ABORTED); }

void* bs_alloc(size_t size) {
  void* p = std::calloc(1, size ? size : 1);
  if (!p) DriverExit(BS_NO_MEMORY);
  return p;
}

int16_t BsVersionAsked(char* suffix) {
  for (int i = 1; i < gRun.argc; ++i) {
    if (std::strcmp(gRun.argv[i], "/VERSION") == 0) {
      std::memcpy(suffix, ".32", 4);
      return 1;
    }
  }
  return 0;
}

void BsRecordVersion(const char* record, char* out6) {
  out6[0] = record[68];
  out6[1] = record[69];
  std::memcpy(out6 + 2, ".02", 4);
}

// Step 2: the login id and its source.
void BsFindLoginId(int argc, char** argv) {
  std::memset(loginId, 0, sizeof loginId);
  for (int i = 1; i < argc; ++i) {
    const char* at = std::strstr(argv[i], "/I=");
    if (!at) continue;
    const char* id = at + 3;
    if (std::strlen(id) == BS_ICA_SIZE) {
      std::memcpy(loginId, id, BS_ICA_SIZE);
      loginSource = 1;
    } else {
      loginSource = 0;
    }
    return;
  }
  const char* iaca = std::getenv("IACA");
  if (iaca && *iaca) {
    for (int i = 0; i < BS_ICA_SIZE && iaca[i]; ++i)
      loginId[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(iaca[i])));
    loginSource = 2;
    return;
  }
  gRun.icaRefused = !BsReadIca(loginId);
  loginSource = 3;
}

// Step 4: VELMAR.ENV.
bool BsReadEnv() {
  char cur = dos_current_drive();
  char dos[32];
  std::snprintf(dos, sizeof dos, "%c:\\VELMAR\\VELMAR.ENV", cur);
  DosFilePtr f(dos_fopen(dos, "rb"));
  if (!f) return false;
  char b[6];
  if (dos_fread(b, 1, sizeof b, f.get()) != sizeof b) return false;
  for (char& c : b)
    if (c == '*') c = cur;
  homeDrive = b[0];
  dbDrive = b[1];
  workDrive = b[2];
  return true;
}

void BsFormLoginKey() {
  std::snprintf(loginKey, sizeof loginKey, "%c%c %c%c %c%c", loginId[0], loginId[1], loginId[2], loginId[3],
                loginId[4], loginId[5]);
}

namespace {

// Step 6: the logical name from /LGN= (first valid one) or LGN.
const char* logical_name() {
  if (gRun.argDbNameSet) return gRun.argDbName;
  const char* e = std::getenv("LGN");
  if (e && *e) {
    static char fromEnv[BS_DBNAMEBUF];
    str_copy(fromEnv, e);
    return fromEnv;
  }
  return nullptr;
}

// Step 10: the suffix of the work files from the last-user record, with
// the driver's own message when the record's suffix is refused.
bool set_user_suffix(const char* rec) {
  char s[4];
  if (!BsUserSuffix(rec, s)) {
    std::fprintf(stderr, "BOSK: the last-user record's suffix \"%s\" cannot be part of a file name; refused\n",
                 BsShownBytes(rec + LU_SUFFIX, 3).c_str());
    return false;
  }
  userSuffix[0] = '.';
  std::memcpy(userSuffix + 1, s, sizeof s);
  return true;
}

// Step 1: upper-cases the arguments in place; true when /VERSION is met
// (the arguments after it are left as they are).
bool scan_arguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    upcase(argv[i]);
    if (std::strcmp(argv[i], "/VERSION") == 0) {
      std::printf("\n Report Writer (BOSK) --> Revision Nbr. %s\n", BS_REVISION);
      std::fflush(stdout);
      return true;
    }
    if (std::strcmp(argv[i], "/TOOLS") == 0) std::printf("\nTOOLS VERSION = %s\n", BS_TOOLS_VERSION);
  }
  return false;
}

void scan_switches(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-C") == 0) runClass = 'B';
    if (std::strcmp(argv[i], "-S") == 0) runFlag = 0;
  }
}

bool debug_wanted(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "/D") == 0) return true;
  const char* d = std::getenv("DEBUG");
  return d && (std::strcmp(d, "TRUE") == 0 || std::strcmp(d, "true") == 0);
}

void find_arg_db_name(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "/LGN=", 5) != 0) continue;
    size_t n = std::strlen(argv[i] + 5);
    if (n == 0 || n > 8) continue;
    str_copy(gRun.argDbName, argv[i] + 5);
    gRun.argDbNameSet = true;
    return;
  }
}

void run_phases() {
  int16_t rc = pPhases->load();
  if (rc != 0) {
    DebugPrint("Error from boskload: %d\n", rc);
    DriverExit(BS_FAIL_LOAD);
  }
  rc = pPhases->link();
  if (rc != 0) {
    DebugPrint("Error in link: %d\n", rc);
    DriverExit(BS_FAIL_LINK);
  }
  if (selectionList) {
    rc = pPhases->putcrit();
    if (rc != 0) {
      DebugPrint("Error in putcrit: %d\n", rc);
      DriverExit(BS_FAIL_PUTCRIT);
    }
  }
  if (pathList) {
    rc = pPhases->putprint();
    if (rc != 0) {
      DebugPrint("Error in putprint: %d\n", rc);
      DriverExit(BS_FAIL_PUTPRINT);
    }
  }
  if (pPhases->afterprint() != 0) DriverExit(BS_FAIL_AFTERPRINT);
  if (pathList) {
    if (debugOn) {
      DumpVariables();
      DumpColumns();
      DumpPaths();
      DumpPrintLines();
      DumpSelections();
    }
    pPhases->beforepogo();
    if (debugOn) MemLog(2, "BOSK before pogo");
    pPhases->pogo(pathList, 0);
    if (debugOn) MemLog(2, "BOSK after pogo");
  } else {
    int32_t count = 0;
    if (pPhases->nopathprep(&count) != 0) DriverExit(BS_FAIL_NOPATHPREP);
    pPhases->nopathrun(count, 1, 1);
  }
  if (pPhases->lastphase() != 0) DriverExit(BS_FAIL_LASTPHASE);
}
}  // namespace

int16_t BsOpenRunDatabase(int argc, char** argv, std::string& opened) {
  // The key holds raw login bytes (zero bytes included): compare all 8.
  bool byPath = std::memcmp(loginKey, "FF FF FF", 8) == 0;
  if (!byPath) {
    find_arg_db_name(argc, argv);
    if (const char* name = logical_name()) SetDbName(name);
  }
  (void)SetOpenMode("R");  // one of the modes: always 0
  opened = byPath ? std::string(1, dbDrive) + ":" + bsDb.directory + bsDb.file : std::string(bsDb.name);
  return OpenDriverDB(dbDrive, byPath ? 0 : 1);
}

int BoskMain(int argc, char** argv) {
  gRun.argc = argc;
  gRun.argv = argv;
  if (scan_arguments(argc, argv)) return 0;
  gRun.icaPath = BsIcaPath();
  BsFindLoginId(argc, argv);
  debugOn = debug_wanted(argc, argv) ? 1 : 0;
  // An area that is not a plain file is refused as an unreadable VELMAR.ENV
  // is (the message is on standard error).
  if (gRun.icaRefused) DriverExit(BS_FAIL_LOAD);
  if (!BsReadEnv()) {
    std::printf("Unable to read VELMAR.ENV file.\n");
    DriverExit(BS_FAIL_LOAD);
  }
  BsFormLoginKey();
  std::string opened;
  int16_t rc = BsOpenRunDatabase(argc, argv, opened);
  if (rc != 0) {
    std::printf("DMS Error %d - opening database.\n", rc);
    // The reason beside the driver's own message (and the hint when no
    // password is configured), as the report format utility gives it.
    PrintOpenReason(rc, opened.c_str(), bsDb.credentials);
    DriverExit(BS_FAIL_DB);
  }
  {
    std::unique_ptr<char, decltype(&std::free)> lastUser(static_cast<char*>(bs_alloc(BS_LASTUSER_SIZE)), std::free);
    bool found = FindLastUser(lastUser.get(), loginKey) == 0;
    bool named = found && set_user_suffix(lastUser.get());
    lastUser.reset();
    if (!found) {
      std::printf("Error Could not find Last User.\n");
      DriverExit(BS_FAIL_DB);
    }
    if (!named) DriverExit(BS_FAIL_DB);
  }
  if (debugOn) {
    std::snprintf(redirectName, sizeof redirectName, "%c:\\velmar\\boskjnk%s", workDrive, userSuffix);
    redirectFile = dos_fopen_own(redirectName, "w");
    if (!redirectFile) {
      std::printf("Could not open Redirection File\n");
      const DosFailure& f = dos_last_failure();
      if (f.valid) std::fprintf(stderr, "BOSK: cannot create %s: %s\n", f.host.c_str(), dos_failure_text(f));
      DriverExit(BS_FAIL_DB);
    }
  }
  scan_switches(argc, argv);
  if (debugOn) MemLog(2, "BOSK before load");
  run_phases();
  (void)CloseDriverDB();  // opened read-only: the run has nothing to save
  if (debugOn) MemLog(2, "BOSK end");
  DriverExit(BS_OK);
}

const char* BsHelpText() {
  return "usage: BOSK [/VERSION] [/TOOLS] [/I=LOGINID] [/D] [/LGN=NAME] [-c] [-s]\n"
         "\n"
         "Runs one report for the calling application and leaves a result character\n"
         "in byte 10 of the communication area file.\n"
         "\n"
         "  /VERSION     print the revision and stop (nothing else is done)\n"
         "  /TOOLS       print the tools version and go on\n"
         "  /I=LOGINID   the 16-character login id (else IACA, else the\n"
         "               communication area)\n"
         "  /D           diagnostics into <work drive>:\\velmar\\boskjnk.<suffix>\n"
         "  /LGN=NAME    logical database name (1-8 characters; else LGN, else\n"
         "               VELMAR01); not used when the login id begins with FFFFFF\n"
         "  -c, -s       run class B; run flag 0\n"
         "\n"
         "files and settings:\n"
         "  RW_DRIVE_X       host directory of drive X: (unset: /)\n"
         "  RW_CURDRIVE      the current drive (default C)\n"
         "  \\VELMAR\\VELMAR.ENV on the current drive: 6 bytes, the home, database\n"
         "                   and work drive letters ('*' = the current drive), 3 more\n"
         "  RW_ICA           host path of the 16-byte communication area file\n"
         "                   (default \\VELMAR\\VELMAR.ICA on the current drive)\n"
         "  IACA, DEBUG=TRUE, LGN   login id, diagnostics, logical name\n"
         "  RW_DB_USER, RW_DB_PASSWORD, RW_DB_CONFIG   database user (default USER)\n"
         "                   and password, as for TRELLAN\n"
         "  <db drive>:\\VELMAR\\VELMAR01.DB ... VELMAR16.DB, VELMAR.LOG   the database\n"
         "                   (read-only; engine set-up: page cache 8 x 2 MiB,\n"
         "                   lock wait 2 s, temporary work in memory, one read\n"
         "                   snapshot from the open to the close)\n"
         "  <work drive>:\\velmar\\boskin.<suffix>     the request file:\n"
         "                   REPORT=path, DICTIONARY=dir, OUTPUT=path, PAGEWIDTH=n\n"
         "  <work drive>:\\velmar\\rwcmplst.<suffix>   the compile listing\n"
         "\n"
         "result characters: 0 done, F done with continued print lines, 1 aborted,\n"
         "3 VELMAR.ENV or load, 4 link, 5 putcrit, 6 putprint, 7 afterprint,\n"
         "8 nopathprep, 9 lastphase, B database, last user or redirection file,\n"
         "Z memory.  Exit status 0 for 0 and F, 255 otherwise.\n";
}
