// Report format conversion: not built yet.
#include "convert/rwfcnv.h"

#include "front/msg.h"

int16_t ConvertRwf(const char*) {
  PrintMsg("Report format conversion is not available in this build.\n");
  return 2;
}
