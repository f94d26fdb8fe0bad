// The database upgrade (TRELLAN -u) of a database listing N report formats
// (their files in -s: copies of the sample PAYLIST.RWF) and holding 2N
// system-level calculations of two records each, at N = 500 and N = 1000.
// Timed in the same run against its baseline: TRELLAN -c of the same N
// files plus the engine work the upgrade does, issued straight to the
// engine (the calculations read, rewritten and saved one by one, the
// report-format entries scanned, the marker made).
// Prints the ratio upgrade / baseline at each size and the growth of each
// from the smaller size to the larger.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "db/dmsengine.h"

namespace fs = std::filesystem;

namespace {

std::string gDir;

// The stored form of calculation i: a text of about 280 characters naming
// an ACCUM item and a label of the old dictionary, a blank flag, no
// qualifiers.  Two records of 250 characters.
std::string CalcText() {
  std::string t = "ACCUM01 + [Amount] * 2";
  while (t.size() < 280) t += " + 1";
  return t;
}

void Put16(char* at, int v) {
  at[0] = static_cast<char>(v & 0xff);
  at[1] = static_cast<char>((v >> 8) & 0xff);
}

void CalcRecord(int i, int piece, const std::string& form, int len, char* img) {
  std::memset(img, 0, 520);
  char name[16];
  std::snprintf(name, sizeof name, "K%07d", i);
  img[0] = piece == 1 ? 'C' : 'Z';
  std::memcpy(img + 1, name, 8);
  Put16(img + 10, len);
  Put16(img + 12, piece);
  if (piece == 1)
    std::snprintf(img + 14, 21, "Calc %d", i);
  else
    std::snprintf(img + 14, 21, "*%-8.8s%02d", name, piece);
  size_t from = static_cast<size_t>(piece - 1) * 250;
  std::string part = from < form.size() ? form.substr(from, 250) : std::string();
  std::memcpy(img + 265, part.data(), part.size());
  std::memset(img + 516, ' ', 4);
}

void FormatRecord(int i, char* img) {
  std::memset(img, 0, 520);
  char entry[24];
  std::snprintf(entry, sizeof entry, "FP%06d ", i % 1000000);
  std::memcpy(img, entry, 9);
  std::snprintf(img + 14, 40, "Pay list %d", i);
  std::memset(img + 265, ' ', 251);
  std::memset(img + 516, ' ', 2);
}

// The benchmark repeats the engine work of a run on a database it made
// itself; the operations' answers are not what it measures, so they are
// cast away below.
int16_t Open(const std::string& dir) {
  DmsSetHostPaths(true);
  (void)DBINIT(nullptr, nullptr);
  for (int k = 0; k < DMS_AREAS; k++) {
    DmsAreaBlock a = {};
    a.area = static_cast<int16_t>(k + 1);
    std::snprintf(a.file, sizeof a.file, "%s/VELMAR%02d.DB", dir.c_str(), k + 2);
    (void)DBFILE(&a, nullptr);
  }
  DmsOpenBlock ob = {};
  std::snprintf(ob.user, sizeof ob.user, "user");
  std::snprintf(ob.password, sizeof ob.password, "tulk");
  std::snprintf(ob.mode, sizeof ob.mode, "M");
  std::snprintf(ob.database, sizeof ob.database, "%s/VELMAR01.DB", dir.c_str());
  return DBOPN(&ob, nullptr);
}

// A fresh database in `dir` with n report-format entries and 2n
// calculations.
void CreateDb(const std::string& dir, int n) {
  benchcommon::CreateDb(dir);
  if (Open(dir) != 0) {
    std::fprintf(stderr, "cannot open the new database in %s\n", dir.c_str());
    std::exit(1);
  }
  std::string text = CalcText();
  std::string form = text + " 00";
  char img[520];
  for (int i = 0; i < 2 * n; i++)
    for (int piece = 1; piece <= 2; piece++) {
      CalcRecord(i, piece, form, static_cast<int>(text.size()), img);
      (void)CRS("keltbl", img);
      (void)IMS("sskeld", nullptr);
    }
  for (int i = 0; i < n; i++) {
    FormatRecord(i, img);
    (void)CRS("keltbl", img);
    (void)IMS("sskeld", nullptr);
  }
  (void)DBCLS(nullptr, nullptr);
}

// SRC: n report format files and the old and new dictionaries under the
// names of both runs (-c reads SALDRIMO, -u CLIENT3 and KORB4).
void MakeSources(const std::string& dir, int n) {
  fs::remove_all(dir);
  fs::create_directories(dir + "/SRC");
  fs::create_directories(dir + "/NEW");
  std::string samples = RW_SOURCE_DIR "/samples";
  for (const char* ext : {"RWA", "RWB"}) {
    fs::copy_file(samples + "/old/SALDRIMO." + ext, dir + "/SRC/SALDRIMO." + ext);
    fs::copy_file(samples + "/old/SALDRIMO." + ext, dir + "/SRC/CLIENT3." + ext);
    fs::copy_file(samples + "/SALDRIMO." + ext, dir + "/SRC/KORB4." + ext);
    fs::copy_file(samples + "/SALDRIMO." + ext, dir + "/NEW/SALDRIMO." + ext);
  }
  for (int i = 0; i < n; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "/SRC/P%06d.RWF", i);
    fs::copy_file(samples + "/PAYLIST.RWF", dir + name);
  }
}

int RunTrellan(const std::string& dir, const std::vector<std::string>& args) {
  std::string exe = std::string(RW_BIN_DIR) + "/TRELLAN";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env = {"RW_DB_PASSWORD=tulk", "RW_DB_CONFIG=/nonexistent"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {"TRELLAN"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  fs::path old = fs::current_path();
  fs::current_path(dir);
  pid_t pid;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  fs::current_path(old);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string SizeDir(int n) { return gDir + "/n" + std::to_string(n); }

void BM_Upgrade(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::string dir = SizeDir(n);
  for (auto _ : state) {
    state.PauseTiming();
    CreateDb(dir + "/db", n);
    fs::remove_all(dir + "/db/NEW");
    fs::create_directories(dir + "/db/NEW");
    state.ResumeTiming();
    // Warnings (return code 1) are expected: the sample's labels do not
    // all carry over.
    int rc = RunTrellan(dir + "/db", {"-u", "-s" + dir + "/SRC", "-tNEW"});
    if (rc != 0 && rc != 1) {
      std::fprintf(stderr, "TRELLAN -u ended with %d\n", rc);
      state.SkipWithError("upgrade failed");
    }
  }
  char last[32];
  std::snprintf(last, sizeof last, "/db/NEW/P%06d.RWN", n - 1);
  if (!fs::exists(dir + last)) state.SkipWithError("the last report was not converted");
}

void BM_Convert(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::string dir = SizeDir(n);
  for (auto _ : state) {
    int rc = RunTrellan(dir, {"-c", "-sSRC", "-tNEW", "SRC/*.RWF"});
    if (rc != 0 && rc != 1) state.SkipWithError("conversion failed");
  }
}

// The upgrade's engine work without the conversion, call for call: per
// calculation its entry read, its two records found and read (the reader's
// walk over the data keys), counted, rewritten (new contents, so the save
// writes) and saved, the scan re-positioned; then the
// report-format entries scanned and the marker made.
void BM_EngineWork(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::string dir = SizeDir(n) + "/eng";
  std::string text = CalcText();
  std::string form = text + " 00";
  for (auto _ : state) {
    state.PauseTiming();
    CreateDb(dir, n);
    Open(dir);
    state.ResumeTiming();
    char buf[520], img[520], entry[12];
    int len = static_cast<int>(text.size());
    for (int i = 0; i < 2 * n; i++) {
      CalcRecord(i, 1, form, len, buf);
      (void)FMSK("sskelen", buf);
      (void)GFM("Kelentry,sskelen", entry);
      (void)OMSK("sskelen", buf);                        // the reader: first record
      CalcRecord(i, 2, form, len, buf);
      (void)OMSK("sskeld", buf);                         // piece 2 by its data key
      CalcRecord(i, 3, form, len, buf);
      (void)OMSK("sskeld", buf);                         // piece 3: none
      CalcRecord(i, 1, form, len, buf);
      (void)OMSK("sskelen", buf);                        // the writer counts
      CalcRecord(i, 2, form, len, buf);
      (void)OMSK("sskelen", buf);
      (void)ONMSK("sskelen", buf);
      for (int piece = 1; piece <= 2; piece++) {   // and rewrites
        CalcRecord(i, piece, form, len, img);
        (void)OMSK("sskelen", img);
        img[265] = 'X';
        (void)PUTM("sskelen", img);
      }
      (void)DBSAVE(nullptr, nullptr);
      (void)ONMSK("sskelen", img);
      CalcRecord(i, 1, form, len, buf);
      (void)FMSK("sskelen", buf);                        // back to the entry, on to the next
      (void)FNM("sskelen", nullptr);
      (void)GFM("Kelentry,sskelen", entry);
    }
    std::memset(buf, 0, sizeof buf);
    buf[0] = 'F';
    (void)FMSK("sskelen", buf);
    for (int16_t rc = GETM("sskelen", buf); rc == 0 && buf[0] == 'F'; rc = ONM("sskelen", buf)) {
    }
    std::memset(img, 0, sizeof img);
    std::memcpy(img, "0UPGRADE ", 9);
    (void)CRS("keltbl", img);
    (void)DBCLS(nullptr, nullptr);
  }
}

BENCHMARK(BM_Upgrade)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Convert)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineWork)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // RW_BENCH_TMP names the directory to work in (default /tmp).  Every
  // save is an fsync, so on a shared disk the times swing with its load;
  // a tmpfs (/dev/shm) measures the work without the disk.
  const char* base = std::getenv("RW_BENCH_TMP");
  std::string tmpl = std::string(base ? base : "/tmp") + "/rwbench.XXXXXX";
  std::vector<char> t(tmpl.begin(), tmpl.end());
  t.push_back('\0');
  if (mkdtemp(t.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  gDir = t.data();
  for (int n : {500, 1000}) MakeSources(SizeDir(n), n);
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto ms = [&](const char* bm, int n) { return rep.ms[std::string(bm) + "/" + std::to_string(n) + "/iterations:3"]; };
  for (int n : {500, 1000}) {
    double baseline = ms("BM_Convert", n) + ms("BM_EngineWork", n);
    if (baseline > 0) std::printf("N=%d: upgrade / (convert + engine work): %.2f\n", n, ms("BM_Upgrade", n) / baseline);
  }
  for (const char* bm : {"BM_Upgrade", "BM_Convert", "BM_EngineWork"})
    if (ms(bm, 500) > 0) std::printf("%s growth 500 -> 1000: %.2f\n", bm, ms(bm, 1000) / ms(bm, 500));
  fs::remove_all(gDir);
  return 0;
}
