// Test helper: catches what PrintMsg and PrintErr write during a scope,
// through the utility's own output file (-o), and resets the warning state.
#ifndef RW_TESTS_MODEL_MSGCAPTURE_H
#define RW_TESTS_MODEL_MSGCAPTURE_H

#include <string>

#include "front/settings.h"
#include "platform/dosfile.h"
#include "tests/support/harness.h"

struct MsgCapture {
  TempDir dir;
  std::string file = dir / "messages.txt";

  MsgCapture() {
    nPgmRtn = 0;
    bOutputFile = 1;
    fpMsg = dos_fopen(file.c_str(), "a");
  }
  ~MsgCapture() { Stop(); }
  // Everything written so far, with CR LF as "\n".
  std::string Text() {
    if (fpMsg) dos_fflush(fpMsg);
    std::string raw = ReadFile(file), out;
    for (size_t i = 0; i < raw.size(); i++)
      if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) out += raw[i];
    return out;
  }
  void Stop() {
    if (fpMsg) dos_fclose(fpMsg);
    fpMsg = nullptr;
    bOutputFile = 0;
  }
};

#endif
