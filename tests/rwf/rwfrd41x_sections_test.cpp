// The section readers shared by the 4.x layouts, over a file image and over
// an open stream: the same records, the same failures, and the stream left
// just after the section.
#include <gtest/gtest.h>

#include <string>

#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/dosfile.h"
#include "rwf/rwfrec.h"
#include "rwf/rwfwr412.h"
#include "tests/support/msgcapture.h"
#include "tests/rwf/rwfrd41x_fixture.h"
#include "tests/support/harness.h"
#include "tests/support/block.h"

namespace {

// The sections of the fixture: calculations, selection groups, run-time
// records, as the writer lays them out.
struct Sections {
  std::string calcs, groups, rtps, sok;
};

Sections FixtureSections() {
  FillFixtureBlock();
  Sections s;
  ByteWriter w;
  for (const calc* c = Rptblk.pCalc; c; c = c->pNext) EncodeCalc(&w, *c);
  s.calcs.assign(w.buf.begin(), w.buf.end());
  w.buf.clear();
  for (const sel* g = Rptblk.pSel; g; g = g->pNextGroup) EncodeGroup(&w, *g);
  s.groups.assign(w.buf.begin(), w.buf.end());
  w.buf.clear();
  for (const rtp* r = Rptblk.pRtp; r; r = r->pNext) EncodeRtp(&w, *r);
  s.rtps.assign(w.buf.begin(), w.buf.end());
  w.buf.clear();
  EncodeSok(&w, Rptblk.pCol->pSok);
  s.sok.assign(w.buf.begin(), w.buf.end());
  rel_mem();
  return s;
}

enum Kind { CALC, SEL, RTP, SOK };

int16_t ReadImage(Kind k, const std::string& bytes, skey** head) {
  ByteReader in(bytes.data(), bytes.size());
  switch (k) {
    case CALC: return ReadCalc40x(&in, 2);
    case SEL: return ReadSel40x(&in, 2);
    case RTP: return ReadRtp40x(&in, 2);
    default: return ReadSok40x(head, &in);
  }
}

int16_t ReadStream(Kind k, DosFile* fp, skey** head) {
  switch (k) {
    case CALC: return ReadCalc40x(fp, 2);
    case SEL: return ReadSel40x(fp, 2);
    case RTP: return ReadRtp40x(fp, 2);
    default: return ReadSok40x(head, fp);
  }
}

// What a read left in the block, as the writer would store it.
std::string Content(skey* head) {
  std::vector<uint8_t> img;
  EXPECT_TRUE(RwfImage(&img));
  ByteWriter w;
  EncodeSok(&w, head);
  return std::string(img.begin(), img.end()) + std::string(w.buf.begin(), w.buf.end());
}

TEST(SectionReaders, StreamAndImageAgreeOnEveryPrefix) {
  TempDir d;
  Sections s = FixtureSections();
  const std::pair<Kind, std::string> kinds[] = {{CALC, s.calcs}, {SEL, s.groups}, {RTP, s.rtps}, {SOK, s.sok}};
  std::string path = d / "S.BIN";
  MsgCapture cap;
  for (const auto& [kind, bytes] : kinds) {
    for (size_t n = 0; n <= bytes.size(); n++) {
      SCOPED_TRACE(std::to_string(kind) + " prefix " + std::to_string(n));
      // The same bytes for both: a prefix of the section, then what
      // follows it in the file.
      std::string part = bytes.substr(0, n) + "TAIL";
      BlockScope::Clear();
      skey* head = nullptr;
      int16_t ri = ReadImage(kind, part, &head);
      std::string from_image = Content(head);
      rel_skey(head);
      BlockScope::Clear();

      WriteFile(path, "HEAD" + part);
      DosFile* fp = dos_fopen(path.c_str(), "rb");
      ASSERT_NE(fp, nullptr);
      char h[4];
      ASSERT_EQ(dos_fread(h, 1, 4, fp), 4u);
      head = nullptr;
      int16_t rs = ReadStream(kind, fp, &head);
      EXPECT_EQ(rs, ri);
      EXPECT_EQ(Content(head), from_image);
      if (n == bytes.size()) {
        EXPECT_EQ(ri, 0);
        char t[5] = {0};
        EXPECT_EQ(dos_fread(t, 1, 4, fp), 4u);
        EXPECT_STREQ(t, "TAIL");  // the stream stands just after the section
      }
      (void)dos_fclose(fp);
      rel_skey(head);
      rel_mem();
    }
  }
}

// A count the stream cannot hold allocates nothing and is damage.
TEST(SectionReaders, StreamShortOfRecords) {
  TempDir d;
  std::string path = d / "S.BIN";
  WriteFile(path, std::string("\x05\x00", 2));  // five run-time records, none there
  DosFile* fp = dos_fopen(path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  BlockScope::Clear();
  EXPECT_EQ(ReadRtp40x(fp, dos_fgetc(fp) + dos_fgetc(fp)), RWF_DAMAGED);
  EXPECT_EQ(Rptblk.pRtp, nullptr);
  (void)dos_fclose(fp);
}

}  // namespace
