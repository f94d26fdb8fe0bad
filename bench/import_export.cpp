// Import and export of 100,000 report-writer records by TRELLAN (-j into an
// empty database, -x of it back), each against a plain SQLite program doing
// the same work, timed pair by pair: A B A B ..., the databases made before
// each pair and not timed, the ratio taken within each pair; it prints the
// median of the pairs' ratios and the lowest and highest, for the wall time
// and for the processor time (user + system) of the two processes.
//
// The plain programs are this program in another mode, started as a
// process of its own as TRELLAN is, so that both sides pay a process start:
//
//   --plain-db DB          (set-up, not timed) a plain SQLite database with
//                          the tables the engine's store keeps: a table of
//                          records (id, type, image) and one of set
//                          memberships (set, key, record) whose primary key
//                          gives the set order; the same journal (WAL) and
//                          a user row holding a yescrypt hash of the
//                          password in RW_DB_PASSWORD.
//   --plain-insert DB FILE the floor of -j: opens DB as the engine opens its
//                          main file (synchronous=FULL, the same page
//                          cache), checks the password against the stored
//                          hash, reads FILE (an export file) record by
//                          record and stores each one as the engine must:
//                          the record and its two memberships (entry key,
//                          description key), in one transaction.
//   --plain-select DB OUT  the floor of -x: opens and checks the password
//                          the same way, reads the images in entry key
//                          order (memberships joined with their records,
//                          as the set order is kept), writes them after
//                          the export header to OUT, flushed to the disk.
//   --read-insert DB F...  the floor of -a (bench/list_rwf.sh): each file
//                          read whole, its entry key looked up, and a
//                          record of 520 bytes of it with its two
//                          memberships stored, in one transaction.  No
//                          password check: -a's figure is taken with the
//                          open left out on both sides.
//   --read-parse-insert DB F...  the same, each file also read by the
//                          program's own reader as -a reads it: the floor
//                          with the parse that -a must do.
//
// Before, the floor of -j was one table with an index on the entry key:
// one row and one index entry a record (two B-tree insertions, both in key
// order), where the store keeps a record and two memberships (three, one of
// them by description, out of key order), with no password check; the
// floor of -x read that table through its index.  See docs/benchmarks.md
// for both figures.
#include <crypt.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "db/dmskel.h"
#include "db/rwfexp.h"
#include "model/rptblk.h"
#include "model/rwfread.h"

namespace {

using namespace benchcommon;

const char* const kPlainSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE users(name TEXT PRIMARY KEY, hash TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE rec(id INTEGER PRIMARY KEY, type INTEGER NOT NULL, image BLOB NOT NULL);"
    "CREATE TABLE mem(sid INTEGER NOT NULL, k BLOB NOT NULL, rid INTEGER NOT NULL,"
    " PRIMARY KEY(sid, k, rid)) WITHOUT ROWID;";

// The engine's page cache: 8 units of 2 MiB.
const char* const kPlainOpen = "PRAGMA synchronous=FULL; PRAGMA cache_size=-16384";

const char* Password() {
  const char* pw = std::getenv("RW_DB_PASSWORD");
  return pw ? pw : "";
}

int PlainDb(const char* path) {
  std::filesystem::remove(path);
  std::filesystem::remove(std::string(path) + "-wal");
  std::filesystem::remove(std::string(path) + "-shm");
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  auto cd = std::make_unique<crypt_data>();
  std::memset(cd.get(), 0, sizeof(crypt_data));
  const char* h = crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) ? crypt_r(Password(), salt, cd.get())
                                                                             : nullptr;
  sqlite3* db;
  if (!h || sqlite3_open(path, &db) != SQLITE_OK) return 1;
  bool ok = sqlite3_exec(db, kPlainSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO users VALUES('user', ?1)", -1, &st, nullptr) == SQLITE_OK;
  if (ok) sqlite3_bind_text(st, 1, h, -1, SQLITE_STATIC);
  ok = ok && sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  return sqlite3_close(db) == SQLITE_OK && ok ? 0 : 1;
}

// Opens a plain database as the engine opens its main file; with `check`,
// the password is checked against the stored hash, as the engine does.
sqlite3* PlainOpen(const char* path, bool check) {
  sqlite3* db;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_exec(db, kPlainOpen, nullptr, nullptr, nullptr);
  if (!check) return db;
  sqlite3_stmt* st;
  std::string stored;
  if (sqlite3_prepare_v2(db, "SELECT hash FROM users WHERE name = 'user'", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    stored = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  auto cd = std::make_unique<crypt_data>();
  std::memset(cd.get(), 0, sizeof(crypt_data));
  const char* h = stored.empty() ? nullptr : crypt_r(Password(), stored.c_str(), cd.get());
  if (!h || stored != h) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// The statements that store one record and its two memberships.
struct Insert {
  sqlite3_stmt* rec = nullptr;
  sqlite3_stmt* mem = nullptr;
  int64_t id = 1;
  bool Prepare(sqlite3* db) {
    return sqlite3_prepare_v2(db, "INSERT INTO rec(id, type, image) VALUES(?1, 1, ?2)", -1, &rec, nullptr) ==
               SQLITE_OK &&
           sqlite3_prepare_v2(db, "INSERT INTO mem(sid, k, rid) VALUES(?1, ?2, ?3)", -1, &mem, nullptr) == SQLITE_OK;
  }
  bool Member(int sid, const unsigned char* key, int n) {
    sqlite3_bind_int(mem, 1, sid);
    sqlite3_bind_blob(mem, 2, key, n, SQLITE_STATIC);
    sqlite3_bind_int64(mem, 3, id);
    bool ok = sqlite3_step(mem) == SQLITE_DONE;
    sqlite3_reset(mem);
    return ok;
  }
  bool Store(const unsigned char* img) {
    sqlite3_bind_int64(rec, 1, id);
    sqlite3_bind_blob(rec, 2, img, KEL_SIZE, SQLITE_STATIC);
    bool ok = sqlite3_step(rec) == SQLITE_DONE;
    sqlite3_reset(rec);
    ok = ok && Member(1, img + KEL_ENTRY, KEL_ENTRY_LEN) && Member(2, img + KEL_DESC, KEL_DATA1_LEN);
    id++;
    return ok;
  }
  void Finalize() {
    sqlite3_finalize(rec);
    sqlite3_finalize(mem);
  }
};

int PlainInsert(const char* dbPath, const char* file) {
  sqlite3* db = PlainOpen(dbPath, true);
  FILE* in = std::fopen(file, "rb");
  if (!db || !in) return 1;
  unsigned char head[EXP_HEADER_LEN];
  unsigned char img[KEL_SIZE];
  Insert ins;
  bool ok = std::fread(head, 1, sizeof head, in) == sizeof head && std::memcmp(head, "Velmar RPTWRTR", 14) == 0 &&
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK && ins.Prepare(db);
  while (ok && std::fread(img, 1, sizeof img, in) == sizeof img) ok = ins.Store(img);
  ins.Finalize();
  std::fclose(in);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  return sqlite3_close(db) == SQLITE_OK && ok ? 0 : 1;
}

// Writes the export header and the image of every row st gives into out,
// flushed to the disk, as -x writes its file; closes st and db.
int WriteRows(sqlite3* db, sqlite3_stmt* st, const char* out) {
  FILE* f = std::fopen(out, "wb");
  bool ok = f != nullptr;
  unsigned char head[EXP_HEADER_LEN] = "Velmar RPTWRTR Export File v4.12";
  ok = ok && std::fwrite(head, 1, sizeof head, f) == sizeof head;
  while (ok && sqlite3_step(st) == SQLITE_ROW)
    ok = std::fwrite(sqlite3_column_blob(st, 0), 1, static_cast<size_t>(sqlite3_column_bytes(st, 0)), f) ==
         static_cast<size_t>(sqlite3_column_bytes(st, 0));
  ok = ok && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  if (f) ok = std::fclose(f) == 0 && ok;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok ? 0 : 1;
}

int PlainSelect(const char* dbPath, const char* out) {
  sqlite3* db = PlainOpen(dbPath, true);
  if (!db) return 1;
  sqlite3_stmt* st;
  if (sqlite3_prepare_v2(db,
                         "SELECT r.image FROM mem m JOIN rec r ON r.id = m.rid WHERE m.sid = 1"
                         " ORDER BY m.k, m.rid",
                         -1, &st, nullptr) != SQLITE_OK)
    return 1;
  return WriteRows(db, st, out);
}

// The floors used before, for comparison: one table of the images with an
// index on the entry key, filled in one transaction without a password
// check, and read back through that index into a flushed file.
int OneTableInsert(const char* dbPath, const char* file) {
  std::filesystem::remove(dbPath);
  std::filesystem::remove(std::string(dbPath) + "-wal");
  sqlite3* db;
  FILE* in = std::fopen(file, "rb");
  if (!in || sqlite3_open(dbPath, &db) != SQLITE_OK) return 1;
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                   "CREATE TABLE r(id INTEGER PRIMARY KEY, k BLOB, img BLOB); CREATE INDEX rk ON r(k); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st;
  bool ok = sqlite3_prepare_v2(db, "INSERT INTO r(k, img) VALUES(?, ?)", -1, &st, nullptr) == SQLITE_OK;
  unsigned char img[KEL_SIZE];
  ok = ok && std::fread(img, 1, EXP_HEADER_LEN, in) == static_cast<size_t>(EXP_HEADER_LEN);
  while (ok && std::fread(img, 1, sizeof img, in) == sizeof img) {
    sqlite3_bind_blob(st, 1, img, KEL_ENTRY_LEN, SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, img, KEL_SIZE, SQLITE_STATIC);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  std::fclose(in);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  return sqlite3_close(db) == SQLITE_OK && ok ? 0 : 1;
}

int OneTableSelect(const char* dbPath, const char* out) {
  sqlite3* db;
  if (sqlite3_open_v2(dbPath, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* st;
  if (sqlite3_prepare_v2(db, "SELECT img FROM r ORDER BY k", -1, &st, nullptr) != SQLITE_OK) return 1;
  return WriteRows(db, st, out);
}

// With `parse`, each file is also read by the program's own reader, as -a
// reads it (the floor with the parse the add must do).
int ReadInsert(int argc, char** argv, bool parse = false) {
  sqlite3* db = PlainOpen(argv[2], false);
  if (!db || sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* look;
  Insert ins;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM mem WHERE sid = 1 AND k = ?1", -1, &look, nullptr) != SQLITE_OK ||
      !ins.Prepare(db))
    return 1;
  std::vector<unsigned char> body(1 << 20, '\0');
  for (int i = 3; i < argc; i++) {
    FILE* f = std::fopen(argv[i], "rb");
    if (!f) return 1;
    size_t n = std::fread(body.data(), 1, body.size(), f);
    std::fclose(f);
    if (n < static_cast<size_t>(KEL_SIZE)) return 1;
    if (parse) {
      if (ReadRwf(argv[i], false) != 0) return 1;
      rel_mem();
    }
    // The file's name stands in the entry key, as -a keys a format.
    std::snprintf(reinterpret_cast<char*>(body.data()), KEL_ENTRY_LEN + 1, "F%-8.8s", argv[i]);
    sqlite3_bind_blob(look, 1, body.data(), KEL_ENTRY_LEN, SQLITE_STATIC);
    int rc = sqlite3_step(look);
    sqlite3_reset(look);
    if (rc == SQLITE_ROW) continue;
    if (rc != SQLITE_DONE || !ins.Store(body.data())) return 1;
  }
  ins.Finalize();
  sqlite3_finalize(look);
  int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The timing, pair by pair.

struct Took {
  double wall = 0, cpu = 0;
  int rc = -1;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs `argv` in `dir` with its output thrown away: wall and processor time.
// Whatever earlier runs and the set-up left to be written goes to the disk
// first, so that neither side waits on the other's files.
Took Run(const std::string& dir, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  sync();
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  Took t;
  t.wall = static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  t.cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
  t.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of `v`, with its lowest and highest.
std::string Spread(const std::vector<double>& v) {
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  char s[80];
  std::snprintf(s, sizeof s, "%.2f (%.2f-%.2f)", Median(v), *lo, *hi);
  return s;
}

struct Pairs {
  std::vector<double> a, b, wall, cpu, net;
  void Add(const Took& x, const Took& y) {
    a.push_back(x.wall);
    b.push_back(y.wall);
    wall.push_back(x.wall / y.wall);
    cpu.push_back(x.cpu / y.cpu);
  }
  // The same pair less each side's open alone (x0, y0: the same programs
  // with no records to move), for the figure with the open left out.
  void AddNet(const Took& x0, const Took& y0) {
    size_t n = wall.size() - 1;
    net.push_back((a[n] - x0.wall) / (b[n] - y0.wall));
  }
  void Print(const char* what, const char* base) const {
    std::printf("%s / %s, %zu pairs: wall %s, cpu %s; medians %.0f ms / %.0f ms\n", what, base, wall.size(),
                Spread(wall).c_str(), Spread(cpu).c_str(), Median(a) * 1000, Median(b) * 1000);
    if (!net.empty()) std::printf("  the open left out on both sides: wall %s\n", Spread(net).c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--plain-db") == 0) return PlainDb(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--plain-insert") == 0) return PlainInsert(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--plain-select") == 0) return PlainSelect(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--one-table-insert") == 0) return OneTableInsert(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--one-table-select") == 0) return OneTableSelect(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "--read-insert") == 0) return ReadInsert(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "--read-parse-insert") == 0) return ReadInsert(argc, argv, true);
  if (argc != 1) {
    std::fprintf(stderr,
                 "usage: bench_import_export [--plain-db DB | --plain-insert DB FILE | --plain-select DB OUT |"
                 " --one-table-insert DB FILE | --one-table-select DB OUT | --read-insert DB FILE... |"
                 " --read-parse-insert DB FILE...]\n");
    return 2;
  }
  const char* pe = std::getenv("RW_BENCH_PAIRS");
  int pairs = pe ? std::atoi(pe) : 7;
  if (pairs < 1) pairs = 1;
  const char* tmp = std::getenv("RW_BENCH_TMP");
  std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/rwbench.XXXXXX";
  std::string dir = mkdtemp(tmpl.data());
  setenv("RW_DB_PASSWORD", "tulk", 1);
  setenv("RW_DB_CONFIG", "/nonexistent", 1);
  std::string self = std::filesystem::canonical("/proc/self/exe");
  std::string trellan = std::string(RW_BIN_DIR) + "/TRELLAN";
  WriteExportFile(dir + "/BIG.EXP");
  {
    std::FILE* e = std::fopen((dir + "/EMPTY.EXP").c_str(), "wb");
    unsigned char head[EXP_HEADER_LEN] = "Velmar RPTWRTR Export File v4.12";
    bool w = e && std::fwrite(head, 1, sizeof head, e) == sizeof head;
    if (!e || std::fclose(e) != 0 || !w) return 1;
  }
  std::string db = dir + "/db", plain = dir + "/plain.db", one = dir + "/one.db";
  Pairs imp, exp, impOne, expOne;
  bool ok = true;
  // One pair: A then B, or B then A every other time, so that neither
  // always runs on a page cache the other has just warmed.
  auto pair = [&](int i, const std::vector<std::string>& a, const std::vector<std::string>& b, Pairs* p) {
    Took x, y;
    if (i % 2 == 0) {
      x = Run(db, a);
      y = Run(dir, b);
    } else {
      y = Run(dir, b);
      x = Run(db, a);
    }
    if (x.rc != 0 || y.rc != 0) {
      std::fprintf(stderr, "a run failed: %d %d (%s, %s)\n", x.rc, y.rc, a[1].c_str(), b[1].c_str());
      ok = false;
    }
    if (i >= 0 && p) p->Add(x, y);
    return std::make_pair(x, y);
  };
  const std::vector<std::string> importA = {trellan, "-jBIG.EXP"}, exportA = {trellan, "-xOUT.EXP"};
  for (int i = -1; i < pairs && ok; i++) {  // pair -1 warms up
    CreateDb(db);
    std::filesystem::create_hard_link(dir + "/BIG.EXP", db + "/BIG.EXP");  // no copy to write back
    std::filesystem::create_hard_link(dir + "/EMPTY.EXP", db + "/EMPTY.EXP");
    if (PlainDb(plain.c_str()) != 0) return 1;
    pair(i, importA, {self, "--plain-insert", plain, dir + "/BIG.EXP"}, &imp);
    if (OneTableInsert(one.c_str(), (dir + "/BIG.EXP").c_str()) != 0) return 1;  // for the old -x floor
    pair(i, exportA, {self, "--plain-select", plain, dir + "/plain.out"}, &exp);
    pair(i, exportA, {self, "--one-table-select", one, dir + "/one.out"}, &expOne);
    // The open alone: an import of no records on each side.
    auto o = pair(i, {trellan, "-jEMPTY.EXP"}, {self, "--plain-insert", plain, dir + "/EMPTY.EXP"}, nullptr);
    if (i >= 0) {
      imp.AddNet(o.first, o.second);
      exp.AddNet(o.first, o.second);
    }
    // The -j against the old floor, on a fresh database again.
    CreateDb(db);
    std::filesystem::create_hard_link(dir + "/BIG.EXP", db + "/BIG.EXP");  // no copy to write back
    pair(i, importA, {self, "--one-table-insert", one, dir + "/BIG.EXP"}, &impOne);
    if (ok && (std::filesystem::file_size(dir + "/plain.out") != 34u + 520u * kRecords ||
               std::filesystem::file_size(dir + "/one.out") != 34u + 520u * kRecords)) {
      std::fprintf(stderr, "short export\n");
      ok = false;
    }
  }
  std::filesystem::remove_all(dir);
  if (!ok) return 1;
  std::printf("%d records; the floors keep the store's rows (a record and two memberships) and check the\n"
              "password as the engine does; the old floors keep one row and one index entry and check none\n",
              kRecords);
  imp.Print("-j", "plain insert");
  impOne.Print("-j", "old floor, one table");
  exp.Print("-x", "plain select to a flushed file");
  expOne.Print("-x", "old floor, one table");
  return 0;
}
