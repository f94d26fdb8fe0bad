// Fuzz target: any bytes as a report format file, read by ReadRwf; a file
// that reads is also listed and written back, and the written file must
// read again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "front/settings.h"
#include "listing/rwfrpt.h"
#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/dosfile.h"
#include "rwf/rwfwr412.h"

static std::string gDir;

// Messages go to a sink instead of the fuzzer's output.
static void setup() {
  char tmpl[] = "/tmp/fuzzrwf.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  gDir = tmpl;
  bOutputFile = 1;
  fpMsg = dos_fopen("/dev/null", "a");
  bReport = 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDir.empty()) setup();
  std::string path = gDir + "/IN.RWF";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  if (ReadRwf(path.c_str()) == 0) {
    DosDirEntry ent{};
    std::strcpy(ent.szName, "IN.RWF");
    ent.lSize = static_cast<uint32_t>(size);
    if (ReportRwf(path.c_str(), &ent) != 0) std::abort();
    std::string out = gDir + "/OUT.RWN";
    if (CreateRwf(out.c_str()) != 0) std::abort();
    rel_mem();
    // What the writer wrote must read back.
    if (ReadRwf(out.c_str()) != 0) std::abort();
  }
  rel_mem();
  return 0;
}
