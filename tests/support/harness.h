// Test support: temporary directories, files, and runs of the built
// programs.
#ifndef RW_TESTS_SUPPORT_HARNESS_H
#define RW_TESTS_SUPPORT_HARNESS_H

#include <string>
#include <utility>
#include <vector>

// A fresh directory under the system's temp directory, removed with its
// contents when the object goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Whole-file helpers (binary).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names in a directory, hidden ones included, in byte order.
std::vector<std::string> DirNames(const std::string& dir);

// The outcome of one program run.
struct RunResult {
  int status;          // exit status (0..255), or -1 when killed by a signal
  std::string out;     // everything written to standard output
  std::string err;     // everything written to standard error
};

// Runs build/bin/<program> with `args` in directory `cwd`, standard input
// fed from `input` (a pipe, closed after it), and the environment of the
// test plus `env` (NAME=VALUE entries, each in place of the test's own).  RW_CURDRIVE and the RW_DRIVE_
// variables of the test's own environment are removed first, so a run only
// sees the drives the test sets.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& input = "", const std::vector<std::string>& env = {});

// The path of a built program.
std::string ProgramPath(const std::string& program);

// The text with every "\n" written as CR LF (what a DOS text file holds).
std::string Crlf(const std::string& text);

#endif
