// The per-file road of a report format file: read, convert, list, release.
#ifndef RW_FRONT_RWFPRWF_H
#define RW_FRONT_RWFPRWF_H

#include <cstdint>

#include "platform/dosfind.h"

// The file side of a run (-r, -c): lists and converts the report format
// files named by the filespecs args[0..count).  0 when every file was
// handled; non-zero ends the run with return code 2.
[[nodiscard]] int16_t ProcessRwfs(int count, char** args);

// Processes the file of directory entry `ent`, found by a filespec
// whose drive letter is `drive` (NUL for none) and whose directory is `dir`
// (empty for none): ReadRwf, then ConvertRwf when bConvert or bUpgrade is
// set, then ReportRwf when bReport is set, then rel_mem.  A file that is not
// a supported report format is warned about (three lines through PrintErr);
// one that cannot be opened or read is skipped.  Returns 0 to go on with
// the next file, otherwise the non-zero result of the conversion or the
// listing.
[[nodiscard]] int16_t ProcessRwf(const DosDirEntry* ent, char drive, const char* dir);

// The dictionary file name of a run: the directory as typed, then one
// separator, then SALDRIMO.RWB (personnel) or SALDRIMO.RWA; with an empty
// directory the bare name.  The separator is '\', or '/' when the
// directory uses '/' (none after a directory that ends with '/', as
// BuildName does).
void DictName(const char* dir, bool personnel, char* out, unsigned outsz);

#endif
