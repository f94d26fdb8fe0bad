// Shared pieces of the reader tests: a file read through the dispatcher
// with what it printed, the empty-block check, and little-endian builders
// for hand-made files.
#ifndef RW_TESTS_RWF_READTEST_H
#define RW_TESTS_RWF_READTEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/rptblk.h"
#include "platform/bytes.h"
#include "model/rwfread.h"
#include "tests/support/harness.h"
#include "tests/support/msgcapture.h"

struct Outcome {
  int16_t rc;
  std::string out;  // what the read printed
};

// Reads `bytes` as the file T.RWF through the dispatcher.
inline Outcome ReadBytes(const std::string& bytes) {
  TempDir d;
  WriteFile(d / "T.RWF", bytes);
  MsgCapture capture;
  int16_t rc = ReadRwf((d / "T.RWF").c_str());
  return {rc, capture.Text()};
}

// True when the report block holds no records.
inline bool BlockEmpty() {
  return !Rptblk.pCol && !Rptblk.pCtrl && !Rptblk.pCtrlLast && !Rptblk.pCalc && !Rptblk.pSel && !Rptblk.pRtp;
}

// A 16-bit little-endian value at `off`, a text at `off`, a value alone.
inline void Put16(std::string& f, size_t off, int16_t v) {
  f.at(off) = static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
  f.at(off + 1) = static_cast<char>(static_cast<uint16_t>(v) >> 8);
}
inline void PutText(std::string& f, size_t off, const char* s) { f.replace(off, std::strlen(s), s); }
inline std::string I16(int16_t v) {
  std::string s(2, '\0');
  Put16(s, 0, v);
  return s;
}

// A record decoder with the image size it must take.
struct DecoderCase {
  const char* name;
  size_t size;
  void (*decode)(ByteReader&);
};

// Each decoder takes exactly its record: all of a buffer of that size, and
// fails on one byte less.
template <size_t N> void ExpectDecodersTakeTheirSize(const DecoderCase (&cases)[N]) {
  for (const DecoderCase& c : cases) {
    std::string buf(c.size, 'x');
    ByteReader whole(buf.data(), buf.size());
    c.decode(whole);
    EXPECT_TRUE(whole.ok) << c.name;
    EXPECT_EQ(whole.left, 0u) << c.name;
    ByteReader shorter(buf.data(), buf.size() - 1);
    c.decode(shorter);
    EXPECT_FALSE(shorter.ok) << c.name;
  }
}

#endif
