// MsgCapture: catches what PrintMsg and PrintErr write while it lives,
// through the utility's own output file (-o) opened in binary mode, so the
// text comes back exactly as the routines formatted it; the run's return
// state (nPgmRtn) starts at 0.
#ifndef RW_TESTS_SUPPORT_MSGCAPTURE_H
#define RW_TESTS_SUPPORT_MSGCAPTURE_H

#include <string>

#include "tests/support/harness.h"

struct MsgCapture {
  TempDir dir;
  MsgCapture();
  ~MsgCapture() { Stop(); }
  MsgCapture(const MsgCapture&) = delete;
  MsgCapture& operator=(const MsgCapture&) = delete;
  // Everything printed so far.
  std::string Text();
  // Ends the capture: the messages go to the screen again.
  void Stop();
};

#endif
