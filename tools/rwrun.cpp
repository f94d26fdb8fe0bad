// The report run's calling program; see rwrun.h.
#include "tools/rwrun.h"

#include <fcntl.h>
#include <getopt.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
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
#include "driver/rptform.h"
#include "platform/cmderr.h"
#include "platform/codepage.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/safefile.h"

extern char** environ;

#ifndef RW_VERSION
#define RW_VERSION "unknown"
#endif

namespace {

const char* const kUsage =
    "usage: rwrun [options] REPORT.RWF\n"
    "Runs a stored report over the package database through BOSK and shows it.\n"
    "\n"
    "  --site=DIR        the directory that stands for drive C (default: $RW_SITE,\n"
    "                    $RW_DRIVE_C, the configuration file's site, else the\n"
    "                    current directory); DIR/VELMAR holds VELMAR.ENV, the\n"
    "                    database and the dictionaries\n"
    "  --login=ID        the 16-character login id (BOSK's /I=; default: $RW_LOGIN,\n"
    "                    then IACA, the configuration file's login, else the\n"
    "                    communication file decides)\n"
    "  --suffix=SFX      name the request file and the report with SFX instead of\n"
    "                    the suffix of the login's last-user record (no look-up)\n"
    "  --output=FILE     copy the report to FILE instead of showing it\n"
    "  --page-width=N    print positions of a line, 20..255 (default 80)\n"
    "  --form=FORM       csv, xlsx, html or pdf instead of the report format's own\n"
    "                    form (default: from --output's extension .csv, .xlsx,\n"
    "                    .html, .pdf; else the format's own)\n"
    "  --encoding=ENC    a printed report as utf-8 (LF line ends) or dos (the\n"
    "                    package's code page 437 and CR LF); default utf-8 on a\n"
    "                    terminal, dos into --output or a pipe\n"
    "  --debug           diagnostics into W:\\velmar\\boskjnk.SFX on the work drive\n"
    "                    (BOSK's /D)\n"
    "  --help, --version\n"
    "\n"
    "The configuration file is $XDG_CONFIG_HOME/rwrun/config, else\n"
    "~/.config/rwrun/config: lines \"site = DIR\" and \"login = ID\", # comments.\n"
    "\n"
    "Exit status: 0 report written, 1 the driver failed (its result is shown),\n"
    "2 usage error or the driver could not be run.\n";

// Writes a work file of a fixed name in the site (a planted link or pipe
// is refused); else says why ("cannot write WHAT PATH: REASON").
bool write_file(const char* what, const std::string& path, const std::string& bytes) {
  const char* why = nullptr;
  if (host_write_own(path.c_str(), bytes, &why) == 0) return true;
  cmd_warnx("cannot write %s %s: %s", what, path.c_str(), why ? why : std::strerror(errno));
  return false;
}

bool read_file(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return !in.bad();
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
// `given` names where an id handed over as /I= came from.
std::string shown_login(const std::string& given) {
  if (loginSource == 1) return BsShownBytes(loginId, sizeof loginId) + " (" + given + ")";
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
int look_up_suffix(std::vector<char*>& args, const std::string& given, std::string& suffix) {
  BsFindLoginId(static_cast<int>(args.size()) - 1, args.data());
  BsFormLoginKey();
  std::string opened;
  int16_t rc = BsOpenRunDatabase(static_cast<int>(args.size()) - 1, args.data(), opened);
  if (rc != 0) {
    cmd_warnx("DMS Error %d - opening database: the login's last-user record cannot be looked up", rc);
    PrintOpenReason(rc, opened.c_str(), bsDb.credentials);
    return 1;
  }
  char rec[BS_LASTUSER_SIZE];
  bool found = FindLastUser(rec, loginKey) == 0;
  char kept[4] = "";
  bool named = found && BsUserSuffix(rec, kept);
  rc = CloseDriverDB();
  if (!found) {
    cmd_warnx("no last-user record for the login %s, key \"%s\", in set slst; the driver would end with result B: "
              "Error Could not find Last User.",
              shown_login(given).c_str(), BsShownBytes(loginKey, LU_LOGIN_LEN).c_str());
    cmd_warnx("give --login=ID of a login with a record (rwadmin load FILE USERS stores one: a line "
              "lastuser|SFX|MASTER|MASTER|AB CD EF for the login ABCDEF...)");
    return 1;
  }
  if (!named) {
    cmd_warnx("the last-user record of the login %s has the suffix \"%s\", which cannot be part of a file name; refused",
              shown_login(given).c_str(), BsShownBytes(rec + LU_SUFFIX, 3).c_str());
    return 1;
  }
  if (rc != 0) {
    cmd_warnx("the database could not be closed after the look-up (DMS Error %d)", rc);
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


// ---- the command line ----------------------------------------------------------

// What the command line asked for.
struct RunOptions {
  std::string site, login, suffix, output, width, report, form, encoding;
  bool siteGiven = false, loginGiven = false, suffixGiven = false, debug = false, help = false, version = false;
  std::string loginFrom = "--login";  // where the login id came from, for its messages
  std::string loginName = "--login";  // the same, short
};

// One option: its long name, its short letter (0 for none), the text it
// sets (null for a flag) and the flag that says it was given.  A new option
// is a row here, a member above and a line of the usage text.
struct OptionRow {
  const char* name;
  char letter;
  std::string RunOptions::*value;
  bool RunOptions::*given;
};

const OptionRow kOptions[] = {
    {"site", 0, &RunOptions::site, &RunOptions::siteGiven},
    {"login", 0, &RunOptions::login, &RunOptions::loginGiven},
    {"suffix", 0, &RunOptions::suffix, &RunOptions::suffixGiven},
    {"output", 0, &RunOptions::output, nullptr},
    {"page-width", 0, &RunOptions::width, nullptr},
    {"form", 0, &RunOptions::form, nullptr},
    {"encoding", 0, &RunOptions::encoding, nullptr},
    {"debug", 0, nullptr, &RunOptions::debug},
    {"help", 'h', nullptr, &RunOptions::help},
    {"version", 'V', nullptr, &RunOptions::version},
};
constexpr int kOptionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
// getopt_long's value for the long form of row i: above every letter.
constexpr int kLongBase = 256;

// Reads the options and the one report format file into `o`.  0, or the
// usage error's status.
int read_command_line(int argc, char** argv, RunOptions& o) {
  option longs[kOptionCount + 1] = {};
  std::string letters;
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionRow& row = kOptions[i];
    longs[i] = {row.name, row.value ? required_argument : no_argument, nullptr, kLongBase + i};
    if (row.letter) letters += std::string(1, row.letter) + (row.value ? ":" : "");
  }
  optind = 1;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, letters.c_str(), longs, nullptr)) != -1;) {
    const OptionRow* row = c >= kLongBase && c < kLongBase + kOptionCount ? &kOptions[c - kLongBase] : nullptr;
    for (const OptionRow& r : kOptions)
      if (r.letter && r.letter == c) row = &r;
    if (row == nullptr) return cmd_usage("unknown option or missing value '%s'", argv[optind - 1]);
    if (row->value) o.*row->value = optarg;
    if (row->given) o.*row->given = true;
  }
  if (o.help || o.version) return 0;
  if (argc - optind != 1) return cmd_usage(argc == optind ? "no report format file given" : "one report format file only");
  o.report = argv[optind];
  return 0;
}

// ---- the run, step by step -----------------------------------------------------

// One run: the options, the files it names and what the driver left.
struct RunState {
  RunOptions o;
  std::string reportDir, reportName;  // drive R and the report's name on it
  std::string ica;                    // host path of the communication file
  std::string bosk, idArg, debugArg;  // the driver and its arguments
  std::vector<char*> args;            // argv of the driver, null-ended
  std::string listing, request;       // host paths of the compile listing and the request file
  SafeFile out;                       // --output, open from before the run to its commit
  char result = '\0';                 // byte 10 of the communication file after the run
};

// ---- the defaults of --site and --login ----------------------------------------

// The configuration file: $XDG_CONFIG_HOME/rwrun/config (an absolute
// XDG_CONFIG_HOME only, as the base directory rules say), else
// $HOME/.config/rwrun/config; empty when neither is set.
std::string config_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/rwrun/config";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/rwrun/config";
  return "";
}

// Reads the configuration file at `path` into `cfg`: a missing file is an
// empty one.  0, or 2 after saying what is wrong.  A file that is not a
// regular file (a pipe would keep the run waiting) or is over its bound is
// refused; it is opened without waiting.
int read_config(const std::string& path, RwrunConfig& cfg) {
  if (path.empty()) return 0;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    cmd_warn("cannot read %s", path.c_str());
    return 2;
  }
  struct stat st;
  std::string text;
  const char* refused = nullptr;
  if (fstat(fd, &st) != 0) {
    refused = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    refused = "not a regular file";
  } else if (st.st_size > RWRUN_CONFIG_LIMIT) {
    refused = "longer than the 65536 bytes a configuration file may hold";
  } else {
    text.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    text.resize(done);
  }
  close(fd);
  if (refused != nullptr) {
    cmd_warnx("%s: %s", path.c_str(), refused);
    return 2;
  }
  std::string why;
  if (int line = RwrunParseConfig(text, cfg, why)) {
    cmd_warnx("%s:%d: %s", path.c_str(), line, why.c_str());
    return 2;
  }
  return 0;
}

// The value of environment variable `name`; empty when unset.
std::string env_value(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// --site and --login not given are taken, first found first, from
//   site:  RW_SITE, RW_DRIVE_C, the configuration file, the current directory;
//   login: RW_LOGIN, IACA (left to the driver), the configuration file, none
//          (the driver takes the communication file's).
// The file is read only when a value is still missing.
int take_defaults(RunState& r) {
  RunOptions& o = r.o;
  std::string envSite = env_value("RW_SITE"), envLogin = env_value("RW_LOGIN");
  if (envSite.empty()) envSite = env_value("RW_DRIVE_C");
  if (!o.siteGiven && !envSite.empty()) {
    o.site = envSite;
    o.siteGiven = true;
  }
  if (!o.loginGiven && !envLogin.empty()) {
    o.login = envLogin;
    o.loginFrom = o.loginName = "RW_LOGIN";
    o.loginGiven = true;
  }
  bool driverDecides = !o.loginGiven && !env_value("IACA").empty();
  if (o.siteGiven && (o.loginGiven || driverDecides)) return 0;
  RwrunConfig cfg;
  std::string path = config_path();
  if (int status = read_config(path, cfg)) return status;
  if (!o.siteGiven) o.site = cfg.siteLine ? cfg.site : ".";
  if (!o.loginGiven && !driverDecides && cfg.loginLine) {
    o.login = cfg.login;
    o.loginFrom = path + ":" + std::to_string(cfg.loginLine) + ": login";
    o.loginName = "the configuration file";
  }
  return 0;
}

// The options' own rules: the login's length, the suffix's characters,
// the page width's range, a readable report whose name fits a request line.
int check_options(RunState& r) {
  RunOptions& o = r.o;
  if (!o.login.empty() && o.login.size() != BS_ICA_SIZE) return cmd_usage("%s takes 16 characters", o.loginFrom.c_str());
  // The driver upper-cases its arguments; the look-up takes the id as the
  // driver will.
  for (char& ch : o.login) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (o.suffixGiven && !suffix_allowed(o.suffix)) return cmd_usage("--suffix takes 1 to 3 characters that a file name can hold");
  if (!o.width.empty()) {
    char* end = nullptr;
    long w = std::strtol(o.width.c_str(), &end, 10);
    if (*end || w < 20 || w > 255) return cmd_usage("--page-width takes 20 to 255");
  }
  if (o.form.empty() && !o.output.empty()) {
    // The output's extension names a form of our own.
    size_t dot = o.output.rfind('.');
    std::string ext = dot == std::string::npos || o.output.find('/', dot) != std::string::npos ? "" : o.output.substr(dot + 1);
    if (strcasecmp(ext.c_str(), "htm") == 0) ext = "html";
    if (RptFormCode(ext.c_str())) o.form = ext;
  }
  if (!o.form.empty() && !RptFormCode(o.form.c_str())) return cmd_usage("--form takes csv, xlsx, html or pdf");
  if (!o.encoding.empty() && strcasecmp(o.encoding.c_str(), "utf-8") != 0 && strcasecmp(o.encoding.c_str(), "utf8") != 0 &&
      strcasecmp(o.encoding.c_str(), "dos") != 0)
    return cmd_usage("--encoding takes utf-8 or dos");
  if (access(o.report.c_str(), R_OK) != 0) {
    cmd_warn("cannot read %s", o.report.c_str());
    return 2;
  }
  size_t slash = o.report.rfind('/');
  r.reportDir = slash == std::string::npos ? "." : o.report.substr(0, slash + 1);
  r.reportName = slash == std::string::npos ? o.report : o.report.substr(slash + 1);
  if (!one_line(r.reportName) || r.reportName.find('\\') != std::string::npos)
    return cmd_usage("the report format file's name cannot go into a request file");
  return 0;
}

// The drives of this run, for the look-up here and for the driver (which
// inherits this environment): the site as C, the current drive, the
// report's directory as R, the communication file.
int set_drives(RunState& r) {
  setenv("RW_DRIVE_C", r.o.site.c_str(), 1);
  setenv("RW_CURDRIVE", "C", 1);
  setenv("RW_DRIVE_R", r.reportDir.c_str(), 1);
  r.ica = dos_resolve("C:\\VELMAR\\VELMAR.ICA");
  setenv("RW_ICA", r.ica.c_str(), 1);
  return 0;
}

// The communication file as the menu leaves it: 16 zero bytes.
int clear_communication_file(RunState& r) {
  return write_file("the communication file", r.ica, std::string(BS_ICA_SIZE, '\0')) ? 0 : 2;
}

int read_velmar_env(RunState&) {
  if (BsReadEnv()) return 0;
  cmd_warnx("cannot read %s (6 bytes: the home, database and work drives); the driver would end with result 3",
            dos_resolve("C:\\VELMAR\\VELMAR.ENV").c_str());
  return 1;
}

// The driver, its login and its diagnostics switch; the suffix from the
// login's last-user record unless --suffix named it.
int find_suffix(RunState& r) {
  r.bosk = driver_path();
  r.idArg = "/I=" + r.o.login;
  r.debugArg = "/D";
  r.args = {r.bosk.data()};
  if (!r.o.login.empty()) r.args.push_back(r.idArg.data());
  if (r.o.debug) r.args.push_back(r.debugArg.data());
  r.args.push_back(nullptr);
  return r.o.suffixGiven ? 0 : look_up_suffix(r.args, r.o.loginName, r.o.suffix);
}

// --output is opened before the driver runs, so that a target that cannot
// be written is told before the report is made; the report replaces it by
// the safe-file rules (platform/safefile.h: the old file's mode or the
// umask's, a symbolic link kept, a device or pipe written directly) only
// once it is complete.
int open_output(RunState& r) {
  if (r.o.output.empty() || safe_create_host(r.o.output.c_str(), false, &r.out) == 0) return 0;
  cmd_warn("cannot write %s", r.o.output.c_str());
  return 2;
}

// The request file boskin.SFX on the work drive.  A compile listing of
// this suffix that this run did not write means the driver read another
// request file (the last-user record changed since the look-up, or
// --suffix is not the login's), so an old one is removed first.
int write_request(RunState& r) {
  std::string text = "; written by rwrun\r\nREPORT=R:\\" + r.reportName + "\r\n";
  if (!r.o.width.empty()) text += "PAGEWIDTH=" + r.o.width + "\r\n";
  for (const char* f : {"CSV", "XLSX", "HTML", "PDF"})
    if (!r.o.form.empty() && RptFormCode(r.o.form.c_str()) == RptFormCode(f)) text += std::string("FORM=") + f + "\r\n";
  r.listing = work_file("rwcmplst", r.o.suffix);
  r.request = work_file("boskin", r.o.suffix);
  std::remove(r.listing.c_str());
  return write_file("the request file", r.request, text) ? 0 : 2;
}

// Runs the driver and waits for it; its result is byte 10 of the
// communication file.
int run_driver(RunState& r) {
  pid_t pid;
  std::fflush(stdout);
  int rc = r.bosk.find('/') != std::string::npos
               ? posix_spawn(&pid, r.bosk.c_str(), nullptr, nullptr, r.args.data(), environ)
               : posix_spawnp(&pid, r.bosk.c_str(), nullptr, nullptr, r.args.data(), environ);
  if (rc != 0) {
    cmd_warnx("cannot run %s: %s", r.bosk.c_str(), std::strerror(rc));
    return 2;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::string back;
  r.result = read_file(r.ica, back) && back.size() > BS_ICA_RESULT ? back[BS_ICA_RESULT] : '\0';
  return 0;
}

// The first problem the compile listing names, in UTF-8 with control
// bytes shown as '?'; empty when it names none or cannot be read within
// its bound (a listing lists a report format's items: far below it).
std::string first_problem(const std::string& listing) {
  constexpr size_t kListingLimit = 8u << 20;
  std::ifstream in(listing, std::ios::binary | std::ios::ate);
  std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  std::string text(static_cast<size_t>(std::clamp<std::streamoff>(size, 0, kListingLimit)), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  const std::string head = "\r\nProblems:\r\n  ";
  size_t at = text.find(head);
  if (at == std::string::npos) return "";
  at += head.size();
  std::string line = text.substr(at, text.find("\r\n", at) - at);
  if (line == "none") return "";
  line = DosToUtf8(line.data(), line.size());
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return line;
}

// Every phase writes the compile listing, the failed ones included; only
// a start-up failure (database, last user, memory) comes before it.  A
// started run without this run's listing read another request file.
int check_result(RunState& r) {
  bool started = r.result != BS_FAIL_DB && r.result != BS_NO_MEMORY && r.result != '\0';
  if (started && access(r.listing.c_str(), F_OK) != 0) {
    cmd_warnx("the driver did not read boskin.%s: the login's last-user record has another suffix%s",
              r.o.suffix.c_str(), r.o.suffixGiven ? " (--suffix)" : " now");
    return 1;
  }
  cmd_warnx("result %c: %s", r.result ? r.result : '-', RwrunMeaning(r.result).c_str());
  if (r.result == BS_OK || r.result == BS_OK_CONTINUED) return 0;
  if (started) {
    std::string problem = first_problem(r.listing);
    if (problem.empty())
      cmd_warnx("%s: the compile listing", r.listing.c_str());
    else
      cmd_warnx("%s: first problem: %s", r.listing.c_str(), problem.c_str());
  }
  return 1;
}

// Whether the report is a printed one in the package's bytes: no form of
// our own, and not the DIF or worksheet file a report format can ask for.
bool printed_report(const RunState& r, const std::string& bytes) {
  if (!r.o.form.empty()) return false;
  if (bytes.rfind("TABLE\r\n0,1\r\n", 0) == 0) return false;                 // DIF
  if (bytes.size() >= 6 && std::memcmp(bytes.data(), "\0\0\2\0\6\4", 6) == 0) return false;  // worksheet BOF
  return true;
}

// Whether a printed report goes out in UTF-8: --encoding, else on a terminal.
bool wants_utf8(const RunState& r) {
  if (!r.o.encoding.empty()) return strcasecmp(r.o.encoding.c_str(), "dos") != 0;
  return r.out.fp == nullptr && isatty(STDOUT_FILENO);
}

// The report boskdat.SFX on standard output or into --output.
int deliver_report(RunState& r) {
  std::string reportFile = work_file("boskdat", r.o.suffix), bytes;
  if (!read_file(reportFile, bytes)) {
    cmd_warnx("cannot read the report %s", reportFile.c_str());
    return 1;
  }
  if (printed_report(r, bytes) && wants_utf8(r)) bytes = RwrunUtf8Text(bytes);
  if (r.out.fp != nullptr) {
    bool written = dos_fwrite(bytes.data(), 1, bytes.size(), r.out.fp) == bytes.size();
    if (written && safe_commit(&r.out) == 0) return 0;
    if (!written) {
      int e = errno;
      safe_abandon(&r.out);
      errno = e;
    }
    cmd_warn("cannot write %s", r.o.output.c_str());
    return 1;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return cmd_finish_output(0, 1);
}

// The steps in their order; each returns 0 to go on, else the exit status.
using Step = int (*)(RunState&);
const Step kSteps[] = {
    take_defaults, check_options, set_drives,   clear_communication_file, read_velmar_env, find_suffix,
    open_output,   write_request, run_driver,               check_result,    deliver_report,
};

// The meaning of each result character.
struct Meaning {
  char result;
  const char* text;
};
const Meaning kMeanings[] = {
    {BS_OK, "report written"},
    {BS_OK_CONTINUED, "report written (print lines continued)"},
    {BS_ABORTED, "run aborted (the report could not be written)"},
    {BS_FAIL_LOAD, "VELMAR.ENV, the request file, the report format, the dictionary or the output is missing or bad"},
    {BS_FAIL_LINK, "the report names items the dictionary or the database does not have"},
    {BS_FAIL_PUTCRIT, "a selection condition cannot be compiled"},
    {BS_FAIL_PUTPRINT, "the print lines or paths cannot be laid out"},
    {BS_FAIL_AFTERPRINT, "the compile listing cannot be written"},
    {BS_FAIL_NOPATHPREP, "the driver's last steps failed"},
    {BS_FAIL_LASTPHASE, "the driver's last steps failed"},
    {BS_FAIL_DB, "the database, the last-user record or the diagnostics file cannot be opened"},
    {BS_NO_MEMORY, "out of memory"},
};

// A configuration line's text without the blanks around it.
std::string trimmed(const std::string& s, size_t b, size_t e) {
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string RwrunUtf8Text(const std::string& dos) {
  std::string out;
  out.reserve(dos.size() + dos.size() / 8);
  for (size_t i = 0; i < dos.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(dos[i]);
    if (c == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n') continue;
    if (c < 0x80)
      out += static_cast<char>(c);  // ASCII and the control bytes (form feed, line end) as they are
    else
      out += DosToUtf8(&dos[i], 1);
  }
  return out;
}

int RwrunParseConfig(const std::string& text, RwrunConfig& cfg, std::string& why) {
  struct Setting {
    const char* name;
    std::string RwrunConfig::*value;
    int RwrunConfig::*line;
  };
  static const Setting kSettings[] = {
      {"site", &RwrunConfig::site, &RwrunConfig::siteLine},
      {"login", &RwrunConfig::login, &RwrunConfig::loginLine},
  };
  cfg = RwrunConfig();
  int line = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    ++line;
    std::string body = trimmed(text, at, end);
    at = end + 1;
    if (body.empty() || body[0] == '#') continue;
    for (char c : body) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        why = "a control byte or NUL in the line";
        return line;
      }
    }
    size_t eq = body.find('=');
    if (eq == std::string::npos) {
      why = "not a setting: write NAME = VALUE (settings: site, login)";
      return line;
    }
    std::string name = trimmed(body, 0, eq), value = trimmed(body, eq + 1, body.size());
    const Setting* found = nullptr;
    for (const Setting& st : kSettings)
      if (name == st.name) found = &st;
    if (found == nullptr) {
      why = "unknown setting \"" + name + "\" (settings: site, login)";
      return line;
    }
    if (value.empty()) {
      why = name + " needs a value";
      return line;
    }
    if (cfg.*found->line) {
      why = name + " is set twice (line " + std::to_string(cfg.*found->line) + ")";
      return line;
    }
    // "~/" at the start of the site stands for the home directory.
    if (found->value == &RwrunConfig::site && value.rfind("~/", 0) == 0) {
      const char* home = std::getenv("HOME");
      if (home && *home) value = home + value.substr(1);
    }
    cfg.*found->value = value;
    cfg.*found->line = line;
  }
  return 0;
}

std::string RwrunMeaning(char result) {
  for (const Meaning& m : kMeanings)
    if (m.result == result) return m.text;
  return "no result (the driver did not finish)";
}

int RwrunMain(int argc, char** argv) {
  cmd_program("rwrun", kUsage);
  RunState r;
  if (int status = read_command_line(argc, argv, r.o)) return status;
  if (r.o.help || r.o.version) {
    if (r.o.help) std::fputs(kUsage, stdout);
    else std::printf("rwrun %s\n", RW_VERSION);
    return cmd_finish_output(0, 1);
  }
  int status = 0;
  for (Step step : kSteps)
    if ((status = step(r)) != 0) break;
  // A run that failed leaves the old --output as it was.
  if (r.out.fp != nullptr) safe_abandon(&r.out);
  return status;
}
