// The engine's bulk store against plain SQLite, in the same run.
//
//   EngineCreate: 100,000 keltbl records with CRS + IMS (sskelen and sskeld)
//                 in one transaction, then DBSAVE.
//   PlainInsert:  the same 100,000 520-byte images inserted into one SQLite
//                 table with an index on the entry key, in one transaction,
//                 with the same journal settings (WAL, synchronous=FULL).
//
// PlainInsert/0 uses SQLite's default page cache, PlainInsert/1 the
// engine's (16 MiB).  At the end the ratios of the mean times (engine over
// plain) are printed.  Build with -DRW_BENCH=ON; run build/bin/bench_engine.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/dmsengine.h"

namespace {

constexpr int kRecords = 100000;

// The images: entry keys and titles in a scattered order, as a database
// filled over years would get them.
const std::vector<std::vector<char>>& Images() {
  static std::vector<std::vector<char>> images = [] {
    std::vector<std::vector<char>> v;
    v.reserve(kRecords);
    uint32_t x = 12345;
    for (int i = 0; i < kRecords; ++i) {
      x = x * 1103515245u + 12345u;
      std::vector<char> img(520, ' ');
      char entry[16], title[32];
      std::snprintf(entry, sizeof entry, "F%08u", (x >> 4) % 100000000u);
      std::snprintf(title, sizeof title, "Report %u", x % 1000003u);
      std::memcpy(img.data(), entry, 9);
      img[9] = '\0';
      std::memset(&img[10], 0, 4);
      std::memset(&img[14], 0, 251);
      std::memcpy(&img[14], title, std::strlen(title));
      v.push_back(img);
    }
    return v;
  }();
  return images;
}

std::string TempDirPath() {
  std::string t = (std::filesystem::temp_directory_path() / "rwbench.XXXXXX").string();
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return std::string();
  return buf.data();
}

double gEngineSeconds = 0, gPlainSeconds[2] = {};
int gEngineRuns = 0, gPlainRuns[2] = {};

void EngineCreate(benchmark::State& state) {
  const auto& images = Images();
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = TempDirPath();
    std::string areas[DMS_AREAS];
    for (int k = 0; k < DMS_AREAS; ++k) areas[k] = dir + "/VELMAR" + std::to_string(k + 2) + ".DB";
    std::string main = dir + "/VELMAR01.DB", err;
    DmsSetHostPaths(true);
    if (DmsCreate(main.c_str(), areas, 1LL << 40, "user", "bench", DMS_RESERVE, err) != 0) {
      state.SkipWithError(err.c_str());
      break;
    }
    (void)DBINIT(nullptr, nullptr);
    for (int k = 0; k < DMS_AREAS; ++k) {
      DmsAreaBlock a = {};
      a.area = static_cast<int16_t>(k + 1);
      std::snprintf(a.file, sizeof a.file, "%s", areas[k].c_str());
      (void)DBFILE(&a, nullptr);
    }
    DmsOpenBlock ob = {};
    std::snprintf(ob.user, sizeof ob.user, "user");
    std::snprintf(ob.password, sizeof ob.password, "bench");
    std::snprintf(ob.mode, sizeof ob.mode, "M");
    std::snprintf(ob.database, sizeof ob.database, "%s", main.c_str());
    if (DBOPN(&ob, nullptr) != 0) {
      state.SkipWithError("DBOPN failed");
      break;
    }
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& img : images) {
      if (CRS("keltbl", const_cast<char*>(img.data())) != 0 || IMS("sskeld", nullptr) != 0) {
        state.SkipWithError("CRS/IMS failed");
        break;
      }
    }
    if (DBSAVE(nullptr, nullptr) != 0) state.SkipWithError("DBSAVE failed");
    gEngineSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++gEngineRuns;
    state.PauseTiming();
    (void)DBCLS(nullptr, nullptr);
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// state.range(0): 1 gives the plain table the engine's page cache (16 MiB)
// instead of SQLite's default.
void PlainInsert(benchmark::State& state) {
  const auto& images = Images();
  bool bigCache = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = TempDirPath();
    std::string path = dir + "/plain.db";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, k BLOB NOT NULL, image BLOB NOT NULL);"
                 "CREATE INDEX t_k ON t(k);",
                 nullptr, nullptr, nullptr);
    if (bigCache) sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(k, image) VALUES(?1, ?2)", -1, &ins, nullptr);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& img : images) {
      sqlite3_bind_blob(ins, 1, img.data(), 9, SQLITE_STATIC);
      sqlite3_bind_blob(ins, 2, img.data(), 520, SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) {
        state.SkipWithError("insert failed");
        break;
      }
      sqlite3_reset(ins);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    gPlainSeconds[bigCache] += took;
    ++gPlainRuns[bigCache];
    state.PauseTiming();
    sqlite3_finalize(ins);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(PlainInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(EngineCreate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Images();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const char* const what[2] = {"plain (SQLite's default cache)", "plain (the engine's 16 MiB cache)"};
  for (int c = 0; c < 2; ++c) {
    if (!gEngineRuns || !gPlainRuns[c]) continue;
    double e = gEngineSeconds / gEngineRuns, p = gPlainSeconds[c] / gPlainRuns[c];
    std::printf("engine %.1f ms, %s %.1f ms per 100,000 records: ratio %.2f\n", e * 1000, what[c], p * 1000, e / p);
  }
  return 0;
}
