// The contract between the driver's start-up code and its phase module:
// one table of the twelve entry points, the only callbacks of the system.
//
// The start-up code calls them through pPhases in a fixed order (bosk.h);
// the program sets pPhases to the phase module's table before it starts,
// and tests set it to a table of their own.  Every entry returns 0 for
// success where its result is used.
#ifndef RW_DRIVER_BSPHASE_H
#define RW_DRIVER_BSPHASE_H

#include <cstdint>

#include "driver/bsstate.h"

struct BsPhaseTable {
  // Group 0.
  int16_t (*load)();
  int16_t (*link)();
  int16_t (*putcrit)();
  // Group 1.
  int16_t (*putprint)();
  int16_t (*beforepogo)();
  int16_t (*spare1)();  // not called by the start-up code
  int16_t (*spare2)();  // not called by the start-up code
  // Group 2.
  int16_t (*afterprint)();
  int16_t (*pogo)(BsPathStep* paths, int16_t flag);
  int16_t (*nopathprep)(int32_t* count);
  int16_t (*nopathrun)(int32_t count, int16_t a, int16_t b);
  int16_t (*lastphase)();
};

// The phase table in use; null until the program sets it.
extern const BsPhaseTable* pPhases;

#endif
