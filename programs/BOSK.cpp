// Placeholder entry: this program is not built yet.
#include <cstdio>

int main() {
  std::fputs("BOSK is not available in this build.\n", stderr);
  return 1;
}
