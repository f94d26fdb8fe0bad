// rwview FILE... | rwview --diff A B: report format files as JSON, and the
// differences of two report formats.
#include "tools/rwview.h"

int main(int argc, char** argv) { return RwviewMain(argc, argv); }
