// Message capture; see msgcapture.h.
#include "tests/support/msgcapture.h"

#include "front/settings.h"
#include "platform/dosfile.h"

MsgCapture::MsgCapture() {
  nPgmRtn = 0;
  bOutputFile = 1;
  fpMsg = dos_fopen((dir / "messages.txt").c_str(), "wb");
}

std::string MsgCapture::Text() {
  if (fpMsg) (void)dos_fflush(fpMsg);
  return ReadFile(dir / "messages.txt");
}

void MsgCapture::Stop() {
  if (fpMsg) (void)dos_fclose(fpMsg);
  fpMsg = nullptr;
  bOutputFile = 0;
}
