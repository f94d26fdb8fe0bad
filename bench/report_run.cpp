// The report run against the same figures by SQL, in the same run.
//
//   Bosk:    BOSK runs a report with one subtotal break (home department;
//            SUM, COUNT, AVG of the current pay) and column totals over
//            the generated employees with their pay periods.
//   Sqlite:  the sqlite3 program runs the equivalent GROUP BY query (each
//            employee's last check, by department) over the same data in
//            an SQLite database of typed tables with an index on the pay
//            history's employee and check number, its output written to a
//            file.
//
//   BoskBudget: BOSK's run again with a break sort budget of 4 MB
//            (RW_SORT_MEMORY=4M): its rows spill to sorted runs on disk and
//            merge; its output must equal the run in memory's, and its peak
//            resident size stays at the fixed part of a run plus the budget.
//
// The data is generated, loaded into both databases and the report format
// written once, before anything is timed.  Size: RW_BENCH_EMPLOYEES
// (default 100000) employees with 26 pay periods.  At the end the ratio of
// the mean times (BOSK over sqlite3) and BOSK's peak resident size are
// printed.  Build with -DRW_BENCH=ON;
// run build/bin/bench_report_run (needs the sqlite3 program).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/rptblk.h"
#include "platform/field.h"
#include "rwf/rwfwr412.h"

extern char** environ;

namespace {

std::string gDir;
double gSeconds[2];
int gRuns[2];
std::vector<std::string> gEnv;
long gMaxRssKb;  // the largest peak resident size of a BOSK run
long gBudgetRssKb;  // the same within the 4 MB sort budget
long gStreamRssKb;  // the report without its break: the fixed part of a run
bool gBudgetSame = true;  // its output was the run in memory's

int Run(const std::vector<std::string>& args, const std::string& out = "", long* maxRssKb = nullptr) {
  std::vector<char*> argv;
  std::vector<std::string> a = args;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& s : gEnv) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!out.empty()) posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  struct rusage ru = {};
  wait4(pid, &status, 0, &ru);
  if (maxRssKb && ru.ru_maxrss > *maxRssKb) *maxRssKb = ru.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Bin(const char* name) { return std::string(RW_BIN_DIR) + "/" + name; }

char* Text(const char* t) {
  char* p = gettext(std::strlen(t) + 1);
  std::memcpy(p, t, std::strlen(t) + 1);
  return p;
}

// EMPNO, the hidden DEPT, PAY = GROSS with totals; a subtotal break on DEPT
// (without it, when `withBreak` is false: the rows then stream).
bool WriteReport(const std::string& path, bool withBreak = true) {
  rel_mem();
  clrrpt(&Rptblk);
  Rptblk.cFormat = '1';
  Rptblk.cTitleJust = 'C';
  Rptblk.cDict = '1';
  fld_put_zero(Rptblk.szTitle1, "PAY BY DEPARTMENT");
  const struct {
    char source;
    const char* item;
    int16_t width;
    char display;
  } cols[] = {{'0', "EMPNO", 6, '0'}, {'0', "DEPT", 6, '1'}, {'1', "PAY", 102, '0'}};
  col** tail = &Rptblk.pCol;
  int16_t n = 0;
  for (const auto& k : cols) {
    col* c = getcol();
    c->cSource = k.source;
    c->cType = k.width >= 10 ? '2' : '0';
    c->cDisplay = k.display;
    c->nWidth = k.width;
    c->nLength = k.width >= 10 ? static_cast<int16_t>(k.width / 10) : k.width;
    fld_put_blank(c->szItem, k.item);
    fld_put_zero(c->szHead1, k.item);
    c->nColNo = ++n;
    if (k.source == '1') {
      fld_put_zero(c->szCalcName, "PAY");
      c->cTotals = c->cStats = '1';
    }
    *tail = c;
    tail = &c->pNext;
  }
  calc* k = getcalc();
  k->cLevel = 'R';
  fld_put_blank(k->szName, "PAY");
  fld_put_zero(k->szLabel, "PAY");
  k->pExpr = Text("GROSS");
  Rptblk.pCalc = k;
  ctrl* b = withBreak ? getctrl() : nullptr;
  if (b == nullptr) {
    bool ok = CreateRwf(path.c_str()) == 0;
    rel_mem();
    return ok;
  }
  fld_put_zero(b->szField, "DEPT");
  fld_put_zero(b->szHeading, "DEPARTMENT");
  b->cBreak = '1';
  b->cOrder = '0';
  b->nColNo = 2;
  b->cSum = b->cCount = b->cAvg = '1';
  link_ctrl(b);
  bool ok = CreateRwf(path.c_str()) == 0;
  rel_mem();
  return ok;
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
  if (!WriteReport(v + "/BENCH.RWF") || !WriteReport(v + "/STREAM.RWF", false)) return false;
  std::ofstream(gDir + "/load.sql") << ".mode csv\n.import " << data << "/EMPLOYEE.csv emp_csv\n.import " << data
                                    << "/PAYHIST.csv hist_csv\n" << kLoad;
  std::ofstream(gDir + "/query.sql") << kQuery;
  return Run({"sqlite3", gDir + "/pay.sqlite", ".read " + gDir + "/load.sql"}) == 0;
}

void BM_Bosk(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (Run({Bin("BOSK"), "/I=ABCDEF0000000000"}, "", &gMaxRssKb) != 0) state.SkipWithError("BOSK failed");
    gSeconds[0] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    gRuns[0]++;
  }
}

void BM_Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (Run({"sqlite3", gDir + "/pay.sqlite", ".read " + gDir + "/query.sql"}, gDir + "/sql.out") != 0)
      state.SkipWithError("sqlite3 failed");
    gSeconds[1] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    gRuns[1]++;
  }
}
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_BoskBudget(benchmark::State& state) {
  const std::string out = gDir + "/c/VELMAR/boskdat.ABC";
  std::string inMemory = Slurp(out);
  gEnv.push_back("RW_SORT_MEMORY=4M");
  for (auto _ : state) {
    if (Run({Bin("BOSK"), "/I=ABCDEF0000000000"}, "", &gBudgetRssKb) != 0) state.SkipWithError("BOSK failed");
    if (Slurp(out) != inMemory) gBudgetSame = false;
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
BENCHMARK(BM_Bosk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BoskBudget)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BoskStream)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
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
  std::filesystem::remove_all(gDir);
  if (gRuns[0] && gRuns[1]) {
    double sql = gSeconds[1] / gRuns[1];
    std::printf("%d employees x 26 periods: BOSK %.1f ms, sqlite3 %.1f ms: ratio %.2f; BOSK peak resident %.1f MB\n",
                employees, gSeconds[0] / gRuns[0] * 1000, sql * 1000, gSeconds[0] / gRuns[0] / sql, gMaxRssKb / 1024.0);
    std::printf("with a 4 MB break sort budget: BOSK peak resident %.1f MB, output %s the run in memory's; "
                "the report without its break (streaming, the fixed part): %.1f MB\n",
                gBudgetRssKb / 1024.0, gBudgetSame ? "the same as" : "NOT the same as", gStreamRssKb / 1024.0);
  }
  return 0;
}
