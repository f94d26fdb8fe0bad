// Fuzz target: any bytes as the export file that -i (even first byte) or
// -j (odd first byte) imports, over a real database.  An import that
// succeeds must have stored exactly the whole 520-byte records after the
// header (without the report formats and reports for -i), each in both
// sets; every input's changes are dropped again (DBUNDO) before the next,
// so each starts from the same empty database.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "db/dmskel.h"
#include "db/rwfexp.h"
#include "fuzz/fuzzdb.h"
#include "front/settings.h"
#include "platform/dosfile.h"
#include "platform/field.h"

static std::string gDir;

// A fresh database in a temporary directory, open in mode M; messages go
// to a sink.
static void setup() {
  char tmpl[] = "/tmp/fuzzimport.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  gDir = tmpl;
  bOutputFile = 1;
  fpMsg = dos_fopen("/dev/null", "a");
  if (fpMsg == nullptr) std::abort();
  FuzzOpenFreshDb(gDir);
}

// The members of a set, in set order.
static std::vector<std::string> members(const char* set) {
  std::vector<std::string> out;
  char buf[KEL_SIZE];
  for (int16_t rc = OFM(set, buf); rc == 0; rc = ONM(set, buf)) out.emplace_back(buf, KEL_SIZE);
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDir.empty()) setup();
  if (size == 0) return 0;
  bImportAll = data[0] & 1;
  std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string path = gDir + "/IN.EXP";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  fld_put_zero(szImportFilename, sizeof szImportFilename, path.c_str());

  if (ImportDB() == 0) {
    std::vector<std::string> want;
    for (size_t at = EXP_HEADER_LEN; at + KEL_SIZE <= file.size(); at += KEL_SIZE) {
      std::string rec = file.substr(at, KEL_SIZE);
      if (bImportAll || (rec[0] != 'F' && rec[0] != 'D')) want.push_back(rec);
    }
    std::vector<std::string> en = members("sskelen"), ed = members("sskeld");
    std::sort(want.begin(), want.end());
    std::sort(en.begin(), en.end());
    std::sort(ed.begin(), ed.end());
    if (en != want || ed != want) std::abort();
  }
  // Back to the empty database: the input's changes are dropped.
  if (DBUNDO(nullptr, nullptr) != 0) std::abort();
  int32_t left = -1;
  if (GMC("sskelen", &left) != 0 || left != 0) std::abort();
  return 0;
}
