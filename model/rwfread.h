// Recognition of report format files and the dispatch to the reader of
// their layout generation.
#ifndef RW_MODEL_RWFREAD_H
#define RW_MODEL_RWFREAD_H

#include <cstdint>

#include "rwf/rwfdmg.h"

// Version text of the last file whose header was recognised ("4.22",
// "4.10", "3.0B" ...); empty at program start.
extern char szFileFormat[5];

// A reader that finds its file damaged returns RWF_DAMAGED (rwf/rwfdmg.h):
// the file ends before its counts and lengths are satisfied, holds lengths
// that run past its end, a kept text without its zero byte, or more than
// 64 KiB behind its last section.  A negative count is no damage: it reads
// no records of its kind.  ReadRwf then releases what was read and warns:
//   "\nWARNING - The following report writer file cannot be converted:\n"
//   "%s, Title unknown\n"                      (the path)
//   "Error RWF%04d : Report format file is damaged.\n\n\n"
// through PrintErr, so the run goes on and its return code becomes 1.

// Loads the report format file `path` into Rptblk.
//   0   the file was read;
//   2   not a supported report format (szFileFormat and Rptblk unchanged);
//  -1   the file cannot be opened ("Error RWF8000" printed);
//   RWF_DAMAGED  the file is damaged (warned as above);
//  other values: the failure result of the layout's reader, which has
// reported it (the block's lists are then released).
// After every opened file the control breaks are tied to their columns
// with link_sfld(szFileFormat), unless `link` is false: a caller that
// takes only the titles and the result (adding a format to the database)
// has no use for the ties.
[[nodiscard]] int16_t ReadRwf(const char* path, bool link = true);

// The warning about `path` when ReadRwf found no supported report format
// (its result 2), through PrintErr, `verb` naming what could not be done
// ("converted", "added"):
//   "\nWARNING - The following report writer file cannot be <verb>:\n"
//   "%s, Title unknown\n"                      (the path)
//   "Report format not supported.\n\n\n"
void WarnUnsupported(const char* path, const char* verb);

#endif
