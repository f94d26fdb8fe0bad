// Support for the conversion tests: an independent builder of dictionary
// files, the dictionaries of the tests, a text form of qualifier lists and
// the tests' fixture.
#ifndef RW_TESTS_CONVERT_CONVSUPPORT_H
#define RW_TESTS_CONVERT_CONVSUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "convert/rwfitem.h"
#include "front/settings.h"
#include "model/rptblk.h"
#include "tests/support/block.h"
#include "tests/support/harness.h"
#include "tests/support/msgcapture.h"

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

// The names of a qualifier list as "ITEM:occ" pieces, keyed ones with
// their keys ("ACCAMT:K(ACCNO=01)").
std::string SokText(const skey* s);

// The old (release 3 / 4.0) and new dictionaries of the conversion tests,
// loaded into the globals; Release() frees them.
void LoadTestDictionaries(bool old_side = true, bool new_side = true);
void ReleaseTestDictionaries();

// The conversion's tests: an empty report block, the test dictionaries
// loaded, -u and -t off, and two report-level calculations that labels and
// names may resolve to.
struct Conversion : ::testing::Test {
  BlockScope block;
  void SetUp() override {
    std::memset(szBadData, 0, sizeof szBadData);
    bUpgrade = 0;
    bOutputRwfDir = 0;
    szOutputRwfDir[0] = '\0';
    LoadTestDictionaries();
    AddCalc('R', "OVERTIME", "OVERTIME PAY", "GROSS*2");
    AddCalc('R', "X", "TAX RATE", "1");
  }
  void TearDown() override {
    ReleaseTestDictionaries();
    bOutputRwfDir = 0;
  }
};

// The item or label the last failed mapping named.
inline std::string Bad() { return std::string(szBadData); }

#endif
