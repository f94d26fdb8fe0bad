// Conversion of the report block to the current release.
//
// Every data item the report definition names is mapped (rwfitem.h).
// Columns and break fields that cannot be mapped refuse the whole file;
// calculation and selection texts only warn (rwfcnvtx.h).
#ifndef RW_CONVERT_RWFCNV_H
#define RW_CONVERT_RWFCNV_H

#include <cstdint>

#include "model/rptblk.h"

// Maps Rptblk (just read from `path`) in place and writes it as NAME.RWN
// in the current directory, or in szOutputRwfDir under -t.
//   0    converted and written;
//   1    refused: an item or label of a column or break field cannot be
//        mapped; nothing is written; the warning block is printed;
//   <0   no memory for a keyed qualifier, an output name that is too
//        long, or the writer's failure (reported).
// The block stays as converted; the caller releases it.
[[nodiscard]] int16_t ConvertRwf(const char* path);

// The name of the converted file for `path` into out[RW_NAMEBUF]: the
// file name with the extension RWN, under szOutputRwfDir when -t is
// present.  0, or -1 when the name would be longer than a path may be.
[[nodiscard]] int16_t RwnName(const char* path, char* out);

// The column and break-field steps of ConvertRwf, in list order; the first
// nonzero status of ConvertItem or of the label lookup ends them.
[[nodiscard]] int16_t ConvertCols();
[[nodiscard]] int16_t ConvertCtrls();

#endif
