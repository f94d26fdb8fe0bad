// Fuzz target: any bytes as the report format the report driver compiles.
// A file that reads is linked against the sample payroll dictionary, its
// criteria, print lines and paths are built and every dump is printed;
// whatever the texts hold, the phases must end with a code, never a crash,
// a hang or a leak.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/rwfrwab.h"
#include "driver/bosk.h"
#include "driver/bsdump.h"
#include "driver/bsstate.h"
#include "driver/phases/phases.h"
#include "front/settings.h"
#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/dosfile.h"
#include "platform/field.h"

static std::string gDir;

// Drive C is a temporary directory with the sample dictionary; every
// message and dump goes to a sink.
static void setup() {
  char tmpl[] = "/tmp/fuzzcompile.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  gDir = tmpl;
  std::string velmar = gDir + "/velmar";
  if (mkdir(velmar.c_str(), 0755) != 0) std::abort();
  bOutputFile = 1;
  fpMsg = dos_fopen("/dev/null", "a");  // before drive C is mapped
  if (fpMsg == nullptr) std::abort();
  setenv("RW_DRIVE_C", gDir.c_str(), 1);
  setenv("RW_CURDRIVE", "C", 1);
  workDrive = 'C';
  str_copy(userSuffix, ".FUZ");
  std::string here = __FILE__;
  std::string samples = here.substr(0, here.find_last_of('/')) + "/../samples";
  setenv("RW_DRIVE_D", samples.c_str(), 1);
  if (ReadDict("D:\\SALDRIMO.RWA", &bsDict.nItems, &bsDict.pItems, &bsDict.pLabels, &bsDict.nFormats, &bsDict.pFormats) != 0) std::abort();
  redirectFile = dos_fopen("C:\\sink", "w");
  if (redirectFile == nullptr) std::abort();
  debugOn = 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDir.empty()) setup();
  std::string path = gDir + "/IN.RWF";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  bsRequest.pageWidth = 80;
  if (ReadRwf("C:\\IN.RWF") == 0 && BsLink() == 0) {
    // Each phase runs whatever the one before answered: the target is
    // that none of them misbehaves on what link accepted.
    if (selectionList) (void)BsPutCrit();
    if (pathList) (void)BsPutPrint();
    (void)BsAfterPrint();
    DumpVariables();
    DumpColumns();
    DumpPaths();
    DumpPrintLines();
    DumpSelections();
    DumpValues();
  }
  (void)dos_fseek(redirectFile, 0, SEEK_SET);  // the next input writes the file anew; a failed seek only appends
  bs_release_state();
  bs_clear_listing();
  rel_mem();
  return 0;
}
