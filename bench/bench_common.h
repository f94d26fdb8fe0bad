// Pieces the import and export benchmarks share: the 100,000 record
// images, the export file of them, a fresh database, a TRELLAN run, and a
// reporter that keeps each benchmark's time for the ratios.
#ifndef RW_BENCH_BENCH_COMMON_H
#define RW_BENCH_BENCH_COMMON_H

#include <benchmark/benchmark.h>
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

#include "db/dmsengine.h"

extern char** environ;

namespace benchcommon {

constexpr int kRecords = 100000;

// The image of record i: a substitution record with a unique entry key.
inline void MakeImage(int i, char* img) {
  std::memset(img, 0, 520);
  std::snprintf(img, 10, "S%08d", i);
  std::snprintf(img + 14, 30, "label %d", i);
  std::memset(img + 265, ' ', 251);
  std::memset(img + 516, ' ', 4);
}

inline void WriteExportFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  char head[34] = "Velmar RPTWRTR Export File v4.12";
  out.write(head, 34);
  char img[520];
  for (int i = 0; i < kRecords; i++) {
    MakeImage(i, img);
    out.write(img, 520);
  }
}

// A fresh database of the engine in directory `dir`.
inline void CreateDb(const std::string& dir, const char* server = nullptr) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string areas[DMS_AREAS];
  for (int k = 0; k < DMS_AREAS; k++) {
    char n[16];
    std::snprintf(n, sizeof n, "/VELMAR%02d.DB", k + 2);
    areas[k] = dir + n;
  }
  std::string err;
  DmsSetHostPaths(true);
  if (DmsCreate((dir + "/VELMAR01.DB").c_str(), areas, 1LL << 32, "user", "tulk", DMS_RESERVE, err, server) != 0) {
    std::fprintf(stderr, "cannot create database: %s\n", err.c_str());
    std::exit(1);
  }
}

inline int RunTrellan(const std::string& dir, const std::string& arg) {
  std::string exe = std::string(RW_BIN_DIR) + "/TRELLAN";
  pid_t pid;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env = {"RW_DB_PASSWORD=tulk", "RW_DB_CONFIG=/nonexistent"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string a0 = "TRELLAN", a1 = arg;
  char* argv[] = {a0.data(), a1.data(), nullptr};
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
  std::filesystem::current_path(old);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Keeps the real time per iteration of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace benchcommon

#endif
