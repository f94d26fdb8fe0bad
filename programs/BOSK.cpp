// The report driver BOSK: its start-up code with the phase module.
#include <cstdio>
#include <cstring>

#include "driver/bosk.h"
#include "driver/phases/phases.h"
#include "platform/cmderr.h"
#include "platform/nomem.h"

int main(int argc, char** argv) {
  cmd_program("BOSK", nullptr);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(BsHelpText(), stdout);
    return cmd_finish_output(0, 255);
  }
  pPhases = &kBoskPhases;
  // /VERSION returns; a run ends in exit_process
  return cmd_finish_output(nomem_run(BoskMain, argc, argv, [] { DriverExit(BS_NO_MEMORY); }), 255);
}
