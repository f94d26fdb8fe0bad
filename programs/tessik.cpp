// tessik infile outfile: writes the line count of infile into outfile.
#include "tools/tessik.h"

int main(int argc, char** argv) { return TessikMain(argc, argv); }
