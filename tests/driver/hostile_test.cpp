// BOSK over hostile or unlucky files: pipes, devices and links where its
// inputs and work files should be, request files past their bounds or with
// NUL bytes, DOS paths that climb above their drive, an area file of any
// size.  Every case must end at once with its result character and leave
// every file it should not touch as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/boskfix.h"

namespace {

const char* const kUsers = "lastuser|ABC|MASTER|MASTER|AB CD EF\nprofile|MASTER|MASTER|50=15\n";
const char* const kId = "/I=ABCDEF0123456789";
const char* const kRequest = "REPORT=C:\\VELMAR\\PAYLIST.RWF\n";

struct Site : BoskSite {
  Site() {
    WriteEnv("CCC   ");
    MakeDb(kUsers);
    CopySample("PAYLIST.RWF");
    CopySample("SALDRIMO.RWA");
  }
};

// Opens the far end of a pipe after a while, so that a run that waits on
// the pipe ends and the test fails on what it did, not by its time limit.
class PipeRelease {
 public:
  explicit PipeRelease(std::string path) : path_(std::move(path)) {
    worker_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      if (cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
      int fd = open(path_.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) {
        released_ = true;
        close(fd);
      }
    });
  }
  ~PipeRelease() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }
  bool released() const { return released_; }

 private:
  std::string path_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  bool released_ = false;
  std::thread worker_;
};

// The bytes of a literal, NUL bytes included.
template <size_t N> std::string Bytes(const char (&text)[N]) { return std::string(text, N - 1); }

std::string JunkOf(const Site& s) { return ReadFile(s.Velmar('C', "boskjnk.ABC")); }

// A request file past its bounds or with a NUL byte fails the load, and the
// line at fault is named on the debug channel.
TEST(BoskHostile, RequestFileOutsideItsBoundsEndsWithThree) {
  struct Case {
    const char* what;
    std::string request;
    std::string message;
  };
  const Case cases[] = {
      {"a NUL cutting a width short", Bytes("REPORT=C:\\VELMAR\\PAYLIST.RWF\nPAGEWIDTH=80\0junk\n"),
       "line 2: holds a NUL byte"},
      {"a NUL hiding an empty value", Bytes("REPORT=\0C:\\VELMAR\\PAYLIST.RWF\n"),
       "line 1: holds a NUL byte"},
      {"a NUL in a comment", Bytes(";\0\nREPORT=C:\\VELMAR\\PAYLIST.RWF\n"), "line 1: holds a NUL byte"},
      {"a line of 1025 bytes", std::string(kRequest) + ";" + std::string(1024, 'x') + "\n",
       "line 2: longer than 1024 bytes"},
      {"a file of 65537 bytes", std::string(kRequest) + std::string(65537 - std::strlen(kRequest) - 2, '\n') + ";\n",
       "longer than 65536 bytes"},
  };
  Site s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(s.Velmar('C', "boskin.ABC"), c.request);
    RunResult r = s.Run({kId, "/D"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(s.Result(), '3');
    EXPECT_NE(JunkOf(s).find("Request file C:\\velmar\\boskin.ABC: " + c.message), std::string::npos) << JunkOf(s);
  }
  // At the bounds the request is read: a comment line of 1024 bytes in a
  // file of 65536 bytes.
  std::string atBounds = std::string(kRequest) + ";" + std::string(1023, 'x') + "\n";
  atBounds += std::string(65536 - atBounds.size(), '\n');
  WriteFile(s.Velmar('C', "boskin.ABC"), atBounds);
  RunResult r = s.Run({kId});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.Result(), '0');
}

// A pipe where an input should be is refused without waiting for a writer.
TEST(BoskHostile, PipesForInputsAreRefusedAtOnce) {
  struct Case {
    const char* what;
    std::string pipe;  // under the site directory
    std::string request;
    bool loginFromArea;
    const char* err;  // on standard error, or null
  };
  const Case cases[] = {
      {"VELMAR.ENV", "c/VELMAR/VELMAR.ENV", kRequest, false, nullptr},
      {"the request file", "c/VELMAR/boskin.ABC", "", false, nullptr},
      {"the report format", "c/VELMAR/PIPE.RWF", "REPORT=C:\\VELMAR\\PIPE.RWF\n", false, nullptr},
      {"the communication area", "ica", kRequest, true, "BOSK: cannot read the communication area "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site s;
    if (!c.request.empty()) s.WriteRequest("ABC", c.request);
    std::string pipe = s.dir / c.pipe;
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    RunResult r;
    bool released;
    {
      PipeRelease release(pipe);
      r = s.Run(c.loginFromArea ? std::vector<std::string>{} : std::vector<std::string>{kId});
      released = release.released();
    }
    EXPECT_FALSE(released) << "the run waited on the pipe";
    EXPECT_EQ(r.status, 255);
    if (!c.loginFromArea) {
      EXPECT_EQ(s.Result(), '3');
    }
    if (c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    struct stat st;
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// The work files of fixed names and the area are written in place: a link
// planted under one of those names is refused, and the file it points to
// stays as it was.
TEST(BoskHostile, PlantedLinksAreNotWrittenThrough) {
  struct Case {
    const char* what;
    std::string link;  // under the site directory
    std::vector<std::string> args;
    int status;
    char result;  // '\0': the area itself is the link
    const char* err;
  };
  const Case cases[] = {
      {"the redirection file", "c/VELMAR/boskjnk.ABC", {kId, "/D"}, 255, 'B', "a symbolic link; refused"},
      {"the compile listing", "c/VELMAR/rwcmplst.ABC", {kId}, 255, '7', nullptr},
      {"the communication area", "ica", {kId}, 0, '\0', "BOSK: cannot write the result character into "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site s;
    s.WriteRequest("ABC", kRequest);
    std::string victim = s.dir / "victim", link = s.dir / c.link;
    WriteFile(victim, "abcdefghijklmnopqrstuvwxyz");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    RunResult r = s.Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.result) {
      EXPECT_EQ(s.Result(), c.result);
    }
    if (c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFile(victim), "abcdefghijklmnopqrstuvwxyz");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

// rwrun writes the request file and the area into the site under their
// fixed names: a link planted there is refused too.
TEST(BoskHostile, RwrunRefusesPlantedLinks) {
  for (const char* name : {"boskin.ABC", "VELMAR.ICA"}) {
    SCOPED_TRACE(name);
    Site s;
    std::string victim = s.dir / "victim", link = s.Velmar('C', name);
    WriteFile(victim, "abcdefghijklmnopqrstuvwxyz");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    RunResult r = RunProgram("rwrun", {"--site=" + s.c, "--login=ABCDEF0000000000", s.Velmar('C', "PAYLIST.RWF")},
                             s.dir.path, "", s.Env({"RW_DRIVE_C=", "RW_ICA="}));
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("rwrun: cannot write the "), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(victim), "abcdefghijklmnopqrstuvwxyz");
  }
}

// The area is 16 bytes in a file of any size: only they are read and
// written.  A device is no area.
TEST(BoskHostile, AreaIsSixteenBytesInPlace) {
  Site s;
  s.WriteRequest("ABC", kRequest);
  // 64 MiB, sparse: rewriting it whole would fill its blocks.
  const off_t big = 64 << 20;
  {
    int fd = open(s.ica.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "abcdefghijklmnop", 16, 0), 16);
    ASSERT_EQ(ftruncate(fd, big), 0);
    close(fd);
  }
  RunResult r = s.Run({kId});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  struct stat st;
  ASSERT_EQ(stat(s.ica.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, big);
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the area file was rewritten whole";
  char head[17] = {};
  int fd = open(s.ica.c_str(), O_RDONLY);
  ASSERT_EQ(pread(fd, head, 16, 0), 16);
  close(fd);
  EXPECT_EQ(std::string(head, 16), "abcdefghij0lmnop");

  r = s.Run({kId}, {"RW_ICA=/dev/null"});
  EXPECT_NE(r.err.find("BOSK: cannot write the result character into /dev/null: not a regular file"),
            std::string::npos)
      << r.err;
}

// ".." in a DOS path stops at its drive's root, as on DOS: the output of
// the report lands inside drive C whatever the request climbs.
TEST(BoskHostile, OutputStaysOnItsDrive) {
  struct Case {
    const char* output;
    const char* landsAt;  // under drive C's directory
  };
  const Case cases[] = {
      {"C:\\..\\escaped.txt", "escaped.txt"},
      {"C:\\VELMAR\\..\\..\\x.txt", "x.txt"},
      {"C:/../y.txt", "y.txt"},
      {"C:\\VELMAR\\SUB\\..\\..\\..\\VELMAR\\z.txt", "VELMAR/z.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Site s;
    s.WriteRequest("ABC", std::string(kRequest) + "OUTPUT=" + c.output + "\n");
    RunResult r = s.Run({kId});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(FileExists(s.c + "/" + c.landsAt));
    std::string name = std::string(c.landsAt).substr(std::string(c.landsAt).rfind('/') + 1);
    EXPECT_FALSE(FileExists(s.dir / name)) << "written above drive C";
  }
}

// Memory running out anywhere in a run (a malloc that fails for good from
// its N-th call on, tests/preload/failmalloc.cc) ends it with result Z and
// status 255, the area written; or, where the failure never comes, as the
// run ends with memory to spare.  Never an abort with the area untouched.
TEST(BoskHostile, MemoryRunningOutEndsWithZ) {
#ifndef RW_FAILMALLOC
  GTEST_SKIP() << "no failing malloc in the sanitizer build";
#else
  Site s;
  s.WriteRequest("ABC", kRequest);
  const std::string preload = "LD_PRELOAD=" + std::string(RW_FAILMALLOC);
  const std::string clock = "SOURCE_DATE_EPOCH=1600000000";  // one date line in every report
  RunResult good = s.Run({kId}, {preload, clock, "RW_FAIL_MALLOC_COUNT=1"});
  ASSERT_EQ(good.status, 0) << good.out << good.err;
  const std::string report = ReadFile(s.Velmar('C', "boskdat.ABC"));
  size_t at = good.err.rfind("malloc calls: ");
  ASSERT_NE(at, std::string::npos) << good.err;
  long calls = std::stol(good.err.substr(at + 14));
  std::vector<std::string> names = DirNames(s.Velmar('C', ""));
  // Every early call, then every seventh: a few hundred runs.
  int stops = 0;
  for (long n = 1; n <= calls + 1; n += n < 64 ? 1 : 7) {
    SCOPED_TRACE("malloc fails from call " + std::to_string(n));
    std::remove(s.ica.c_str());
    std::remove(s.Velmar('C', "boskdat.ABC").c_str());
    RunResult r = s.Run({kId}, {preload, clock, "RW_FAIL_MALLOC_AFTER=" + std::to_string(n)});
    if (r.status == 255) {
      ++stops;
      EXPECT_EQ(s.Result(), 'Z') << r.out << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(s.Result(), '0');
      EXPECT_EQ(ReadFile(s.Velmar('C', "boskdat.ABC")), report);
    }
    // Nothing of the run's own is left (the store's write-ahead files of a
    // database not closed are its own, read again at the next open).
    for (const std::string& name : DirNames(s.Velmar('C', ""))) {
      bool store = name == "VELMAR01.DB-wal" || name == "VELMAR01.DB-shm";
      EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end() || name == "boskdat.ABC" || store)
          << "left behind: " << name;
    }
  }
  EXPECT_GT(stops, 0);
#endif
}

}  // namespace
