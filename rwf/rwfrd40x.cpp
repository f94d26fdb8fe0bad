// Reader of the release 4.0x layout: not built yet.
#include "rwf/rwfrd40x.h"

#include "front/msg.h"
#include "model/rptblk.h"

// Until this layout's reader is built its files are not read.
int16_t ReadRwf40x(DosFile*) {
  clrrpt(&Rptblk);
  PrintMsg("Report format files of release 4.0x cannot be read by this build.\n");
  return -1;
}
