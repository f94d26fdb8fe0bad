// Reader of the release 3.xx layout: not built yet.
#include "rwf/rwfrd3xx.h"

#include "front/msg.h"
#include "model/rptblk.h"

// Until this layout's reader is built its files are not read.
int16_t ReadRwf3xx(DosFile*) {
  clrrpt(&Rptblk);
  PrintMsg("Report format files of release 3.xx cannot be read by this build.\n");
  return -1;
}
