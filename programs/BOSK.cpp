// The report driver BOSK: its start-up code with the phase module.
#include <cstdio>
#include <cstring>

#include "driver/bosk.h"
#include "driver/phases/phases.h"
#include "platform/nomem.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(BsHelpText(), stdout);
    return 0;
  }
  pPhases = &kBoskPhases;
  return nomem_run(BoskMain, argc, argv, [] { DriverExit(BS_NO_MEMORY); });
}
