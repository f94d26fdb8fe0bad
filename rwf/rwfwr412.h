// Writer of the current report format layout (header "Velmar RWF v4.22").
#ifndef RW_RWF_RWFWR412_H
#define RW_RWF_RWFWR412_H

#include <cstdint>
#include <vector>

// The header the writer puts at offset 0 (16 characters, no terminator).
extern const char szRwfHeader[17];

// Writes Rptblk as a new report format file named `path` (directory and
// extension included), replacing an existing file of that name.  The file
// is written under a unique temporary name in the same directory
// (safefile.h: removed by a fatal stop or a signal), keeps the mode of the
// file it replaces, and is renamed into place only when complete.  Returns
//   0   written;
//  -1   the file cannot be created ("Error RWF9000 : Unable to create new
//       RWN file %s."), cannot be closed or moved into place ("Error
//       RWF9001 : Unable to close file %s."), or the block does not fit the layout ("Error RWF9002 :
//       Report format too large for file %s.": more than 32767 records of
//       one kind, or a text longer than 65534 characters); no file is left.
// A write that does not complete ends the program through error(2).  The
// block is read, not changed, and nothing is freed.
int16_t CreateRwf(const char* path);

// The bytes CreateRwf writes for Rptblk, into *out.  False when the block
// does not fit the layout (see RWF9002 above).
bool RwfImage(std::vector<uint8_t>* out);

#endif
