// The road of one report format file, for the file side of a run and for
// the formats the database upgrade converts: read, convert, list, release.
#ifndef RW_CONVERT_RWFROAD_H
#define RW_CONVERT_RWFROAD_H

#include <cstdint>

#include "platform/dosfind.h"

// Reads the report format file `path` (ReadRwf), converts it when bConvert
// or bUpgrade is set (ConvertRwf), lists it when bReport is set (ReportRwf,
// with the directory entry `ent` for the listing's banner) and releases the
// block.  A file that is not a supported report format is warned about
// (WarnUnsupported, "converted"); one that cannot be opened or is damaged
// has been reported by ReadRwf.  0 to go on with the next file, otherwise
// the non-zero result of the conversion or the listing (the block is then
// left for the caller to release).
[[nodiscard]] int16_t RwfRoad(const char* path, const DosDirEntry* ent);

#endif
