// rwview FILE... | rwview --diff A B: report format files as JSON, and the
// differences of two report formats.
#include <cstdio>

#include "front/msg.h"
#include "platform/nomem.h"
#include "tools/rwview.h"

// Memory running out ends the run as the readers' fatal stop does (status
// 255, "Unable to allocate memory." where the readers' messages go), after
// a line on standard error.
int main(int argc, char** argv) {
  return nomem_run(RwviewMain, argc, argv, [] {
    std::fflush(stdout);
    std::fputs("rwview: out of memory\n", stderr);
    FatalStop(1);
  });
}
