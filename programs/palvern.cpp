// palvern infile1 infile2 infile3 outfile: builds a dictionary file from a
// label list, an item list and two count files.
#include "tools/palvern.h"

int main(int argc, char** argv) { return PalvernMain(argc, argv); }
