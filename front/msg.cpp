// PrintMsg, PrintErr and the fatal stop; see msg.h.
#include "front/msg.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "front/settings.h"
#include "front/text.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/nomem.h"
#include "platform/safefile.h"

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

void PrintReason(const char* fmt, ...) {
  // The package's message may still sit in the standard output buffer;
  // the reason belongs after it.
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  std::fprintf(stderr, "%s: ", program_invocation_short_name);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
  va_end(ap);
}

std::string ShownPath(const std::string& host) {
  std::string out;
  char cwd[4096];
  if ((host.empty() || host[0] != '/') && getcwd(cwd, sizeof cwd) != nullptr) out = std::string(cwd) + "/";
  out += host;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

void PrintFileReason(const char* dospath) {
  const DosFailure& f = dos_last_failure();
  if (f.valid) {
    PrintReason("cannot %s %s: %s", f.op, ShownPath(f.host).c_str(), dos_failure_text(f));
  } else if (dospath && std::strlen(dospath) >= RW_NAMELEN) {
    // BuildName cut the path at its limit: no file of that name was tried.
    PrintReason("the name %s... was cut: a path has at most %d characters", ShownPath(dos_resolve(dospath)).c_str(),
                RW_NAMELEN);
  } else {
    PrintReason("cannot open %s", ShownPath(dos_resolve(dospath ? dospath : "")).c_str());
  }
}

void error(int16_t code) {
  if (code == 1 && nomem_diverts()) nomem_stop();
  FatalStop(code);
}

void FatalStop(int16_t code) {
  switch (code) {
    case 1: PrintMsg("Unable to allocate memory.\n"); break;
    case 2: PrintMsg("Unable to create file.\n"); break;
    default: PrintMsg("Software error %d.\n", code); break;
  }
  dos_remove_pending();
  safe_remove_all();
  std::fflush(nullptr);
  std::exit(255);
}
