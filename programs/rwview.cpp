// rwview FILE... | rwview --diff A B: report format files as JSON, and the
// differences of two report formats.
#include <unistd.h>

#include <cstdio>

#include "platform/nomem.h"
#include "platform/safefile.h"
#include "tools/rwview.h"

int main(int argc, char** argv) {
  return nomem_run(RwviewMain, argc, argv, [] {
    std::fflush(stdout);
    std::fputs("rwview: out of memory\n", stderr);
    safe_remove_all();
    std::fflush(nullptr);
    _exit(2);
  });
}
