// Import and export of 100,000 report-writer records by TRELLAN (-j into an
// empty database, -x of it back).  The import is timed against a plain
// SQLite insert of the same 100,000 520-byte images into one indexed table,
// the export against one SELECT of those images in key order written to a
// file, in the same run.  Prints the two ratios at the end.
//
// With --read-insert DB FILE... it is instead the floor of TRELLAN -a that
// bench/list_rwf.sh times: each file read whole, and one row of its name
// and a 520-byte image (its first bytes, as -a stores one 520-byte record a
// file) inserted into one table keyed by the name, in one transaction,
// with the engine's journal settings (WAL, synchronous=FULL).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "db/dmsengine.h"

namespace {

using namespace benchcommon;

std::string gDir;

void BM_PlainSqliteInsert(benchmark::State& state) {
  char img[520];
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = gDir + "/plain.db";
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    state.ResumeTiming();
    sqlite3* db;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE r(id INTEGER PRIMARY KEY, k BLOB, img BLOB); CREATE INDEX rk ON r(k);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "INSERT INTO r(k, img) VALUES(?, ?)", -1, &st, nullptr);
    for (int i = 0; i < kRecords; i++) {
      MakeImage(i, img);
      sqlite3_bind_blob(st, 1, img, 9, SQLITE_STATIC);
      sqlite3_bind_blob(st, 2, img, 520, SQLITE_STATIC);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}

void BM_TrellanImport(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    CreateDb(gDir + "/db");
    std::filesystem::copy_file(gDir + "/BIG.EXP", gDir + "/db/BIG.EXP");
    state.ResumeTiming();
    if (RunTrellan(gDir + "/db", "-jBIG.EXP") != 0) state.SkipWithError("import failed");
  }
}

// The baselines of the export: the images of the plain table (left by the
// insert benchmark) in key order, through one SELECT, written to a file;
// with the argument 1 the file is also flushed to the disk (fsync) before
// it is closed, as the export flushes its file before it takes its name.
void BM_PlainSelectToFile(benchmark::State& state) {
  bool synced = state.range(0) != 0;
  for (auto _ : state) {
    sqlite3* db;
    sqlite3_open_v2((gDir + "/plain.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "SELECT img FROM r ORDER BY k", -1, &st, nullptr);
    FILE* f = std::fopen((gDir + "/plain.out").c_str(), "wb");
    char head[34] = "Velmar RPTWRTR Export File v4.12";
    std::fwrite(head, 1, 34, f);
    long n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::fwrite(sqlite3_column_blob(st, 0), 1, static_cast<size_t>(sqlite3_column_bytes(st, 0)), f);
      n++;
    }
    std::fflush(f);
    if (synced) fsync(fileno(f));
    std::fclose(f);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (n != kRecords) state.SkipWithError("short select");
  }
}

void BM_TrellanExport(benchmark::State& state) {
  for (auto _ : state) {
    if (RunTrellan(gDir + "/db", "-xOUT.EXP") != 0) state.SkipWithError("export failed");
  }
  if (std::filesystem::file_size(gDir + "/db/OUT.EXP") != 34u + 520u * kRecords) state.SkipWithError("short export");
}

BENCHMARK(BM_PlainSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TrellanImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainSelectToFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TrellanExport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int ReadInsert(int argc, char** argv) {
  sqlite3* db;
  if (sqlite3_open(argv[2], &db) != SQLITE_OK) return 1;
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                       "CREATE TABLE IF NOT EXISTS f(name TEXT PRIMARY KEY, body BLOB); BEGIN",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    return 1;
  sqlite3_stmt* st;
  if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO f VALUES(?, ?)", -1, &st, nullptr) != SQLITE_OK) return 1;
  std::vector<char> body(1 << 20, '\0');
  for (int i = 3; i < argc; i++) {
    FILE* f = std::fopen(argv[i], "rb");
    if (!f) return 1;
    size_t n = std::fread(body.data(), 1, body.size(), f);
    std::fclose(f);
    if (n == 0) return 1;
    sqlite3_bind_text(st, 1, argv[i], -1, SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, body.data(), 520, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) return 1;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--read-insert") == 0) return ReadInsert(argc, argv);
  char tmpl[] = "/tmp/rwbench.XXXXXX";
  gDir = mkdtemp(tmpl);
  WriteExportFile(gDir + "/BIG.EXP");
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  double base = rep.ms["BM_PlainSqliteInsert/iterations:3"];
  if (base > 0) {
    std::printf("import / plain insert: %.2f\n", rep.ms["BM_TrellanImport/iterations:3"] / base);
  }
  double exp = rep.ms["BM_TrellanExport/iterations:3"];
  double select = rep.ms["BM_PlainSelectToFile/0/iterations:3"];
  double synced = rep.ms["BM_PlainSelectToFile/1/iterations:3"];
  if (select > 0) std::printf("export / plain select to a file: %.2f\n", exp / select);
  if (synced > 0) std::printf("export / plain select to a file flushed to the disk: %.2f (target 1.5)\n", exp / synced);
  std::filesystem::remove_all(gDir);
  return 0;
}
