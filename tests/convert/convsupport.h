// Support for the conversion tests: a capture of the message routines'
// output, an independent builder of dictionary files, and small report
// block builders.
#ifndef RW_TESTS_CONVERT_CONVSUPPORT_H
#define RW_TESTS_CONVERT_CONVSUPPORT_H

#include <string>
#include <utility>
#include <vector>

#include "model/rptblk.h"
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

// Report block builders: each appends a new record to Rptblk's list.
col* AddCol(const char* item, int16_t width = 5, const char* calcName = "");
calc* AddCalc(const char* name, const char* label, const char* expr);
ctrl* AddCtrl(const char* field);
// A condition; `newGroup` starts a new group, otherwise it joins the last.
sel* AddSel(bool newGroup, const char* left, const char* right);
skey* MakeSkey(const char* item, char occ, skey* next = nullptr);
// A text block holding `s` (null for a null `s`).
char* Text(const char* s);
// The names of a qualifier list as "ITEM:occ" pieces, keyed ones with
// their keys ("ACCAMT:K(ACCNO=01)").
std::string SokText(const skey* s);

// The old (release 3 / 4.0) and new dictionaries of the conversion tests,
// loaded into the globals; Release() frees them.
void LoadTestDictionaries(bool old_side = true, bool new_side = true);
void ReleaseTestDictionaries();
