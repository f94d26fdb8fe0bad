// CreateRwf: the bytes of the 4.22 layout, the replacement of an existing
// file through a temporary name, and its failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "front/settings.h"
#include "model/rptblk.h"
#include "rwf/rwfrec.h"
#include "rwf/rwfwr412.h"
#include "tests/support/msgcapture.h"
#include "tests/rwf/rwfrd41x_fixture.h"
#include "tests/support/harness.h"
#include "tests/support/block.h"

namespace {

TEST(CreateRwf, RecordSizesAddUp) {
  EXPECT_EQ(RWF_FIXED_SIZE, 16u + 5 * 2 + 7 + 256 + 256 + 12 * 2);
  EXPECT_EQ(RWF_COL_SIZE, 8u + 9 * 2 + 4 + 26 + 26 + 21 + 21 + 8);
  EXPECT_EQ(RWF_CTRL_SIZE, 8u + 3 * 2 + 23 + 26);
  EXPECT_EQ(RWF_RTP_SIZE, 16u + 1 + 2 + 81 + 81);
  EXPECT_EQ(RWF_CALC_FIXED, 1u + 1 + 8 + 21 + 2);
  EXPECT_EQ(RWF_SKEY_SIZE, 1u + 8 + 2);
  EXPECT_EQ(RWF_KEY_SIZE, 8u + 81);
}

TEST(CreateRwf, EmptyBlockIs569Bytes) {
  TempDir d;
  BlockScope::Clear();
  std::string path = d / "E.RWN";
  MsgCapture cap;
  ASSERT_EQ(CreateRwf(path.c_str()), 0);
  RwfBytes m;
  m.b = "Velmar RWF v4.22";
  m.i16(0).i16(0).i16(0).i16(0).i16(0);
  m.b += "       ";
  m.b.append(512 + 24, '\0');
  EXPECT_EQ(ReadFile(path), m.b);
  EXPECT_EQ(cap.Text(), "");
}

TEST(CreateRwf, EveryFieldAtItsOffset) {
  TempDir d;
  FillFixtureBlock();
  std::string path = d / "F.RWN";
  ASSERT_EQ(CreateRwf(path.c_str()), 0);
  std::string want = FixtureImage();
  std::string got = ReadFile(path);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++)
    if (got[i] != want[i]) {
      ADD_FAILURE() << "first difference at offset " << i;
      break;
    }
  // The block is not changed by writing it.
  EXPECT_EQ(Rptblk.pCol->nSortFrom, 3);
  EXPECT_EQ(DirNames(d.path), std::vector<std::string>{"F.RWN"});
  rel_mem();
}

TEST(CreateRwf, ReplacesAnExistingFile) {
  TempDir d;
  BlockScope::Clear();
  std::string path = d / "R.RWN";
  WriteFile(path, std::string(5000, 'z'));
  ASSERT_EQ(CreateRwf(path.c_str()), 0);
  EXPECT_EQ(ReadFile(path).size(), RWF_FIXED_SIZE);
  EXPECT_EQ(DirNames(d.path), std::vector<std::string>{"R.RWN"});
}

TEST(CreateRwf, CannotCreate) {
  TempDir d;
  BlockScope::Clear();
  std::string path = d / "NODIR/X.RWN";
  MsgCapture cap;
  EXPECT_EQ(CreateRwf(path.c_str()), -1);
  EXPECT_EQ(cap.Text(), "Error RWF9000 : Unable to create new RWN file " + path + ".\n");
  EXPECT_EQ(nPgmRtn, 0);
}

// More records of one kind than a count can hold: refused, nothing written.
TEST(CreateRwf, BlockTooLargeForTheLayout) {
  TempDir d;
  BlockScope::Clear();
  rtp** tail = &Rptblk.pRtp;
  for (int i = 0; i < 32768; i++) {
    *tail = getrtp();
    tail = &(*tail)->pNext;
  }
  std::string path = d / "BIG.RWN";
  MsgCapture cap;
  EXPECT_EQ(CreateRwf(path.c_str()), -1);
  EXPECT_EQ(cap.Text(), "Error RWF9002 : Report format too large for file " + path + ".\n");
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(DirNames(d.path).empty());
  // One fewer fits.
  rtp* second = Rptblk.pRtp->pNext;
  Rptblk.pRtp->pNext = nullptr;
  rel_rpt();
  Rptblk.pRtp = second;
  EXPECT_EQ(CreateRwf(path.c_str()), 0);
  EXPECT_EQ(ReadFile(path).size(), RWF_FIXED_SIZE + 32767 * RWF_RTP_SIZE);
  rel_mem();
}

// A write that does not complete (the file size limit is reached) is the
// fatal stop; neither the temporary file nor a new report format is left,
// and an existing one is untouched.
TEST(CreateRwfDeathTest, WriteFailureStopsAndLeavesNothing) {
  TempDir d;
  std::string path = d / "FULL.RWN";
  WriteFile(path, "old");
  FillFixtureBlock();
  auto limited = [&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {};
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = 100;  // less than the 569-byte fixed part
    setrlimit(RLIMIT_FSIZE, &rl);
    (void)CreateRwf(path.c_str());
  };
  EXPECT_EXIT(limited(), testing::ExitedWithCode(255), "");
  EXPECT_EQ(DirNames(d.path), std::vector<std::string>{"FULL.RWN"});
  EXPECT_EQ(ReadFile(path), "old");
  rel_mem();
}

// The file replaced keeps its mode.
TEST(CreateRwf, ReplacementKeepsTheMode) {
  TempDir d;
  rel_mem();
  clrrpt(&Rptblk);
  std::string path = d / "M.RWN";
  WriteFile(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(CreateRwf(path.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(path).size(), RWF_FIXED_SIZE);
}

}  // namespace
