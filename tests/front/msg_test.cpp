// PrintMsg, PrintErr and the fatal stop, in process.  The death tests use
// the default "fast" style: the child is a fork of this process, so it
// writes into the same temporary directory the parent then reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "front/msg.h"
#include "front/settings.h"
#include "platform/dosfile.h"
#include "tests/support/harness.h"

namespace {

class Msg : public ::testing::Test {
 protected:
  void SetUp() override {
    // Absolute host paths map to themselves on the current drive when its
    // directory is the host root.
    unsetenv("RW_CURDRIVE");
    unsetenv("RW_DRIVE_C");
    ClearSettings();
  }
  void TearDown() override {
    (void)dos_fclose(fpMsg);
    (void)dos_fclose(fpErr);
    ClearSettings();
  }
  void OpenOutput() {
    bOutputFile = 1;
    fpMsg = dos_fopen(out_.c_str(), "a");
    ASSERT_NE(fpMsg, nullptr);
  }
  void OpenErrors() {
    bErrorFile = 1;
    fpErr = dos_fopen(err_.c_str(), "a");
    ASSERT_NE(fpErr, nullptr);
  }
  // Closes both files so their contents can be read.
  void CloseFiles() {
    EXPECT_EQ(dos_fclose(fpMsg), 0);
    EXPECT_EQ(dos_fclose(fpErr), 0);
    fpMsg = fpErr = nullptr;
  }
  TempDir dir_;
  std::string out_ = dir_ / "OUT.TXT";
  std::string err_ = dir_ / "ERR.TXT";
};

TEST_F(Msg, PrintMsgFormatsToTheScreenWithoutOutputFile) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(PrintMsg("Error RWF%04d : %s %c.\n", 4000, "X", 'y'), 0);
  EXPECT_EQ(PrintMsg("no new line"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error RWF4000 : X y.\nno new line");
  EXPECT_EQ(nPgmRtn, 0);
}

TEST_F(Msg, PrintMsgGoesOnlyToTheOutputFileAsDosText) {
  OpenOutput();
  testing::internal::CaptureStdout();
  PrintMsg("line %d\n", 1);
  PrintMsg("%s", std::string(2000, 'L').c_str());  // longer than any small buffer
  PrintMsg("\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  CloseFiles();
  EXPECT_EQ(ReadFile(out_), "line 1\r\n" + std::string(2000, 'L') + "\r\n");
  EXPECT_EQ(nPgmRtn, 0);
}

TEST_F(Msg, OutputOptionWithoutOpenFileFallsBackToTheScreen) {
  bOutputFile = 1;
  bErrorFile = 1;
  testing::internal::CaptureStdout();
  PrintMsg("A\n");
  PrintErr("W\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "A\nW\n");
  EXPECT_EQ(nPgmRtn, 1);
}

TEST_F(Msg, PrintErrWritesWarningFileAndOutputFileAndRaisesTheCode) {
  OpenOutput();
  OpenErrors();
  testing::internal::CaptureStdout();
  PrintMsg("progress\n");
  EXPECT_EQ(PrintErr("WARNING - %s\n", "item"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(nPgmRtn, 1);
  CloseFiles();
  EXPECT_EQ(ReadFile(out_), "progress\r\nWARNING - item\r\n");
  EXPECT_EQ(ReadFile(err_), "WARNING - item\r\n");
}

TEST_F(Msg, PrintErrWithWarningFileOnlyAlsoShowsOnTheScreen) {
  OpenErrors();
  testing::internal::CaptureStdout();
  PrintErr("W1\n");
  PrintErr("W%d\n", 2);
  PrintMsg("E\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "W1\nW2\nE\n");
  CloseFiles();
  EXPECT_EQ(ReadFile(err_), "W1\r\nW2\r\n");
}

TEST_F(Msg, OnlyWarningsChangeTheReturnState) {
  testing::internal::CaptureStdout();
  PrintMsg("Error RWF1000 : x\n");
  EXPECT_EQ(nPgmRtn, 0);
  PrintErr("w\n");
  EXPECT_EQ(nPgmRtn, 1);
  nPgmRtn = 5;  // a code already raised stays as it is
  PrintErr("w\n");
  EXPECT_EQ(nPgmRtn, 5);
  testing::internal::GetCapturedStdout();
}

using ErrorDeathTest = Msg;

TEST_F(ErrorDeathTest, FatalStopPrintsItsMessageAndEndsWith255) {
  EXPECT_EXIT(error(1), testing::ExitedWithCode(255), "");
  struct Case {
    int16_t code;
    const char* text;
  };
  const Case cases[] = {{1, "Unable to allocate memory.\n"},
                        {2, "Unable to create file.\n"},
                        {0, "Software error 0.\n"},
                        {-7, "Software error -7.\n"},
                        {3, "Software error 3.\n"}};
  for (const Case& c : cases) {
    // The message goes where PrintMsg writes: here the output file, which
    // the process exit must flush.
    std::string out = dir_ / (std::string("F").append(std::to_string(c.code)).append(".TXT"));
    EXPECT_EXIT(
        {
          bOutputFile = 1;
          fpMsg = dos_fopen(out.c_str(), "a");
          if (fpMsg == nullptr) std::_Exit(1);
          error(c.code);
        },
        testing::ExitedWithCode(255), "");
    EXPECT_EQ(ReadFile(out), Crlf(c.text)) << c.code;
  }
}

TEST_F(ErrorDeathTest, FatalStopRemovesUnfinishedTemporaryFiles) {
  std::string tmp = dir_ / "PAY.$$$";
  std::string kept = dir_ / "PAY.RWN";
  WriteFile(kept, "done");
  WriteFile(tmp, "half");
  EXPECT_EXIT(
      {
        dos_pending_add(tmp.c_str());
        dos_pending_add(kept.c_str());
        dos_pending_remove(kept.c_str());
        error(2);
      },
      testing::ExitedWithCode(255), "");
  EXPECT_FALSE(FileExists(tmp));
  EXPECT_TRUE(FileExists(kept));
}

}  // namespace
