// The line count tool; see tessik.h.
#include "tools/tessik.h"

#include <cstdio>

int CountLines(DosFile* in, long long* count) {
  char line[TESSIK_LINE_SIZE];
  *count = 0;
  for (;;) {
    dos_fgets(line, TESSIK_LINE_SIZE, in);
    // A read that met the end of the file does not count, whatever it
    // delivered: this is what leaves an unterminated last line out.
    if (dos_feof(in)) return 0;
    // A failing read never reaches the end of the file; stop instead of
    // reading the same failure for ever.
    if (dos_ferror(in)) return -1;
    ++*count;
  }
}

int TessikMain(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("syntax tessik infile outfile\n", stdout);
    return 1;
  }
  const char* inName = argv[1];
  const char* outName = argv[2];

  DosFile* in = dos_fopen(inName, "r");
  if (in == nullptr) {
    std::printf("Can not open input file - %s\n", inName);
    return 1;
  }
  long long count = 0;
  int rc = CountLines(in, &count);
  (void)dos_fclose(in);  // read to its end; CountLines reported a read error
  if (rc != 0) {
    // A count of part of the file would be a wrong count: write none.
    std::printf("Can not read input file - %s\n", inName);
    return 1;
  }

  DosFile* out = dos_fopen(outName, "w");
  if (out == nullptr) {
    std::printf("Can not open outfile file - %s\n", outName);
    return 1;
  }
  dos_fprintf(out, "%lld\n", count);
  // The status is the result of the close, which also reports a failed
  // write: 0, or EOF seen by the caller as 255.
  return dos_fclose(out) == 0 ? 0 : 255;
}
