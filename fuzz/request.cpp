// Fuzz target: any bytes as the report driver's request file, parsed by
// BsParseRequest.  A request that parses must keep the file's rules: no
// NUL byte and no line past its bound in the text, a report named, every
// path terminated within its field, a page width of 20 to 255.  Any other
// text must be refused with a reason; never a crash, a hang or a leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/bsstate.h"
#include "driver/phases/phases.h"

static bool within_bounds(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string::npos ? text.size() : nl;
    if (end - at > BS_REQUEST_LINE) return false;
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return true;
}

static bool terminated(const char (&field)[144]) { return std::memchr(field, '\0', sizeof field) != nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > BS_REQUEST_FILE) return 0;  // the reader refuses it before the parse
  workDrive = 'C';
  std::strcpy(userSuffix, ".FUZ");
  std::string text(reinterpret_cast<const char*>(data), size), why;
  BsRequest req;
  int16_t rc = BsParseRequest(text, req, why);
  if (rc == 0) {
    if (!within_bounds(text)) std::abort();
    if (!terminated(req.report) || !terminated(req.dictDir) || !terminated(req.output)) std::abort();
    if (req.report[0] == '\0') std::abort();
    if (req.pageWidth < 20 || req.pageWidth > 255) std::abort();
  } else if (rc != -1 || why.empty()) {
    std::abort();
  }
  return 0;
}
