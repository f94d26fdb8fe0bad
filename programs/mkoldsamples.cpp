// Writes the old-release sample report formats into a directory:
// OLD40X.RWF (release 4.0x), OLD49X.RWF (header v4.9), OLD30B.RWF and
// OLD30C.RWF (release 3.xx).  The utility itself never writes these
// layouts; the samples come from the small writer the tests use.
//
//   mkoldsamples DIRECTORY
#include <cstdio>
#include <string>

#include "model/rptblk.h"
#include "rwf/rwfwrold.h"

// Writes `bytes` to dir/name; false (with a message) when that fails.
static bool put_file(const std::string& dir, const char* name, const std::string& bytes) {
  std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "mkoldsamples: cannot create %s\n", path.c_str());
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "mkoldsamples: cannot write %s\n", path.c_str());
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkoldsamples DIRECTORY\n");
    return 1;
  }
  std::string dir = argv[1];
  RPTBLK b;
  bool ok = true;

  oldlayout::BuildOldSample(b, '4', false);
  ok = put_file(dir, "OLD40X.RWF", oldlayout::Write40x(b, "4.0", '5')) && ok;
  ok = put_file(dir, "OLD49X.RWF", oldlayout::Write40x(b, "4.9", '1')) && ok;
  rel_blk(&b);

  oldlayout::BuildOldSample(b, 'B', true);
  ok = put_file(dir, "OLD30B.RWF", oldlayout::Write3xx(b, 0xFFFE)) && ok;
  rel_blk(&b);

  oldlayout::BuildOldSample(b, 'C', true);
  ok = put_file(dir, "OLD30C.RWF", oldlayout::Write3xx(b, 0xFFFA)) && ok;
  rel_blk(&b);
  return ok ? 0 : 1;
}
