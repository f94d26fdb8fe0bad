// PrintMsg, PrintErr and the fatal stop; see msg.h.
#include "front/msg.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "front/settings.h"
#include "platform/dosfile.h"

int16_t VPrintMsg(const char* fmt, va_list ap) {
  if (bOutputFile && fpMsg != nullptr) {
    dos_vfprintf(fpMsg, fmt, ap);
  } else {
    std::vfprintf(stdout, fmt, ap);
  }
  return 0;
}

int16_t PrintMsg(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  VPrintMsg(fmt, ap);
  va_end(ap);
  return 0;
}

int16_t PrintErr(const char* fmt, ...) {
  va_list ap;
  if (bErrorFile && fpErr != nullptr) {
    va_start(ap, fmt);
    dos_vfprintf(fpErr, fmt, ap);
    va_end(ap);
  }
  va_start(ap, fmt);
  VPrintMsg(fmt, ap);
  va_end(ap);
  if (nPgmRtn == 0) nPgmRtn = 1;
  return 0;
}

void error(int16_t code) {
  switch (code) {
    case 1: PrintMsg("Unable to allocate memory.\n"); break;
    case 2: PrintMsg("Unable to create file.\n"); break;
    default: PrintMsg("Software error %d.\n", code); break;
  }
  dos_remove_pending();
  std::fflush(nullptr);
  std::exit(255);
}
