// Reader of the releases 4.1x and 4.2x layout: not built yet.
#include "rwf/rwfrd41x.h"

#include "front/msg.h"
#include "model/rptblk.h"

// Until this layout's reader is built its files are not read.
int16_t ReadRwf41x(DosFile*) {
  clrrpt(&Rptblk);
  PrintMsg("Report format files of releases 4.1x and 4.2x cannot be read by this build.\n");
  return -1;
}
