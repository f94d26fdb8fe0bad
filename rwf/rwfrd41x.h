// Reader of the report format files of releases 4.1x and 4.2x.
#ifndef RW_RWF_RWFRD41X_H
#define RW_RWF_RWFRD41X_H

#include <cstdint>

#include "platform/dosfile.h"

// Reads the file from the open stream `fp`, positioned by the dispatcher
// just after its 16-byte header, into Rptblk (reset first with clrrpt;
// cVersion becomes '4').  Returns
//   0            read;
//   -1           a text could not be allocated (RWF5000-5002 printed);
//   RWF_DAMAGED  the file ends before its counts and lengths are satisfied,
//                holds a text without its zero byte, or more than
//                RWF_TAIL_MAX bytes behind its last section
//                (RwfDamaged(5100); the dispatcher warns).
// A negative count reads no records of its kind.  After a failure the
// block holds what was read so far, for the caller to release.  Up to
// RWF_TAIL_MAX bytes after the last section are ignored.  The stream is
// neither opened nor closed here; it is read record by record, never
// whole.
int16_t ReadRwf41x(DosFile* fp);

#endif
