// The call wrapper's clock and pause in tests (gTestHooks.clock and .nap):
// the clock moves on one second at each reading and the pause only counts,
// so that retries take no real time.
#ifndef RW_TESTS_SUPPORT_TESTCLOCK_H
#define RW_TESTS_SUPPORT_TESTCLOCK_H

#include "platform/testhooks.h"

struct TestClock {
  static inline long now = 0;
  static inline int naps = 0;
  static long Read() { return now++; }
  static void Nap() { ++naps; }
  // Puts the clock (at `start`) and the pause in place, no naps counted.
  static void Install(long start = 0) {
    now = start;
    naps = 0;
    gTestHooks.clock = Read;
    gTestHooks.nap = Nap;
  }
};

#endif
