// mkpersonnel: writes sample personnel data as CSV files; see tools/sampledata.h.
#include "tools/sampledata.h"

int main(int argc, char** argv) { return MkPersonnelMain(argc, argv); }
