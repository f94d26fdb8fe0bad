// The damage signal the report format readers share with format
// recognition.
//
// A damaged file is one that ends before its counts and lengths are
// satisfied, holds negative or absurd counts, or lengths that run past its
// end.  Its reader calls RwfDamaged() with the message number of its layout
// (the 4.1x/4.2x layout 5100, 4.0x 5400, 3.xx 3100) and returns
// RWF_DAMAGED; a section reader shared by several layouts returns
// RWF_DAMAGED too, and the layout reader that called it records its own
// number again.  Format recognition then warns with RwfDamageNumber().
#ifndef RW_RWF_RWFDMG_H
#define RW_RWF_RWFDMG_H

#include <cstdint>

constexpr int16_t RWF_DAMAGED = 3;

// Records `number` as the damage found; returns RWF_DAMAGED.
[[nodiscard]] int16_t RwfDamaged(int number);

// The number the last RwfDamaged() recorded (0 before the first).
int RwfDamageNumber();

#endif
