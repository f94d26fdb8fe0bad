// The dictionary build tool: builds one dictionary file (.RWA/.RWB layout:
// item count, format count, label table, item table, format area) from four
// text inputs, and consumes them.
//
//   palvern infile1 infile2 infile3 outfile
//
//   infile1     label list, one line per label in label-table order:
//               columns 40-59 the label text, 152-157 its item's index
//   infile2     item list, one line per item in item-table order:
//               1-8 name, 11 code 1, 13-15 number 1, 17-36 format text
//               (when column 17 is not blank), 38 code 2, 62-69 / 71-78 /
//               80-87 / 89-96 fields 1-4, 98-117 / 119-138 texts 1-2,
//               142-147 label index, 162-167 format number (when column 17
//               is not blank; -1 otherwise)
//   infile3     count file: its first line is the item count
//   format.out  (current directory) count file: the format count
//
// Lines are read into a 256-byte buffer filled with blanks before every
// read; a read takes at most 254 characters and keeps the newline, so the
// columns past the end of a short line hold the newline, a NUL and blanks,
// and a longer line is read as several.  Columns are 1-based.  A number
// field is the decimal number written in exactly its columns.
//
// The inputs are read in the order infile3, format.out, infile1, infile2;
// each is deleted once it has been read, infile3 only after the dictionary
// is complete.  Messages go to standard output.
#ifndef RW_TOOLS_PALVERN_H
#define RW_TOOLS_PALVERN_H

#include <cstdint>

// The line buffer and the most characters one read takes.
constexpr int PALVERN_LINE_SIZE = 256;
constexpr int PALVERN_LINE_READ = 254;

// The record layout, the table limits and the width of a format text are
// those of convert/rwfrwab.h.

// The name of the format count file.
constexpr const char* PALVERN_FORMAT_COUNT_FILE = "format.out";

// The number a text field holds as a C program reads it with atoi: leading
// white space, an optional sign, then decimal digits up to the first other
// character; 0 when there are none.  Larger values stop at +-999,999,999
// (only a count line is wide enough to reach them; the range check refuses
// them).  A number field keeps the low 16 bits of its value.
long pv_number(const char* text);

// Builds the dictionary `outName` from the inputs.  0 when it is written
// and the inputs are gone; -1 on a failure, already reported (the caller
// prints "palvern failed").
[[nodiscard]] int16_t BuildDict(const char* labelName, const char* itemName, const char* countName, const char* outName);

// The whole program.  Returns the exit status: 0 after a successful build,
// 1 after the syntax line or a failure.
int PalvernMain(int argc, char** argv);

#endif
