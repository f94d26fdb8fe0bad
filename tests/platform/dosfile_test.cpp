// DosFile streams: text mode line ends, binary mode, checked writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/dosfile.h"
#include "tests/support/harness.h"

namespace {

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("RW_CURDRIVE");
    unsetenv("RW_DRIVE_C");
  }
  std::string P(const std::string& name) { return dir_ / name; }
  // Everything a text-mode stream delivers from `bytes`, char by char.
  std::string ReadText(const std::string& bytes) {
    WriteFile(P("IN.TXT"), bytes);
    DosFile* f = dos_fopen(P("IN.TXT").c_str(), "r");
    EXPECT_NE(f, nullptr);
    std::string out;
    for (int c; (c = dos_fgetc(f)) != EOF;) out += static_cast<char>(c);
    EXPECT_EQ(dos_fclose(f), 0);
    return out;
  }
  TempDir dir_;
};

TEST_F(DosFileTest, TextModeWritesEveryNewLineAsCrLf) {
  DosFile* f = dos_fopen(P("OUT.TXT").c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos_fputs("one\ntwo", f), 0);
  EXPECT_EQ(dos_fprintf(f, "%s\n\n%d", " three", 4), 9);  // as the caller counts
  EXPECT_EQ(dos_fwrite("\nbin\r", 1, 5, f), 5u);
  std::string big(3000, 'B');
  dos_fprintf(f, "%s\n", big.c_str());
  EXPECT_EQ(dos_ferror(f), 0);
  ASSERT_EQ(dos_fclose(f), 0);
  EXPECT_EQ(ReadFile(P("OUT.TXT")), "one\r\ntwo three\r\n\r\n4\r\nbin\r" + big + "\r\n");
}

TEST_F(DosFileTest, BinaryModePassesBytesThrough) {
  const std::string bytes("A\nB\r\nC\0\x1a\xff", 9);
  DosFile* f = dos_fopen(P("BIN.DAT").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos_fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(dos_fclose(f), 0);
  EXPECT_EQ(ReadFile(P("BIN.DAT")), bytes);
  f = dos_fopen(P("BIN.DAT").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[16];
  EXPECT_EQ(dos_fread(buf, 1, sizeof buf, f), bytes.size());
  EXPECT_EQ(std::string(buf, bytes.size()), bytes);
  EXPECT_EQ(dos_fclose(f), 0);
}

TEST_F(DosFileTest, TextModeReadsCrLfAndLfAlike) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"A\r\nB\r\n", "A\nB\n"},
      {"A\nB\n", "A\nB\n"},
      {"A\r\nB\nC", "A\nB\nC"},
      {"A\rB", "A\rB"},        // a lone CR stays
      {"A\r\r\nB", "A\r\nB"},  // CR CR LF: the first CR stays
      {"A\r", "A\r"},          // CR at the end stays
      {"\r\n\r\n", "\n\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadText(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST_F(DosFileTest, FgetsAndFreadDeliverTranslatedLines) {
  WriteFile(P("IN.TXT"), "first\r\nsecond\nlast");
  DosFile* f = dos_fopen(P("IN.TXT").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[64];
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "first\n");
  char small[4];
  ASSERT_NE(dos_fgets(small, sizeof small, f), nullptr);  // cut to the buffer
  EXPECT_STREQ(small, "sec");
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "ond\n");
  char one[1];
  EXPECT_EQ(dos_fgets(one, 1, f), one);  // room for the terminator only
  EXPECT_STREQ(one, "");
  char rest[16];
  EXPECT_EQ(dos_fread(rest, 1, sizeof rest, f), 4u);
  EXPECT_EQ(std::string(rest, 4), "last");
  EXPECT_EQ(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_NE(dos_feof(f), 0);
  EXPECT_EQ(dos_fclose(f), 0);
}

TEST_F(DosFileTest, AppendKeepsWhatTheFileHeld) {
  WriteFile(P("LOG.TXT"), "old\r\n");
  for (const char* text : {"new\n", "more\n"}) {
    DosFile* f = dos_fopen(P("LOG.TXT").c_str(), "a");
    ASSERT_NE(f, nullptr);
    dos_fputs(text, f);
    ASSERT_EQ(dos_fclose(f), 0);
  }
  EXPECT_EQ(ReadFile(P("LOG.TXT")), "old\r\nnew\r\nmore\r\n");
}

TEST_F(DosFileTest, OpenFailuresGiveNull) {
  ASSERT_EQ(mkdir(P("DIR").c_str(), 0755), 0);
  errno = 0;
  EXPECT_EQ(dos_fopen("", "a"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dos_fopen(nullptr, "r"), nullptr);
  EXPECT_EQ(dos_fopen(P("DIR").c_str(), "r"), nullptr);  // a directory is not a file
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(dos_fopen(P("DIR").c_str(), "a"), nullptr);
  EXPECT_EQ(dos_fopen(P("NODIR/X.TXT").c_str(), "w"), nullptr);
  EXPECT_EQ(dos_fopen(P("MISSING.TXT").c_str(), "r"), nullptr);
  EXPECT_FALSE(FileExists(P("NODIR")));
  EXPECT_EQ(dos_fclose(nullptr), 0);
}

// A read never waits on a pipe nor reads a device: both are refused at the
// open with the reason, as is anything but a regular file.
TEST_F(DosFileTest, ReadsTakeRegularFilesOnly) {
  ASSERT_EQ(mkfifo(P("PIPE").c_str(), 0600), 0);
  for (const std::string& path : {P("PIPE"), std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    for (const char* mode : {"r", "rb", "r+"}) {
      errno = 0;
      EXPECT_EQ(dos_fopen(path.c_str(), mode), nullptr) << mode;
      EXPECT_EQ(errno, EINVAL);
      ASSERT_TRUE(dos_last_failure().valid);
      EXPECT_STREQ(dos_failure_text(dos_last_failure()), "not a regular file (a device, pipe or socket); refused");
    }
  }
  WriteFile(P("A.TXT"), "abc");
  DosFile* f = dos_fopen(P("A.TXT").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[4] = {};
  EXPECT_EQ(dos_fread(buf, 1, sizeof buf, f), 3u);
  EXPECT_EQ(f->size, 3);
  EXPECT_EQ(dos_fclose(f), 0);
}

// A work file of a fixed name is written in place, never through a link or
// into a pipe or device planted under its name; a regular file is emptied
// and written, a new one made with 0666 less the umask.
TEST_F(DosFileTest, OwnFilesRefuseLinksPipesAndDevices) {
  WriteFile(P("VICTIM"), "keep me");
  ASSERT_EQ(symlink(P("VICTIM").c_str(), P("LINK").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", P("NULLLINK").c_str()), 0);
  ASSERT_EQ(symlink(P("NOWHERE").c_str(), P("DANGLING").c_str()), 0);
  ASSERT_EQ(mkfifo(P("PIPE").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {{P("LINK"), "a symbolic link; refused"},
                        {P("NULLLINK"), "a symbolic link; refused"},
                        {P("DANGLING"), "a symbolic link; refused"},
                        {P("PIPE"), "not a regular file (a device, pipe or socket); refused"},
                        {"/dev/null", "not a regular file (a device, pipe or socket); refused"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dos_fopen_own(c.path.c_str(), "w"), nullptr);
    ASSERT_TRUE(dos_last_failure().valid);
    EXPECT_STREQ(dos_failure_text(dos_last_failure()), c.why);
    const char* why = nullptr;
    EXPECT_EQ(host_write_own(c.path.c_str(), "x", &why), -1);
    EXPECT_STREQ(why, c.why);
  }
  EXPECT_EQ(ReadFile(P("VICTIM")), "keep me");
  EXPECT_FALSE(FileExists(P("NOWHERE")));

  WriteFile(P("OLD.TXT"), "a longer old content\r\n");
  DosFile* f = dos_fopen_own(P("OLD.TXT").c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos_fputs("new\n", f), 0);
  EXPECT_EQ(dos_fclose(f), 0);
  EXPECT_EQ(ReadFile(P("OLD.TXT")), "new\r\n");
  const char* shorter_why = nullptr;
  EXPECT_EQ(host_write_own(P("OLD.TXT").c_str(), "z", &shorter_why), 0);
  EXPECT_EQ(ReadFile(P("OLD.TXT")), "z");

  mode_t old = umask(027);
  const char* why = nullptr;
  EXPECT_EQ(host_write_own(P("NEW.BIN").c_str(), std::string("a\0b", 3), &why), 0);
  umask(old);
  EXPECT_EQ(ReadFile(P("NEW.BIN")), std::string("a\0b", 3));
  struct stat st;
  ASSERT_EQ(stat(P("NEW.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(DosFileTest, FailedWriteIsReportedByClose) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* mode : {"w", "a", "wb"}) {
    DosFile* f = dos_fopen("/dev/full", mode);
    ASSERT_NE(f, nullptr) << mode;
    // The buffer takes the text; the loss shows when it is written out.
    dos_fputs("lost\n", f);
    EXPECT_NE(dos_fclose(f), 0) << mode;
  }
  DosFile* f = dos_fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  std::string big(1 << 20, 'x');  // larger than any buffer: fails at once
  EXPECT_EQ(dos_fputs(big.c_str(), f), EOF);
  EXPECT_NE(dos_ferror(f), 0);
  EXPECT_EQ(dos_fputs("y", f), EOF);  // a failed stream stays failed
  EXPECT_NE(dos_fflush(f), 0);
  EXPECT_NE(dos_fclose(f), 0);
}

// The last failure of the file services, for the reasons the programs
// print: which operation, on which host file, and errno; a later success
// clears it.
TEST_F(DosFileTest, LastFailureNamesTheOperationAndTheHostFile) {
  EXPECT_EQ(dos_fopen(P("NONE.TXT").c_str(), "rb"), nullptr);
  const DosFailure& f = dos_last_failure();
  ASSERT_TRUE(f.valid);
  EXPECT_STREQ(f.op, "open");
  EXPECT_EQ(f.host, P("NONE.TXT"));
  EXPECT_EQ(f.err, ENOENT);
  EXPECT_EQ(dos_fopen(P("NODIR/NEW.TXT").c_str(), "wb"), nullptr);
  EXPECT_STREQ(dos_last_failure().op, "create");
  EXPECT_EQ(dos_last_failure().host, P("NODIR/NEW.TXT"));
  WriteFile(P("A.TXT"), "a");
  ASSERT_EQ(::mkdir(P("B.DIR").c_str(), 0755), 0);
  EXPECT_NE(dos_rename(P("A.TXT").c_str(), P("B.DIR").c_str()), 0);
  EXPECT_STREQ(dos_last_failure().op, "rename into");
  EXPECT_EQ(dos_last_failure().host, P("B.DIR"));
  EXPECT_EQ(dos_last_failure().err, EISDIR);
  DosFile* ok = dos_fopen(P("A.TXT").c_str(), "rb");
  ASSERT_NE(ok, nullptr);
  EXPECT_FALSE(dos_last_failure().valid);
  EXPECT_EQ(dos_fclose(ok), 0);
}

}  // namespace
