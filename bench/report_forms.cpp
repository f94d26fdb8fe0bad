// Each form of our own against the DIF form of the same report, in the
// same run.
//
// One report (employee number, the hidden home department, the current
// pay with totals and statistics; a subtotal break on the department with
// SUM, COUNT and AVG) whose format asks for a DIF, over RW_BENCH_EMPLOYEES
// (default 100000) generated employees with 26 pay periods.  BOSK runs it
// as the DIF and, through the request's FORM=, as CSV, XLSX, HTML and PDF
// (the printed report): the form and the DIF in turn, RW_BENCH_PAIRS
// pairs each (default 3), and the median of the pairs' ratios (form over
// DIF) is printed with the mean times and the files' sizes.  Pairing keeps
// a ratio fair when the machine's speed drifts.  Generating and loading
// the data happens before the timing.  Build with -DRW_BENCH=ON; run
// build/bin/bench_report_forms.
//
// With --memory it measures the peak resident size of each run instead
// (RW_BENCH_RUNS runs each, default 3; median and range): the fixed part
// (the same report printed without its break, which holds no rows), the
// printed report with its break within the budget (the sort alone), then
// DIF, CSV, XLSX, HTML and PDF with the default budget and with
// RW_SORT_MEMORY=RW_BENCH_BUDGET (default 4M), each compared with the run
// in memory (the bytes; an XLSX by its report sheet and chart sheet; a PDF
// less its creation date).  RW_BENCH_BEFORE=path of another BOSK adds its
// figures beside (the build before a change, over the same data).
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/report_bench.h"
#include "model/rptblk.h"
#include "platform/field.h"
#include "rwf/rwfwr412.h"

extern char** environ;

namespace {

using namespace benchreport;

std::string gDir;
std::vector<std::string> gEnv;

int Run(const std::vector<std::string>& args, const std::string& out = "") { return SpawnRun(args, gEnv, out); }

bool SetUp(int employees) {
  std::string c = gDir + "/c", v = c + "/VELMAR", data = gDir + "/data";
  for (const std::string& d : {c, v, data}) std::filesystem::create_directories(d);
  const char* pw = std::getenv("RW_DB_PASSWORD");
  gEnv = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
          "RW_DB_PASSWORD=" + std::string(pw && *pw ? pw : "BENCH"), "RW_DB_USER=", "RW_DB_CONFIG=" + gDir + "/no.conf",
          "RW_DRIVE_C=" + c, "RW_CURDRIVE=C", "RW_ICA=" + gDir + "/ica", "IACA=", "DEBUG=", "LGN="};
  std::ofstream(v + "/VELMAR.ENV") << "CCC   ";
  std::ofstream(gDir + "/users.txt") << "lastuser|ABC|MASTER|MASTER|AB CD EF\n";
  for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB"})
    std::filesystem::copy_file(std::string(RW_SOURCE_DIR) + "/samples/" + f, v + "/" + f);
  std::string db = v + "/VELMAR01.DB";
  if (Run({Bin("mkpersonnel"), "--seed=1", "--periods=26", std::to_string(employees), data}) != 0) return false;
  if (Run({Bin("rwadmin"), "create", db, "--capacity=" + std::to_string(employees * 7000L + 16777216L)}) != 0 ||
      Run({Bin("rwadmin"), "load", db, gDir + "/users.txt"}) != 0 || Run({Bin("rwadmin"), "load", db, data}) != 0)
    return false;
  return WriteDeptReport(v + "/BENCH.RWF", '4');
}

// One BOSK run (`bosk`, default this build's) writing the report in
// `form` ("" the DIF) with the environment `extra` added; its seconds, or
// -1 when it failed; its peak resident size raised into *rssKb.
double Time(const char* form, const std::string& bosk = "", const std::vector<std::string>& extra = {},
            long* rssKb = nullptr) {
  std::string v = gDir + "/c/VELMAR";
  std::ofstream(v + "/boskin.ABC") << "REPORT=C:\\VELMAR\\BENCH.RWF\r\nOUTPUT=C:\\VELMAR\\OUT." << (*form ? form : "DIF")
                                   << "\r\n" << (*form ? std::string("FORM=") + form + "\r\n" : std::string());
  std::vector<std::string> env = gEnv;
  env.insert(env.end(), extra.begin(), extra.end());
  auto t0 = std::chrono::steady_clock::now();
  if (SpawnRun({bosk.empty() ? Bin("BOSK") : bosk, "/I=ABCDEF0000000000"}, env, "", rssKb) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a run's output holds, to compare: the bytes; of an XLSX its report
// sheet and its chart sheet (the workbook's own creation time differs), of
// a PDF its bytes less the creation date.
std::string Content(const char* form) {
  std::string f = gDir + "/c/VELMAR/OUT." + (*form ? form : "DIF");
  if (std::strcmp(form, "XLSX") == 0) {
    std::string a = gDir + "/sheet.xml", b = gDir + "/chart.xml";
    if (Run({"unzip", "-p", f, "xl/worksheets/sheet1.xml"}, a) != 0 || Run({"unzip", "-p", f, "xl/worksheets/sheet2.xml"}, b) != 0)
      return "unreadable";
    return Slurp(a) + Slurp(b);
  }
  std::string bytes = Slurp(f);
  if (std::strcmp(form, "PDF") == 0) {
    size_t at = bytes.find("/CreationDate (");
    if (at != std::string::npos) bytes.erase(at, bytes.find(')', at) - at);
  }
  return bytes;
}

// Peak resident sizes of `runs` runs: the median and the range, in MB.
struct Peaks {
  std::vector<long> kb;
  std::string text() const {
    std::vector<long> k = kb;
    std::sort(k.begin(), k.end());
    char b[64];
    if (k.empty()) return "-";
    std::snprintf(b, sizeof b, "%.1f (%.1f-%.1f)", static_cast<double>(k[k.size() / 2]) / 1024,
                  static_cast<double>(k.front()) / 1024, static_cast<double>(k.back()) / 1024);
    return b;
  }
};

// The peak resident sizes, in MB: RW_BENCH_RUNS runs each (default 3),
// the configurations in turn.
int Memory(int employees) {
  const char* b = std::getenv("RW_BENCH_BUDGET");
  const std::string budget = b && *b ? b : "4M";
  const char* o = std::getenv("RW_BENCH_BEFORE");
  const std::string before = o && *o ? o : "";
  const char* n = std::getenv("RW_BENCH_RUNS");
  const int runs = n && *n && std::atoi(n) > 0 ? std::atoi(n) : 3;
  std::string v = gDir + "/c/VELMAR";
  int status = 0;
  auto printed = [&](bool withBreak, const std::string& bosk, const std::vector<std::string>& extra, Peaks& p) {
    if (!WriteDeptReport(v + "/BENCH.RWF", '1', withBreak)) status = 1;
    std::ofstream(v + "/boskin.ABC") << "REPORT=C:\\VELMAR\\BENCH.RWF\r\nOUTPUT=C:\\VELMAR\\OUT.TXT\r\n";
    std::vector<std::string> env = gEnv;
    env.insert(env.end(), extra.begin(), extra.end());
    long kb = 0;
    if (SpawnRun({bosk.empty() ? Bin("BOSK") : bosk, "/I=ABCDEF0000000000"}, env, "", &kb) != 0) status = 1;
    p.kb.push_back(kb);
  };
  Peaks fixed, fixed0, sorted, sorted0;
  printed(false, "", {}, fixed);  // warms the caches
  fixed.kb.clear();
  for (int i = 0; i < runs; ++i) {
    // The printed report without its break streams: what a run takes
    // whatever it holds; with its break and the budget, the sort alone.
    printed(false, "", {}, fixed);
    printed(true, "", {"RW_SORT_MEMORY=" + budget}, sorted);
    if (!before.empty()) {
      printed(false, before, {}, fixed0);
      printed(true, before, {"RW_SORT_MEMORY=" + budget}, sorted0);
    }
  }
  if (!WriteDeptReport(v + "/BENCH.RWF", '4')) return 1;
  std::printf("%d employees x 26 periods, peak resident size in MB, median (range) of %d runs; budget %s\n",
              employees, runs, budget.c_str());
  std::printf("  fixed part (printed, no break, streams): %s%s\n", fixed.text().c_str(),
              before.empty() ? "" : ("; before: " + fixed0.text()).c_str());
  std::printf("  printed with its break, within %s (the sort alone): %s%s\n", budget.c_str(), sorted.text().c_str(),
              before.empty() ? "" : ("; before: " + sorted0.text()).c_str());
  std::printf("  form   default budget      within %-5s        same%s\n", budget.c_str(),
              before.empty() ? "" : "   before: default budget, within");
  for (const char* form : {"", "CSV", "XLSX", "HTML", "PDF"}) {
    Peaks whole, held, whole0, held0;
    bool same = true;
    for (int i = 0; i < runs; ++i) {
      long k1 = 0, k2 = 0;
      if (Time(form, "", {}, &k1) < 0) status = 1;
      std::string want = Content(form);
      if (Time(form, "", {"RW_SORT_MEMORY=" + budget}, &k2) < 0) status = 1;
      same = same && Content(form) == want;
      whole.kb.push_back(k1);
      held.kb.push_back(k2);
      if (!before.empty()) {
        long k3 = 0, k4 = 0;
        (void)Time(form, before, {}, &k3);
        (void)Time(form, before, {"RW_SORT_MEMORY=" + budget}, &k4);
        whole0.kb.push_back(k3);
        held0.kb.push_back(k4);
      }
    }
    if (!same) status = 1;
    std::printf("  %-5s  %-18s  %-18s  %-4s", *form ? form : "DIF", whole.text().c_str(), held.text().c_str(),
                same ? "yes" : "NO");
    if (!before.empty()) std::printf("   %-18s  %s", whole0.text().c_str(), held0.text().c_str());
    std::printf("\n");
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const bool memory = argc > 1 && std::strcmp(argv[1], "--memory") == 0;
  std::string t = (std::filesystem::temp_directory_path() / "rwforms.XXXXXX").string();
  if (!mkdtemp(t.data())) return 1;
  gDir = t;
  const char* e = std::getenv("RW_BENCH_EMPLOYEES");
  const char* p = std::getenv("RW_BENCH_PAIRS");
  int employees = e && *e ? std::atoi(e) : 100000, pairs = p && *p ? std::atoi(p) : 3;
  if (employees <= 0 || pairs <= 0 || !SetUp(employees)) {
    std::fprintf(stderr, "bench_report_forms: setting up %d employees failed (in %s)\n", employees, gDir.c_str());
    return 1;
  }
  if (memory) {
    int rc = Memory(employees);
    if (!std::getenv("RW_BENCH_KEEP")) std::filesystem::remove_all(gDir);
    else std::printf("data kept in %s\n", gDir.c_str());
    return rc;
  }
  int status = 0;
  std::printf("%d employees x 26 periods, %d pairs, form against DIF (median of the pairs' ratios):\n", employees, pairs);
  for (const char* form : {"CSV", "XLSX", "HTML", "PDF"}) {
    std::vector<double> ratios;
    double sumForm = 0, sumDif = 0;
    for (int i = 0; i < pairs; ++i) {
      double a = Time(form), b = Time("");
      if (a < 0 || b < 0) {
        std::fprintf(stderr, "bench_report_forms: BOSK failed for %s\n", form);
        status = 1;
        break;
      }
      ratios.push_back(a / b);
      sumForm += a;
      sumDif += b;
    }
    if (ratios.empty()) continue;
    std::sort(ratios.begin(), ratios.end());
    auto size = [](const std::string& f) { std::error_code ec; auto n = std::filesystem::file_size(f, ec); return ec ? 0.0 : n / 1048576.0; };
    std::string v = gDir + "/c/VELMAR/OUT.";
    std::printf("  %-5s %.2f (range %.2f-%.2f); %.2f s against %.2f s; %.1f MB against %.1f MB\n", form,
                ratios[ratios.size() / 2], ratios.front(), ratios.back(), sumForm / static_cast<double>(ratios.size()),
                sumDif / static_cast<double>(ratios.size()), size(v + form), size(v + "DIF"));
  }
  std::filesystem::remove_all(gDir);
  return status;
}
