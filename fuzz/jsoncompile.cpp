// Fuzz target: any bytes as the JSON rwview --compile reads, with and
// without the checks against the sample payroll dictionary.  Whatever the
// bytes, the compile ends with a result, never a crash, a hang or a leak;
// an input it accepts is written to the one target file and nothing else
// appears beside it; and the written format, shown by rwview and compiled
// again, gives the same bytes.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "front/settings.h"
#include "model/rptblk.h"
#include "platform/dosfile.h"
#include "rwf/rwfwr412.h"
#include "tools/rwview.h"
#include "tools/rwviewcompile.h"

static std::string gDir;
static CompileOptions gChecked;

static void setup() {
  char tmpl[] = "/tmp/fuzzjson.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  gDir = tmpl;
  bOutputFile = 1;
  fpMsg = dos_fopen("/dev/null", "a");
  if (fpMsg == nullptr) std::abort();
  std::string here = __FILE__;
  gChecked.dictDir = here.substr(0, here.find_last_of('/')) + "/../samples";
  std::string name, why;
  if (CompileLoadDict(gChecked, &name, &why) != 0) std::abort();
}

// The names in the target directory.
static std::vector<std::string> names() {
  std::vector<std::string> out;
  DIR* d = opendir(gDir.c_str());
  if (d == nullptr) std::abort();
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
  closedir(d);
  return out;
}

static std::string image() {
  std::vector<uint8_t> b;
  if (!RwfImage(&b)) std::abort();  // accepted means it fits the layout
  return std::string(b.begin(), b.end());
}

static void one(const std::string& text, const CompileOptions& opt) {
  std::vector<std::string> problems, warnings;
  bool ok = CompileJson(text, opt, &problems, &warnings);
  if (!ok) {
    rel_mem();
    return;
  }
  std::string first = image();
  std::string out = gDir + "/OUT.RWF";
  if (CreateRwf(out.c_str()) != 0) std::abort();
  rel_mem();
  std::vector<std::string> left = names();
  if (left.size() != 1 || left[0] != "OUT.RWF") std::abort();
  bool shown = false;
  std::string again = RwviewJson(out.c_str(), &shown);
  if (!shown) std::abort();
  CompileOptions raw;
  raw.check = false;
  problems.clear();
  if (!CompileJson(again, raw, &problems, nullptr)) std::abort();
  if (image() != first) std::abort();
  rel_mem();
  std::remove(out.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDir.empty()) setup();
  std::string text(reinterpret_cast<const char*>(data), size);
  CompileOptions raw;
  raw.check = false;
  one(text, raw);
  one(text, gChecked);
  return 0;
}
