// StreamIn: every read returns the file's bytes in order whatever the sizes
// of the reads and wherever they fall against the read-ahead blocks; a read
// past the end fails, zero-filled, and the input stays failed; without
// read-ahead the stream is left just after the bytes taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rwf/rwfrec.h"
#include "tests/support/harness.h"

namespace {

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

// Reads the whole file in pieces of the given sizes (cycled) and checks each
// piece, `left`, and the failing read after the end.
void ReadAll(DosFile* f, const std::string& want, bool ahead, const std::vector<size_t>& sizes, bool size_known) {
  StreamIn in(f, 0, ahead);
  size_t at = 0, k = 0;
  while (at < want.size()) {
    size_t n = std::min(sizes[k++ % sizes.size()], want.size() - at);
    std::string got(n, '?');
    ASSERT_TRUE(in.bytes(got.data(), n)) << "at " << at << ", " << n << " bytes";
    ASSERT_EQ(got, want.substr(at, n)) << "at " << at << ", " << n << " bytes";
    at += n;
    if (size_known) {
      EXPECT_EQ(in.left, want.size() - at);
    }
    if (!ahead) {
      EXPECT_EQ(std::ftell(f->fp), static_cast<long>(at));
    }
  }
  uint8_t b[3] = {1, 2, 3};
  EXPECT_FALSE(in.bytes(b, sizeof b));
  EXPECT_EQ(b[0] | b[1] | b[2], 0);
  EXPECT_FALSE(in.ok);
  EXPECT_EQ(in.u8(), 0);
}

TEST(StreamIn, PiecesOfEverySizeAcrossBlocks) {
  const std::string want = Pattern(10000);
  const std::vector<std::vector<size_t>> plans = {
      {1}, {2, 1}, {131, 8, 81, 2}, {4095, 2}, {4096}, {4097, 1}, {9999}, {10000}, {3, 5000}};
  TempDir d;
  std::string path = d / "F.RWF";
  WriteFile(path, want);
  for (bool ahead : {false, true}) {
    for (const auto& plan : plans) {
      SCOPED_TRACE(testing::Message() << "read-ahead " << ahead << ", first piece " << plan[0]);
      DosFile* f = dos_fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      ReadAll(f, want, ahead, plan, true);
      dos_fclose(f);
    }
  }
}

// A stream of unknown size (a pipe): the read-ahead takes what there is and
// the first read past the end fails.
TEST(StreamIn, StreamOfUnknownSize) {
  const std::string want = Pattern(6000);
  for (bool ahead : {false, true}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], want.data(), want.size()), static_cast<ssize_t>(want.size()));
    close(fds[1]);
    DosFile f{fdopen(fds[0], "rb"), false, false};
    ASSERT_NE(f.fp, nullptr);
    StreamIn in(&f, 0, ahead);
    EXPECT_EQ(in.left, SIZE_MAX);
    std::string got(want.size(), '?');
    ASSERT_TRUE(in.bytes(got.data(), 100));
    ASSERT_TRUE(in.bytes(got.data() + 100, want.size() - 100));
    EXPECT_EQ(got, want);
    EXPECT_EQ(in.u8(), 0);
    EXPECT_FALSE(in.ok);
    std::fclose(f.fp);
  }
}

}  // namespace
