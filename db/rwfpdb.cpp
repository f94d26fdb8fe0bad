// The database side of a run (add, export, purge, import, upgrade).
#include <cstdint>

#include "front/msg.h"
#include "front/process.h"

// The database options are not built yet: say so and fail the run.
int16_t ProcessDB(int, char**) {
  PrintMsg("The database options are not available in this build.\n");
  return 2;
}
