// Writer of the current layout: not built yet.
#include "rwf/rwfwr412.h"

#include "front/msg.h"

int16_t CreateRwf(const char* path) {
  PrintMsg("Error RWF9000 : Unable to create new RWN file %s.", path);
  return -1;
}
