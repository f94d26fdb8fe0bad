// Recognition of report format files and the dispatch to the reader of
// their layout generation.
#ifndef RW_MODEL_RWFREAD_H
#define RW_MODEL_RWFREAD_H

#include <cstdint>

// Version text of the last file whose header was recognised ("4.22",
// "4.10", "3.0B" ...); empty at program start.
extern char szFileFormat[5];

// Result of a reader for a damaged file: one that ends before its counts
// and lengths are satisfied, holds lengths that run past its end, a kept
// text without its zero byte, or more than 64 KiB behind its last section.
// A negative count is no damage: it reads no records of its kind.  The reader calls RwfDamaged() with the message
// number of its layout (the 4.1x/4.2x layout 5100, 4.0x 5400, 3.xx 3100)
// and returns RWF_DAMAGED; ReadRwf then releases what was read and warns:
//   "\nWARNING - The following report writer file cannot be converted:\n"
//   "%s, Title unknown\n"                      (the path)
//   "Error RWF%04d : Report format file is damaged.\n\n\n"
// through PrintErr, so the run goes on and its return code becomes 1.
constexpr int16_t RWF_DAMAGED = 3;
int16_t RwfDamaged(int number);

// Loads the report format file `path` into Rptblk.
//   0   the file was read;
//   2   not a supported report format (szFileFormat and Rptblk unchanged);
//  -1   the file cannot be opened ("Error RWF8000" printed);
//   RWF_DAMAGED  the file is damaged (warned as above);
//  other values: the failure result of the layout's reader, which has
// reported it (the block's lists are then released).
// After every opened file the control breaks are tied to their columns
// with link_sfld(szFileFormat).
int16_t ReadRwf(const char* path);

#endif
