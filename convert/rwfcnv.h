// Conversion of the report block to the current release.
#ifndef RW_CONVERT_RWFCNV_H
#define RW_CONVERT_RWFCNV_H

#include <cstdint>

// Maps the report block read from `path` in place through the old and the
// new dictionary and writes it as the .RWN file.  0 to go on with the next
// file; non-zero stops the run.
int16_t ConvertRwf(const char* path);

#endif
