// TRELLAN -r from end to end: filespecs with wildcards, files
// that are not report formats or are damaged, listing failures, and the
// dictionary names of -c.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/readahead.h"
#include "tests/support/harness.h"

namespace {

const std::string kHead = "\nReport Writer Format Utility (TRELLAN) v4.12.18\n\n\n";
const char* const kSamples[] = {"DEPTTOT", "PAYHIST", "PAYLIST", "ROSTER", "SELECT"};

std::string Sample(const std::string& name) {
  return ReadFile(std::string(RW_SOURCE_DIR) + "/samples/" + name + ".RWF");
}

void CopySamples(const std::string& dir) {
  for (const char* s : kSamples) WriteFile(dir + "/" + s + ".RWF", Sample(s));
}

std::string NotSupported(const std::string& path) {
  return "\nWARNING - The following report writer file cannot be converted:\n" + path +
         ", Title unknown\nReport format not supported.\n\n\n";
}

std::string Damaged(const std::string& path) {
  return "\nWARNING - The following report writer file cannot be converted:\n" + path +
         ", Title unknown\nError RWF5100 : Report format file is damaged.\n\n\n";
}

TEST(TrellanReport, WildcardWithForeignAndDamagedFiles) {
  TempDir d;
  mkdir((d / "RW").c_str(), 0755);
  CopySamples(d / "RW");
  WriteFile(d / "RW/NOTES.RWF", "These are not report formats.\r\n");
  std::string cut = Sample("PAYLIST");
  WriteFile(d / "RW/CUT.RWF", cut.substr(0, cut.size() - 1));
  WriteFile(d / "RW/OTHER.TXT", "not matched");
  RunResult r = RunProgram("TRELLAN", {"-r", "RW\\*.RWF"}, d.path);
  EXPECT_EQ(r.status, 1);
  // Directory order is the byte order of the names.
  EXPECT_EQ(r.out, kHead + Damaged("RW\\CUT.RWF") +
                       "   reporting RW\\DEPTTOT.RWF -> RW\\DEPTTOT.RWR\n" + NotSupported("RW\\NOTES.RWF") +
                       "   reporting RW\\PAYHIST.RWF -> RW\\PAYHIST.RWR\n"
                       "   reporting RW\\PAYLIST.RWF -> RW\\PAYLIST.RWR\n"
                       "   reporting RW\\ROSTER.RWF -> RW\\ROSTER.RWR\n"
                       "   reporting RW\\SELECT.RWF -> RW\\SELECT.RWR\n"
                       "\nRETURN = 1");
  for (const char* s : kSamples) {
    std::string listing = ReadFile(d / "RW/" + s + ".RWR");
    std::string banner = std::string("*  File: ") + s + ".RWF";
    EXPECT_EQ(listing.substr(80, banner.size()), banner) << s;
    EXPECT_EQ(listing.substr(78, 2), "\r\n");
    EXPECT_EQ(listing.find("\n\n"), std::string::npos);  // every new line is CR LF
  }
  EXPECT_FALSE(FileExists(d / "RW/CUT.RWR"));
  EXPECT_FALSE(FileExists(d / "RW/NOTES.RWR"));
}

// The listing of a sample holds what was built into it: the hidden column
// that a break sorts on is kept and not counted, the one no break uses is
// gone.
TEST(TrellanReport, SampleListingContent) {
  TempDir d;
  CopySamples(d.path);
  RunResult r = RunProgram("TRELLAN", {"-r", "DEPTTOT.RWF"}, d.path);
  EXPECT_EQ(r.status, 0);
  std::string l = ReadFile(d / "DEPTTOT.RWR");
  EXPECT_NE(l.find("Non-displayed Column   : DEPT\r\n"), std::string::npos);
  EXPECT_NE(l.find("Column  1: PAYTYPE\r\n"), std::string::npos);
  EXPECT_NE(l.find("Column  3: [NET PAY]\r\n"), std::string::npos);
  EXPECT_EQ(l.find("LOCATION"), std::string::npos);
  EXPECT_NE(l.find("\r\n[NET PAY]\r\n\r\n          Page break\r\n"), std::string::npos);
}

// The banner takes the date, time and size from the directory entry.
TEST(TrellanReport, BannerFromTheDirectoryEntry) {
  TempDir d;
  std::string f = Sample("PAYLIST");
  WriteFile(d / "PAYLIST.RWF", f);
  struct tm t{};
  t.tm_year = 94;
  t.tm_mon = 6;
  t.tm_mday = 3;
  t.tm_hour = 12;
  t.tm_min = 30;
  t.tm_sec = 10;
  t.tm_isdst = -1;
  struct timeval tv[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
  ASSERT_EQ(utimes((d / "PAYLIST.RWF").c_str(), tv), 0);
  RunResult r = RunProgram("TRELLAN", {"-r", "PAYLIST.RWF"}, d.path);
  EXPECT_EQ(r.status, 0);
  char line[100];
  std::snprintf(line, sizeof line, "*  File: PAYLIST.RWF    Version: 4.22   Date: 07/03/1994 0:30p   Size:%5zu  *\r\n",
                f.size());
  EXPECT_EQ(ReadFile(d / "PAYLIST.RWR").substr(80, 80), line);
}

TEST(TrellanReport, FilespecsInTurn) {
  TempDir d;
  CopySamples(d.path);
  RunResult r = RunProgram("TRELLAN", {"-r", "payl*.rwf", "NONE*.RWF", "PAYLIST.RWF"}, d.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHead +
                       "   reporting PAYLIST.RWF -> PAYLIST.RWR\n"
                       "Unable to find file matching filespec NONE*.RWF.\n"
                       "   reporting PAYLIST.RWF -> PAYLIST.RWR\n"
                       "\nRETURN = 0");
  EXPECT_TRUE(FileExists(d / "PAYLIST.RWR"));
  EXPECT_FALSE(FileExists(d / "ROSTER.RWR"));
}

TEST(TrellanReport, NoFilespecAtAll) {
  TempDir d;
  RunResult r = RunProgram("TRELLAN", {"-r"}, d.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHead + "\nRETURN = 0");
}

TEST(TrellanReport, MissingDirectoryMatchesNothing) {
  TempDir d;
  RunResult r = RunProgram("TRELLAN", {"-r", "NODIR/*.RWF"}, d.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHead + "Unable to find file matching filespec NODIR/*.RWF.\n\nRETURN = 0");
}

// A listing that cannot be written stops the run with return code 2; the
// files after it are left alone.
// A listing that cannot be written stops the run; a link planted under a
// listing's name is not written through (the write failure itself is
// covered where the listing is written).
TEST(TrellanReport, ListingFailureStopsTheRun) {
  TempDir d;
  CopySamples(d.path);
  ASSERT_EQ(symlink("/dev/full", (d / "PAYHIST.RWR").c_str()), 0);
  RunResult r = RunProgram("TRELLAN", {"-r", "*.RWF"}, d.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kHead +
                       "   reporting DEPTTOT.RWF -> DEPTTOT.RWR\n"
                       "   reporting PAYHIST.RWF -> PAYHIST.RWR\n"
                       "Error RWF6000 : Unable to open report file PAYHIST.RWR.\n"
                       "\nRETURN = 2");
  EXPECT_NE(r.err.find("PAYHIST.RWR: a symbolic link; refused"), std::string::npos) << r.err;
  struct stat st;
  ASSERT_EQ(lstat((d / "PAYHIST.RWR").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(FileExists(d / "PAYLIST.RWR"));
}

TEST(TrellanReport, ListingCannotBeCreated) {
  TempDir d;
  CopySamples(d.path);
  mkdir((d / "DEPTTOT.RWR").c_str(), 0755);  // a directory in the way
  RunResult r = RunProgram("TRELLAN", {"-r", "D*.RWF", "P*.RWF"}, d.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kHead +
                       "   reporting DEPTTOT.RWF -> DEPTTOT.RWR\n"
                       "Error RWF6000 : Unable to open report file DEPTTOT.RWR.\n"
                       "\nRETURN = 2");
}

// Files are read ahead of their turn, yet each is read as it is at its
// turn: B.RWF leads to A.RWR, which holds a report format before the run
// and A.RWF's listing once A.RWF is listed, so B.RWF is no report format
// by its turn.  The files are older than the run, as read-ahead needs, and
// eight more come between A.RWF and B.RWF, so that B.RWF is often read
// ahead before A.RWF is listed (how far ahead the reading is depends on
// timing; the platform tests hold the cases one by one).
TEST(TrellanReport, FileTheRunChangesBeforeItsTurnIsReadAsChanged) {
  for (bool expanded : {true, false}) {
    SCOPED_TRACE(expanded ? "names" : "wildcard");
    TempDir d;
    std::vector<std::string> args = {"-r", "A.RWF"};
    std::string listed = "   reporting A.RWF -> A.RWR\n";
    WriteFile(d / "A.RWF", Sample("PAYLIST"));
    for (char c = 'A'; c <= 'H'; c++) {
      std::string name = std::string("A") + c;
      WriteFile(d / (name + ".RWF"), Sample("PAYLIST"));
      args.push_back(name + ".RWF");
      listed += "   reporting " + name + ".RWF -> " + name + ".RWR\n";
    }
    args.push_back("B.RWF");
    WriteFile(d / "A.RWR", Sample("SELECT"));
    ASSERT_EQ(symlink("A.RWR", (d / "B.RWF").c_str()), 0);
    usleep((kHorizonMs + 50) * 1000);
    if (!expanded) args = {"-r", "*.RWF"};
    RunResult r = RunProgram("TRELLAN", args, d.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHead + listed + NotSupported("B.RWF") + "\nRETURN = 1");
    EXPECT_FALSE(FileExists(d / "B.RWR"));
  }
}

TEST(TrellanReport, OutputAndWarningFiles) {
  TempDir d;
  WriteFile(d / "X.RWF", "text");
  RunResult r = RunProgram("TRELLAN", {"-r", "-oOUT.TXT", "-eERR.TXT", "X.RWF"}, d.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(d / "ERR.TXT"), Crlf(NotSupported("X.RWF")));
  EXPECT_EQ(ReadFile(d / "OUT.TXT"), Crlf(kHead + NotSupported("X.RWF") + "\nRETURN = 1"));
}

// -r alone loads no dictionary; -c names them from -s, -t and -y, with the
// directory as typed.
TEST(TrellanConvert, DictionaryNames) {
  TempDir d;
  RunResult plain = RunProgram("TRELLAN", {"-r", "NONE.RWF"}, d.path);
  EXPECT_EQ(plain.out.find("dictionary"), std::string::npos);
  struct Case {
    std::vector<std::string> opts;
    std::string source, target;
  };
  const Case cases[] = {
      {{"-c"}, "SALDRIMO.RWA", "SALDRIMO.RWA"},
      {{"-cy"}, "SALDRIMO.RWB", "SALDRIMO.RWB"},
      {{"-c", "-sOLD", "-tNEW"}, "OLD\\SALDRIMO.RWA", "NEW\\SALDRIMO.RWA"},
      {{"-cy", "-sC:\\RW\\OLD\\"}, "C:\\RW\\OLD\\\\SALDRIMO.RWB", "SALDRIMO.RWB"},
      {{"-c", "-tout/new"}, "SALDRIMO.RWA", "out/new/SALDRIMO.RWA"},
      {{"-c", "-sold/"}, "old/SALDRIMO.RWA", "SALDRIMO.RWA"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.opts;
    args.push_back("NONE.RWF");
    RunResult r = RunProgram("TRELLAN", args, d.path);
    EXPECT_EQ(r.out.substr(0, kHead.size() + 200).find("\nSource dictionary " + c.source + " not found.\n\n" +
                                                       "\nNew dictionary " + c.target + " not found.\n\n" +
                                                       "Unable to find file matching filespec NONE.RWF.\n"),
              kHead.size())
        << r.out;
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace

namespace {

// The committed samples are what the sample builder writes through
// CreateRwf, and each of them lists.
TEST(Samples, CommittedFilesAreWhatTheBuilderWrites) {
  TempDir d;
  RunResult r = RunProgram("mksamples", {d.path}, d.path);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* s : kSamples) {
    std::string name = std::string(s) + ".RWF";
    EXPECT_EQ(ReadFile(d / name), Sample(s)) << name;
  }
  RunResult l = RunProgram("TRELLAN", {"-r", "*.RWF"}, d.path);
  EXPECT_EQ(l.status, 0);
  for (const char* s : kSamples) EXPECT_TRUE(FileExists(d / (std::string(s) + ".RWR"))) << s;
}

}  // namespace
