// layercheck ROOT                    checks the includes of the source tree
//                                     under ROOT against the layer order of
//                                     its development notes (see layers.h);
// layercheck --objects ROOT OBJ...    checks the object files OBJ... of the
//                                     units against the same order.
// Prints every breach to standard error and ends with 1; ends with 0,
// silent, when the order holds; 2 for wrong arguments.
#include <cstdio>
#include <cstring>

#include "check/layers.h"

int main(int argc, char** argv) {
  std::vector<std::string> breaches;
  if (argc >= 3 && std::strcmp(argv[1], "--objects") == 0) {
    breaches = CheckLinks(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  } else if (argc == 2) {
    breaches = CheckLayers(argv[1]);
  } else {
    std::fputs("usage: layercheck ROOT | layercheck --objects ROOT OBJECT...\n", stderr);
    return 2;
  }
  for (const std::string& b : breaches) std::fprintf(stderr, "%s\n", b.c_str());
  return breaches.empty() ? 0 : 1;
}
