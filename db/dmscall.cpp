// The call wrapper; see dmscall.h.
#include "db/dmscall.h"

#include <time.h>

#include <cstdlib>

#include "platform/testhooks.h"

int16_t retry = 5;
int16_t area_full = 0;

namespace {
FILE* fpDiag = nullptr;

long calendar_seconds() { return static_cast<long>(::time(nullptr)); }

void short_sleep() {
  struct timespec ts = {0, 100 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

// The engine's result codes the wrapper acts on: an area full, the three
// transient conditions, and the codes that end a call without a
// diagnostic (255 not found, -1, 0 success).
constexpr int16_t kAreaFull = DMS_FULL;
constexpr int16_t kTransient[] = {DMS_LOCKED, DMS_EXCLUSIVE, DMS_BUSY};
constexpr int16_t kStop[] = {DMS_NOTFOUND, -1, DMS_OK};

bool one_of(int16_t code, const int16_t* list, int n) {
  for (int i = 0; i < n; ++i)
    if (list[i] == code) return true;
  return false;
}
}  // namespace

void dms_init(FILE* f) { fpDiag = f; }

void dms_wait() {
  long (*clock)() = gTestHooks.clock ? gTestHooks.clock : calendar_seconds;
  void (*nap)() = gTestHooks.nap ? gTestHooks.nap : short_sleep;
  long start = clock();
  for (;;) {
    long now = clock();
    if (std::labs(now - start) >= 5) return;
    nap();
  }
}

int16_t dms_release(int16_t* counter) {
  area_full = 1;
  int32_t count = 0;
  int16_t code = GMC("sfull1", &count);
  if (code != 0) {
    *counter = retry;
    return code;
  }
  if (count <= 4) {
    *counter = retry;
    return kAreaFull;
  }
  const char* const sets[] = {"sfull1", "sfull2"};
  int freed = 0;
  for (const char* set : sets) {
    code = FFM(set, nullptr);
    for (int i = 0; code == 0 && i < 4; ++i) {
      code = DRM(set, nullptr);
      if (code == 0 && set == sets[0]) ++freed;
    }
  }
  // Nothing could be deleted from sfull1 (a read-only database, a lock):
  // repeating the operation would find the same full area for ever.
  if (freed == 0) {
    *counter = retry;
    return kAreaFull;
  }
  return code;
}

int16_t dms_status(int16_t code, int16_t* counter) {
  if (code == kAreaFull) return dms_release(counter);
  if (one_of(code, kTransient, 3)) {
    ++*counter;
    dms_wait();
    return code;
  }
  if (one_of(code, kStop, 3)) {
    *counter = retry;
    return code;
  }
  if (fpDiag != nullptr) {
    DmsErrBlock e = {};
    std::fprintf(fpDiag, "DB ERR: %d ", code);
    (void)GXERR(&e, nullptr);  // a zeroed block prints as zeros
    std::fprintf(fpDiag, "Num[0]: %d, Num[1]: %d ", e.num[0], e.num[1]);
    for (int i = 0; i < 4; ++i) {
      e.name[i][8] = '\0';
      if (e.name[i][0] != '\0') std::fprintf(fpDiag, "Name[%d]: %s ", i, e.name[i]);
    }
    std::fprintf(fpDiag, "\n");
  }
  *counter = retry;
  return code;
}

int16_t dmscall2(DmsOp op, const void* a1, void* a2) {
  int16_t counter = 0;
  int16_t result = 0;
  while (counter < retry) result = dms_status(op(a1, a2), &counter);
  return result;
}

int16_t dmscall1(DmsOp op, const void* a1) { return dmscall2(op, a1, nullptr); }

int16_t dmscall0(DmsOp op) { return dmscall2(op, nullptr, nullptr); }

int16_t chk_full() {
  const char* const sets[] = {"sfull1", "sfull2"};
  for (const char* set : sets) {
    (void)dmscall1(FFM, set);  // only the count below decides
    int32_t count = 0;
    if (dmscall2(GMC, set, &count) != 0 || count < 20) return 0;
  }
  return 1;
}
