// Fuzz target: any bytes as a dictionary file, loaded by ReadDict; a
// dictionary that loads must keep its rules, be written back byte for
// byte by WriteDict, and answer look-ups of its own labels and items.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/rwfrwab.h"
#include "front/settings.h"
#include "platform/dosfile.h"

static std::string gDir;

static void setup() {
  char tmpl[] = "/tmp/fuzzdict.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  gDir = tmpl;
  bOutputFile = 1;
  fpMsg = dos_fopen("/dev/null", "a");  // messages to a sink
}

static std::string slurp(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDir.empty()) setup();
  std::string in = gDir + "/IN.RWA";
  FILE* f = std::fopen(in.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  int16_t n, m;
  char *items, *labels, *formats;
  if (ReadDict(in.c_str(), &n, &items, &labels, &m, &formats) == 0) {
    char why[128];
    if (CheckDict(n, items, labels, why, sizeof why) != 0) std::abort();
    std::string out = gDir + "/OUT.RWA";
    if (WriteDict(out.c_str(), n, items, labels, m, formats) != 0) std::abort();
    if (slurp(out) != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    FreeDict(&n, &items, &labels, &m, &formats);
  }
  return 0;
}
