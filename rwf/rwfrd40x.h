// Reader of the report format files of release 4.0x.
#ifndef RW_RWF_RWFRD40X_H
#define RW_RWF_RWFRD40X_H

#include <cstdint>

#include "platform/dosfile.h"

// Reads the file from the open stream `fp`, positioned by the dispatcher
// just after the bytes it recognised, into Rptblk (reset first with
// clrrpt).  0 when read; non-zero after a failure the reader has reported.
// The stream is neither opened nor closed here.
int16_t ReadRwf40x(DosFile* fp);

#endif
