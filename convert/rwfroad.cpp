// The road of one report format file; see rwfroad.h.
#include "convert/rwfroad.h"

#include "convert/rwfcnv.h"
#include "front/settings.h"
#include "listing/rwfrpt.h"
#include "model/rptblk.h"
#include "model/rwfread.h"

int16_t RwfRoad(const char* path, const DosDirEntry* ent) {
  int16_t r = ReadRwf(path);
  if (r != 0) {
    if (r == 2) WarnUnsupported(path, "converted");
    return 0;
  }
  if (bConvert || bUpgrade) {
    r = ConvertRwf(path);
    if (r != 0) return r;
  }
  if (bReport) {
    r = ReportRwf(path, ent);
    if (r != 0) return r;
  }
  rel_mem();
  return 0;
}
