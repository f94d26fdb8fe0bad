// The file side of a run (listing and conversion of report format files).
#include <cstdint>

#include "front/msg.h"
#include "front/process.h"

// Listing and conversion are not built yet: say so and fail the run.
int16_t ProcessRwfs(int, char**) {
  PrintMsg("Report format listing and conversion are not available in this build.\n");
  return 2;
}
