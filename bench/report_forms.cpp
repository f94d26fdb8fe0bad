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

// One BOSK run writing the report in `form` ("" the DIF); its seconds, or
// -1 when it failed.
double Time(const char* form) {
  std::string v = gDir + "/c/VELMAR";
  std::ofstream(v + "/boskin.ABC") << "REPORT=C:\\VELMAR\\BENCH.RWF\r\nOUTPUT=C:\\VELMAR\\OUT." << (*form ? form : "DIF")
                                   << "\r\n" << (*form ? std::string("FORM=") + form + "\r\n" : std::string());
  auto t0 = std::chrono::steady_clock::now();
  if (Run({Bin("BOSK"), "/I=ABCDEF0000000000"}) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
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
