// Fuzz target: any bytes as the lines of `rwadmin load FILE TEXTFILE`
// (last-user, profile and counter records), each parsed as the tool
// parses it.  A line that parses gives an image of its record type's size
// whose text fields are the line's own; one that does not says why.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/csvload.h"
#include "tools/rwadmin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    AdminLoadRec rec;
    std::string err;
    if (!AdminParseLoadLine(line, rec, err)) {
      // A reason, and a quoted part of the line never longer than the cut.
      if (err.empty() || err.size() > 4 * CSV_QUOTE_MAX + 200) std::abort();
      continue;
    }
    if (rec.rec == nullptr || rec.image.size() != static_cast<size_t>(rec.rec->size)) std::abort();
    struct Kind {
      const char* rec;
      const char* prefix;
    } const kinds[] = {{"lstusr", "lastuser|"}, {"profil", "profile|"}, {"syscnt", "counters|"}};
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
      if (std::strcmp(rec.rec->name, k.rec) == 0) kind = &k;
    if (kind == nullptr || line.rfind(kind->prefix, 0) != 0) std::abort();
    // The last-user record's suffix is the line's first field, blank-padded.
    if (kind == &kinds[0]) {
      std::string sfx = line.substr(9, line.find('|', 9) - 9);
      if (sfx.size() > 3 || std::string(rec.image.data(), sfx.size()) != sfx) std::abort();
    }
  }
  return 0;
}
