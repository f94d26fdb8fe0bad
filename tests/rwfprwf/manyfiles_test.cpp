// Listing many files in one run keeps memory flat: every file's records and
// listing are released before the next file (the heap in use is sampled
// after each file), and the run leaks nothing (the sanitizer build's leak
// check sees what would be left).
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/rwfrwab.h"
#include "front/process.h"
#include "front/rwfprwf.h"
#include "front/settings.h"
#include "model/rptblk.h"
#include "platform/dircache.h"
#include "platform/dosfind.h"
#include "platform/dospath.h"
#include "tests/model/msgcapture.h"
#include "tests/support/harness.h"

namespace {

constexpr int kFiles = 10000;

// The heap in use, without the name table that the directory look-ups keep
// for the directory the listings go to (8 bytes an entry, dircache.h).
size_t HeapInUse() { return mallinfo2().uordblks - dir_cache_bytes(); }

TEST(ManyFiles, TenThousandListingsKeepMemoryFlat) {
  TempDir d;
  const char* const samples[] = {"DEPTTOT", "PAYHIST", "PAYLIST", "ROSTER", "SELECT"};
  std::string bytes[5];
  for (int i = 0; i < 5; i++) bytes[i] = ReadFile(std::string(RW_SOURCE_DIR) + "/samples/" + samples[i] + ".RWF");
  for (int i = 0; i < kFiles; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "/F%07d.RWF", i);
    WriteFile(d.path + name, bytes[i % 5]);
  }

  MsgCapture cap;
  bReport = 1;
  std::string spec = d.path + "/*.RWF";
  DosFind ff;
  DosDirEntry ent;
  ASSERT_EQ(dos_findfirst(spec.c_str(), &ent, &ff), 0);
  size_t first = 0, peak = 0;
  int n = 0;
  do {
    ASSERT_EQ(ProcessRwf(&ent, '\0', d.path.c_str()), 0);
    size_t now = HeapInUse();
    if (n == 4) first = now;  // one of each sample seen
    if (n >= 4) peak = std::max(peak, now);
    n++;
  } while (dos_findnext(&ent, &ff) == 0);
  EXPECT_EQ(n, kFiles);
  EXPECT_EQ(Rptblk.pCol, nullptr);
  EXPECT_TRUE(FileExists(d.path + "/F0009999.RWR"));
#if defined(__SANITIZE_ADDRESS__)
  (void)first;
  (void)peak;
#else
  // A record of any kind left per file would add up to far more.
  EXPECT_LT(peak - first, 16u * 1024) << "heap grew from " << first << " to " << peak;
#endif
  bReport = 0;
}

// The same run through the per-file loop of the command line's filespecs.
TEST(ManyFiles, ProcessRwfsOverAWildcard) {
  TempDir d;
  std::string sample = ReadFile(std::string(RW_SOURCE_DIR) + "/samples/PAYHIST.RWF");
  for (int i = 0; i < 2000; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "/G%07d.RWF", i);
    WriteFile(d.path + name, sample);
  }
  MsgCapture cap;
  bReport = 1;
  std::string spec = d.path + "/G*.RWF";
  char* args[] = {spec.data()};
  size_t before = HeapInUse();
  EXPECT_EQ(ProcessRwfs(1, args), 0);
  size_t after = HeapInUse();
  bReport = 0;
  EXPECT_TRUE(FileExists(d.path + "/G0001999.RWR"));
  EXPECT_EQ(nPgmRtn, 0);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(after > before ? after - before : 0, 16u * 1024);
#else
  (void)before;
  (void)after;
#endif
}

// However the files are named, a listing run reads their directory once:
// the quoted wildcard in its search, which then answers the look-ups of the
// listings' names; names expanded by a shell need no search, and the first
// listing's look-up reads the directory once.  The listings the run creates
// are kept in what it knows: a second run over the same names (which
// replaces every listing) reads it once more, no more, and a look-up of a
// listing under another case finds the file.
TEST(ManyFiles, EachRunReadsTheDirectoryOnce) {
  TempDir d;
  std::string sample = ReadFile(std::string(RW_SOURCE_DIR) + "/samples/PAYHIST.RWF");
  constexpr int kNames = 300;
  std::vector<std::string> names;
  for (int i = 0; i < kNames; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "/H%07d.RWF", i);
    WriteFile(d.path + name, sample);
    names.push_back(d.path + name);
  }
  std::string wild = d.path + "/H*.RWF";
  struct Form {
    const char* what;
    std::vector<char*> args;
  };
  std::vector<char*> expanded;
  for (std::string& n : names) expanded.push_back(n.data());
  const Form forms[] = {{"quoted", {wild.data()}}, {"expanded", expanded}, {"expanded again", expanded}};
  MsgCapture cap;
  bReport = 1;
  for (const Form& f : forms) {
    SCOPED_TRACE(f.what);
    size_t before = dir_cache_readings();
    EXPECT_EQ(ProcessRwfs(static_cast<int>(f.args.size()), const_cast<char**>(f.args.data())), 0);
    EXPECT_LE(dir_cache_readings() - before, 1u);
  }
  bReport = 0;
  EXPECT_EQ(nPgmRtn, 0);
  for (int i : {0, kNames - 1}) {
    char lower[32], upper[32];
    std::snprintf(lower, sizeof lower, "/h%07d.rwr", i);
    std::snprintf(upper, sizeof upper, "/H%07d.RWR", i);
    EXPECT_EQ(dos_resolve((d.path + lower).c_str()), d.path + upper);
  }
}

// A conversion run reads each of its two directories once at most: the
// one of the files (only for the quoted wildcard) and the one the
// converted files go to (for the first temporary name).
TEST(ManyFiles, ConversionReadsEachDirectoryOnce) {
  TempDir d;
  std::string src = d.path + "/OLD", out = d.path + "/NEW";
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  for (const char* dict : {"/SALDRIMO.RWA", "/SALDRIMO.RWB"})
    WriteFile(out + dict, ReadFile(std::string(RW_SOURCE_DIR) + "/samples" + dict));
  std::string sample = ReadFile(std::string(RW_SOURCE_DIR) + "/samples/OLD40X.RWF");
  std::vector<std::string> names;
  for (int i = 0; i < 200; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "/C%07d.RWF", i);
    WriteFile(src + name, sample);
    names.push_back(src + name);
  }
  std::string wild = src + "/C*.RWF";
  std::vector<char*> expanded;
  for (std::string& n : names) expanded.push_back(n.data());
  struct Form {
    const char* what;
    std::vector<char*> args;
    size_t readings;
  };
  const Form forms[] = {{"quoted", {wild.data()}, 2}, {"expanded", expanded, 1}};
  MsgCapture cap;
  bConvert = 1;
  bInputRwfDir = bOutputRwfDir = 1;
  std::snprintf(szInputRwfDir, sizeof szInputRwfDir, "%s/samples/old", RW_SOURCE_DIR);
  std::snprintf(szOutputRwfDir, sizeof szOutputRwfDir, "%s", out.c_str());
  for (const Form& f : forms) {
    SCOPED_TRACE(f.what);
    size_t before = dir_cache_readings();
    EXPECT_EQ(ProcessRwfs(static_cast<int>(f.args.size()), const_cast<char**>(f.args.data())), 0);
    EXPECT_LE(dir_cache_readings() - before, f.readings);
    EXPECT_TRUE(FileExists(out + "/C0000199.RWN")) << cap.Text().substr(0, 400);
    // Each run loads the dictionaries for itself.
    FreeDict(&nOldItems, &pOldItems, &pOldLabels, &nOldFormats, &pOldFormats);
    FreeDict(&nNewItems, &pNewItems, &pNewLabels, &nNewFormats, &pNewFormats);
  }
  bConvert = 0;
  bInputRwfDir = bOutputRwfDir = 0;
  szInputRwfDir[0] = szOutputRwfDir[0] = '\0';
  EXPECT_EQ(nPgmRtn, 0) << cap.Text();
}

}  // namespace
