// A site from the installed package; see rwadminsite.h.
#include "tools/rwadminsite.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "db/dbcred.h"
#include "db/dbreason.h"
#include "db/schema_personnel.h"
#include "platform/bytes.h"
#include "platform/cmderr.h"
#include "platform/field.h"
#include "tools/csvload.h"
#include "tools/rwadminschema.h"
#include "tools/sampledata.h"

void AdminAreaPaths(const std::string& mainPath, std::string out[DMS_AREAS]) {
  size_t sep = mainPath.find_last_of('/');
  std::string dir = sep == std::string::npos ? std::string() : mainPath.substr(0, sep + 1);
  for (int k = 0; k < DMS_AREAS; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "VELMAR%02d.DB", k + 2);
    out[k] = dir + name;
  }
}

int16_t AdminOpenDb(const std::string& mainPath, const char* mode, const char* user, const char* password) {
  DmsSetHostPaths(true);
  std::string areas[DMS_AREAS];
  AdminAreaPaths(mainPath, areas);
  (void)DBINIT(nullptr, nullptr);  // forgets the last open's settings; nothing to fail
  for (int k = 0; k < DMS_AREAS; ++k) {
    DmsAreaBlock a = {};
    a.area = static_cast<int16_t>(k + 1);
    if (areas[k].size() >= sizeof a.file) return DMS_BADARG;
    fld_put_zero(a.file, sizeof a.file, areas[k].c_str());
    if (int16_t rc = DBFILE(&a, nullptr)) return rc;
  }
  DmsOpenBlock ob = {};
  fld_put_zero(ob.user, sizeof ob.user, user);
  fld_put_zero(ob.password, sizeof ob.password, password);
  fld_put_zero(ob.mode, sizeof ob.mode, mode);
  if (mainPath.size() >= sizeof ob.database) return DMS_BADARG;
  fld_put_zero(ob.database, sizeof ob.database, mainPath.c_str());
  int16_t rc = DBOPN(&ob, nullptr);
  std::memset(ob.password, 0, sizeof ob.password);
  return rc;
}

std::string AdminRwrunCommand(const std::string& dir, const std::string& login, const std::string& report) {
  auto word = [](const std::string& w) {
    if (w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_./=:+,@%") ==
        std::string::npos)
      return w;
    std::string out = "'";
    for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  return "rwrun " + word("--site=" + dir) + " " + word("--login=" + login) + " " + word(report);
}

namespace {

int fail(const std::string& what) {
  cmd_warnx("site: %s", what.c_str());
  return 1;
}

// One line from the terminal without echo; false when there is none.
bool ask(int tty, const char* prompt, std::string& line) {
  // Echo off before the prompt, and nothing typed ahead thrown away.
  struct termios old = {}, quiet = {};
  bool term = tcgetattr(tty, &old) == 0;
  quiet = old;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  if (term) tcsetattr(tty, TCSANOW, &quiet);
  if (write(tty, prompt, std::strlen(prompt)) < 0) {
    if (term) tcsetattr(tty, TCSANOW, &old);
    return false;
  }
  line.clear();
  char c;
  bool ok = false;
  while (read(tty, &c, 1) == 1) {
    if (c == '\n') {
      ok = true;
      break;
    }
    if (line.size() < 256) line += c;
  }
  if (term) tcsetattr(tty, TCSANOW, &old);
  (void)!write(tty, "\n", 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ok;
}

// The first user and password: from the settings, else asked on the
// terminal (twice).  False after a message.
bool credentials(std::string& user, std::string& password) {
  char u[DB_USERBUF], p[DB_PASSBUF];
  int16_t cred = DbCredentials("user", u, p);
  user = u;
  if (cred == 0) {
    password = p;
    std::memset(p, 0, sizeof p);
    return true;
  }
  int tty = isatty(STDIN_FILENO) ? open("/dev/tty", O_RDWR | O_CLOEXEC) : -1;
  if (tty < 0) {
    cmd_warnx("%s", DbNoPasswordText().c_str());
    fail("no password for the new database: set one, or run on a terminal to be asked");
    return false;
  }
  std::string again;
  bool ok = ask(tty, "Password for the new database: ", password) && ask(tty, "The same again: ", again);
  close(tty);
  if (ok && password != again) {
    fail("the two passwords differ");
    ok = false;
  } else if (ok && (password.empty() || password.size() > 12)) {
    fail("the password must have 1 to 12 characters");
    ok = false;
  } else if (!ok) {
    fail("no password read from the terminal");
  }
  std::fill(again.begin(), again.end(), '\0');
  return ok;
}

// Copies the file `from` to `to` (a new file: 0666 less the umask).
bool copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::vector<char> data;
  char buf[65536];
  while (in && data.size() < (16u << 20)) {
    in.read(buf, sizeof buf);
    data.insert(data.end(), buf, buf + in.gcount());
  }
  if (in.bad() || !in.eof()) return fail("cannot read " + from) == 0;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) return fail("cannot write " + to + ": " + std::strerror(errno)) == 0;
  return true;
}

// The package's dictionaries and its sample reports of this release (not
// the OLD*.RWF files of earlier releases, which the driver does not run);
// `reports` gets their count.
bool copy_samples(const std::string& velmar, int& reports) {
  std::string from = AdminSamplesDir();
  if (from.empty()) return fail("the package's samples (share/reportwriter/samples) are not installed") == 0;
  std::vector<std::string> names = {"SALDRIMO.RWA", "SALDRIMO.RWB"};
  std::error_code ec;
  std::vector<std::string> rwf;
  for (const auto& e : std::filesystem::directory_iterator(from, ec)) {
    std::string n = e.path().filename().string();
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".RWF") == 0 && n.rfind("OLD", 0) != 0) rwf.push_back(n);
  }
  std::sort(rwf.begin(), rwf.end());
  reports = static_cast<int>(rwf.size());
  names.insert(names.end(), rwf.begin(), rwf.end());
  for (const std::string& n : names)
    if (!copy_file(from + "/" + n, velmar + "/" + n)) return false;
  return true;
}

// A record of the engine's type `type` with text fields set by name.
bool put_fields(const char* type, char fill, std::initializer_list<std::pair<const char*, std::string>> texts,
                std::vector<char>& image) {
  const DmsRecInfo* rt = DmsFindRec(type);
  if (!rt) return false;
  image.assign(static_cast<size_t>(rt->size), fill);
  for (const auto& [name, text] : texts) {
    const DmsFieldInfo* f = nullptr;
    for (int k = 0; k < rt->nfields; ++k)
      if (std::strcmp(rt->fields[k].name, name) == 0) f = &rt->fields[k];
    if (!f || static_cast<int>(text.size()) > f->width) return false;
    std::memcpy(&image[static_cast<size_t>(f->offset)], text.data(), text.size());
  }
  return true;
}

// The login's last-user record and the profile it points to, with the
// driver's own defaults for a profile.
int16_t store_user(const std::string& login) {
  std::string key = login.substr(0, 2) + " " + login.substr(2, 2) + " " + login.substr(4, 2);
  std::vector<char> lst, pro;
  if (!put_fields("lstusr", ' ',
                  {{"lstsfx", login.substr(3, 3)}, {"lstprof1", "MASTER"}, {"lstprof2", "MASTER"}, {"lstlogin", key}},
                  lst) ||
      !put_fields("profil", ' ', {{"prokey", "MASTERMASTER"}}, pro))
    return DMS_BADARG;
  static const int kDefaults[][2] = {{50, 15}, {52, 1}, {58, 4}, {60, 1}, {63, 7}, {65, 0}, {69, 10}, {71, 1}, {73, 7}};
  for (const auto& d : kDefaults) put_le16(&pro[static_cast<size_t>(d[0])], static_cast<uint16_t>(d[1]));
  if (int16_t rc = CRS("lstusr", lst.data())) return rc;
  return CRS("profil", pro.data());
}

// N generated employees with a year of pay, and their labels.
bool load_sample(long employees, int64_t& records) {
  char tmpl[] = "/tmp/rwadmin-site.XXXXXX";
  if (!mkdtemp(tmpl)) return fail(std::string("cannot make a temporary directory: ") + std::strerror(errno)) == 0;
  std::string err;
  bool ok = WritePersonnelSample(tmpl, employees, 26, 1, err);
  if (!ok) fail(err);
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(tmpl, ec)) files.push_back(e.path().string());
  CsvLoadResult res;
  ok = ok && CsvLoadFiles(files, false, res);
  std::filesystem::remove_all(tmpl, ec);
  records = 0;
  for (const auto& [type, n] : res.stored) records += n;
  return ok;
}

int make_site(const AdminSiteArgs& a, const std::string& velmar, const std::string& user, const std::string& password) {
  int reports = 0;
  if (!copy_samples(velmar, reports)) return 1;
  {
    std::ofstream env(velmar + "/VELMAR.ENV", std::ios::binary);
    env << "CCC   ";
    env.close();
    if (!env) return fail("cannot write " + velmar + "/VELMAR.ENV");
  }
  std::string main = velmar + "/VELMAR01.DB", err;
  std::string areas[DMS_AREAS];
  AdminAreaPaths(main, areas);
  int64_t capacity = a.sample > 0 ? a.sample * 7000 + 16777216 : DMS_DEFAULT_CAPACITY;
  int16_t rc = DmsCreate(main.c_str(), areas, capacity, user.c_str(), password.c_str(), DMS_RESERVE, err,
                         a.server.empty() ? nullptr : a.server.c_str());
  if (rc != 0) {
    (void)fail("cannot create the database: " + err);
    return rc == DMS_STANDBY ? 2 : 1;  // as rwadmin's other commands
  }
  if ((rc = AdminOpenDb(main, "M", user.c_str(), password.c_str())) != 0) {
    DmsErrBlock e = {};
    (void)GXERR(&e, nullptr);
    return fail("cannot open " + main + ": " + DbOpenReason(rc, main, e.num[1]));
  }
  int64_t records = 0;
  rc = store_user(a.login);
  if (rc != 0) {
    (void)DBCLS(nullptr, nullptr);
    return fail(std::string("cannot store the last-user record: ") + DmsResultText(rc));
  }
  if (a.sample > 0 && !load_sample(a.sample, records)) {
    // Leaving without the close: the process ends before anything is saved.
    return fail("the sample data could not be stored");
  }
  if ((rc = DBCLS(nullptr, nullptr)) != 0) return fail(std::string("cannot save: ") + DmsResultText(rc));
  std::string sfx = a.login.substr(3, 3);
  std::printf("site %s: drive C:, %s/VELMAR.ENV, the database %s%s%s (user %s), the dictionaries and %d sample "
              "reports, login %s (files .%s)",
              a.dir.c_str(), velmar.c_str(), main.c_str(), a.server.empty() ? "" : " on the server ",
              a.server.c_str(), user.c_str(), reports, a.login.c_str(), sfx.c_str());
  if (a.sample > 0) std::printf(", %ld sample employees (%lld records)", a.sample, static_cast<long long>(records));
  std::printf("\nrun a sample report there (the database password from RW_DB_PASSWORD or RW_DB_CONFIG):\n  %s\n",
              AdminRwrunCommand(a.dir, a.login, velmar + "/PAYLIST.RWF").c_str());
  return 0;
}

}  // namespace

int AdminSite(const AdminSiteArgs& in) {
  AdminSiteArgs a = in;
  std::error_code ec;
  std::filesystem::create_directories(a.dir, ec);
  if (ec) return fail("cannot make " + a.dir + ": " + ec.message());
  a.dir = std::filesystem::canonical(a.dir, ec).string();
  if (ec) return fail("cannot find " + in.dir + ": " + ec.message());
  std::string velmar = a.dir + "/VELMAR";
  if (mkdir(velmar.c_str(), 0777) != 0)
    return fail(errno == EEXIST ? velmar + " exists: a site is made only in a directory that has none"
                                : "cannot make " + velmar + ": " + std::strerror(errno));
  std::string user, password;
  int status = credentials(user, password) ? make_site(a, velmar, user, password) : 1;
  std::fill(password.begin(), password.end(), '\0');
  if (status != 0) std::filesystem::remove_all(velmar, ec);
  return status;
}
