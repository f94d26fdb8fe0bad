// Fuzz target: any bytes as one CSV file of `rwadmin load`, loaded into a
// real database.  The first byte picks the file: one of the personnel
// record types (EMPLOYEE.csv ... LEAVE.csv) or LABELS.csv; the rest is its
// text.  A load that succeeds must have stored as many members as it
// counts; every input's changes are dropped again (DBUNDO) before the
// next.  The record reader runs over the same text on its own as well:
// every record it gives is within its bound.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "db/dmskel.h"
#include "db/schema_personnel.h"
#include "fuzz/fuzzdb.h"
#include "platform/field.h"
#include "tools/csvload.h"

static std::string gDir;
static int gNull = -1, gStderr = -1;  // the sink, and the fuzzer's own standard error

static void owners();

// A fresh database in a temporary directory, open in mode M.  The loader's
// messages (standard error) go to a sink while it runs; the fuzzer's own
// reports keep standard error.
static void setup() {
  char tmpl[] = "/tmp/fuzzcsv.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  gDir = tmpl;
  gNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  gStderr = dup(STDERR_FILENO);
  if (gNull < 0 || gStderr < 0) std::abort();
  FuzzOpenFreshDb(gDir);
  owners();
}

static int32_t count_of(const char* set) {
  int32_t n = -1;
  if (GMC(set, &n) != 0) std::abort();
  return n;
}

// The state every input starts from, saved once: no labels, employee 1
// with pay check 1 (owners for the member files) and nothing else.
static void owners() {
  char emp[130], hist[108];
  std::memset(emp, ' ', sizeof emp);
  std::memcpy(emp, "000001", 6);
  std::memset(hist, ' ', sizeof hist);
  std::memcpy(hist, "000001000001", 12);
  if (CRS("EMPLOYEE", emp) != 0 || CRS("PAYHIST", hist) != 0 || DBSAVE(nullptr, nullptr) != 0) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDir.empty()) setup();
  if (size == 0) return 0;
  int pick = data[0] % (DMS_PERSONNEL_NSETS + 1);
  std::string name = pick == DMS_PERSONNEL_NSETS ? "LABELS" : kPersonnelSets[pick].member;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::istringstream in(text);
  CsvReader r;
  r.in = &in;
  std::vector<std::string> fields;
  std::string err;
  int rc;
  while ((rc = CsvNext(r, fields, err)) == 1) {
    size_t bytes = 0;
    for (const std::string& s : fields) bytes += s.size();
    if (bytes > static_cast<size_t>(CSV_RECORD_MAX)) std::abort();
  }
  if (rc < 0 && err.empty()) std::abort();

  std::string path = gDir + "/" + name + ".csv";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  int32_t before = pick == DMS_PERSONNEL_NSETS ? 0 : count_of(kPersonnelSets[pick].name);
  CsvLoadResult res;
  if (dup2(gNull, STDERR_FILENO) < 0) std::abort();
  bool loaded = CsvLoadFiles({path}, false, res);
  if (dup2(gStderr, STDERR_FILENO) < 0) std::abort();
  if (loaded) {
    if (res.stored.size() != 1) std::abort();
    int32_t now = pick == DMS_PERSONNEL_NSETS ? count_of("sskelen") : count_of(kPersonnelSets[pick].name) - before;
    if (now != res.stored[0].second) std::abort();
  }
  // Back to the saved state: the input's changes are dropped.
  if (DBUNDO(nullptr, nullptr) != 0) std::abort();
  if (count_of("SEMPLOY") != 1 || count_of("SEMPHIST") != 1 || count_of("sskelen") != 0) std::abort();
  return 0;
}
