// The database administration tool; see rwadmin.h.
#include "tools/rwadmin.h"

#include <getopt.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "db/dbcred.h"
#include "db/dbreason.h"
#include "db/dmslabel.h"
#include "db/rwfpdb.h"
#include "db/schema_personnel.h"
#include "platform/cmderr.h"
#include "platform/codepage.h"
#include "platform/field.h"
#include "tools/csvdump.h"
#include "tools/csvload.h"
#include "tools/rwadminschema.h"
#include "tools/rwadminsite.h"

namespace {

const char* const kUsage =
    "usage: rwadmin COMMAND FILE [ARGUMENTS] [OPTIONS]\n"
    "\n"
    "Makes and inspects report writer databases.  FILE is the main file of a\n"
    "database (for example VELMAR01.DB); its area files VELMAR02.DB ... VELMAR16.DB\n"
    "lie in the same directory.  Options may stand anywhere, as --opt=value or\n"
    "--opt value; \"--\" ends them.\n"
    "\n"
    "commands:\n"
    "  create FILE [--capacity=BYTES] [--user=NAME] [--reserve=N] [--server=CONN]\n"
    "                        make a new database (main file, area files, schema,\n"
    "                        N reserve records in each reserve set, default 20;\n"
    "                        capacity default 67108864 bytes) with its first user;\n"
    "                        with --server the records are kept on that PostgreSQL\n"
    "                        server (CONN: a postgresql:// URI or libpq settings,\n"
    "                        never a password: the login comes from ~/.pgpass, a\n"
    "                        service file or the PG* environment) and FILE names it\n"
    "  list FILE SET [--raw | --json]\n"
    "                        list the members of a set in set order: sskelen as a\n"
    "                        table (kind, name, date added, title), other sets as\n"
    "                        their short fields (texts decoded from code page 437),\n"
    "                        --raw the same with every byte outside ASCII as \\xNN,\n"
    "                        --json as JSON (every field, texts up to their first\n"
    "                        NUL decoded from code page 437, 2-byte fields of the\n"
    "                        report writer's records as numbers, and the whole\n"
    "                        image in hex)\n"
    "  check FILE            check the database (the store's own integrity check\n"
    "                        and the engine's rules)\n"
    "  user FILE NAME        add a user or change its password; the new password\n"
    "                        is read from standard input\n"
    "  load FILE TEXTFILE    store the report driver's records from a text file,\n"
    "                        \"-\" for standard input (see rwadmin --help load)\n"
    "  load FILE CSV...      store personnel data from CSV files, one per record\n"
    "                        type (EMPLOYEE.csv, ...), or every .csv file of a\n"
    "                        directory (see rwadmin --help load)\n"
    "  dump FILE DIR         write the personnel data and the value labels as the\n"
    "                        CSV files load takes (DIR/EMPLOYEE.csv, ...,\n"
    "                        DIR/LABELS.csv; UTF-8): load them into an empty\n"
    "                        database and its dump is the same bytes\n"
    "  schema [--json] [--dict=FILE]...\n"
    "                        the record types and their fields (offset, width,\n"
    "                        form), the sets, the CSV files and columns load takes,\n"
    "                        and the items of the dictionaries (default: the\n"
    "                        package's) with the record and field each reads\n"
    "  site DIR [--server=CONN] [--login=ID] [--sample=N]\n"
    "                        make a complete site: DIR is drive C:, DIR/VELMAR gets\n"
    "                        VELMAR.ENV, a new database with the last-user record\n"
    "                        of the login (default RWUSER; 6 to 16 letters and\n"
    "                        digits, filled up with zeros to 16), the package's\n"
    "                        dictionaries and sample\n"
    "                        reports, and N generated employees; the password\n"
    "                        comes from the settings or is asked on the terminal;\n"
    "                        prints the rwrun command that runs a sample report\n"
    "\n"
    "sets:\n"
    "  sskelen               report writer records (report formats F, reports D,\n"
    "                        calculations C and Z, substitutions S, the upgrade\n"
    "                        marker 0) by kind and name\n"
    "  sskeld                the same records by title or label\n"
    "  slst                  the report driver's last-user records by login key\n"
    "  spro                  the report driver's profiles by profile key\n"
    "  sscnt                 the system counters\n"
    "  sfull1, sfull2        reserve records, given up when the database is full\n"
    "  SEMPLOY               the employees (EMPLOYEE) by EMPNO; the members of one\n"
    "                        employee: SEMPPER (PERSONEL), SEMPHIST (PAYHIST, by\n"
    "                        CHECKNO), SEMPACC (ACCUM, by ACCNO), SEMPDEP, SEMPGOAL,\n"
    "                        SEMPRATE, SEMPYTD, SEMPREV, SEMPLEAV; of one pay check:\n"
    "                        SHISTLIN (PAYLINE), SHISTDED (DEDUCT), SHISTERN (EARNING)\n"
    "\n"
    "settings:\n"
    "  RW_DB_PASSWORD        the password to open the database with (create: the\n"
    "                        first user's password)\n"
    "  RW_DB_USER            the user name (default \"user\")\n"
    "  RW_DB_CONFIG          a configuration file with lines user=NAME and\n"
    "                        password=SECRET, default $HOME/.rwdb.conf; it must not\n"
    "                        be readable by others (chmod 600)\n"
    "\n"
    "  --help [COMMAND]      this text, or the help of load\n"
    "  --version             the version of the tool set\n"
    "exit status: 0 done, 1 failed or problems found, 2 usage error or a change\n"
    "refused by a standby server\n";

const char* const kLoadHelp =
    "usage: rwadmin load FILE TEXTFILE\n"
    "       rwadmin load FILE CSVFILE|DIRECTORY...\n"
    "\n"
    "Personnel data: each CSV file (RFC 4180, comma-separated, fields in double\n"
    "quotes may hold commas, quotes doubled and line ends; UTF-8) holds one\n"
    "record type and is named after it: EMPLOYEE.csv, PERSONEL.csv, PAYHIST.csv,\n"
    "PAYLINE.csv, DEDUCT.csv, EARNING.csv, ACCUM.csv, DEPOSIT.csv, GOAL.csv,\n"
    "PAYRATE.csv, PAYYTD.csv, REVIEW.csv, LEAVE.csv.  A directory stands for its\n"
    "*.csv files.  The first line names the record's fields (see rwadmin list\n"
    "FILE SET --json for their names); the key fields (EMPNO, and CHECKNO,\n"
    "ACCNO, DEDCODE, EARNCODE where they key the record) are required and need\n"
    "a value; a field left out is stored blank (no value).  Values:\n"
    "  dates    BIRTHDT HIREDT TERMDT PAYDATE REVIEW NEXTREV: MM/DD/YYYY,\n"
    "           MM/DD/YY or YYYY-MM-DD, stored as MMDDYY\n"
    "  numbers  [+|-]DIGITS[.DIGITS], a digit on each side of a point (\"1.\" and\n"
    "           \".5\" are refused); EMPNO CHECKNO DEPT YEAR SUPER whole, HRATE\n"
    "           up to 4 decimals, the amounts, RATE, SALARY, YTDGROSS, VACHRS\n"
    "           and SICKHRS up to 2; stored zero-filled in units of the last\n"
    "           decimal\n"
    "  texts    every other field, blank-padded; stored in code page 437\n"
    "An empty value is stored blank.  Every member needs its owner (its\n"
    "employee; for PAYLINE, DEDUCT and EARNING its pay check), stored before or\n"
    "in the same run; owners are stored first.  A key stored twice (EMPNO;\n"
    "EMPNO and CHECKNO; ...) is an error.  The first error names the file, the\n"
    "line and the field (a value quoted up to 40 characters, then \"...\"), and\n"
    "nothing of the run is stored; a record longer than 65536 bytes is an error.\n"
    "On a terminal the count of a long load is shown on standard error, ending\n"
    "with each file's final count.\n"
    "\n"
    "Value labels: LABELS.csv (any case) with the header ITEM,VALUE,LABEL gives\n"
    "the labels that report columns asking for label substitution print for\n"
    "an item's values.  ITEM is a dictionary item name (1 to 8 characters, no\n"
    "blanks; stored in upper case), VALUE and LABEL texts of 1 to 20 characters\n"
    "(blanks around them dropped; code page 437).  A value given twice for one\n"
    "item is an error.  The file replaces every earlier label of the items it\n"
    "names; other items keep theirs.  Stored as S records of sskelen.\n"
    "\n"
    "Report driver records:\n"
    "Stores the report driver's records.  Each line of TEXTFILE (\"-\": standard\n"
    "input) is one record, its fields separated by '|'; blank lines and lines\n"
    "beginning with '#' are skipped.  Texts are blank-padded to their width; a\n"
    "longer text is an error.\n"
    "\n"
    "  lastuser|SFX|PROFILE1|PROFILE2|LOGIN\n"
    "      last-user record (30 bytes, set slst): SFX 3 characters (the driver's\n"
    "      redirection-file suffix), the two profile-key parts of 6 characters,\n"
    "      the login key of 8 characters (\"AB CD EF\"); an empty LOGIN stores\n"
    "      the zero key that every login falls back to\n"
    "  profile|PROFILE1|PROFILE2|OFFSET=VALUE,...\n"
    "      profile record (480 bytes, set spro): key = the two parts, the rest\n"
    "      blanks, with 16-bit values at the byte offsets given (12..478)\n"
    "  counters|OFFSET=VALUE,...\n"
    "      system counters (64 bytes, set sscnt): zero bytes with 16-bit values\n"
    "      at the byte offsets given (0..62)\n"
    "\n"
    "A line holds at most 4096 bytes.  Either every record of the file is stored\n"
    "or none.\n"
    "example:\n"
    "  lastuser|PAY|MASTER|MASTER|AB CD EF\n"
    "  profile|MASTER|MASTER|50=15,52=1,58=4\n"
    "  counters|0=1,2=40\n";

// The command line once getopt_long has read it.
struct AdminArgs {
  std::vector<std::string> words;  // command and its operands
  std::string capacity, reserve, user, server, login, sample;
  std::vector<std::string> dicts;
  bool haveCapacity = false, haveReserve = false, haveUser = false, haveServer = false, haveLogin = false,
       haveSample = false;
  bool json = false, raw = false, help = false, version = false;
};

bool gJson = false;  // --json: failures as JSON objects on standard output

// The exit status of a failure with engine result `code`: 2 for a change
// that a standby server refused (the command went to the wrong server, and
// runs the same way until it is pointed at the primary), else 1.
int failure_status(int16_t code) { return code == DMS_STANDBY ? 2 : 1; }

// A failure after the command line was accepted: a line on standard error
// and, with --json, the same as a JSON object on standard output.  `code`
// is the engine's result code (0 when the engine gave none).
int failed(const std::string& what, int16_t code, const std::string& detail = "") {
  std::string message = detail.empty() ? std::string(code ? DmsResultText(code) : "failed") : detail;
  if (code) {
    cmd_warnx("%s: %s (engine result %d)", what.c_str(), message.c_str(), code);
  } else {
    cmd_warnx("%s: %s", what.c_str(), message.c_str());
  }
  if (gJson)
    std::printf("{\"error\": {\"code\": %d, \"message\": %s, \"what\": %s}}\n", code, JsonQuote(message).c_str(),
                JsonQuote(what).c_str());
  return failure_status(code);
}

// Opens the database with the settings' user and password; `cred` gets
// DbCredentials' answer.
int16_t open_db(const std::string& mainPath, const char* mode, int16_t* cred) {
  char user[DB_USERBUF], password[DB_PASSBUF];
  *cred = DbCredentials("user", user, password);
  int16_t rc = AdminOpenDb(mainPath, mode, user, password);
  std::memset(password, 0, sizeof password);
  return rc;
}

int open_or_fail(const std::string& mainPath, const char* mode) {
  int16_t cred = 0;
  int16_t rc = open_db(mainPath, mode, &cred);
  if (rc == 0) return 0;
  if (rc == DMS_ACCESS && cred != 0) cmd_warnx("%s", DbNoPasswordText().c_str());
  DmsErrBlock e = {};
  (void)GXERR(&e, nullptr);
  return failed("cannot open " + mainPath, rc, DbOpenReason(rc, mainPath, e.num[1]));
}

bool parse_int(const char* s, long long* v) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  *v = std::strtoll(s, &end, 10);
  return errno == 0 && end && *end == '\0';
}

// ---------------------------------------------------------------------------
int cmd_create(const AdminArgs& a) {
  if (a.words.size() != 2) return cmd_usage("create: give the database file only");
  const std::string& mainPath = a.words[1];
  long long capacity = DMS_DEFAULT_CAPACITY, reserve = DMS_RESERVE;
  if (a.haveCapacity && (!parse_int(a.capacity.c_str(), &capacity) || capacity <= 0))
    return cmd_usage("bad capacity %s", a.capacity.c_str());
  if (a.haveReserve && (!parse_int(a.reserve.c_str(), &reserve) || reserve < 0 || reserve > 100000))
    return cmd_usage("bad reserve count %s", a.reserve.c_str());
  char cuser[DB_USERBUF], cpass[DB_PASSBUF];
  if (DbCredentials("user", cuser, cpass) != 0) {
    cmd_warnx("%s", DbNoPasswordText().c_str());
    return failed("cannot create " + mainPath, 0, "no password configured for the first user");
  }
  std::string user = a.haveUser ? a.user : std::string(cuser);
  std::string areas[DMS_AREAS];
  AdminAreaPaths(mainPath, areas);
  std::string err;
  if (a.haveServer && a.server.empty()) return cmd_usage("--server needs the server's connection settings");
  int16_t rc = DmsCreate(mainPath.c_str(), areas, capacity, user.c_str(), cpass, static_cast<int>(reserve), err,
                         a.haveServer ? a.server.c_str() : nullptr);
  std::memset(cpass, 0, sizeof cpass);
  if (rc != 0) return failed("cannot create the database", rc, err);
  std::printf("created %s with area files VELMAR02.DB ... VELMAR16.DB, capacity %lld bytes, "
              "%lld reserve records per reserve set, user %s\n",
              mainPath.c_str(), capacity, reserve, user.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// Listing.

// A text field escaped so that it stays on its line and within its
// quotes: up to its first NUL, '"' and '\\' escaped, control bytes as \xNN;
// bytes of the DOS code page above 0x7f as \xNN too in the raw form, else
// decoded to UTF-8 (the plain listing).
std::string escaped_text(const char* p, int width, bool raw) {
  std::string out;
  for (int i = 0; i < width && p[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f || (raw && c > 0x7f)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else if (c > 0x7f) {
      out += DosToUtf8(p + i, 1);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
std::string raw_text(const char* p, int width) { return escaped_text(p, width, true); }
std::string shown_text(const char* p, int width) { return escaped_text(p, width, false); }

// A text field decoded for people and JSON: up to its first NUL, from the
// DOS code page to UTF-8.
std::string decoded_text(const char* p, int width) {
  return DosToUtf8(p, strnlen(p, static_cast<size_t>(width)));
}

// Whether a record type is personnel data, whose fields are all text (a
// 2-byte field there is a code such as ACCNO, not a 16-bit number).
bool is_personnel(const DmsRecInfo* rt) {
  for (const DmsOwnedSet& s : kPersonnelSets)
    if (std::strcmp(s.member, rt->name) == 0) return true;
  return false;
}

enum ListForm { LIST_RAW, LIST_TEXT, LIST_TABLE, LIST_JSON };

std::string field_value(const DmsRecInfo* rt, const DmsFieldInfo& f, const char* img, ListForm form) {
  if (f.width == 2 && !is_personnel(rt)) {
    int16_t v;
    std::memcpy(&v, img + f.offset, 2);
    return std::to_string(v);
  }
  if (form == LIST_JSON) return JsonQuote(decoded_text(img + f.offset, f.width));
  std::string quoted(1, '"');
  quoted += form == LIST_RAW ? raw_text(img + f.offset, f.width) : shown_text(img + f.offset, f.width);
  quoted += '"';
  return quoted;
}

// The value/label pairs of an 'S' record as a JSON array of
// {"value", "label"} objects, decoded from the DOS code page.
std::string label_pairs_json(const char* image) {
  std::vector<KelLabelPair> pairs;
  (void)KelLabelsRead(image, pairs);  // only the whole pairs the body holds
  std::string out = "[";
  for (size_t i = 0; i < pairs.size(); ++i)
    out += std::string(i ? ", " : "") + "{\"value\": " +
           JsonQuote(DosToUtf8(pairs[i].value.data(), pairs[i].value.size())) +
           ", \"label\": " + JsonQuote(DosToUtf8(pairs[i].label.data(), pairs[i].label.size())) + "}";
  return out + "]";
}

void list_head(ListForm form, const DmsSetInfo* s, int32_t count) {
  const DmsRecInfo* rt = s->member;
  if (form == LIST_JSON) {
    std::printf("{\"set\": \"%s\", \"record\": \"%s\", \"count\": %d, \"members\": [", s->name, rt->name, count);
    return;
  }
  std::printf("set %s: %d member%s of type %s", s->name, count, count == 1 ? "" : "s", rt->name);
  if (s->keyWidth) {
    std::printf(", by the key at bytes %d..%d\n", s->keyOffset, s->keyOffset + s->keyWidth - 1);
  } else {
    std::printf(", in creation order\n");
  }
  if (form == LIST_TABLE) std::printf("%s\n", AdminKelHeading().c_str());
}

void list_member(ListForm form, const DmsRecInfo* rt, const std::vector<char>& buf, int n) {
  if (form == LIST_TABLE) {
    std::printf("%s\n", AdminKelRow(buf.data()).c_str());
  } else if (form == LIST_JSON) {
    std::printf("%s\n  {", n == 1 ? "" : ",");
    for (int i = 0; i < rt->nfields; ++i)
      std::printf("%s\"%s\": %s", i ? ", " : "", rt->fields[i].name, field_value(rt, rt->fields[i], buf.data(), LIST_JSON).c_str());
    if (rt->size == KEL_SIZE && buf[KEL_ENTRY] == KEL_KIND_LABELS)
      std::printf(", \"labels\": %s", label_pairs_json(buf.data()).c_str());
    std::printf(", \"image\": \"%s\"}", HexBytes(buf.data(), buf.size()).c_str());
  } else {
    std::printf("%6d", n);
    for (int i = 0; i < rt->nfields; ++i) {
      if (rt->fields[i].width > 40) continue;  // long texts only in JSON
      std::printf(" %s=%s", rt->fields[i].name, field_value(rt, rt->fields[i], buf.data(), form).c_str());
    }
    std::printf("\n");
  }
}

std::string set_names() {
  std::string names;
  for (int i = 0; const DmsSetInfo* s = DmsSetAt(i); ++i) names += std::string(i ? " " : "") + s->name;
  return names;
}

int cmd_list(const AdminArgs& a) {
  if (a.words.size() != 3) return cmd_usage("list: give the database file and a set");
  if (a.json && a.raw) return cmd_usage("list: --raw or --json, not both");
  const DmsSetInfo* s = DmsFindSet(a.words[2].c_str());
  if (!s) return cmd_usage("unknown set %s (sets: %s)", a.words[2].c_str(), set_names().c_str());
  const DmsRecInfo* rt = s->member;
  ListForm form = a.json  ? LIST_JSON
                  : a.raw ? LIST_RAW
                  : (rt->size != KEL_SIZE || std::strcmp(s->name, "sskelen") != 0) ? LIST_TEXT
                                                                                    : LIST_TABLE;
  if (int r = open_or_fail(a.words[1], "R")) return r;
  std::vector<char> buf(static_cast<size_t>(rt->size));
  int32_t count = 0;
  (void)GMC(s->name, &count);  // the heading's count; the scan below tells a failure
  list_head(form, s, count);
  int n = 0;
  int16_t rc;
  for (rc = OFM(s->name, buf.data()); rc == 0; rc = ONM(s->name, buf.data())) list_member(form, rt, buf, ++n);
  (void)DBCLS(nullptr, nullptr);  // a read-only run: nothing to save
  if (rc == DMS_NOTFOUND) {
    if (form == LIST_JSON) std::printf("%s]}\n", n ? "\n" : "");
    return 0;
  }
  if (form == LIST_JSON) {
    // The document stays whole: the members read so far, then the error.
    std::printf("%s], \"error\": {\"code\": %d, \"message\": %s, \"what\": \"listing stopped\"}}\n", n ? "\n" : "",
                rc, JsonQuote(DmsResultText(rc)).c_str());
    cmd_warnx("listing stopped: %s (engine result %d)", DmsResultText(rc), rc);
    return 1;
  }
  return failed("listing stopped", rc);
}

// ---------------------------------------------------------------------------
int cmd_check(const AdminArgs& a) {
  if (a.words.size() != 2) return cmd_usage("check: give the database file only");
  const std::string& path = a.words[1];
  if (int r = open_or_fail(path, "R")) return r;
  std::string problems;
  int16_t rc = DmsCheck(problems);
  int64_t cap = 0, used = 0;
  // Figures for the report only; the check itself is DmsCheck's answer.
  (void)DmsRoom(&cap, &used);
  int32_t r1 = 0, r2 = 0, k = 0;
  (void)GMC("sfull1", &r1);
  (void)GMC("sfull2", &r2);
  (void)GMC("sskelen", &k);
  (void)DBCLS(nullptr, nullptr);  // a read-only run: nothing to save
  if (rc != 0) {
    std::fputs(problems.c_str(), stdout);
    std::printf("%s: problems found\n", path.c_str());
    return 1;
  }
  std::printf("%s: ok; %d report writer records, %lld of %lld bytes used, reserve %d + %d records\n", path.c_str(), k,
              static_cast<long long>(used), static_cast<long long>(cap), r1, r2);
  return 0;
}

// ---------------------------------------------------------------------------
// Reads a line from standard input without echo when it is a terminal.
bool read_password(std::string& pw) {
  bool tty = isatty(STDIN_FILENO);
  struct termios old = {}, quiet = {};
  if (tty) {
    std::fprintf(stderr, "New password: ");
    tcgetattr(STDIN_FILENO, &old);
    quiet = old;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  char line[256] = {};
  bool ok = std::fgets(line, sizeof line, stdin) != nullptr;
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    std::fprintf(stderr, "\n");
  }
  line[std::strcspn(line, "\r\n")] = '\0';
  pw = line;
  std::memset(line, 0, sizeof line);
  return ok;
}

int cmd_user(const AdminArgs& a) {
  if (a.words.size() != 3) return cmd_usage("user: give the database file and the user name");
  const std::string& name = a.words[2];
  if (name.empty() || name.size() > 16) return cmd_usage("the user name must have 1 to 16 characters");
  std::string pw;
  if (!read_password(pw) || pw.empty() || pw.size() > 12)
    return failed("user " + name, 0, "the new password (standard input, one line) must have 1 to 12 characters");
  if (int r = open_or_fail(a.words[1], "E")) return r;
  int16_t rc = DmsSetUser(name.c_str(), pw.c_str());
  std::fill(pw.begin(), pw.end(), '\0');
  if (rc == 0) rc = DBCLS(nullptr, nullptr);
  if (rc != 0) {
    (void)DBCLS(nullptr, nullptr);  // the failure above is the one to tell
    return failed("cannot store the user", rc);
  }
  std::printf("user %s stored\n", name.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// Loading the driver's records.  The places of the fields come from the
// engine's schema, so the file format follows the records the engine
// stores.

const DmsFieldInfo* field_of(const DmsRecInfo* rt, const char* name) {
  for (int i = 0; i < rt->nfields; ++i)
    if (std::strcmp(rt->fields[i].name, name) == 0) return &rt->fields[i];
  return nullptr;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + 1;
  }
}

bool put_text(std::vector<char>& img, int off, int width, const std::string& v, std::string& err,
              const char* what) {
  if (static_cast<int>(v.size()) > width) {
    err = std::string(what) + " " + CsvQuoted(v) + " is longer than " + std::to_string(width) + " characters";
    return false;
  }
  fld_put_blank(&img[static_cast<size_t>(off)], static_cast<size_t>(width), v.c_str());
  return true;
}

// OFFSET=VALUE pairs: 16-bit little-endian values at byte offsets from
// `from` to the end of the image.
bool put_values(std::vector<char>& img, int from, const std::string& list, std::string& err) {
  if (list.empty()) return true;
  for (const std::string& item : split(list, ',')) {
    size_t eq = item.find('=');
    long long off, val;
    if (eq == std::string::npos || !parse_int(item.substr(0, eq).c_str(), &off) ||
        !parse_int(item.substr(eq + 1).c_str(), &val)) {
      err = "bad value " + CsvQuoted(item) + " (OFFSET=VALUE)";
      return false;
    }
    if (off < from || off + 2 > static_cast<long long>(img.size()) || val < -32768 || val > 65535) {
      err = "value " + CsvQuoted(item) + " is outside the record or 16 bits";
      return false;
    }
    uint16_t v = static_cast<uint16_t>(val);
    img[static_cast<size_t>(off)] = static_cast<char>(v & 0xff);
    img[static_cast<size_t>(off) + 1] = static_cast<char>(v >> 8);
  }
  return true;
}

// Checks the field count of a load line and makes `out` a record of the
// engine's type `type`, its image filled with `fill`.  Null with `err` set
// when the count is wrong or the schema lacks the type.
const DmsRecInfo* start_record(const std::vector<std::string>& f, size_t n, const char* usage, const char* type,
                               char fill, AdminLoadRec& out, std::string& err) {
  const DmsRecInfo* rt = f.size() == n ? DmsFindRec(type) : nullptr;
  if (!rt) {
    err = f.size() == n ? std::string("the database schema has no record type ") + type : std::string(usage);
    return nullptr;
  }
  out.rec = rt;
  out.image.assign(static_cast<size_t>(rt->size), fill);
  return rt;
}

// The fields of a record type by name; false with `err` set when the
// schema lacks one.
bool fields_of(const DmsRecInfo* rt, std::initializer_list<std::pair<const char*, const DmsFieldInfo**>> want,
               std::string& err) {
  for (auto [name, out] : want) {
    *out = field_of(rt, name);
    if (!*out) {
      err = std::string("the database schema has no field ") + name + " in " + rt->name;
      return false;
    }
  }
  return true;
}

bool parse_lastuser(const std::vector<std::string>& f, AdminLoadRec& out, std::string& err) {
  const DmsRecInfo* rt =
      start_record(f, 5, "lastuser needs 4 fields: SFX|PROFILE1|PROFILE2|LOGIN", "lstusr", ' ', out, err);
  const DmsFieldInfo *sfx, *p1, *p2, *login;
  if (!rt || !fields_of(rt, {{"lstsfx", &sfx}, {"lstprof1", &p1}, {"lstprof2", &p2}, {"lstlogin", &login}}, err))
    return false;
  if (!put_text(out.image, sfx->offset, sfx->width, f[1], err, "suffix") ||
      !put_text(out.image, p1->offset, p1->width, f[2], err, "profile part") ||
      !put_text(out.image, p2->offset, p2->width, f[3], err, "profile part") ||
      !put_text(out.image, login->offset, login->width, f[4], err, "login key"))
    return false;
  if (f[4].empty()) std::memset(&out.image[static_cast<size_t>(login->offset)], 0, static_cast<size_t>(login->width));
  return true;
}

bool parse_profile(const std::vector<std::string>& f, AdminLoadRec& out, std::string& err) {
  const DmsRecInfo* rt =
      start_record(f, 4, "profile needs 3 fields: PROFILE1|PROFILE2|OFFSET=VALUE,...", "profil", ' ', out, err);
  const DmsFieldInfo *key, *data;
  if (!rt || !fields_of(rt, {{"prokey", &key}, {"prodata", &data}}, err)) return false;
  int part = key->width / 2;  // the key is the two profile-key parts
  return put_text(out.image, key->offset, part, f[1], err, "profile part") &&
         put_text(out.image, key->offset + part, part, f[2], err, "profile part") &&
         put_values(out.image, data->offset, f[3], err);
}

bool parse_counters(const std::vector<std::string>& f, AdminLoadRec& out, std::string& err) {
  const DmsRecInfo* rt = start_record(f, 2, "counters needs 1 field: OFFSET=VALUE,...", "syscnt", '\0', out, err);
  const DmsFieldInfo* data;
  return rt && fields_of(rt, {{"cntdata", &data}}, err) && put_values(out.image, data->offset, f[1], err);
}

// The next line of a load file without its LF, at most kLoadLineMax
// bytes of it kept (`longer` tells a cut line); false at the end.
constexpr size_t kLoadLineMax = 4096;
bool next_load_line(std::istream& in, std::string& line, bool& longer) {
  line.clear();
  longer = false;
  int c;
  while ((c = in.get()) != std::char_traits<char>::eof() && c != '\n') {
    if (line.size() < kLoadLineMax) line += static_cast<char>(c);
    else longer = true;
  }
  return c != std::char_traits<char>::eof() || !line.empty() || longer;
}

// A load file as records; false after a message for each bad line.
bool read_load_file(std::istream& in, const std::string& shown, std::vector<AdminLoadRec>& recs) {
  std::string line;
  int lineno = 0, bad = 0;
  bool longer = false;
  while (next_load_line(in, line, longer)) {
    ++lineno;
    if (longer) {
      std::fprintf(stderr, "%s:%d: a line longer than %zu bytes\n", shown.c_str(), lineno, kLoadLineMax);
      ++bad;
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    AdminLoadRec r;
    std::string err;
    if (!AdminParseLoadLine(line, r, err)) {
      std::fprintf(stderr, "%s:%d: %s\n", shown.c_str(), lineno, err.c_str());
      ++bad;
      continue;
    }
    recs.push_back(r);
  }
  return bad == 0 && !in.bad();
}

// Leaves without committing: the process ends, so the engine stores
// nothing of the open transaction.
[[noreturn]] void abandon_load(int16_t rc, const std::string& what) {
  int status = failed(what, rc);
  std::fflush(nullptr);
  _exit(status);
}

bool is_csv_name(const std::string& name) {
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".csv") == 0;
}

// The CSV files named: files as given, a directory as its *.csv files.
bool csv_files(const std::vector<std::string>& words, std::vector<std::string>& out) {
  for (size_t i = 2; i < words.size(); ++i) {
    std::error_code ec;
    if (!std::filesystem::is_directory(words[i], ec)) {
      out.push_back(words[i]);
      continue;
    }
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(words[i], ec))
      if (is_csv_name(e.path().filename().string())) found.push_back(e.path().string());
    if (ec || found.empty()) {
      failed("load " + words[i], 0, ec ? ec.message() : "the directory holds no .csv file");
      return false;
    }
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
  }
  return true;
}

int cmd_load_csv(const AdminArgs& a) {
  std::vector<std::string> files;
  if (!csv_files(a.words, files)) return 1;
  if (int r = open_or_fail(a.words[1], "M")) return r;
  CsvLoadResult res;
  if (!CsvLoadFiles(files, isatty(STDERR_FILENO) != 0, res)) {
    // The loader named the line; a standby's refusal also sets the status.
    DmsErrBlock e = {};
    (void)GXERR(&e, nullptr);
    abandon_load(e.num[0] == DMS_STANDBY ? int16_t{DMS_STANDBY} : int16_t{0}, "load: nothing stored");
  }
  if (int16_t rc = DBCLS(nullptr, nullptr)) return failed("cannot save", rc);
  std::string line = "stored";
  for (size_t i = 0; i < res.stored.size(); ++i)
    line += (i ? ", " : " ") + std::to_string(res.stored[i].second) + " " + res.stored[i].first;
  std::printf("%s records\n", line.c_str());
  return 0;
}

int cmd_load(const AdminArgs& a) {
  std::error_code ec;  // a name that cannot be looked at is no directory
  if (a.words.size() > 3 || (a.words.size() == 3 && a.words[2] != "-" &&
                             (is_csv_name(a.words[2]) || std::filesystem::is_directory(a.words[2], ec))))
    return cmd_load_csv(a);
  if (a.words.size() != 3) return cmd_usage("load: give the database file and the text file (- for standard input)");
  const std::string& name = a.words[2];
  std::vector<AdminLoadRec> recs;
  bool ok;
  if (name == "-") {
    ok = read_load_file(std::cin, "(standard input)", recs);
  } else {
    std::ifstream in(name);
    if (!in) return failed("cannot read " + name, 0, std::strerror(errno));
    ok = read_load_file(in, name, recs);
  }
  if (!ok) return failed("load " + name, 0, "nothing stored");
  if (int r = open_or_fail(a.words[1], "M")) return r;
  int lst = 0, pro = 0, cnt = 0;
  for (const AdminLoadRec& r : recs) {
    if (int16_t rc = CRS(r.rec->name, const_cast<char*>(r.image.data())))
      abandon_load(rc, "cannot store a record, nothing stored");
    int& n = std::strcmp(r.rec->name, "lstusr") == 0 ? lst : std::strcmp(r.rec->name, "profil") == 0 ? pro : cnt;
    ++n;
  }
  if (int16_t rc = DBCLS(nullptr, nullptr)) return failed("cannot save", rc);
  std::printf("stored %d last-user, %d profile and %d counter records\n", lst, pro, cnt);
  return 0;
}

// ---------------------------------------------------------------------------
// Schema, dump and site.

int cmd_schema(const AdminArgs& a) {
  if (a.words.size() != 1) return cmd_usage("schema takes no operands, only --json and --dict=FILE");
  std::vector<std::string> dicts = a.dicts.empty() ? AdminPackageDicts() : a.dicts;
  std::string out, err;
  if (!AdminSchema(a.json, dicts, out, err)) return failed("schema", 0, err);
  std::fputs(out.c_str(), stdout);
  return 0;
}

int cmd_dump(const AdminArgs& a) {
  if (a.words.size() != 3) return cmd_usage("dump: give the database file and a directory");
  if (int r = open_or_fail(a.words[1], "R")) return r;
  CsvDumpResult res;
  bool ok = CsvDumpFiles(a.words[2], res);
  (void)DBCLS(nullptr, nullptr);  // a read-only run: nothing to save
  if (!ok) return failed("dump " + a.words[2], 0, "not complete");
  std::string line = "dumped";
  for (size_t i = 0; i < res.written.size(); ++i) {
    const std::string& file = res.written[i].first;
    bool labels = file == "LABELS.csv";
    line += std::string(i == 0 ? " " : labels ? " records and " : ", ") + std::to_string(res.written[i].second) + " " +
            (labels ? "value labels" : file.substr(0, file.size() - 4));
  }
  bool labels = !res.written.empty() && res.written.back().first == "LABELS.csv";
  std::printf("%s%s into %s\n", line.c_str(), labels ? "" : " records", a.words[2].c_str());
  return 0;
}

// A login id for a site: 6 to 16 letters and digits, upper-cased and
// filled up with zeros to the 16 characters of a login id.
bool site_login(const std::string& id, std::string& login) {
  if (id.size() < 6 || id.size() > 16) return false;
  login.clear();
  for (char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    login += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  login.resize(16, '0');
  return true;
}

int cmd_site(const AdminArgs& a) {
  if (a.words.size() != 2) return cmd_usage("site: give the directory of the site");
  AdminSiteArgs s;
  s.dir = a.words[1];
  if (a.haveServer && a.server.empty()) return cmd_usage("--server needs the server's connection settings");
  s.server = a.server;
  if (a.haveLogin && !site_login(a.login, s.login))
    return cmd_usage("bad login id %s (6 to 16 letters and digits)", CsvQuoted(a.login).c_str());
  long long n = 0;
  if (a.haveSample && (!parse_int(a.sample.c_str(), &n) || n < 0 || n > 999999))
    return cmd_usage("bad sample size %s (0 to 999999 employees)", CsvQuoted(a.sample).c_str());
  s.sample = static_cast<long>(n);
  return AdminSite(s);
}

// ---------------------------------------------------------------------------
// The command line.

enum { OPT_CAPACITY = 1000, OPT_RESERVE, OPT_USER, OPT_SERVER, OPT_JSON, OPT_RAW, OPT_VERSION, OPT_DICT, OPT_LOGIN,
       OPT_SAMPLE };

const struct option kOptions[] = {
    {"capacity", required_argument, nullptr, OPT_CAPACITY},
    {"reserve", required_argument, nullptr, OPT_RESERVE},
    {"user", required_argument, nullptr, OPT_USER},
    {"server", required_argument, nullptr, OPT_SERVER},
    {"json", no_argument, nullptr, OPT_JSON},
    {"raw", no_argument, nullptr, OPT_RAW},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"dict", required_argument, nullptr, OPT_DICT},
    {"login", required_argument, nullptr, OPT_LOGIN},
    {"sample", required_argument, nullptr, OPT_SAMPLE},
    {nullptr, 0, nullptr, 0},
};

// Reads the options (anywhere on the line) and the words.  Empty, or the
// usage message for a bad option.
std::string read_args(int argc, char** argv, AdminArgs& a) {
  optind = 0;  // a fresh scan (getopt's state is process-wide)
  opterr = 0;  // the messages are ours
  int c;
  while ((c = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1) {
    switch (c) {
      case OPT_CAPACITY: a.capacity = optarg, a.haveCapacity = true; break;
      case OPT_RESERVE: a.reserve = optarg, a.haveReserve = true; break;
      case OPT_USER: a.user = optarg, a.haveUser = true; break;
      case OPT_SERVER: a.server = optarg, a.haveServer = true; break;
      case OPT_JSON: a.json = true; break;
      case OPT_RAW: a.raw = true; break;
      case 'h': a.help = true; break;
      case OPT_VERSION: a.version = true; break;
      case OPT_DICT: a.dicts.emplace_back(optarg); break;
      case OPT_LOGIN: a.login = optarg, a.haveLogin = true; break;
      case OPT_SAMPLE: a.sample = optarg, a.haveSample = true; break;
      case ':': return std::string(argv[optind - 1]) + " needs a value";
      default: return "unknown option " + std::string(argv[optind - 1]);
    }
  }
  for (int i = optind; i < argc; ++i) a.words.emplace_back(argv[i]);
  return "";
}

// An option given to a command that does not take it.
std::string misplaced_option(const AdminArgs& a) {
  const std::string& cmd = a.words[0];
  if (cmd != "create" && (a.haveCapacity || a.haveReserve || a.haveUser))
    return "--capacity, --reserve and --user are options of create";
  if (cmd != "create" && cmd != "site" && a.haveServer) return "--server is an option of create and site";
  if (cmd != "site" && (a.haveLogin || a.haveSample)) return "--login and --sample are options of site";
  if (cmd != "list" && a.raw) return "--raw is an option of list";
  if (cmd != "list" && cmd != "schema" && a.json) return "--json is an option of list and schema";
  if (cmd != "schema" && !a.dicts.empty()) return "--dict is an option of schema";
  return "";
}

int run_command(const AdminArgs& a) {
  const std::string& cmd = a.words[0];
  if (std::string bad = misplaced_option(a); !bad.empty()) return cmd_usage("%s", bad.c_str());
  if (cmd == "create") return cmd_create(a);
  if (cmd == "list") return cmd_list(a);
  if (cmd == "check") return cmd_check(a);
  if (cmd == "user") return cmd_user(a);
  if (cmd == "load") return cmd_load(a);
  if (cmd == "schema") return cmd_schema(a);
  if (cmd == "dump") return cmd_dump(a);
  if (cmd == "site") return cmd_site(a);
  return cmd_usage("unknown command %s", cmd.c_str());
}

// Standard output must have taken everything: a check whose "ok" was lost
// is not a good check.
int finish_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    cmd_warn("cannot write standard output");
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace

bool AdminParseLoadLine(const std::string& line, AdminLoadRec& out, std::string& err) {
  if (line.find('\0') != std::string::npos) {
    err = "a NUL byte in the line";  // it would cut a text short
    return false;
  }
  std::vector<std::string> f = split(line, '|');
  if (f[0] == "lastuser") return parse_lastuser(f, out, err);
  if (f[0] == "profile") return parse_profile(f, out, err);
  if (f[0] == "counters") return parse_counters(f, out, err);
  err = "unknown record kind " + CsvQuoted(f[0]) + " (lastuser, profile, counters)";
  return false;
}

std::string AdminKelHeading() { return "kind name     added      title"; }

std::string AdminKelRow(const char* image) {
  std::string name = decoded_text(image + KEL_ENTRY + 1, 8);
  name.erase(name.find_last_not_of(' ') + 1);
  std::string date = image[KEL_ENTRY] == 'F' ? decoded_text(image + KEL_DATE, 10) : "";
  std::string title = decoded_text(image + KEL_DESC, KEL_DESC_LEN);
  if (image[KEL_ENTRY] == KEL_KIND_LABELS) {
    // A label record shows its pairs instead of its sort text.
    std::vector<KelLabelPair> pairs;
    (void)KelLabelsRead(image, pairs);
    title = std::to_string(pairs.size()) + (pairs.size() == 1 ? " label:" : " labels:");
    for (size_t i = 0; i < pairs.size(); ++i)
      title += (i ? ", " : " ") + DosToUtf8(pairs[i].value.data(), pairs[i].value.size()) + "=" +
               DosToUtf8(pairs[i].label.data(), pairs[i].label.size());
  }
  // One line per record: the upgrade marker's date ends in a newline, and
  // a damaged record may hold control bytes anywhere.
  auto one_line = [](std::string s) {
    for (char& c : s)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return s;
  };
  title = one_line(title);
  title.erase(title.find_last_not_of(' ') + 1);
  std::string row = one_line(DosToUtf8(image + KEL_ENTRY, 1));
  row += std::string(4, ' ');
  char cols[64];
  std::snprintf(cols, sizeof cols, "%-8s %-10s ", one_line(name).c_str(), one_line(date).c_str());
  return row + cols + title;
}

int RwadminMain(int argc, char** argv) {
  cmd_program("rwadmin", kUsage);
  AdminArgs a;
  if (std::string bad = read_args(argc, argv, a); !bad.empty()) return cmd_usage("%s", bad.c_str());
  if (a.version) {
    std::printf("rwadmin %s\n", RW_VERSION);
    return finish_output(0);
  }
  if (a.help) {
    bool load = !a.words.empty() && a.words.back() == "load";
    std::fputs(load ? kLoadHelp : kUsage, stdout);
    return finish_output(0);
  }
  if (a.words.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (a.words[0] == "help") {
    std::fputs(a.words.size() > 1 && a.words[1] == "load" ? kLoadHelp : kUsage, stdout);
    return finish_output(0);
  }
  gJson = a.json;
  return finish_output(run_command(a));
}
