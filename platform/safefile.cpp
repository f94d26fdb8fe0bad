// Temporary files moved into place; see safefile.h.
#include "platform/safefile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dircache.h"
#include "platform/dospath.h"

namespace {

// The temporary files not yet committed or abandoned, as fixed buffers that
// the signal handler can read without allocating.  A slot is written only
// while the signals below are blocked, and marked used after its path is
// complete.
constexpr int kSlots = 16;
char gPath[kSlots][PATH_MAX];
volatile sig_atomic_t gUsed[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i]) unlink(gPath[i]);
  // The signal goes on as if nobody had caught it: it is blocked while this
  // handler runs and is delivered, with its default action, on return.
  signal(sig, SIG_DFL);
  raise(sig);
}

// Catches the signals a user sends, unless the process ignores them (a run
// under nohup keeps ignoring SIGHUP) or has a handler of its own.
void set_handlers() {
  for (int sig : kSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    sigaction(sig, &sa, nullptr);
  }
}

// Blocks the signals while the list changes.
struct SignalBlock {
  sigset_t old;
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

void unregister(SafeFile* sf) {
  if (sf->slot < 0) return;
  SignalBlock block;
  gUsed[sf->slot] = 0;
  sf->slot = -1;
}

// Removes the temporary file, telling the kept directory tables.
void remove_temp(SafeFile* sf) {
  DirChange change = dir_change_begin(sf->temp);
  if (unlink(sf->temp.c_str()) == 0) dir_change_end(change, false);
  unregister(sf);
  sf->temp.clear();
}

// The directory part of a host path ("." when there is none).
std::string dir_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The file that receives the data: the target itself, or the file a
// symbolic link there points to.
std::string final_target(const std::string& host) {
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return host;
  char* real = realpath(host.c_str(), nullptr);
  if (real == nullptr) return host;  // a dangling link is replaced itself
  std::string out = real;
  free(real);
  return out;
}

// The permissions of the file replaced, or 0666 less the umask for a new
// one; -1 with errno when the target cannot be replaced.
int target_mode(const std::string& target, mode_t* mode) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (access(target.c_str(), W_OK) != 0) return -1;
    *mode = st.st_mode & 0777;  // permission bits only: no set-id bit passes to a new file
    return 0;
  }
  if (errno != ENOENT) return -1;
  mode_t mask = umask(0);
  umask(mask);
  *mode = 0666 & ~mask;
  return 0;
}

void sync_dir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);  // the rename itself has happened; this only hastens it to the disk
  close(fd);
}

// Records the failure for the programs' reasons (dos_last_failure) and
// returns -1 with errno kept.
int failed(const char* op, const std::string& host) {
  int e = errno;
  dos_note_failure(op, host, e);
  errno = e;
  return -1;
}

int safe_create_at(const char* dospath, bool durable, SafeFile* sf);

}  // namespace

int safe_create(const char* dospath, bool durable, SafeFile* sf) {
  int rc = safe_create_at(dospath, durable, sf);
  return rc == 0 ? 0 : failed("create", sf->target.empty() ? std::string(dospath ? dospath : "") : sf->target);
}

namespace {

int safe_create_at(const char* dospath, bool durable, SafeFile* sf) {
  *sf = SafeFile();
  if (dospath == nullptr || dospath[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  sf->target = final_target(dos_resolve(dospath));
  sf->durable = durable;
  struct stat st;
  if (stat(sf->target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    FILE* fp = std::fopen(sf->target.c_str(), "wb");
    if (fp == nullptr) return -1;
    sf->fp = new DosFile{fp, false, false};
    sf->direct = true;
    return 0;
  }
  if (target_mode(sf->target, &sf->mode) != 0) return -1;
  std::string dir = dir_of(sf->target);
  size_t slash = sf->target.find_last_of('/');
  std::string base = slash == std::string::npos ? sf->target : sf->target.substr(slash + 1);
  std::string tmpl = (dir == "/" ? std::string() : dir) + "/." + base + ".XXXXXX";
  if (tmpl.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  set_handlers();
  DirChange change = dir_change_begin(tmpl);
  std::string made = tmpl;
  int fd;
  {
    SignalBlock block;
    fd = mkostemp(made.data(), O_CLOEXEC);
    if (fd >= 0) {
      for (int i = 0; i < kSlots; ++i) {
        if (gUsed[i]) continue;
        std::memcpy(gPath[i], made.c_str(), made.size() + 1);
        gUsed[i] = 1;
        sf->slot = i;
        break;
      }
    }
  }
  if (fd < 0) return -1;
  sf->temp = made;
  change.name = made.substr(made.find_last_of('/') + 1);
  dir_change_end(change, true);
  FILE* fp = fchmod(fd, sf->mode) == 0 ? fdopen(fd, "wb") : nullptr;
  if (fp == nullptr) {
    int e = errno;
    close(fd);
    remove_temp(sf);
    errno = e;
    return -1;
  }
  sf->fp = new DosFile{fp, false, false};
  return 0;
}

}  // namespace

int safe_commit(SafeFile* sf) {
  DosFile* f = sf->fp;
  sf->fp = nullptr;
  if (f == nullptr) {
    errno = EBADF;
    return -1;
  }
  bool ok = std::fflush(f->fp) == 0 && !f->failed && !std::ferror(f->fp);
  int e = ok ? 0 : (errno ? errno : EIO);
  if (sf->direct) {
    int closed = dos_fclose(f);
    if (!ok) errno = e;
    return closed == 0 && ok ? 0 : failed("write", sf->target);
  }
  if (ok && sf->durable && fsync(fileno(f->fp)) != 0) {
    ok = false;
    e = errno;
  }
  if (dos_fclose(f) != 0 && ok) {
    ok = false;
    e = errno ? errno : EIO;
  }
  if (ok) {
    DirChange from = dir_change_begin(sf->temp);
    DirChange to = dir_change_begin(sf->target);
    if (rename(sf->temp.c_str(), sf->target.c_str()) == 0) {
      dir_change_end(from, false);
      dir_change_end(to, true);
      unregister(sf);
      sf->temp.clear();
      if (sf->durable) sync_dir(dir_of(sf->target));
      return 0;
    }
    e = errno;
  }
  remove_temp(sf);
  errno = e;
  return failed("write", sf->target);
}

void safe_abandon(SafeFile* sf) {
  if (sf->fp != nullptr) dos_fclose(sf->fp);
  sf->fp = nullptr;
  if (!sf->temp.empty()) remove_temp(sf);
}

void safe_remove_all() {
  SignalBlock block;
  for (int i = 0; i < kSlots; ++i) {
    if (!gUsed[i]) continue;
    unlink(gPath[i]);
    gUsed[i] = 0;
  }
}
