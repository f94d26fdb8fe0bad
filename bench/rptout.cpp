// The report output files against a plain CSV file of the same table, in
// the same run.
//
//   Dif, Wks:  60,000 rows of six cells (two texts, four numbers with 0 to
//              4 decimals), with two heading lines, written by WriteDif /
//              WriteWks (temporary file, sync, rename).
//   PlainCsv:  the same table as CSV through stdio, numbers by "%.*f",
//              with the same sync and rename.
//
// At the end the ratios of the mean times (writer over CSV) are printed.
// Build with -DRW_BENCH=ON; run build/bin/bench_rptout.
#include "driver/rptout.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 60000;

const RptTable& Table() {
  static RptTable t = [] {
    RptTable t;
    const char* heads[][2] = {{"Employee", "Name"}, {"Dept", ""},    {"Gross", "Pay"},
                              {"Tax", ""},          {"Periods", ""}, {"Rate", ""}};
    const int16_t widths[] = {20, 4, 10, 9, 3, 6}, decimals[] = {0, 0, 2, 2, 0, 4};
    for (int i = 0; i < 6; i++) {
      RptColumn c;
      c.szHead1 = heads[i][0];
      c.szHead2 = heads[i][1];
      c.nWidth = widths[i];
      c.nDecimals = decimals[i];
      t.cols.push_back(c);
    }
    uint32_t x = 12345;
    for (int r = 0; r < kRows; r++) {
      x = x * 1103515245u + 12345u;
      char name[24], dept[8];
      std::snprintf(name, sizeof name, "Employee %06u", x % 1000000u);
      std::snprintf(dept, sizeof dept, "D%u", x % 40);
      t.rows.push_back({RptText(name), RptText(dept), RptNumber(dec_scaled(x % 90000000, 3)),
                        RptNumber(dec_scaled(x % 3000000, 3)), RptNumber(dec_from_int(x % 27)),
                        RptNumber(dec_scaled(x % 100000, 5))});
    }
    return t;
  }();
  return t;
}

std::string gDir;
double gSeconds[3];
int gRuns[3];

void Timed(benchmark::State& state, int which, int16_t (*write)(const char*, const RptTable&)) {
  std::string path = gDir + "/OUT";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (write(path.c_str(), Table()) != 0) state.SkipWithError("write failed");
    gSeconds[which] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    gRuns[which]++;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

int16_t WriteCsv(const char* path, const RptTable& t) {
  std::string tmp = std::string(path) + ".tmp";
  FILE* fp = std::fopen(tmp.c_str(), "wb");
  if (!fp) return -1;
  for (int line = 0; line < 2; line++)
    for (size_t i = 0; i < t.cols.size(); i++)
      std::fprintf(fp, "%s%s", (line ? t.cols[i].szHead2 : t.cols[i].szHead1).c_str(),
                   i + 1 < t.cols.size() ? "," : "\r\n");
  for (const auto& row : t.rows)
    for (size_t i = 0; i < row.size(); i++) {
      const RptCell& c = row[i];
      if (c.cKind == RPT_NUMBER)
        std::fputs(dec_format(c.decValue, t.cols[i].nDecimals).c_str(), fp);
      else
        std::fprintf(fp, "\"%s\"", c.szText.c_str());
      std::fputs(i + 1 < row.size() ? "," : "\r\n", fp);
    }
  bool ok = std::fflush(fp) == 0 && fsync(fileno(fp)) == 0;
  ok = std::fclose(fp) == 0 && ok;
  return ok && std::rename(tmp.c_str(), path) == 0 ? 0 : -1;
}

void BM_Dif(benchmark::State& state) { Timed(state, 0, WriteDif); }
void BM_Wks(benchmark::State& state) { Timed(state, 1, WriteWks); }
void BM_PlainCsv(benchmark::State& state) { Timed(state, 2, WriteCsv); }
BENCHMARK(BM_Dif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCsv)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::string t = (std::filesystem::temp_directory_path() / "rwbench.XXXXXX").string();
  if (!mkdtemp(t.data())) return 1;
  gDir = t;
  Table();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(gDir);
  if (gRuns[0] && gRuns[1] && gRuns[2]) {
    double csv = gSeconds[2] / gRuns[2];
    std::printf("per %d rows: DIF %.1f ms, worksheet %.1f ms, CSV %.1f ms: ratios %.2f and %.2f\n", kRows,
                gSeconds[0] / gRuns[0] * 1000, gSeconds[1] / gRuns[1] * 1000, csv * 1000, gSeconds[0] / gRuns[0] / csv,
                gSeconds[1] / gRuns[1] / csv);
  }
  return 0;
}
