// The report run against the same figures by SQL, in the same run.
//
//   BOSK runs a report with one subtotal break (home department;
//            SUM, COUNT, AVG of the current pay) and column totals over
//            the generated employees with their pay periods.
//   BOSK runs a report with one subtotal break (home department; SUM,
//   COUNT, AVG of the current pay) and column totals over the generated
//   employees with their pay periods; against it, one after the other:
//   - the sqlite3 program running the equivalent GROUP BY query (each
//     employee's last check, by department) over the same data in an
//     SQLite database of typed tables with an index on the pay history's
//     employee and check number, its output written to a file;
//   - the floor: this program (--read-rows) reading the rows the report
//     reads from our own database through the engine, opened as BOSK opens
//     it (the password's hash included): each employee in key order and
//     its current pay period, the employee number, department and pay
//     written to a file;
//   - the same rows read by the sqlite3 program straight from the
//     database's main file (no engine, no password).
//
//   BoskBudget: BOSK's run again with a break sort budget of 4 MB
//            (RW_SORT_MEMORY=4M): its rows spill to sorted runs on disk and
//            merge; its output must equal the run in memory's, and its peak
//            resident size stays at the fixed part of a run plus the budget.
//
// The data is generated, loaded into both databases and the report format
// written once, before anything is timed.  Size: RW_BENCH_EMPLOYEES
// (default 100000) employees with 26 pay periods.  At the end the medians
// of the times and of the runs' ratios (BOSK over each) and BOSK's peak
// resident size are printed; RW_BENCH_KEEP=1 keeps the data.  Build with
// -DRW_BENCH=ON; run build/bin/bench_report_run (needs the sqlite3 program).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "bench/report_bench.h"
#include "model/rptblk.h"
#include "platform/field.h"
#include "rwf/rwfwr412.h"

extern char** environ;

namespace {

using namespace benchreport;

std::string gDir;
std::string gSelf;
std::vector<std::string> gEnv;
long gMaxRssKb;  // the largest peak resident size of a BOSK run
long gBudgetRssKb;  // the same within the 4 MB sort budget
long gStreamRssKb;  // the report without its break: the fixed part of a run
bool gBudgetSame = true;  // its output was the run in memory's

int Run(const std::vector<std::string>& args, const std::string& out = "", long* maxRssKb = nullptr) {
  return SpawnRun(args, gEnv, out, maxRssKb);
}

// The SQL side gets typed copies of the tables and an index on (employee,
// check), so that its look-up of each employee's last check is direct.
const char* const kLoad =
    "CREATE TABLE emp AS SELECT CAST(EMPNO AS INTEGER) AS empno, HOMEDEPT AS dept FROM emp_csv;\n"
    "CREATE TABLE hist AS SELECT CAST(EMPNO AS INTEGER) AS empno, CAST(CHECKNO AS INTEGER) AS checkno, "
    "CAST(GROSSERN AS REAL) AS pay FROM hist_csv;\n"
    "CREATE INDEX hist_emp ON hist(empno, checkno);\n"
    "DROP TABLE emp_csv; DROP TABLE hist_csv; VACUUM;\n";
const char* const kQuery =
    "WITH cur AS (SELECT h.empno, h.pay FROM hist h WHERE h.checkno = "
    "(SELECT MAX(checkno) FROM hist WHERE empno = h.empno)) "
    "SELECT e.dept, printf('%.2f', SUM(pay)), COUNT(pay), printf('%.2f', AVG(pay)) "
    "FROM emp e LEFT JOIN cur ON cur.empno = e.empno GROUP BY e.dept ORDER BY e.dept;\n";

// The floor reader: the engine opened on DIR's database (host paths, the
// user and password of the environment, the driver's set-up options),
// SEMPLOY walked, each employee's last SEMPHIST member read through a
// member window, EMPNO, HOMEDEPT and GROSS written to OUT.
bool TakeLast(void* ctx, const char* image, int size) {
  static_cast<std::string*>(ctx)->assign(image, static_cast<size_t>(size));
  return false;
}

int ReadRows(const std::string& dir, const std::string& out) {
  DmsSetHostPaths(true);
  if (DBINIT(nullptr, nullptr) != 0) return 1;
  int16_t cache = 8;
  if (DBSET(&cache, nullptr) != 0) return 1;
  for (int16_t k = 1; k <= DMS_AREAS; ++k) {
    DmsAreaBlock a = {};
    a.area = k;
    std::snprintf(a.file, sizeof a.file, "%s/VELMAR%02d.DB", dir.c_str(), k + 1);
    if (DBFILE(&a, nullptr) != 0) return 1;
  }
  DmsOpenBlock ob = {};
  std::snprintf(ob.user, sizeof ob.user, "user");
  std::snprintf(ob.password, sizeof ob.password, "%s", std::getenv("RW_DB_PASSWORD"));
  std::snprintf(ob.mode, sizeof ob.mode, "R");
  std::snprintf(ob.database, sizeof ob.database, "%s/VELMAR01.DB", dir.c_str());
  if (DBOPN(&ob, nullptr) != 0) return 1;
  for (int16_t opt : {DMS_SET_LOCKWAIT, DMS_SET_TEMPMEMORY, DMS_SET_SNAPSHOT})
    if (DBSET(&opt, nullptr) != 0) return 1;
  FILE* f = std::fopen(out.c_str(), "w");
  if (!f) return 1;
  const DmsRecInfo* emp = DmsFindRec("EMPLOYEE");
  std::vector<char> buf(static_cast<size_t>(emp->size));
  std::string hist;
  for (int16_t rc = OFM("SEMPLOY", buf.data()); rc == 0; rc = ONM("SEMPLOY", buf.data())) {
    hist.clear();
    DmsMemberWindow w{"SEMPHIST", buf.data(), 6, true, TakeLast, &hist};
    if (OMW(&w, nullptr) != 0) return 1;
    std::fprintf(f, "%.6s %.6s %.9s\n", buf.data(), buf.data() + 75, hist.size() >= 27 ? hist.c_str() + 18 : "");
  }
  return std::fclose(f) == 0 && DBCLS(nullptr, nullptr) == 0 ? 0 : 1;
}

const char* const kFloor =
    "SELECT CAST(substr(e.image, 1, 6) AS TEXT), CAST(substr(e.image, 76, 6) AS TEXT), "
    "(SELECT CAST(substr(r.image, 19, 9) AS TEXT) FROM mem m JOIN rec r ON r.id = m.rid "
    "WHERE m.sid = 10 AND m.k >= substr(e.image, 1, 6) AND m.k < CAST(substr(e.image, 1, 6) || char(127) AS BLOB) "
    "ORDER BY m.k DESC, m.rid DESC LIMIT 1) "
    "FROM mem em JOIN rec e ON e.id = em.rid WHERE em.sid = 8 ORDER BY em.k, em.rid;\n";

bool SetUp(int employees) {
  std::string c = gDir + "/c", v = c + "/VELMAR", data = gDir + "/data";
  for (const std::string& d : {c, v, data}) std::filesystem::create_directories(d);
  const char* pw = std::getenv("RW_DB_PASSWORD");
  gEnv = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
          "RW_DB_PASSWORD=" + std::string(pw && *pw ? pw : "BENCH"), "RW_DB_USER=", "RW_DB_CONFIG=" + gDir + "/no.conf",
          "RW_DRIVE_C=" + c, "RW_CURDRIVE=C", "RW_ICA=" + gDir + "/ica", "IACA=", "DEBUG=", "LGN="};
  std::ofstream(v + "/VELMAR.ENV") << "CCC   ";
  std::ofstream(gDir + "/users.txt") << "lastuser|ABC|MASTER|MASTER|AB CD EF\n";
  std::ofstream(v + "/boskin.ABC") << "REPORT=C:\\VELMAR\\BENCH.RWF\r\n";
  for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB"})
    std::filesystem::copy_file(std::string(RW_SOURCE_DIR) + "/samples/" + f, v + "/" + f);
  std::string db = v + "/VELMAR01.DB";
  if (Run({Bin("mkpersonnel"), "--seed=1", "--periods=26", std::to_string(employees), data}) != 0) return false;
  if (Run({Bin("rwadmin"), "create", db, "--capacity=" + std::to_string(employees * 7000L + 16777216L)}) != 0 || Run({Bin("rwadmin"), "load", db, gDir + "/users.txt"}) != 0 ||
      Run({Bin("rwadmin"), "load", db, data}) != 0)
    return false;
  if (!WriteDeptReport(v + "/BENCH.RWF") || !WriteDeptReport(v + "/STREAM.RWF", '1', false)) return false;
  std::ofstream(gDir + "/load.sql") << ".mode csv\n.import " << data << "/EMPLOYEE.csv emp_csv\n.import " << data
                                    << "/PAYHIST.csv hist_csv\n" << kLoad;
  std::ofstream(gDir + "/query.sql") << kQuery;
  // The floor over our own main file: set numbers 8 (SEMPLOY) and 10
  // (SEMPHIST), after the engine's seven; checked here against the schema.
  if (std::strcmp(DmsSetAt(7)->name, "SEMPLOY") != 0 || std::strcmp(DmsSetAt(9)->name, "SEMPHIST") != 0) return false;
  std::ofstream(gDir + "/floor.sql") << kFloor;
  return Run({"sqlite3", gDir + "/pay.sqlite", ".read " + gDir + "/load.sql"}) == 0;
}

// The four commands, timed one after the other in each iteration so that
// the machine's drift touches each alike; each iteration's ratios kept.
enum { kBosk, kSqlite, kStore, kStoreSql, kCommands };
const char* const kNames[kCommands] = {"BOSK", "sqlite3 GROUP BY", "engine read", "sqlite3 read"};
std::vector<double> gTimes[kCommands];

double Timed(const std::vector<std::string>& args, const std::string& out, long* maxRssKb, bool* ok) {
  auto t0 = std::chrono::steady_clock::now();
  if (Run(args, out, maxRssKb) != 0) *ok = false;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_InTurn(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = true;
    gTimes[kBosk].push_back(Timed({Bin("BOSK"), "/I=ABCDEF0000000000"}, "", &gMaxRssKb, &ok));
    gTimes[kSqlite].push_back(Timed({"sqlite3", gDir + "/pay.sqlite", ".read " + gDir + "/query.sql"}, gDir + "/sql.out",
                                    nullptr, &ok));
    gTimes[kStore].push_back(Timed({gSelf, "--read-rows", gDir + "/c/VELMAR", gDir + "/rows.out"}, "", nullptr, &ok));
    gTimes[kStoreSql].push_back(Timed({"sqlite3", "-readonly", gDir + "/c/VELMAR/VELMAR01.DB", ".read " + gDir + "/floor.sql"},
                                      gDir + "/floor.out", nullptr, &ok));
    if (!ok) state.SkipWithError("a command failed");
  }
}
BENCHMARK(BM_InTurn)->Unit(benchmark::kMillisecond)->Iterations(7);

// Whether two files hold the same bytes, read a block at a time (the
// outputs are not held in memory: this process's peak would count in the
// next run's, see SpawnRun).
bool SameFiles(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0)
      return false;
  }
  return fa.eof() && fb.eof();
}

void BM_BoskBudget(benchmark::State& state) {
  const std::string out = gDir + "/c/VELMAR/boskdat.ABC", inMemory = gDir + "/in-memory.out";
  std::filesystem::copy_file(out, inMemory, std::filesystem::copy_options::overwrite_existing);
  gEnv.push_back("RW_SORT_MEMORY=4M");
  for (auto _ : state) {
    if (Run({Bin("BOSK"), "/I=ABCDEF0000000000"}, "", &gBudgetRssKb) != 0) state.SkipWithError("BOSK failed");
    if (!SameFiles(out, inMemory)) gBudgetSame = false;
  }
  gEnv.pop_back();
}
// The same report without its break streams its rows: its peak is the part
// of a run that does not hold rows (the engine's page cache, the
// dictionary, the program).
void BM_BoskStream(benchmark::State& state) {
  const std::string request = gDir + "/c/VELMAR/boskin.ABC";
  std::ofstream(request) << "REPORT=C:\\VELMAR\\STREAM.RWF\r\n";
  for (auto _ : state)
    if (Run({Bin("BOSK"), "/I=ABCDEF0000000000"}, "", &gStreamRssKb) != 0) state.SkipWithError("BOSK failed");
  std::ofstream(request) << "REPORT=C:\\VELMAR\\BENCH.RWF\r\n";
}
BENCHMARK(BM_BoskBudget)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BoskStream)->Unit(benchmark::kMillisecond)->Iterations(1);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median of the iterations' ratios of BOSK's time to command `c`'s.
double RatioTo(int c) {
  std::vector<double> r;
  for (size_t i = 0; i < gTimes[kBosk].size() && i < gTimes[c].size(); ++i) r.push_back(gTimes[kBosk][i] / gTimes[c][i]);
  return Median(r);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--read-rows") == 0) return ReadRows(argv[2], argv[3]);
  gSelf = std::filesystem::canonical("/proc/self/exe").string();
  std::string t = (std::filesystem::temp_directory_path() / "rwbench.XXXXXX").string();
  if (!mkdtemp(t.data())) return 1;
  gDir = t;
  const char* e = std::getenv("RW_BENCH_EMPLOYEES");
  int employees = e && *e ? std::atoi(e) : 100000;
  if (employees <= 0 || !SetUp(employees)) {
    std::fprintf(stderr, "bench_report_run: setting up %d employees failed (in %s)\n", employees, gDir.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (std::getenv("RW_BENCH_KEEP"))
    std::fprintf(stderr, "bench_report_run: the data is kept in %s\n", gDir.c_str());
  else
    std::filesystem::remove_all(gDir);
  if (!gTimes[kBosk].empty()) {
    std::printf("%d employees x 26 periods, medians of %zu runs in turn:", employees, gTimes[kBosk].size());
    for (int c = 0; c < kCommands; ++c) std::printf(" %s %.1f ms;", kNames[c], Median(gTimes[c]) * 1000);
    std::printf("\nBOSK / sqlite3 GROUP BY %.2f, BOSK / engine read %.2f, BOSK / sqlite3 read %.2f (medians of the "
                "runs' ratios); BOSK peak resident %.1f MB\n",
                RatioTo(kSqlite), RatioTo(kStore), RatioTo(kStoreSql), gMaxRssKb / 1024.0);
    std::printf("with a 4 MB break sort budget: BOSK peak resident %.1f MB, output %s the run in memory's; "
                "the report without its break (streaming, the fixed part): %.1f MB\n",
                gBudgetRssKb / 1024.0, gBudgetSame ? "the same as" : "NOT the same as", gStreamRssKb / 1024.0);
  }
  return 0;
}
