// rwrun [options] REPORT.RWF: runs one stored report through the report
// driver and shows what it printed.
#include "tools/rwrun.h"

int main(int argc, char** argv) { return RwrunMain(argc, argv); }
