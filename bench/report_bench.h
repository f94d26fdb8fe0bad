// The report format the report-run benchmarks share, written through the
// writer of the current layout.
#ifndef RW_BENCH_REPORT_BENCH_H
#define RW_BENCH_REPORT_BENCH_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/rptblk.h"
#include "platform/field.h"
#include "rwf/rwfwr412.h"

namespace benchreport {

// Runs a program with environment `env`, its standard output into `out`
// when given; its exit status (-1 when it cannot be started or did not
// exit), and its peak resident size raised into *maxRssKb when asked.
//
// The peak is the program's own: the peak the system reports for a child
// counts the peak of the memory it started in (this process's: a spawned
// child runs in it until its exec), and also this process's present size.
// So this process's peak is first reset to its present size, and with
// maxRssKb the program runs under /usr/bin/time (a small process that
// forks it), which writes the program's own peak to a file.
inline int SpawnRun(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& out = "", long* maxRssKb = nullptr) {
  if (maxRssKb) {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);  // 5: the peak resident size starts again from the present one
      std::fclose(f);
    }
  }
  std::vector<std::string> a = args, e = env;
  char peakFile[] = "/tmp/rwpeak.XXXXXX";
  if (maxRssKb) {
    int fd = mkstemp(peakFile);
    if (fd < 0) return -1;
    close(fd);
    a.insert(a.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile, "--"});
  }
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!out.empty()) posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  if (maxRssKb) {
    long kb = 0;
    if (FILE* f = std::fopen(peakFile, "r")) {
      // A program that ends with a failure has time's note before the figure.
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (line[0] >= '0' && line[0] <= '9') kb = std::atol(line);
      std::fclose(f);
    }
    std::remove(peakFile);
    if (kb > *maxRssKb) *maxRssKb = kb;
  }
  if (rc != 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program of this build.
inline std::string Bin(const char* name) { return std::string(RW_BIN_DIR) + "/" + name; }

inline char* Text(const char* t) {
  char* p = gettext(std::strlen(t) + 1);
  std::memcpy(p, t, std::strlen(t) + 1);
  return p;
}

// The report both benchmarks run: EMPNO, the hidden DEPT, PAY = GROSS with
// totals and statistics; a subtotal break on DEPT with SUM, COUNT, AVG
// (without it, when `withBreak` is false: the rows then stream); the form
// `format` ('1' printed, '4' DIF, ...).
inline bool WriteDeptReport(const std::string& path, char format = '1', bool withBreak = true) {
  rel_mem();
  clrrpt(&Rptblk);
  Rptblk.cFormat = format;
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

}  // namespace benchreport

#endif
