// The damage signal; see rwfdmg.h.
#include "rwf/rwfdmg.h"

// Message number of the damage the last reader found.
static int nDamage;

int16_t RwfDamaged(int number) {
  nDamage = number;
  return RWF_DAMAGED;
}

int RwfDamageNumber() { return nDamage; }
