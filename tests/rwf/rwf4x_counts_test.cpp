// Negative counts in the 4.x layouts (4.0x and 4.1x/4.2x alike) read no
// records of their kind: the file is valid and what follows is read as the
// next part of the file.
#include <gtest/gtest.h>

#include <string>

#include "model/rptblk.h"
#include "model/rwfread.h"
#include "tests/rwf/oldlayout_writer.h"
#include "tests/rwf/readtest.h"

namespace {

struct Layout4x {
  const char* header;
  size_t colSize, ctrlSize;
};

class NegativeCounts4x : public testing::TestWithParam<Layout4x> {
 protected:
  void TearDown() override { rel_mem(); }
};

TEST_P(NegativeCounts4x, ReadNothing) {
  const Layout4x& l = GetParam();
  // Fixed part with the five counts.
  auto fixed = [&](int16_t cols, int16_t ctrls, int16_t calcs, int16_t groups, int16_t rtps) {
    std::string f(569, '\0');
    PutText(f, 0, l.header);
    Put16(f, 16, cols);
    Put16(f, 18, ctrls);
    Put16(f, 20, calcs);
    Put16(f, 22, groups);
    Put16(f, 24, rtps);
    return f;
  };
  const std::string col(l.colSize, '\0'), ctrl(l.ctrlSize, '\0');
  const std::string calc = std::string(33, '\0') + I16(0);  // no expression, empty sok list
  const std::string cond = std::string("=\0\0", 3) + I16(0) + I16(0) + I16(0) + I16(0);
  const std::string rtp(181, '\0');
  const std::string skey(9, '\0');
  struct Case {
    const char* what;
    std::string file;
    int cols, ctrls, calcs, groups, rtps, soks, keys;
  };
  const Case cases[] = {
      {"column count", fixed(-1, 1, 0, 0, 0) + ctrl, 0, 1, 0, 0, 0, 0, 0},
      {"break count", fixed(0, -2, 1, 0, 0) + calc, 0, 0, 1, 0, 0, 0, 0},
      {"calculation count", fixed(0, 0, -1, 1, 0) + I16(1) + cond, 0, 0, 0, 1, 0, 0, 0},
      {"group count", fixed(0, 0, 0, -32768, 1) + rtp, 0, 0, 0, 0, 1, 0, 0},
      {"run-time count", fixed(0, 0, 0, 0, -1), 0, 0, 0, 0, 0, 0, 0},
      {"qualifier count", fixed(2, 0, 0, 0, 0) + col + I16(-1) + col + I16(0), 2, 0, 0, 0, 0, 0, 0},
      {"key count", fixed(1, 1, 0, 0, 0) + col + I16(1) + skey + I16(-1) + ctrl, 1, 1, 0, 0, 0, 1, 0},
      {"condition count", fixed(0, 0, 0, 2, 0) + I16(-1) + I16(1) + cond, 0, 0, 0, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = ReadBytes(c.file);
    ASSERT_EQ(o.rc, 0) << o.out;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(oldlayout::count(Rptblk.pCol), c.cols);
    EXPECT_EQ(oldlayout::count(Rptblk.pCtrl), c.ctrls);
    EXPECT_EQ(oldlayout::count(Rptblk.pCalc), c.calcs);
    EXPECT_EQ(oldlayout::count_groups(Rptblk.pSel), c.groups);
    EXPECT_EQ(oldlayout::count(Rptblk.pRtp), c.rtps);
    int soks = 0, keys = 0;
    for (const ::col* k = Rptblk.pCol; k; k = k->pNext)
      for (const ::skey* q = k->pSok; q; q = q->pNext, soks++) keys += oldlayout::count(q->pKey);
    EXPECT_EQ(soks, c.soks);
    EXPECT_EQ(keys, c.keys);
    rel_mem();
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, NegativeCounts4x,
                         testing::Values(Layout4x{"Velmar RWF v4.05", 136, 59}, Layout4x{"Velmar RWF v4.22", 132, 63}));

}  // namespace
