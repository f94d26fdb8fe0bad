// Import and export of 100,000 report-writer records by TRELLAN on a
// database kept on a PostgreSQL server (-j into an empty database, -x of
// it back), timed against a plain libpq insert of the same 100,000 images
// into one indexed table in one transaction, and one SELECT of them in key
// order written to a file, on the same server in the same run.  The server
// is named by RW_BENCH_SERVER (libpq settings; scripts/bench-server starts
// one and runs this).  Prints the two ratios at the end.
#include <libpq-fe.h>

#include "bench/bench_common.h"

using namespace benchcommon;

namespace {

std::string gDir;
std::string gServer;

PGconn* Connect() {
  PGconn* c = PQconnectdb(gServer.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::fprintf(stderr, "cannot reach the server: %s", PQerrorMessage(c));
    std::exit(1);
  }
  return c;
}

void Exec(PGconn* c, const char* sql) { PQclear(PQexec(c, sql)); }

void BM_PlainLibpqInsert(benchmark::State& state) {
  char img[520];
  for (auto _ : state) {
    PGconn* c = Connect();
    Exec(c, "DROP TABLE IF EXISTS plain_r");
    Exec(c, "CREATE TABLE plain_r(id bigserial PRIMARY KEY, k bytea, img bytea); CREATE INDEX plain_rk ON plain_r(k)");
    Exec(c, "BEGIN");
    PQclear(PQprepare(c, "ins", "INSERT INTO plain_r(k, img) VALUES($1::bytea, $2::bytea)", 2, nullptr));
    for (int i = 0; i < kRecords; i++) {
      MakeImage(i, img);
      const char* v[2] = {img, img};
      int len[2] = {9, 520};
      int fmt[2] = {1, 1};
      PQclear(PQexecPrepared(c, "ins", 2, v, len, fmt, 0));
    }
    Exec(c, "COMMIT");
    PQfinish(c);
  }
}

void BM_TrellanImport(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    CreateDb(gDir + "/db", gServer.c_str());
    std::filesystem::copy_file(gDir + "/BIG.EXP", gDir + "/db/BIG.EXP");
    state.ResumeTiming();
    if (RunTrellan(gDir + "/db", "-jBIG.EXP") != 0) state.SkipWithError("import failed");
  }
}

void BM_PlainLibpqSelectToFile(benchmark::State& state) {
  for (auto _ : state) {
    PGconn* c = Connect();
    PGresult* r = PQexecParams(c, "SELECT img FROM plain_r ORDER BY k", 0, nullptr, nullptr, nullptr, nullptr, 1);
    FILE* f = std::fopen((gDir + "/plain.out").c_str(), "wb");
    char head[34] = "Velmar RPTWRTR Export File v4.12";
    std::fwrite(head, 1, 34, f);
    int n = PQntuples(r);
    for (int i = 0; i < n; i++) std::fwrite(PQgetvalue(r, i, 0), 1, static_cast<size_t>(PQgetlength(r, i, 0)), f);
    std::fflush(f);
    fsync(fileno(f));  // as the export flushes its file
    std::fclose(f);
    PQclear(r);
    PQfinish(c);
    if (n != kRecords) state.SkipWithError("short select");
  }
}

void BM_TrellanExport(benchmark::State& state) {
  for (auto _ : state) {
    if (RunTrellan(gDir + "/db", "-xOUT.EXP") != 0) state.SkipWithError("export failed");
  }
  if (std::filesystem::file_size(gDir + "/db/OUT.EXP") != 34u + 520u * kRecords) state.SkipWithError("short export");
}

BENCHMARK(BM_PlainLibpqInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TrellanImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLibpqSelectToFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TrellanExport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const char* server = std::getenv("RW_BENCH_SERVER");
  if (!server || !*server) {
    std::fprintf(stderr, "RW_BENCH_SERVER names no server (scripts/bench-server starts one)\n");
    return 1;
  }
  gServer = server;
  char tmpl[] = "/tmp/rwbench.XXXXXX";
  gDir = mkdtemp(tmpl);
  WriteExportFile(gDir + "/BIG.EXP");
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  double insert = rep.ms["BM_PlainLibpqInsert/iterations:3"];
  double select = rep.ms["BM_PlainLibpqSelectToFile/iterations:3"];
  if (insert > 0) std::printf("import / plain libpq insert: %.2f (target 2)\n", rep.ms["BM_TrellanImport/iterations:3"] / insert);
  if (select > 0) std::printf("export / plain libpq select to a file: %.2f (target 2)\n", rep.ms["BM_TrellanExport/iterations:3"] / select);
  std::filesystem::remove_all(gDir);
  return 0;
}
