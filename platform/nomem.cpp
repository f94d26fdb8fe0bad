// The course of a process whose memory runs out; see nomem.h.
#include "platform/nomem.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
void (*gStop)() = nullptr;
void* gReserve = nullptr;  // a global, so no leak check takes it for lost
bool gStopping = false;

[[noreturn]] void end_now() {
  std::fflush(nullptr);
  _exit(255);
}
}  // namespace

void nomem_stop() {
  if (gStopping || gStop == nullptr) end_now();
  gStopping = true;
  std::free(gReserve);
  gReserve = nullptr;
  try {
    gStop();
  } catch (...) {  // the stop ran out of memory as well
  }
  end_now();
}

bool nomem_diverts() { return gStop != nullptr && !gStopping; }

int nomem_run(int (*main)(int, char**), int argc, char** argv, void (*stop)()) {
  gStop = stop;
  gStopping = false;
  if (gReserve == nullptr) gReserve = std::malloc(NOMEM_RESERVE);
  int rc;
  try {
    rc = main(argc, argv);
  } catch (const std::bad_alloc&) {
    nomem_stop();
  }
  std::free(gReserve);
  gReserve = nullptr;
  gStop = nullptr;
  return rc;
}
