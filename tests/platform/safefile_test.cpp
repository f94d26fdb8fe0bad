// Files written under a temporary name: what is left in the directory,
// the modes, the links, the refusals and the signals.
#include "platform/safefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dircache.h"
#include "tests/support/harness.h"

namespace {
// While not 0: the errno with which an open of an unnamed file fails, as on
// a filesystem or kernel without them.
volatile int gUnnamedRefused = 0;
// While not 0: the errno with which linking a file in by its descriptor
// fails, as on a kernel that allows it only with CAP_DAC_READ_SEARCH.
volatile int gDescriptorLinkRefused = 0;
// Links asked for by descriptor and by name.
int gDescriptorLinks = 0, gNamedLinks = 0;
}  // namespace

// The linkat of this program: counts the two ways and refuses the one by
// descriptor while gDescriptorLinkRefused is set.
extern "C" int linkat(int olddir, const char* oldpath, int newdir, const char* newpath, int flags) {
  if ((flags & AT_EMPTY_PATH) != 0) {
    gDescriptorLinks++;
    if (gDescriptorLinkRefused != 0) {
      errno = gDescriptorLinkRefused;
      return -1;
    }
  } else {
    gNamedLinks++;
  }
  return static_cast<int>(syscall(SYS_linkat, olddir, oldpath, newdir, newpath, flags));
}

// The open of this program: every open goes to the kernel as it is, except
// an unnamed file's while gUnnamedRefused is set.
extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && gUnnamedRefused != 0) {
    errno = gUnnamedRefused;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace {

using Names = std::vector<std::string>;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Writes `text` through a safe file to `path` and commits it.
int Write(const std::string& path, const std::string& text) {
  SafeFile sf;
  if (safe_create(path.c_str(), false, &sf) != 0) return -1;
  if (dos_fwrite(text.data(), 1, text.size(), sf.fp) != text.size()) {
    safe_abandon(&sf);
    return -1;
  }
  return safe_commit(&sf);
}

TEST(SafeFile, NewFileGetsTheUmaskModeAndNothingElseIsLeft) {
  struct Case {
    mode_t umask;
    mode_t want;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.umask);
    TempDir d;
    mode_t old = umask(c.umask);
    int rc = Write(d / "NEW.EXP", "data");
    umask(old);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ReadFile(d / "NEW.EXP"), "data");
    EXPECT_EQ(ModeOf(d / "NEW.EXP"), c.want);
    EXPECT_EQ(DirNames(d.path), Names{"NEW.EXP"});
  }
}

// The replaced file's mode wins over the umask in both directions: bits the
// umask would take away stay, bits it would allow are not added.
TEST(SafeFile, ReplacementKeepsTheModeOfTheFileReplaced) {
  struct Case {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0600}, {077, 0666}, {0, 0640}, {027, 0604}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir d;
    WriteFile(d / "OLD.EXP", "previous");
    ASSERT_EQ(chmod((d / "OLD.EXP").c_str(), c.mode), 0);
    mode_t old = umask(c.umask);
    int rc = Write(d / "OLD.EXP", "new");
    umask(old);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ReadFile(d / "OLD.EXP"), "new");
    EXPECT_EQ(ModeOf(d / "OLD.EXP"), c.mode);
  }
}

// A name written again in another case replaces the file the run created a
// moment ago, and a new name after it needs no directory reading: every
// creation is entered in the kept directory table as it happens.
TEST(SafeFile, CreatedFilesAreFoundByLaterLookUpsInAnyCase) {
  for (bool durable : {false, true}) {
    SCOPED_TRACE(durable);
    TempDir d;
    WriteFile(d / "KEPT.RWN", "other");
    auto write = [&](const char* name, const std::string& text) {
      SafeFile sf;
      std::string path = d / name;
      if (safe_create(path.c_str(), durable, &sf) != 0) return -1;
      dos_fwrite(text.data(), 1, text.size(), sf.fp);
      return safe_commit(&sf);
    };
    ASSERT_EQ(write("A.RWN", "first"), 0);
    ASSERT_EQ(write("B.RWN", "second"), 0);
    ASSERT_EQ(write("a.rwn", "third"), 0);
    ASSERT_EQ(write("kept.rwn", "fourth"), 0);
    EXPECT_EQ(DirNames(d.path), (Names{"A.RWN", "B.RWN", "KEPT.RWN"}));
    EXPECT_EQ(ReadFile(d / "A.RWN"), "third");
    EXPECT_EQ(ReadFile(d / "B.RWN"), "second");
    EXPECT_EQ(ReadFile(d / "KEPT.RWN"), "fourth");
    size_t before = dir_cache_readings();
    ASSERT_EQ(write("C.RWN", "fifth"), 0);
    ASSERT_EQ(write("D.RWN", "sixth"), 0);
    EXPECT_EQ(dir_cache_readings(), before);
    EXPECT_EQ(DirNames(d.path), (Names{"A.RWN", "B.RWN", "C.RWN", "D.RWN", "KEPT.RWN"}));
  }
}

// The temporary file is made under a fresh name: a file or link that a
// user (or an attacker) put at the names an older version used is neither
// written through nor overwritten.
TEST(SafeFile, FilesAtOtherNamesAreLeftAlone) {
  TempDir d;
  WriteFile(d / "victim", "keep me");
  WriteFile(d / "OUT.EXP.tmp", "the user's own file");
  ASSERT_EQ(symlink((d / "victim").c_str(), (d / ".OUT.EXP.tmp").c_str()), 0);
  ASSERT_EQ(Write(d / "OUT.EXP", "export"), 0);
  EXPECT_EQ(ReadFile(d / "victim"), "keep me");
  EXPECT_EQ(ReadFile(d / "OUT.EXP.tmp"), "the user's own file");
  EXPECT_EQ(ReadFile(d / "OUT.EXP"), "export");
  EXPECT_EQ(DirNames(d.path), (Names{".OUT.EXP.tmp", "OUT.EXP", "OUT.EXP.tmp", "victim"}));
}

// A target that is a symbolic link keeps its link; the file it names is
// replaced.
TEST(SafeFile, LinkAtTheTargetIsFollowed) {
  TempDir d;
  ::mkdir((d / "real").c_str(), 0755);
  WriteFile(d / "real/DATA.EXP", "old");
  ASSERT_EQ(symlink("real/DATA.EXP", (d / "LINK.EXP").c_str()), 0);
  ASSERT_EQ(Write(d / "LINK.EXP", "new"), 0);
  struct stat st;
  ASSERT_EQ(lstat((d / "LINK.EXP").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(d / "real/DATA.EXP"), "new");
  EXPECT_EQ(DirNames(d / "real"), Names{"DATA.EXP"});
}

// A pipe (or a device such as /dev/stdout) has no file to replace: it is
// written directly and stays what it is.
TEST(SafeFile, PipeAtTheTargetIsWrittenDirectly) {
  TempDir d;
  std::string fifo = d / "PIPE.EXP";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {  // the reader: exits 0 when it got the data
    alarm(10);      // a writer that replaced the pipe never opens it
    FILE* f = std::fopen(fifo.c_str(), "rb");
    char buf[16] = {};
    size_t n = f ? std::fread(buf, 1, sizeof buf, f) : 0;
    _exit(n == 6 && std::string(buf, 6) == "export" ? 0 : 1);
  }
  EXPECT_EQ(Write(fifo, "export"), 0);
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  struct stat sb;
  ASSERT_EQ(lstat(fifo.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISFIFO(sb.st_mode));
  EXPECT_EQ(DirNames(d.path), Names{"PIPE.EXP"});
}

ino_t InodeOf(DosFile* f) {
  struct stat st;
  return fstat(fileno(f->fp), &st) == 0 ? st.st_ino : 0;
}

// Two writers of one new name: each has its own file, the first commit
// creates the target, the second replaces it whole (the target appeared
// while it was written), with and without unnamed files.
TEST(SafeFile, TwoWritersOfOneNameDoNotShareAFile) {
  for (int refused : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(refused);
    gUnnamedRefused = refused;
    TempDir d;
    SafeFile a, b;
    ASSERT_EQ(safe_create((d / "X.EXP").c_str(), false, &a), 0);
    ASSERT_EQ(safe_create((d / "X.EXP").c_str(), false, &b), 0);
    EXPECT_NE(InodeOf(a.fp), InodeOf(b.fp));
    dos_fwrite("first", 1, 5, a.fp);
    dos_fwrite("second", 1, 6, b.fp);
    ASSERT_EQ(safe_commit(&a), 0);
    EXPECT_EQ(ReadFile(d / "X.EXP"), "first");
    ASSERT_EQ(safe_commit(&b), 0);
    EXPECT_EQ(ReadFile(d / "X.EXP"), "second");
    EXPECT_EQ(DirNames(d.path), Names{"X.EXP"});
    gUnnamedRefused = 0;
  }
}

// What a directory shows while a file is written: a new target has no
// entry at all until its commit (nothing a kill could leave behind); an
// existing one has its hidden temporary file beside it.  Where unnamed files
// are refused (each way a kernel or filesystem refuses them), a new target
// takes a hidden temporary file too, and both ways end with the target
// alone, its mode from the umask.
TEST(SafeFile, NewTargetIsUnnamedUntilItsCommit) {
  struct Case {
    int refused;
    bool exists;
    size_t pending;  // entries beside the target's own while written
  } cases[] = {{0, false, 0}, {0, true, 1}, {EOPNOTSUPP, false, 1}, {EISDIR, false, 1}, {EINVAL, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.refused << " " << c.exists);
    gUnnamedRefused = c.refused;
    TempDir d;
    if (c.exists) WriteFile(d / "T.RWN", "previous");
    mode_t old = umask(027);
    SafeFile sf;
    int rc = safe_create((d / "T.RWN").c_str(), false, &sf);
    umask(old);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(sf.unnamed, c.refused == 0 && !c.exists);
    dos_fwrite("new text", 1, 8, sf.fp);
    ASSERT_EQ(dos_fflush(sf.fp), 0);
    EXPECT_EQ(DirNames(d.path).size(), c.pending + (c.exists ? 1 : 0));
    if (c.exists) {
      EXPECT_EQ(ReadFile(d / "T.RWN"), "previous");
    }
    ASSERT_EQ(safe_commit(&sf), 0);
    EXPECT_EQ(DirNames(d.path), Names{"T.RWN"});
    EXPECT_EQ(ReadFile(d / "T.RWN"), "new text");
    if (!c.exists) {
      EXPECT_EQ(ModeOf(d / "T.RWN"), 0640u);
    }
    gUnnamedRefused = 0;
  }
}

TEST(SafeFile, AbandonedOrFatallyStoppedWritesLeaveNothing) {
  TempDir d;
  WriteFile(d / "A.EXP", "previous");
  WriteFile(d / "C.EXP", "kept");
  SafeFile a, b, c, n;
  ASSERT_EQ(safe_create((d / "A.EXP").c_str(), false, &a), 0);
  ASSERT_EQ(safe_create((d / "B.EXP").c_str(), false, &b), 0);  // new: unnamed
  ASSERT_EQ(safe_create((d / "C.EXP").c_str(), false, &c), 0);
  ASSERT_EQ(safe_create((d / "N.EXP").c_str(), false, &n), 0);
  dos_fwrite("partial", 1, 7, a.fp);
  dos_fwrite("partial", 1, 7, n.fp);
  safe_abandon(&a);
  safe_abandon(&n);
  EXPECT_EQ(DirNames(d.path), (Names{c.temp.substr(c.temp.rfind('/') + 1), "A.EXP", "C.EXP"}));
  safe_remove_all();  // as the fatal stop does
  EXPECT_EQ(DirNames(d.path), (Names{"A.EXP", "C.EXP"}));
  EXPECT_EQ(ReadFile(d / "A.EXP"), "previous");
  EXPECT_EQ(ReadFile(d / "C.EXP"), "kept");
  (void)dos_fclose(b.fp);
  (void)dos_fclose(c.fp);
}

TEST(SafeFile, TargetsThatCannotBeWrittenAreRefusedAtOnce) {
  TempDir d;
  ::mkdir((d / "DIR.EXP").c_str(), 0755);
  SafeFile sf;
  EXPECT_EQ(safe_create((d / "DIR.EXP").c_str(), false, &sf), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(safe_create((d / "NODIR/X.EXP").c_str(), false, &sf), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(safe_create("", false, &sf), -1);
  EXPECT_EQ(DirNames(d.path), Names{"DIR.EXP"});
  if (geteuid() != 0) {  // the superuser may write anything
    WriteFile(d / "RO.EXP", "read-only");
    ASSERT_EQ(chmod((d / "RO.EXP").c_str(), 0444), 0);
    EXPECT_EQ(safe_create((d / "RO.EXP").c_str(), false, &sf), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(ReadFile(d / "RO.EXP"), "read-only");
  }
}

// Write errors that show only when the buffer is flushed at the commit:
// the target stays as it was (or stays missing) and the temporary file goes,
// durable or not, named or unnamed.
TEST(SafeFile, CommitThatCannotWriteKeepsThePreviousFile) {
  for (bool exists : {true, false}) {
    for (bool durable : {true, false}) {
      SCOPED_TRACE(testing::Message() << exists << " " << durable);
      TempDir d;
      if (exists) WriteFile(d / "OLD.EXP", "previous");
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {};
        getrlimit(RLIMIT_FSIZE, &rl);
        rl.rlim_cur = 1000;
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(1);
        SafeFile sf;
        if (safe_create((d / "OLD.EXP").c_str(), durable, &sf) != 0) _exit(2);
        std::string big(4000, 'x');  // stays in the stream's buffer until the commit
        if (dos_fwrite(big.data(), 1, big.size(), sf.fp) != big.size()) _exit(3);
        _exit(safe_commit(&sf) == -1 ? 0 : 4);
      }
      int st = 0;
      waitpid(pid, &st, 0);
      ASSERT_TRUE(WIFEXITED(st));
      EXPECT_EQ(WEXITSTATUS(st), 0);
      if (exists) {
        EXPECT_EQ(ReadFile(d / "OLD.EXP"), "previous");
        EXPECT_EQ(DirNames(d.path), Names{"OLD.EXP"});
      } else {
        EXPECT_EQ(DirNames(d.path), Names{});
      }
    }
  }
}

// A user's Ctrl-C, a kill or a closed terminal while the file is being
// written: the temporary file goes, and the process ends by that signal.
TEST(SafeFile, SignalsOfTheUserRemoveTheTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir d;
    WriteFile(d / "OLD.EXP", "previous");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      SafeFile sf;
      if (safe_create((d / "OLD.EXP").c_str(), false, &sf) != 0) _exit(2);
      dos_fwrite("partial", 1, 7, sf.fp);
      (void)dos_fflush(sf.fp);
      char c = 'R';
      if (write(fds[1], &c, 1) != 1) _exit(3);
      for (;;) pause();
    }
    close(fds[1]);
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    close(fds[0]);
    EXPECT_EQ(DirNames(d.path).size(), 2u);  // the target and the temporary file
    kill(pid, sig);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), sig);
    EXPECT_EQ(DirNames(d.path), Names{"OLD.EXP"});
    EXPECT_EQ(ReadFile(d / "OLD.EXP"), "previous");
  }
}

// The handlers are installed at the first file of a process: files begun
// after others were committed or abandoned are still removed on a signal,
// every one of them, and the committed files stay.
TEST(SafeFile, SignalAfterEarlierFilesRemovesEveryPendingTemporary) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir d;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      if (Write(d / "ONE.RWN", "one") != 0 || Write(d / "TWO.RWN", "two") != 0) _exit(2);
      SafeFile gone;
      if (safe_create((d / "GONE.RWN").c_str(), false, &gone) != 0) _exit(2);
      safe_abandon(&gone);
      SafeFile a, b, t;
      if (safe_create((d / "ONE.RWN").c_str(), false, &a) != 0) _exit(2);
      if (safe_create((d / "NEW.RWN").c_str(), false, &b) != 0) _exit(2);  // unnamed
      if (safe_create((d / "TWO.RWN").c_str(), false, &t) != 0) _exit(2);
      dos_fwrite("partial", 1, 7, a.fp);
      dos_fwrite("partial", 1, 7, b.fp);
      (void)dos_fflush(a.fp);
      (void)dos_fflush(b.fp);
      char c = 'R';
      if (write(fds[1], &c, 1) != 1) _exit(3);
      for (;;) pause();
    }
    close(fds[1]);
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    close(fds[0]);
    EXPECT_EQ(DirNames(d.path).size(), 4u);  // two committed files, two named temporary ones
    kill(pid, sig);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), sig);
    EXPECT_EQ(DirNames(d.path), (Names{"ONE.RWN", "TWO.RWN"}));
    EXPECT_EQ(ReadFile(d / "ONE.RWN"), "one");
    EXPECT_EQ(ReadFile(d / "TWO.RWN"), "two");
  }
}

}  // namespace

// A new file is linked in by its descriptor; where the kernel refuses that,
// through its /proc name, for that file and every later one of the run.
// (Last in this file: the turn to /proc names holds for the process.)
TEST(SafeFile, LinkByDescriptorFallsBackToTheProcName) {
  TempDir d;
  gDescriptorLinks = gNamedLinks = 0;
  ASSERT_EQ(Write(d / "A.RWN", "first"), 0);
  EXPECT_EQ(gDescriptorLinks, 1);
  EXPECT_EQ(gNamedLinks, 0);
  gDescriptorLinkRefused = ENOENT;
  ASSERT_EQ(Write(d / "B.RWN", "second"), 0);
  ASSERT_EQ(Write(d / "C.RWN", "third"), 0);
  gDescriptorLinkRefused = 0;
  EXPECT_EQ(gDescriptorLinks, 2);  // the refused one only: C went by name at once
  EXPECT_EQ(gNamedLinks, 2);
  EXPECT_EQ(DirNames(d.path), (Names{"A.RWN", "B.RWN", "C.RWN"}));
  EXPECT_EQ(ReadFile(d / "B.RWN"), "second");
  EXPECT_EQ(ReadFile(d / "C.RWN"), "third");
}

namespace {

// A host path is taken as it is: no drive, no case-insensitive match of an
// existing name, a backslash an ordinary character; the rules of the
// replacement are the same.
TEST(SafeFile, HostPathsAreTakenAsTheyAre) {
  TempDir d;
  WriteFile(d / "DATA.TXT", "upper");
  struct Case {
    std::string name;
    Names after;
  } const cases[] = {
      {"data.txt", Names{"DATA.TXT", "data.txt"}},
      {"a\\b.txt", Names{"DATA.TXT", "a\\b.txt", "data.txt"}},
      {"DATA.TXT", Names{"DATA.TXT", "a\\b.txt", "data.txt"}},
  };
  for (const Case& c : cases) {
    SafeFile sf;
    ASSERT_EQ(safe_create_host((d / c.name).c_str(), false, &sf), 0) << c.name;
    ASSERT_EQ(dos_fwrite("new", 1, 3, sf.fp), 3u);
    ASSERT_EQ(safe_commit(&sf), 0) << c.name;
    EXPECT_EQ(ReadFile(d / c.name), "new") << c.name;
    EXPECT_EQ(DirNames(d.path), c.after) << c.name;
  }
  SafeFile sf;
  EXPECT_EQ(safe_create_host("", false, &sf), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace

namespace {

// safe_write_whole in a child with a file size limit of `limit` bytes
// (0: none): its result as the exit status.
int WholeInChild(const std::string& path, const std::string& text, rlim_t limit) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    if (limit) {
      struct rlimit rl = {};
      getrlimit(RLIMIT_FSIZE, &rl);
      rl.rlim_cur = limit;
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(99);
    }
    _exit(safe_write_whole(path.c_str(), text.data(), text.size()));
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

// The whole-image write keeps every rule of the file written through a
// stream: a new file by the umask, linked in by its descriptor (or, where
// unnamed files are refused, under a hidden name renamed into place), a
// replacement keeping its mode, a link followed; each failure says its step
// and leaves the directory as it was.
TEST(SafeFile, WholeImageWriteKeepsTheRulesAndSaysWhichStepFailed) {
  struct Case {
    const char* what;
    const char* target;     // in the test's directory
    const char* before;     // the target's text before (null: none)
    mode_t mode;            // of the file before
    bool link;              // the target is a link to real/DATA.EXP
    int unnamedRefused;     // errno of O_TMPFILE, 0: allowed
    rlim_t limit;           // file size limit, 0: none
    int want;
    const char* after;      // the file's text after (null: missing)
    mode_t wantMode;
  } cases[] = {
      {"new", "NEW.RWN", nullptr, 0, false, 0, 0, SAFE_OK, "image", 0640},
      {"new, no unnamed file", "NEW.RWN", nullptr, 0, false, EOPNOTSUPP, 0, SAFE_OK, "image", 0640},
      {"replaced", "OLD.RWN", "previous", 0604, false, 0, 0, SAFE_OK, "image", 0604},
      {"link", "LINK.RWN", "previous", 0600, true, 0, 0, SAFE_OK, "image", 0600},
      {"new, too big", "NEW.RWN", nullptr, 0, false, 0, 3, SAFE_NOT_WRITTEN, nullptr, 0},
      {"replaced, too big", "OLD.RWN", "previous", 0644, false, 0, 3, SAFE_NOT_WRITTEN, "previous", 0644},
      {"directory", "DIR.RWN", nullptr, 0, false, 0, 0, SAFE_NOT_CREATED, nullptr, 0},
      {"no directory", "NODIR/X.RWN", nullptr, 0, false, 0, 0, SAFE_NOT_CREATED, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::string target = d / c.target, file = target;
    if (c.link) {
      ::mkdir((d / "real").c_str(), 0755);
      file = d / "real/DATA.EXP";
      ASSERT_EQ(symlink("real/DATA.EXP", target.c_str()), 0);
    }
    if (c.before) {
      WriteFile(file, c.before);
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    }
    if (std::strcmp(c.target, "DIR.RWN") == 0) ::mkdir(target.c_str(), 0755);
    Names names = DirNames(d.path);
    if (!c.before && c.want == SAFE_OK) names = {c.target};
    gUnnamedRefused = c.unnamedRefused;
    mode_t old = umask(027);
    int rc = WholeInChild(target, "image", c.limit);
    umask(old);
    gUnnamedRefused = 0;
    EXPECT_EQ(rc, c.want);
    if (c.after) {
      EXPECT_EQ(ReadFile(file), c.after);
      EXPECT_EQ(ModeOf(file), c.wantMode);
    } else if (std::strcmp(c.target, "DIR.RWN") != 0) {
      EXPECT_NE(access(file.c_str(), F_OK), 0);
    }
    EXPECT_EQ(DirNames(d.path), names);
  }
  EXPECT_EQ(safe_write_whole("", "x", 1), SAFE_NOT_CREATED);
  EXPECT_EQ(errno, ENOENT);
}

// A scratch file is open for reading and writing, has no name in its
// directory whether the filesystem makes unnamed files or not (their
// absence: EOPNOTSUPP, EISDIR or EINVAL), and is the process's alone (0600
// whatever the umask, close-on-exec).  An unnamed file refused for any
// other reason, or a directory that is missing, is the failure itself.
TEST(SafeFile, ScratchFilesHaveNoNameAndAreTheProcesssOwn) {
  struct Case {
    int refused;  // errno of O_TMPFILE, 0: allowed
    bool made;
  } cases[] = {{0, true}, {EOPNOTSUPP, true}, {EISDIR, true}, {EINVAL, true}, {EACCES, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    TempDir d;
    gUnnamedRefused = c.refused;
    mode_t old = umask(0);
    errno = 0;
    int fd = safe_scratch_fd(d.path);
    int e = errno;
    umask(old);
    gUnnamedRefused = 0;
    EXPECT_EQ(DirNames(d.path), Names{});
    if (!c.made) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(e, c.refused);
      continue;
    }
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(write(fd, "rows", 4), 4);
    char buf[4] = {};
    ASSERT_EQ(pread(fd, buf, sizeof buf, 0), 4);
    EXPECT_EQ(std::string(buf, sizeof buf), "rows");
    close(fd);
  }
  TempDir d;
  errno = 0;
  EXPECT_EQ(safe_scratch_fd(d / "MISSING"), -1);
  EXPECT_EQ(errno, ENOENT);
}
