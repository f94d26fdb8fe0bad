// The driver tests' site: drive C (and D) as temporary directories with
// \VELMAR\VELMAR.ENV, a package database made by the admin tool, its
// last-user records loaded with "rwadmin load", the communication area
// file, and the request file of the load phase.
#ifndef RW_TESTS_DRIVER_BOSKFIX_H
#define RW_TESTS_DRIVER_BOSKFIX_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

constexpr const char* kBsPassword = "TULK";

struct BoskSite {
  TempDir dir;
  std::string c, d;  // host directories of drives C and D
  std::string ica;   // the communication area file
  BoskSite() {
    c = dir / "c";
    d = dir / "d";
    ica = dir / "ica";
    Mkdir(c);
    Mkdir(c + "/VELMAR");
    Mkdir(d);
    Mkdir(d + "/VELMAR");
  }
  static void Mkdir(const std::string& p);

  // The environment of a run: the drives, the communication area, the
  // password, and the driver's own variables cleared.
  std::vector<std::string> Env(const std::vector<std::string>& extra = {}) const;

  // VELMAR.ENV on drive `drive` (its VELMAR directory).
  void WriteEnv(const std::string& bytes, char drive = 'C') const;

  // A database made by "rwadmin create" in <drive>\VELMAR, with the records
  // of `loadText` stored by "rwadmin load" (when not empty).
  void MakeDb(const std::string& loadText, char drive = 'C') const;

  // The request file for suffix `suffix` ("ABC") on drive C.
  void WriteRequest(const std::string& suffix, const std::string& text) const;

  // Copies a file of samples/ into C:\VELMAR.
  void CopySample(const std::string& name) const;

  // Runs BOSK; the communication file's byte 10 ('\0' when absent).
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const;
  char Result() const;
  std::string Velmar(char drive, const std::string& name) const {
    return (drive == 'C' ? c : d) + "/VELMAR/" + name;
  }
};

// A report line (CR LF at its end) made of texts at 0-based print positions.
std::string At(std::vector<std::pair<int, std::string>> parts);

// In-process runs: BoskMain with the exit hook throwing this.
struct BoskExited {
  int status;
};

#endif
