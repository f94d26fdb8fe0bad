// The old layouts (4.0x, 3.0B, 3.0C) keep every stored byte of their fixed
// fields: texts that fill their whole field keep their last character (a
// break then still finds its column by that name, the listing shows the
// whole heading), and bytes behind a text's zero byte come out unchanged in
// the 4.22 file.  The expected bytes of the 4.22 file are taken from its
// record offsets, not from the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "listing/rwfrpt.h"
#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/dosfind.h"
#include "rwf/rwfwr412.h"
#include "tests/model/msgcapture.h"
#include "tests/rwf/oldlayout_writer.h"
#include "tests/support/harness.h"

namespace {

// Field contents, as stored: whole-width texts and texts with bytes behind
// their zero byte.
const std::string kHead1 = "ABCDEFGHIJKLMNOPQRSTUVWXY!";                       // 26, no zero byte
const std::string kHead2 = std::string("PAY\0", 4) + "left behind 123456789X";  // 26
const std::string kAux = std::string("AUX\0", 4) + "\x01\x02 stale bytes 12";  // 21
const std::string kCalcName = "TWENTY-ONE CHARACTERS";                          // 21, no zero byte
const std::string kField = "[" + kCalcName + "]";                              // 23, no zero byte
const std::string kHeading = std::string("TOTAL\0", 6) + "previous heading txt";  // 26 (6 + 20)
const std::string kLabel = "A LABEL OF 21 LETTERS";                             // 21, no zero byte
std::string Title1() {
  std::string t(256, '\0');
  for (size_t i = 0; i < t.size(); i++) t[i] = static_cast<char>('A' + i % 26);
  return t;
}
std::string Title2() { return std::string("SHORT TITLE\0", 12) + std::string(244, '\x7f'); }
const std::string kValue = std::string(81, 'V');                                 // key value, full
const std::string kText1 = std::string("PROMPT\0", 7) + std::string(74, 'p');  // run-time text, 81

template <size_t N> void Set(char (&f)[N], const std::string& v) {
  ASSERT_EQ(v.size(), N);
  std::memcpy(f, v.data(), N);
}

// A block of one calculated column with a keyed qualifier, one break on it,
// one calculation and one run-time record, every text field set from the
// constants above.
void Build(RPTBLK& b, char version) {
  clrrpt(&b);
  b.cVersion = version;
  b.cFormat = '1';
  Set(b.szTitle1, Title1());
  Set(b.szTitle2, Title2());
  col* c = oldlayout::item_col("GROSS", "", '5', 10);
  c->cSource = '1';
  Set(c->szHead1, kHead1);
  Set(c->szHead2, kHead2);
  Set(c->szAux, kAux);
  Set(c->szCalcName, kCalcName);
  c->pSok = oldlayout::qual('K', "GROSS");
  c->pSok->pKey = oldlayout::keyv("EMPNO", "");
  Set(c->pSok->pKey->szValue, kValue);
  b.pCol = c;
  ctrl* t = oldlayout::brk("", "", '1');
  Set(t->szField, kField);
  Set(t->szHeading, kHeading);
  b.pCtrl = b.pCtrlLast = t;
  calc* k = getcalc();
  k->cLevel = 'R';
  fld_put_blank(k->szName, "NETPAY");
  Set(k->szLabel, kLabel);
  k->pExpr = oldlayout::text("A+B");
  b.pCalc = k;
  rtp* r = getrtp();
  fld_put_zero(r->szName, "PERIOD");
  r->cKind = 'N';
  Set(r->szText1, kText1);
  b.pRtp = r;
}

struct Layout {
  const char* name;
  char version;  // '4' for 4.0x, else the 3.xx release letter
};

class OldLayoutFullFields : public testing::TestWithParam<Layout> {
 protected:
  void TearDown() override { rel_mem(); }
};

TEST_P(OldLayoutFullFields, EveryStoredByteIsKept) {
  const Layout& l = GetParam();
  RPTBLK b;
  Build(b, l.version);
  std::string file = l.version == '4' ? oldlayout::Write40x(b) : oldlayout::Write3xx(b);
  oldlayout::ReleaseBlock(b);
  TempDir d;
  std::string in = d / "OLD.RWF";
  WriteFile(in, file);
  MsgCapture cap;
  ASSERT_EQ(ReadRwf(in.c_str()), 0) << cap.Text();

  // The break field of full width names the column's full-width label.
  ASSERT_NE(Rptblk.pCtrl, nullptr);
  EXPECT_EQ(Rptblk.pCtrl->pCol, Rptblk.pCol);

  // The listing shows the whole heading and label, and nothing beyond.
  DosDirEntry ent{};
  std::strcpy(ent.szName, "OLD.RWF");
  ASSERT_EQ(ReportRwf(in.c_str(), &ent), 0);
  std::string listing = ReadFile(d / "OLD.RWR");
  EXPECT_NE(listing.find(kHead1), std::string::npos);
  EXPECT_EQ(listing.find(kHead1 + "PAY"), std::string::npos);
  EXPECT_NE(listing.find(kCalcName), std::string::npos);
  EXPECT_NE(listing.find(kLabel), std::string::npos);

  // The 4.22 file holds each field's bytes at its offset.
  std::string out = d / "OLD.RWN";
  ASSERT_EQ(CreateRwf(out.c_str()), 0);
  std::string rwn = ReadFile(out);
  EXPECT_EQ(rwn.substr(33, 256), Title1());
  EXPECT_EQ(rwn.substr(289, 256), Title2());
  const size_t col = 569;
  EXPECT_EQ(rwn.substr(col + 30, 26), kHead1);
  EXPECT_EQ(rwn.substr(col + 56, 26), kHead2);
  EXPECT_EQ(rwn.substr(col + 82, 21), kAux);
  EXPECT_EQ(rwn.substr(col + 103, 21), kCalcName);
  const size_t sok = col + 132;  // count 1, skey of 9 bytes, key count 1, key of 89
  EXPECT_EQ(rwn.substr(sok + 2 + 9 + 2 + 8, 81), kValue);
  const size_t brk = sok + 2 + 9 + 2 + 89;
  EXPECT_EQ(rwn.substr(brk + 14, 23), kField);
  EXPECT_EQ(rwn.substr(brk + 37, 26), kHeading);
  const size_t calc = brk + 63;
  EXPECT_EQ(rwn.substr(calc + 10, 21), kLabel);
  const size_t rtp = calc + 33 + 4 + 2;  // expression "A+B" and an empty sok list
  EXPECT_EQ(rwn.substr(rtp + 19, 81), kText1);
  EXPECT_EQ(rwn.size(), rtp + 181);
}

INSTANTIATE_TEST_SUITE_P(Layouts, OldLayoutFullFields,
                         testing::Values(Layout{"r40x", '4'}, Layout{"r30B", 'B'}, Layout{"r30C", 'C'}),
                         [](const testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

}  // namespace
