// The sample data generator; see sampledata.h.
#include "tools/sampledata.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// splitmix64: a fixed sequence for a seed on every platform and library
// (the standard distributions are not fixed across libraries).
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // lo..hi inclusive.
  long range(long lo, long hi) { return lo + static_cast<long>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  template <typename T, size_t N> const T& pick(const T (&a)[N]) { return a[next() % N]; }
};

struct Dept {
  const char* home;  // HOMEDEPT
  int number;        // DEPT
  const char* locn;
  const char* locname;
  const char* positions[3];
  const char* name;  // the label of its HOMEDEPT and DEPT values
};
const Dept kDepts[] = {
    {"ADMIN", 10, "HQ01", "Main Office", {"CLERK", "ASSISTANT", "OFFICE MGR"}, "Administration"},
    {"SALES", 20, "HQ01", "Main Office", {"SALES REP", "ACCT MGR", "SALES MGR"}, "Sales"},
    {"SHIP", 30, "WH01", "North Warehouse", {"PACKER", "DRIVER", "FOREMAN"}, "Shipping"},
    {"PROD", 40, "PL01", "River Plant", {"OPERATOR", "MACHINIST", "SUPERVISOR"}, "Production"},
    {"MAINT", 50, "PL01", "River Plant", {"MECHANIC", "ELECTRICIAN", "LEAD"}, "Maintenance"},
    {"ACCTG", 60, "HQ01", "Main Office", {"BOOKKEEPER", "ACCOUNTANT", "CONTROLLER"}, "Accounting"},
    {"IT", 70, "HQ02", "Annex", {"OPERATOR", "PROGRAMMER", "ANALYST"}, "Info ═ Tech"},
    {"SERV", 80, "SV01", "Service Center", {"TECHNICIAN", "DISPATCHER", "SERVICE MGR"}, "Customer Service"},
};
const char* const kLast[] = {"Smith",  "Johnson", "Williams", "Brown",  "Jones",   "Müller", "Davis",
                             "Garcia", "Wilson",  "Anderson", "Taylor", "Thomas",  "Moore",  "Martin",
                             "Lee",    "Clark",   "Lewis",    "Walker", "Hall",    "Young",  "O'Brien",
                             "King",   "Wright",  "Núñez",    "Hill",   "Green",   "Adams",  "Baker"};
const char* const kFirst[] = {"James", "Mary",   "Robert", "Patricia", "John",  "Linda", "Michael",
                              "Susan", "William", "Karen", "David",    "Nancy", "Paul",  "Lisa",
                              "Mark",  "Betty",  "Steven", "Helen",    "José",  "Ann",   "Thomas"};

struct Date {
  int y, m, d;
};
int days_in(int y, int m) {
  static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 29 : k[m - 1];
}
Date add_days(Date t, int n) {
  for (; n > 0; --n)
    if (++t.d > days_in(t.y, t.m)) {
      t.d = 1;
      if (++t.m > 12) t.m = 1, ++t.y;
    }
  return t;
}
std::string date_text(Date t) {
  char b[40];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", t.m, t.d, t.y);
  return b;
}
Date random_date(Rng& r, int y0, int y1) {
  Date t{static_cast<int>(r.range(y0, y1)), static_cast<int>(r.range(1, 12)), 1};
  t.d = static_cast<int>(r.range(1, days_in(t.y, t.m)));
  return t;
}

std::string cents(long long c) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%lld.%02lld", c < 0 ? "-" : "", (c < 0 ? -c : c) / 100, (c < 0 ? -c : c) % 100);
  return b;
}

// A two-digit code ("01").
std::string code2(long n) {
  char b[24];
  std::snprintf(b, sizeof b, "%02ld", n);
  return b;
}

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string cell(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string q = "\"";
  for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

// One output file; the first write or close error is kept.
struct Out {
  std::unique_ptr<FILE, FileCloser> f;
  std::string path;
  void row(std::initializer_list<std::string> cells) {
    bool first = true;
    for (const std::string& c : cells) {
      if (!first) std::fputc(',', f.get());
      std::fputs(cell(c).c_str(), f.get());
      first = false;
    }
    std::fputs("\r\n", f.get());
  }
  bool close(std::string& err) {
    FILE* raw = f.release();
    bool bad = std::ferror(raw) != 0;
    if (std::fclose(raw) != 0 || bad) {
      err = "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
      return false;
    }
    return true;
  }
};

bool open_out(Out& o, const std::string& dir, const char* name, std::string& err) {
  o.path = dir + "/" + name;
  o.f.reset(std::fopen(o.path.c_str(), "wb"));
  if (!o.f) {
    err = "cannot create " + o.path + ": " + std::strerror(errno);
    return false;
  }
  std::setvbuf(o.f.get(), nullptr, _IOFBF, 1 << 16);
  return true;
}

enum { F_EMP, F_PER, F_RATE, F_HIST, F_LINE, F_DED, F_ERN, F_ACC, F_YTD, F_LBL, F_COUNT };
const char* const kFileNames[F_COUNT] = {"EMPLOYEE.csv", "PERSONEL.csv", "PAYRATE.csv", "PAYHIST.csv",
                                         "PAYLINE.csv",  "DEDUCT.csv",   "EARNING.csv", "ACCUM.csv",
                                         "PAYYTD.csv",   "LABELS.csv"};

void write_headers(Out* o) {
  o[F_EMP].row({"EMPNO", "SSNO", "NAME", "LNAME", "FNAME", "HOMEDEPT", "DEPT", "LOCN", "LOCNAME", "POSITION",
                "STATUS", "FLD5", "REVIEW"});
  o[F_PER].row({"EMPNO", "BIRTHDT", "HIREDT", "TERMDT", "JOBTTL", "SEX", "EEO", "SUPER"});
  o[F_RATE].row({"EMPNO", "PAYTYPE", "RATE", "HRATE", "SALARY"});
  o[F_HIST].row({"EMPNO", "CHECKNO", "PAYDATE", "GROSS", "GROSSERN", "REGEARN", "OVTPAY", "FWT", "FICA", "MEDI",
                 "SWT", "DEDUCT", "NET"});
  o[F_LINE].row({"EMPNO", "CHECKNO", "AMOUNT"});
  o[F_DED].row({"EMPNO", "CHECKNO", "DEDCODE", "YEAR", "DEDAMT"});
  o[F_ERN].row({"EMPNO", "CHECKNO", "EARNCODE", "EARNAMT"});
  o[F_ACC].row({"EMPNO", "ACCNO", "AMOUNT"});
  o[F_YTD].row({"EMPNO", "YTDGROSS"});
  // Value labels: the departments by code (DEPT) and number (DEPTNO), the
  // employment status.
  o[F_LBL].row({"ITEM", "VALUE", "LABEL"});
  for (const Dept& d : kDepts) o[F_LBL].row({"DEPT", d.home, d.name});
  for (const Dept& d : kDepts) o[F_LBL].row({"DEPTNO", std::to_string(d.number), d.name});
  o[F_LBL].row({"STATUS", "A", "Active"});
  o[F_LBL].row({"STATUS", "T", "Terminated"});
}

// One employee with the year's pay.
void write_employee(Out* o, Rng& r, long empno, int periods) {
  const Dept& d = kDepts[r.next() % (sizeof kDepts / sizeof kDepts[0])];
  std::string last = r.pick(kLast), first = r.pick(kFirst), no = std::to_string(empno);
  bool terminated = r.range(1, 20) == 1;
  std::string position = d.positions[r.next() % 3];
  o[F_EMP].row({no, std::to_string(r.range(100000000, 899999999)), (first + " " + last).substr(0, 25), last, first,
                d.home, std::to_string(d.number), d.locn, d.locname, position, terminated ? "T" : "A",
                code2(r.range(1, 5)), date_text(random_date(r, 1996, 1996))});
  long super = (empno - 1) / 10 * 10 + 1;
  o[F_PER].row({no, date_text(random_date(r, 1940, 1975)), date_text(random_date(r, 1975, 1994)),
                terminated ? date_text(random_date(r, 1995, 1995)) : "", position, r.range(0, 1) ? "F" : "M",
                code2(r.range(1, 7)), super == empno ? "" : std::to_string(super)});
  bool hourly = r.range(0, 2) != 0;
  long long hrate = hourly ? r.range(800, 4500) : 0;         // cents an hour
  long long period = hourly ? 0 : r.range(1200, 6000) * 100; // cents a check
  o[F_RATE].row({no, hourly ? "H" : "S", cents(hourly ? hrate : period), hourly ? cents(hrate) : "",
                 hourly ? "" : cents(period * 26)});
  bool k401 = r.range(0, 1) == 1, med = r.range(1, 10) <= 7, union_ = r.range(1, 5) == 1;
  long long ytdGross = 0, ytdFwt = 0, ytdNet = 0;
  Date pay = {1995, 1, 6};
  for (int k = 1; k <= periods; ++k, pay = add_days(pay, 14)) {
    long long reg = hourly ? 80 * hrate : period;
    long long ovt = hourly && r.range(1, 3) == 1 ? r.range(1, 5) * 2 * hrate * 3 / 2 : 0;
    long long gross = reg + ovt;
    long long fwt = gross * 12 / 100, fica = gross * 62 / 1000, medi = gross * 145 / 10000, swt = gross * 4 / 100;
    std::string ck = std::to_string(k);
    long long ded = 0;
    if (k401) {
      long long v = gross * 5 / 100;
      o[F_DED].row({no, ck, "401K", "1995", cents(v)});
      ded += v;
    }
    if (med) o[F_DED].row({no, ck, "MED", "1995", cents(4500)}), ded += 4500;
    if (union_) o[F_DED].row({no, ck, "UNIO", "1995", cents(1250)}), ded += 1250;
    long long net = gross - fwt - fica - medi - swt - ded;
    o[F_HIST].row({no, ck, date_text(pay), cents(gross), cents(gross), cents(reg), cents(ovt), cents(fwt), cents(fica),
                   cents(medi), cents(swt), cents(ded), cents(net)});
    // A pay line for each earning of the check: its lines add up to the gross.
    o[F_ERN].row({no, ck, "REG", cents(reg)});
    o[F_LINE].row({no, ck, cents(reg)});
    if (ovt) o[F_ERN].row({no, ck, "OVT", cents(ovt)}), o[F_LINE].row({no, ck, cents(ovt)});
    ytdGross += gross, ytdFwt += fwt, ytdNet += net;
  }
  o[F_ACC].row({no, "01", cents(ytdGross)});
  o[F_ACC].row({no, "02", cents(ytdFwt)});
  o[F_ACC].row({no, "03", cents(ytdNet)});
  o[F_YTD].row({no, cents(ytdGross)});
}

const char* const kUsage =
    "usage: mkpersonnel [--seed=S] [--periods=P] EMPLOYEES DIR\n"
    "writes sample personnel data (EMPLOYEE.csv, PAYHIST.csv, ...) for EMPLOYEES\n"
    "employees (1..999999) with P pay periods each (1..26, default 26) into the\n"
    "directory DIR (made, with its parents, when missing); the same seed\n"
    "(default 1) and size give the same files\n";

bool parse_long(const char* s, long lo, long hi, long* v) {
  char* end = nullptr;
  errno = 0;
  long x = std::strtol(s, &end, 10);
  if (errno || !*s || *end || x < lo || x > hi) return false;
  *v = x;
  return true;
}

}  // namespace

bool WritePersonnelSample(const std::string& dir, long employees, int periods, uint64_t seed, std::string& err) {
  // A missing directory is made, parents included, as mkdir -p does.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    err = "cannot create directory " + dir + ": " + ec.message();
    return false;
  }
  Out o[F_COUNT];
  for (int i = 0; i < F_COUNT; ++i)
    if (!open_out(o[i], dir, kFileNames[i], err)) return false;
  write_headers(o);
  Rng r{seed};
  for (long e = 1; e <= employees; ++e) write_employee(o, r, e, periods);
  bool ok = true;
  for (Out& x : o) {
    std::string why;
    if (!x.close(why) && ok) ok = false, err = why;  // the first error is the one shown
  }
  return ok;
}

int MkPersonnelMain(int argc, char** argv) {
  static const struct option kOptions[] = {{"seed", required_argument, nullptr, 's'},
                                           {"periods", required_argument, nullptr, 'p'},
                                           {"help", no_argument, nullptr, 'h'},
                                           {nullptr, 0, nullptr, 0}};
  long seed = 1, periods = 26, employees = 0;
  optind = 0;
  int c;
  while ((c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1) {
    if (c == 'h') {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if ((c == 's' && !parse_long(optarg, 0, 2147483647L, &seed)) || (c == 'p' && !parse_long(optarg, 1, 26, &periods)) ||
        (c != 's' && c != 'p')) {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (argc - optind != 2 || !parse_long(argv[optind], 1, 999999, &employees)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string err;
  if (!WritePersonnelSample(argv[optind + 1], employees, static_cast<int>(periods), static_cast<uint64_t>(seed), err)) {
    std::fprintf(stderr, "mkpersonnel: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
