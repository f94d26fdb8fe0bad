// Support for the conversion tests: a capture of the message routines'
// output, an independent builder of dictionary files, and small report
// block builders.
#ifndef RW_TESTS_CONVERT_CONVSUPPORT_H
#define RW_TESTS_CONVERT_CONVSUPPORT_H

#include <string>
#include <utility>
#include <vector>

#include "tests/support/harness.h"

// While alive, PrintMsg and PrintErr write into a file of its own (binary,
// so the text comes back as printed) and nPgmRtn starts at 0.
struct MsgCapture {
  TempDir dir;
  MsgCapture();
  ~MsgCapture();
  // Everything printed so far.
  std::string Text();
};

// A label record as the file holds it: text blank-filled to 20, item index.
std::string LabelRec(const std::string& text, int item);
// An item record: name blank-filled to 8, label index, then 78 attribute
// bytes made from `seed` (so that carried bytes can be recognised).
std::string ItemRec(const std::string& name, int label, int seed = 0);
// A whole file from its pieces, exactly in the order given (no sorting).
std::string RawDict(int n, int m, const std::vector<std::string>& labels, const std::vector<std::string>& items,
                    const std::string& formats);

// A sound dictionary of (label, item) pairs: labels and items each sorted,
// indexes cross-linked; `m` format records filled with a pattern.
std::string BuildDict(std::vector<std::pair<std::string, std::string>> pairs, int m = 0);

#endif
