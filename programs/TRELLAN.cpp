// The report format utility.
#include "front/trellan.h"

int main(int argc, char** argv) { return TrellanMain(argc, argv); }
