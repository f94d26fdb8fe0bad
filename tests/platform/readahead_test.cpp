// Files read ahead: a stream opened for reading gives what the file holds
// at its turn, whether it was read ahead or not, and whatever happened to
// the file in between.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/readahead.h"
#include "tests/support/harness.h"

namespace {

// Files are read ahead only when their last change lies far enough before
// the run: the files made by a test are dated back by waiting that long.
void AgeFiles() {
  std::this_thread::sleep_for(std::chrono::milliseconds(kHorizonMs + 30));
  ra_reset_horizon();
}

std::string ReadStream(const std::string& path) {
  DosFile* f = dos_fopen(path.c_str(), "rb");
  if (f == nullptr) return "<none>";
  std::string got;
  char buf[4096];
  size_t n;
  while ((n = dos_fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
  EXPECT_EQ(f->size, static_cast<long long>(got.size()));
  EXPECT_EQ(dos_fclose(f), 0);
  return got;
}

bool Queue(const std::string& path) { return ra_queue(dos_host_path(path.c_str())); }

// Queues file `path`, older than the run, and waits until it is read ahead.
void QueueAndRead(const std::string& path) {
  ASSERT_TRUE(Queue(path));
  ra_settle();
}

TEST(ReadAhead, QueuedFilesAreReadFromTheirImages) {
  TempDir d;
  std::string a = d / "A.RWF", b = d / "B.RWF";
  WriteFile(a, std::string("Velmar RWF v4.22\0\1\2", 19));
  WriteFile(b, std::string(5000, 'b'));
  AgeFiles();
  size_t used = ra_images_used();
  ASSERT_TRUE(Queue(a));
  ASSERT_TRUE(Queue(b));
  ra_settle();
  EXPECT_EQ(ReadStream(a), ReadFile(a));
  EXPECT_EQ(ReadStream(b), ReadFile(b));
  EXPECT_EQ(ra_images_used(), used + 2);
  // Seeking and telling work on an image as on the file.
  QueueAndRead(a);
  DosFile* f = dos_fopen(a.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dos_fseek(f, 12, SEEK_SET), 0);
  char v[4];
  ASSERT_EQ(dos_fread(v, 1, 4, f), 4u);
  EXPECT_EQ(std::string(v, 4), "4.22");
  EXPECT_EQ(dos_ftell(f), 16);
  EXPECT_EQ(dos_fclose(f), 0);
  EXPECT_EQ(ra_images_used(), used + 3);
}

// Whatever happens to a file after it was read ahead and before its turn,
// the stream gives what the file holds at its turn.
TEST(ReadAhead, FileChangedAfterItWasReadIsReadAgain) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& dir);
  } cases[] = {
      {"rewritten in place, same size",
       [](const std::string& p, const std::string&) {
         FILE* f = std::fopen(p.c_str(), "r+b");
         ASSERT_NE(f, nullptr);
         std::fputs("NEW", f);
         std::fclose(f);
       }},
      {"replaced by a rename",
       [](const std::string& p, const std::string& dir) {
         WriteFile(dir + "/other", "new-bytes");  // same size
         ASSERT_EQ(std::rename((dir + "/other").c_str(), p.c_str()), 0);
       }},
      {"grown", [](const std::string& p, const std::string&) { WriteFile(p, "old-bytes and more"); }},
      {"cut", [](const std::string& p, const std::string&) { ASSERT_EQ(truncate(p.c_str(), 3), 0); }},
      {"removed", [](const std::string& p, const std::string&) { ASSERT_EQ(unlink(p.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::string p = d / "F.RWF";
    WriteFile(p, "old-bytes");
    AgeFiles();
    size_t used = ra_images_used();
    QueueAndRead(p);
    c.change(p, d.path);
    std::string now = FileExists(p) ? ReadFile(p) : "<none>";
    EXPECT_NE(now, "old-bytes");
    EXPECT_EQ(ReadStream(p), now);
    EXPECT_EQ(ra_images_used(), used);
  }
}

// The look at a file its search takes at its turn stands in for the look
// at the open, unless a change of ours came in between.
TEST(ReadAhead, LookBeforeAChangeOfOursIsNotTaken) {
  TempDir d;
  std::string p = d / "F.RWF";
  WriteFile(p, "old-bytes");
  AgeFiles();
  size_t used = ra_images_used();
  QueueAndRead(p);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  ra_note_look(st);
  DosFile* f = dos_fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dos_fwrite("new-bytes", 1, 9, f), 9u);
  ASSERT_EQ(dos_fclose(f), 0);
  EXPECT_EQ(ReadStream(p), "new-bytes");
  EXPECT_EQ(ra_images_used(), used);
  // Without a change in between, the look is taken.
  AgeFiles();
  QueueAndRead(p);
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  ra_note_look(st);
  EXPECT_EQ(ReadStream(p), "new-bytes");
  EXPECT_EQ(ra_images_used(), used + 1);
}

// Files not read ahead are opened at their turn, as always: files changed
// just before the run (or during it), files too large, anything but a
// regular file, missing files.
TEST(ReadAhead, OnlyOlderRegularFilesOfLimitedSizeAreReadAhead) {
  TempDir d;
  std::string big = d / "BIG.RWF", empty = d / "EMPTY.RWF", fifo = d / "FIFO.RWF";
  WriteFile(big, std::string(kMaxImage + 1, 'x'));
  WriteFile(empty, "");
  ASSERT_EQ(mkdir((d / "DIR.RWF").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  AgeFiles();
  std::string recent = d / "RECENT.RWF";
  WriteFile(recent, "made during the run");
  size_t used = ra_images_used();
  for (const std::string& p : {big, empty, d / "DIR.RWF", fifo, recent, d / "MISSING.RWF"}) ASSERT_TRUE(Queue(p));
  ra_settle();  // returns: the pipe was never opened
  EXPECT_EQ(ReadStream(big), ReadFile(big));
  EXPECT_EQ(ReadStream(empty), "");
  EXPECT_EQ(dos_fopen((d / "DIR.RWF").c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(ReadStream(recent), "made during the run");
  EXPECT_EQ(ReadStream(d / "MISSING.RWF"), "<none>");
  EXPECT_EQ(ra_images_used(), used);
}

// Taking a file passes over the ones queued before it; a file passed over
// is opened at its turn.  The queue takes at most kAheadSlots paths.
TEST(ReadAhead, PassedOverFilesAndAFullQueue) {
  TempDir d;
  std::string names[kAheadSlots + 1];
  auto body = [](size_t i) {
    char b[16];
    std::snprintf(b, sizeof b, "file %zu", i);
    return std::string(b);
  };
  for (size_t i = 0; i <= kAheadSlots; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "F%zu.RWF", i);
    names[i] = d / name;
    WriteFile(names[i], body(i));
  }
  AgeFiles();
  ra_pass_all();  // nothing left queued by other tests
  ra_settle();
  EXPECT_FALSE(ra_active());
  for (size_t i = 0; i < kAheadSlots; i++) ASSERT_TRUE(Queue(names[i]));
  EXPECT_EQ(ra_room(), 0u);
  EXPECT_FALSE(Queue(names[kAheadSlots]));
  ra_settle();
  size_t used = ra_images_used();
  EXPECT_EQ(ReadStream(names[2]), "file 2");
  EXPECT_EQ(ra_images_used(), used + 1);
  EXPECT_EQ(ReadStream(names[0]), "file 0");  // passed over: read at its turn
  EXPECT_EQ(ra_images_used(), used + 1);
  EXPECT_EQ(ra_room(), 3u);
  EXPECT_EQ(ReadStream(names[kAheadSlots - 1]), body(kAheadSlots - 1));
  EXPECT_EQ(ra_images_used(), used + 2);
  EXPECT_EQ(ra_room(), kAheadSlots);
  EXPECT_FALSE(ra_active());
}

}  // namespace
