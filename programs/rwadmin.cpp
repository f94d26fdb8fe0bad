// rwadmin: makes and inspects the package databases of the report writer.
//
//   rwadmin create FILE [--capacity BYTES] [--user NAME] [--reserve N]
//   rwadmin list FILE SET [--json]
//   rwadmin check FILE
//   rwadmin user FILE NAME
//   rwadmin load FILE TEXTFILE
//   rwadmin --help | rwadmin COMMAND --help
//
// FILE is the main file of the database (a host path, for example
// /srv/velmar/VELMAR01.DB); its 15 area files VELMAR02.DB ... VELMAR16.DB
// lie beside it.  The password (and, unless --user says otherwise, the user
// name) come from the database settings: RW_DB_PASSWORD / RW_DB_USER, or the
// private configuration file named by RW_DB_CONFIG (default
// $HOME/.rwdb.conf, mode 600, lines "user=NAME" and "password=SECRET").
//
// Exit status: 0 done, 1 the operation failed or the check found problems,
// 2 a usage error.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "db/dbcred.h"
#include "db/dmsengine.h"
#include "platform/field.h"

namespace {

const char* const kUsage =
    "usage: rwadmin COMMAND FILE [ARGUMENTS]\n"
    "\n"
    "Makes and inspects report writer databases.  FILE is the main file of a\n"
    "database (for example VELMAR01.DB); its area files VELMAR02.DB ... VELMAR16.DB\n"
    "lie in the same directory.\n"
    "\n"
    "commands:\n"
    "  create FILE [--capacity BYTES] [--user NAME] [--reserve N]\n"
    "                        make a new database (main file, area files, schema,\n"
    "                        N reserve records in each reserve set, default 20;\n"
    "                        capacity default 67108864 bytes) with its first user\n"
    "  list FILE SET [--json]\n"
    "                        list the members of a set in set order: as text\n"
    "                        (the short fields), or as JSON (every field, texts up\n"
    "                        to their first NUL, 2-byte fields as numbers, and the\n"
    "                        whole image in hex)\n"
    "  check FILE            check the database (SQLite integrity and the engine's\n"
    "                        own rules)\n"
    "  user FILE NAME        add a user or change its password; the new password\n"
    "                        is read from standard input\n"
    "  load FILE TEXTFILE    store the report driver's records from a text file\n"
    "                        (see rwadmin load --help)\n"
    "\n"
    "settings:\n"
    "  RW_DB_PASSWORD        the password to open the database with (create: the\n"
    "                        first user's password)\n"
    "  RW_DB_USER            the user name (default \"user\")\n"
    "  RW_DB_CONFIG          a configuration file with lines user=NAME and\n"
    "                        password=SECRET, default $HOME/.rwdb.conf; it must not\n"
    "                        be readable by others (chmod 600)\n"
    "\n"
    "sets: sskelen sskeld slst spro sscnt sfull1 sfull2\n"
    "exit status: 0 done, 1 failed or problems found, 2 usage error\n";

const char* const kLoadHelp =
    "usage: rwadmin load FILE TEXTFILE\n"
    "\n"
    "Stores the report driver's records.  Each line of TEXTFILE is one record,\n"
    "its fields separated by '|'; blank lines and lines beginning with '#' are\n"
    "skipped.  Texts are blank-padded to their width; a longer text is an error.\n"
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
    "Either every record of the file is stored or none.\n"
    "example:\n"
    "  lastuser|PAY|MASTER|MASTER|AB CD EF\n"
    "  profile|MASTER|MASTER|50=15,52=1,58=4\n"
    "  counters|0=1,2=40\n";

int usage_error(const char* fmt, const char* arg = "") {
  std::fprintf(stderr, "rwadmin: ");
  std::fprintf(stderr, fmt, arg);
  std::fprintf(stderr, "\n(rwadmin --help shows the commands)\n");
  return 2;
}

int failed(const std::string& what, int16_t code) {
  std::fprintf(stderr, "rwadmin: %s: %s (engine result %d)\n", what.c_str(), DmsResultText(code), code);
  return 1;
}

std::string dir_of(const std::string& path) {
  size_t sep = path.find_last_of('/');
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

void area_paths(const std::string& mainPath, std::string out[DMS_AREAS]) {
  for (int k = 0; k < DMS_AREAS; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "VELMAR%02d.DB", k + 2);
    out[k] = dir_of(mainPath) + name;
  }
}

// Opens the database with the settings' user and password.
int16_t open_db(const std::string& mainPath, const char* mode) {
  DmsSetHostPaths(true);
  std::string areas[DMS_AREAS];
  area_paths(mainPath, areas);
  DBINIT(nullptr, nullptr);
  for (int k = 0; k < DMS_AREAS; ++k) {
    DmsAreaBlock a = {};
    a.area = static_cast<int16_t>(k + 1);
    if (areas[k].size() >= sizeof a.file) return DMS_BADARG;
    fld_put_zero(a.file, sizeof a.file, areas[k].c_str());
    if (int16_t rc = DBFILE(&a, nullptr)) return rc;
  }
  DmsOpenBlock ob = {};
  DbCredentials("user", ob.user, ob.password);
  fld_put_zero(ob.mode, sizeof ob.mode, mode);
  if (mainPath.size() >= sizeof ob.database) return DMS_BADARG;
  fld_put_zero(ob.database, sizeof ob.database, mainPath.c_str());
  int16_t rc = DBOPN(&ob, nullptr);
  std::memset(ob.password, 0, sizeof ob.password);
  return rc;
}

int open_or_fail(const std::string& mainPath, const char* mode) {
  int16_t rc = open_db(mainPath, mode);
  if (rc == 0) return 0;
  std::string what = "cannot open " + mainPath;
  if (rc == DMS_AREAMISSING || rc == DMS_AREAFOREIGN) {
    DmsErrBlock e;
    GXERR(&e, nullptr);
    char area[16];
    std::snprintf(area, sizeof area, "VELMAR%02d.DB", e.num[1] + 1);
    what += " (area file " + std::string(area) + ")";
  }
  if (rc == DMS_ACCESS) what += " as the configured user (check RW_DB_USER / RW_DB_PASSWORD or the settings file)";
  return failed(what, rc);
}

bool parse_int(const char* s, long long* v) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  *v = std::strtoll(s, &end, 10);
  return errno == 0 && end && *end == '\0';
}

// ---------------------------------------------------------------------------
int cmd_create(int argc, char** argv) {
  if (argc < 1) return usage_error("create: no database file named%s");
  std::string mainPath = argv[0];
  long long capacity = DMS_DEFAULT_CAPACITY, reserve = DMS_RESERVE;
  std::string user;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--capacity" || a == "--reserve" || a == "--user") && i + 1 >= argc)
      return usage_error("%s needs a value", a.c_str());
    if (a == "--capacity") {
      if (!parse_int(argv[++i], &capacity) || capacity <= 0) return usage_error("bad capacity %s", argv[i]);
    } else if (a == "--reserve") {
      if (!parse_int(argv[++i], &reserve) || reserve < 0 || reserve > 100000)
        return usage_error("bad reserve count %s", argv[i]);
    } else if (a == "--user") {
      user = argv[++i];
    } else {
      return usage_error("create: unknown argument %s", a.c_str());
    }
  }
  char cuser[DB_USERBUF], cpass[DB_PASSBUF];
  int16_t cred = DbCredentials("user", cuser, cpass);
  if (cred != 0) {
    std::fprintf(stderr, "rwadmin: no password configured for the first user; set RW_DB_PASSWORD or put "
                         "password=... into %s (chmod 600)\n",
                 DbConfigPath().c_str());
    return 1;
  }
  if (user.empty()) user = cuser;
  std::string areas[DMS_AREAS];
  area_paths(mainPath, areas);
  std::string err;
  int16_t rc = DmsCreate(mainPath.c_str(), areas, capacity, user.c_str(), cpass, static_cast<int>(reserve), err);
  std::memset(cpass, 0, sizeof cpass);
  if (rc != 0) {
    std::fprintf(stderr, "rwadmin: cannot create the database: %s\n", err.c_str());
    return 1;
  }
  std::printf("created %s with area files VELMAR02.DB ... VELMAR16.DB, capacity %lld bytes, "
              "%lld reserve records per reserve set, user %s\n",
              mainPath.c_str(), capacity, reserve, user.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// Listing.
std::string text_of(const char* p, int width, bool json) {
  std::string out;
  for (int i = 0; i < width && p[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    char buf[8];
    if (json) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c >= 0x7f) {
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    } else {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c >= 0x7f) {
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out;
}

std::string field_value(const DmsFieldInfo& f, const char* img, bool json) {
  if (f.width == 2) {
    int16_t v;
    std::memcpy(&v, img + f.offset, 2);
    return std::to_string(v);
  }
  return std::string("\"").append(text_of(img + f.offset, f.width, json)).append("\"");
}

int cmd_list(int argc, char** argv) {
  if (argc < 2) return usage_error("list: give the database file and a set%s");
  bool json = false;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--json") {
      json = true;
    } else {
      return usage_error("list: unknown argument %s", argv[i]);
    }
  }
  const DmsSetInfo* s = DmsFindSet(argv[1]);
  if (!s) return usage_error("unknown set %s (sets: sskelen sskeld slst spro sscnt sfull1 sfull2)", argv[1]);
  if (int r = open_or_fail(argv[0], "R")) return r;
  const DmsRecInfo* rt = s->member;
  std::vector<char> buf(static_cast<size_t>(rt->size));
  int32_t count = 0;
  GMC(s->name, &count);
  if (json) {
    std::printf("{\"set\": \"%s\", \"record\": \"%s\", \"count\": %d, \"members\": [", s->name, rt->name, count);
  } else {
    std::printf("set %s: %d member%s of type %s", s->name, count, count == 1 ? "" : "s", rt->name);
    if (s->keyWidth) {
      std::printf(", by the key at bytes %d..%d\n", s->keyOffset, s->keyOffset + s->keyWidth - 1);
    } else {
      std::printf(", in creation order\n");
    }
  }
  int n = 0;
  int16_t rc;
  for (rc = OFM(s->name, buf.data()); rc == 0; rc = ONM(s->name, buf.data())) {
    ++n;
    if (json) {
      std::printf("%s\n  {", n == 1 ? "" : ",");
      for (int i = 0; i < rt->nfields; ++i)
        std::printf("%s\"%s\": %s", i ? ", " : "", rt->fields[i].name, field_value(rt->fields[i], buf.data(), true).c_str());
      std::printf(", \"image\": \"");
      for (char c : buf) std::printf("%02x", static_cast<unsigned char>(c));
      std::printf("\"}");
    } else {
      std::printf("%6d", n);
      for (int i = 0; i < rt->nfields; ++i) {
        if (rt->fields[i].width > 40) continue;  // long texts only in JSON
        std::printf(" %s=%s", rt->fields[i].name, field_value(rt->fields[i], buf.data(), false).c_str());
      }
      std::printf("\n");
    }
  }
  if (json) std::printf("%s]}\n", n ? "\n" : "");
  DBCLS(nullptr, nullptr);
  if (rc != DMS_NOTFOUND) return failed("listing stopped", rc);
  return 0;
}

// ---------------------------------------------------------------------------
int cmd_check(int argc, char** argv) {
  if (argc != 1) return usage_error("check: give the database file only%s");
  if (int r = open_or_fail(argv[0], "R")) return r;
  std::string problems;
  int16_t rc = DmsCheck(problems);
  int64_t cap = 0, used = 0;
  DmsRoom(&cap, &used);
  int32_t r1 = 0, r2 = 0, k = 0;
  GMC("sfull1", &r1);
  GMC("sfull2", &r2);
  GMC("sskelen", &k);
  DBCLS(nullptr, nullptr);
  if (rc != 0) {
    std::fputs(problems.c_str(), stdout);
    std::printf("%s: problems found\n", argv[0]);
    return 1;
  }
  std::printf("%s: ok; %d report writer records, %lld of %lld bytes used, reserve %d + %d records\n", argv[0], k,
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

int cmd_user(int argc, char** argv) {
  if (argc != 2) return usage_error("user: give the database file and the user name%s");
  std::string name = argv[1];
  if (name.empty() || name.size() > 16) return usage_error("the user name must have 1 to 16 characters%s");
  std::string pw;
  if (!read_password(pw) || pw.empty() || pw.size() > 12) {
    std::fprintf(stderr, "rwadmin: the new password (standard input, one line) must have 1 to 12 characters\n");
    return 1;
  }
  if (int r = open_or_fail(argv[0], "E")) return r;
  int16_t rc = DmsSetUser(name.c_str(), pw.c_str());
  std::fill(pw.begin(), pw.end(), '\0');
  if (rc == 0) rc = DBCLS(nullptr, nullptr);
  if (rc != 0) {
    DBCLS(nullptr, nullptr);
    return failed("cannot store the user", rc);
  }
  std::printf("user %s stored\n", name.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// Loading the driver's records.
struct LoadRec {
  const char* type;
  std::vector<char> image;
};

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
    err = std::string(what) + " \"" + v + "\" is longer than " + std::to_string(width) + " characters";
    return false;
  }
  fld_put_blank(&img[static_cast<size_t>(off)], static_cast<size_t>(width), v.c_str());
  return true;
}

bool put_values(std::vector<char>& img, int from, const std::string& list, std::string& err) {
  if (list.empty()) return true;
  for (const std::string& item : split(list, ',')) {
    size_t eq = item.find('=');
    long long off, val;
    if (eq == std::string::npos || !parse_int(item.substr(0, eq).c_str(), &off) ||
        !parse_int(item.substr(eq + 1).c_str(), &val)) {
      err = "bad value \"" + item + "\" (OFFSET=VALUE)";
      return false;
    }
    if (off < from || off + 2 > static_cast<long long>(img.size()) || val < -32768 || val > 65535) {
      err = "value \"" + item + "\" is outside the record or 16 bits";
      return false;
    }
    uint16_t v = static_cast<uint16_t>(val);
    img[static_cast<size_t>(off)] = static_cast<char>(v & 0xff);
    img[static_cast<size_t>(off) + 1] = static_cast<char>(v >> 8);
  }
  return true;
}

bool parse_load_line(const std::string& line, LoadRec& rec, std::string& err) {
  std::vector<std::string> f = split(line, '|');
  if (f[0] == "lastuser") {
    if (f.size() != 5) {
      err = "lastuser needs 4 fields: SFX|PROFILE1|PROFILE2|LOGIN";
      return false;
    }
    rec.type = "lstusr";
    rec.image.assign(30, ' ');
    if (!put_text(rec.image, 0, 3, f[1], err, "suffix") || !put_text(rec.image, 8, 6, f[2], err, "profile part") ||
        !put_text(rec.image, 14, 6, f[3], err, "profile part") || !put_text(rec.image, 20, 8, f[4], err, "login key"))
      return false;
    if (f[4].empty()) std::memset(&rec.image[20], 0, 8);
    return true;
  }
  if (f[0] == "profile") {
    if (f.size() != 4) {
      err = "profile needs 3 fields: PROFILE1|PROFILE2|OFFSET=VALUE,...";
      return false;
    }
    rec.type = "profil";
    rec.image.assign(480, ' ');
    return put_text(rec.image, 0, 6, f[1], err, "profile part") && put_text(rec.image, 6, 6, f[2], err, "profile part") &&
           put_values(rec.image, 12, f[3], err);
  }
  if (f[0] == "counters") {
    if (f.size() != 2) {
      err = "counters needs 1 field: OFFSET=VALUE,...";
      return false;
    }
    rec.type = "syscnt";
    rec.image.assign(64, '\0');
    return put_values(rec.image, 0, f[1], err);
  }
  err = "unknown record kind \"" + f[0] + "\" (lastuser, profile, counters)";
  return false;
}

int cmd_load(int argc, char** argv) {
  if (argc != 2) return usage_error("load: give the database file and the text file%s");
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "rwadmin: cannot read %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::vector<LoadRec> recs;
  std::string line;
  int lineno = 0, bad = 0;
  while (std::getline(in, line)) {
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    LoadRec r;
    std::string err;
    if (!parse_load_line(line, r, err)) {
      std::fprintf(stderr, "%s:%d: %s\n", argv[1], lineno, err.c_str());
      ++bad;
      continue;
    }
    recs.push_back(r);
  }
  if (bad) {
    std::fprintf(stderr, "rwadmin: nothing stored\n");
    return 1;
  }
  if (int r = open_or_fail(argv[0], "M")) return r;
  int counts[3] = {};
  for (auto& r : recs) {
    int16_t rc = CRS(r.type, r.image.data());
    if (rc != 0) {
      // Leave nothing behind: the process ends without committing.
      failed("cannot store a record, nothing stored", rc);
      std::fflush(nullptr);
      _exit(1);
    }
    counts[r.type[0] == 'l' ? 0 : r.type[0] == 'p' ? 1 : 2]++;
  }
  int16_t rc = DBCLS(nullptr, nullptr);
  if (rc != 0) return failed("cannot save", rc);
  std::printf("stored %d last-user, %d profile and %d counter records\n", counts[0], counts[1], counts[2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    if (argc > 2 && std::string(argv[2]) == "load") {
      std::fputs(kLoadHelp, stdout);
    } else {
      std::fputs(kUsage, stdout);
    }
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::fputs(cmd == "load" ? kLoadHelp : kUsage, stdout);
      return 0;
    }
  }
  if (cmd == "create") return cmd_create(argc - 2, argv + 2);
  if (cmd == "list") return cmd_list(argc - 2, argv + 2);
  if (cmd == "check") return cmd_check(argc - 2, argv + 2);
  if (cmd == "user") return cmd_user(argc - 2, argv + 2);
  if (cmd == "load") return cmd_load(argc - 2, argv + 2);
  return usage_error("unknown command %s", cmd.c_str());
}
