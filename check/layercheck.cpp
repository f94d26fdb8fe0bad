// layercheck ROOT: checks the source tree under ROOT against the layer
// order of its README (see layers.h).  Prints every breach to standard
// error and ends with 1; ends with 0, silent, when the order holds; 2 for
// wrong arguments.
#include <cstdio>

#include "check/layers.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: layercheck ROOT\n", stderr);
    return 2;
  }
  std::vector<std::string> breaches = CheckLayers(argv[1]);
  for (const std::string& b : breaches) std::fprintf(stderr, "%s\n", b.c_str());
  return breaches.empty() ? 0 : 1;
}
