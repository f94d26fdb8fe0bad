// rwrun [options] REPORT.RWF: runs one stored report through the report
// driver and shows what it printed.
#include <unistd.h>

#include <cstdio>

#include "platform/nomem.h"
#include "platform/safefile.h"
#include "tools/rwrun.h"

int main(int argc, char** argv) {
  return nomem_run(RwrunMain, argc, argv, [] {
    std::fflush(stdout);
    std::fputs("rwrun: out of memory\n", stderr);
    safe_remove_all();
    std::fflush(nullptr);
    _exit(1);
  });
}
