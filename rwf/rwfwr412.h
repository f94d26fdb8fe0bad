// Writer of the current report format layout (header "Velmar RWF v4.22").
#ifndef RW_RWF_RWFWR412_H
#define RW_RWF_RWFWR412_H

#include <cstdint>

// Writes Rptblk as a new report format file named `path` (directory and
// extension included).  0 on success; -1 when the file cannot be created
// or closed (reported).  A write that does not complete ends the program
// through error(2).  The block is read, not changed, and nothing is freed.
int16_t CreateRwf(const char* path);

#endif
