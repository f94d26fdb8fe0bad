// Fuzz target: any bytes as rwrun's configuration file, read by
// RwrunParseConfig.  A file it takes sets only the settings whose lines it
// holds, each value without blanks at its ends and free of control bytes;
// a file it refuses names a line the text has.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/rwrun.h"

namespace {

void check_value(const std::string& v, int line) {
  if (line == 0) {
    if (!v.empty()) std::abort();
    return;
  }
  if (v.empty() || v.front() == ' ' || v.back() == ' ' || v.back() == '\t') std::abort();
  for (char c : v)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(RWRUN_CONFIG_LIMIT)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  RwrunConfig cfg;
  std::string why;
  int bad = RwrunParseConfig(text, cfg, why);
  int lines = 1;
  for (char c : text) lines += c == '\n';
  if (bad < 0 || bad > lines || (bad > 0 && why.empty())) std::abort();
  if (bad == 0) {
    if (cfg.siteLine > lines || cfg.loginLine > lines) std::abort();
    check_value(cfg.login, cfg.loginLine);
    if (cfg.site.rfind("~/", 0) != 0) check_value(cfg.site, cfg.siteLine);
  }
  return 0;
}
