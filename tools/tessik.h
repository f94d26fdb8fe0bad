// The line count tool: writes the number of lines of a text file into
// another file, as a DOS text line ("%d" and CR LF), the form the dictionary
// build tool reads as a count file.
//
// Lines are counted the way a 250-byte line buffer reads them: a read takes
// at most 249 characters, and a read counts when it ends before the end of
// the file.  A newline-terminated line of up to 248 characters thus counts
// once, a longer one once for every started 249-character piece of its text
// and newline, and a last line without a newline does not count.
#ifndef RW_TOOLS_TESSIK_H
#define RW_TOOLS_TESSIK_H

#include "platform/dosfile.h"

// Size of the line buffer; a read takes at most TESSIK_LINE_SIZE - 1
// characters.
constexpr int TESSIK_LINE_SIZE = 250;

// Counts the lines of the open text stream `in` into *count.  0 when the
// end of the file was reached; -1 when a read failed (*count then holds the
// lines counted before the failure).
[[nodiscard]] int CountLines(DosFile* in, long long* count);

// The whole program: `tessik infile outfile`.  Returns the exit status:
// 0 success, 1 a usage or input/output file error (with its message on
// standard output), 255 when the count file could not be completed.
int TessikMain(int argc, char** argv);

#endif
