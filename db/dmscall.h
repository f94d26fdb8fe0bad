// The call wrapper: every engine operation of the programs goes through
// dmscall0/1/2, which repeat an operation while the engine reports a
// transient condition (62, 63, 68), free reserve room when an area is full
// (17) and describe hard errors on a diagnostic stream when one is set.
//
// Layer: calls the engine (dmsengine.h) and nothing else; prints nothing
// unless dms_init() gave it a stream.  One instance per program.
#ifndef RW_DB_DMSCALL_H
#define RW_DB_DMSCALL_H

#include <cstdint>
#include <cstdio>

#include "db/dmsengine.h"

// Most attempts per call (5 at start).
extern int16_t retry;
// Set to 1 each time an operation reports an area full; never cleared here.
extern int16_t area_full;

// Issue `op` with two, one or no arguments and return the engine's final
// result code.
[[nodiscard]] int16_t dmscall2(DmsOp op, const void* a1, void* a2);
[[nodiscard]] int16_t dmscall1(DmsOp op, const void* a1);
[[nodiscard]] int16_t dmscall0(DmsOp op);

// Decides after each attempt: 17 frees reserve room (dms_release), 62, 63
// and 68 count an attempt and wait, 255, -1 and 0 stop, every other code is
// described on the diagnostic stream (when set) and stops.  Returns the
// code to keep; stopping sets *counter to `retry`.
[[nodiscard]] int16_t dms_status(int16_t code, int16_t* counter);

// Waits until the clock has moved on by at least 5 seconds (the clock and
// the pause between readings: gTestHooks.clock and .nap, platform/testhooks.h).
void dms_wait();

// Reserve release for a full area: deletes up to 4 members of sfull1 and
// then of sfull2, and lets the operation be issued again; returns 17 (and
// stops) when sfull1 holds 4 members or fewer, or when none of them could
// be deleted (so that a read-only database cannot make the call loop for
// ever).
[[nodiscard]] int16_t dms_release(int16_t* counter);

// 1 when sfull1 and sfull2 both hold at least 20 members, else 0.
[[nodiscard]] int16_t chk_full();

// Makes `f` the diagnostic stream (nullptr: none, the state at start).
void dms_init(FILE* f);

#endif
