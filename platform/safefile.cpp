// Temporary files moved into place; see safefile.h.
#include "platform/safefile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/dircache.h"
#include "platform/dospath.h"

namespace {

// The temporary files not yet committed or abandoned, as fixed buffers that
// the signal handler can read without allocating.  A slot's path is written
// only inside the creation window below, and the slot is marked used after
// its path is complete; clearing the mark is one store, so a handler sees
// either the whole entry or none.
constexpr int kSlots = 16;
char gPath[kSlots][PATH_MAX];
volatile sig_atomic_t gUsed[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The creation window: between creating a temporary file and entering it in
// a slot, a signal must not end the process (the file would stay behind) and
// the handler must not act on a half-written slot.  Instead of blocking the
// signals (two system calls a file), the handler only notes a signal that
// arrives in the window; the signal is acted on as soon as the window closes.
volatile sig_atomic_t gInWindow = 0;
volatile sig_atomic_t gDeferred = 0;

void remove_and_raise(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i]) unlink(gPath[i]);
  // The signal goes on as if nobody had caught it: it takes its default
  // action once it is raised again with the default disposition.
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_signal(int sig) {
  if (gInWindow) {
    gDeferred = sig;
    return;
  }
  remove_and_raise(sig);
}

void open_window() {
  gInWindow = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void close_window() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gInWindow = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  int sig = gDeferred;
  if (sig != 0) remove_and_raise(sig);
}

// Catches the signals a user sends, unless the process ignores them (a run
// under nohup keeps ignoring SIGHUP) or has a handler of its own.  Done once
// per process: the dispositions this looks at are the ones the process
// started with.
void set_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESTART;  // a signal noted in the creation window must not fail the open
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    sigaction(sig, &sa, nullptr);
  }
}

// Six letters or digits for a temporary name.  Unpredictable names are not
// what keeps the file safe (O_EXCL does: an existing name, a planted link
// included, is never opened); they only make a clash with another run rare.
// The generator is seeded once per process.
void name_suffix(char* out) {
  static uint64_t state = 0;
  if (state == 0) {
    if (getentropy(&state, sizeof state) != 0) {
      struct timespec ts;
      clock_gettime(CLOCK_REALTIME, &ts);
      state = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 20) ^
              (static_cast<uint64_t>(getpid()) << 40);
    }
    state |= 1;
  }
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  state ^= state >> 12;  // xorshift64*
  state ^= state << 25;
  state ^= state >> 27;
  uint64_t v = state * 2685821657736338717ULL;
  for (int i = 0; i < 6; ++i) {
    out[i] = kChars[v % 62];
    v /= 62;
  }
}

// The directory part of a host path ("." when there is none).
std::string dir_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The template of the hidden temporary name beside `target`: its directory,
// then ".NAME.XXXXXX".
std::string temp_template(const std::string& target) {
  std::string dir = dir_of(target);
  size_t slash = target.find_last_of('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return (dir == "/" ? std::string() : dir) + "/." + base + ".XXXXXX";
}

// Makes a fresh ".BASE.XXXXXX" in the template's place with `make` (which
// creates the entry under the name given, failing with EEXIST when the name
// is taken) and enters it in a slot, inside the creation window.  False
// with errno when no name could be made.
template <typename Make>
bool make_temp(std::string* made, int* slot, Make make) {
  constexpr int kTries = 100;
  size_t x = made->size() - 6;
  for (int t = 0; t < kTries; ++t) {
    name_suffix(made->data() + x);
    int free_slot = -1;
    for (int i = 0; i < kSlots && free_slot < 0; ++i)
      if (!gUsed[i]) free_slot = i;
    open_window();
    bool ok = make(made->c_str());
    int e = errno;
    if (ok && free_slot >= 0) {
      std::memcpy(gPath[free_slot], made->c_str(), made->size() + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      gUsed[free_slot] = 1;
      *slot = free_slot;
    }
    close_window();
    if (ok) return true;
    if (e != EEXIST) {
      errno = e;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

// Creates the temporary file under a fresh hidden name.  The file is created
// with 0666, so the kernel applies the process's umask (and a directory's
// default ACL) exactly as for any new file.  Null with errno when no name
// could be made.
FILE* create_temp(std::string* made, int* slot) {
  FILE* fp = nullptr;
  // "x": O_EXCL, "e": O_CLOEXEC; no descriptor flags to look up afterwards.
  make_temp(made, slot, [&fp](const char* name) { return (fp = std::fopen(name, "wbxe")) != nullptr; });
  return fp;
}

// Whether this process can name its open files through /proc (looked at
// once), which linking an unnamed file into place needs.
bool proc_fds() {
  static int known = -1;
  if (known < 0) known = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  return known == 1;
}

// Creates an unnamed file in `dir` for a new target: it has no directory
// entry until the commit links it in under the target's name, so a run that
// is killed, fails or gives the file up leaves nothing behind, and a new
// file costs one change of its directory instead of two (creation and
// rename).  Its mode comes from its creation with 0666, as for the named
// temporary file.  Null when the filesystem, the kernel or a missing /proc
// does not allow it (the caller falls back to the named temporary file,
// which also reports a directory that is missing or not writable).
// open_unnamed gives the descriptor (or -1), create_unnamed a stream on it.
int open_unnamed(const std::string& dir) {
  if (!proc_fds()) return -1;
  return open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

FILE* create_unnamed(const std::string& dir) {
  int fd = open_unnamed(dir);
  if (fd < 0) return nullptr;
  FILE* fp = fdopen(fd, "wb");
  if (fp == nullptr) close(fd);
  return fp;
}

// Links the open file `fd` in under `name`.  By the descriptor itself
// (AT_EMPTY_PATH, which newer kernels allow for a file the process opened
// and older ones only with CAP_DAC_READ_SEARCH) while the kernel allows it:
// it spares the look-up of the file's /proc name.  A refusal (ENOENT,
// EPERM, or EINVAL from a kernel without the flag) turns to the /proc name
// for this and every later link of the process.  0, or -1 with errno.
int link_fd(int fd, const char* name) {
  static bool by_descriptor = true;
  if (by_descriptor) {
    if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
    by_descriptor = false;
  }
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

// Links the unnamed file open as `fd` (complete and closed through its
// stream) in under the target's name.  A target that appeared while the
// file was written (linking never replaces a file: EEXIST) is replaced
// whole, as any existing target is: the file is linked under a fresh hidden
// name, left in sf->temp for the rename.  0, or -1 with errno.
int link_unnamed(SafeFile* sf, int fd) {
  if (link_fd(fd, sf->target.c_str()) == 0) return 0;
  if (errno != EEXIST) return -1;
  std::string made = temp_template(sf->target);
  if (!make_temp(&made, &sf->slot, [fd](const char* name) { return link_fd(fd, name) == 0; })) return -1;
  sf->temp = made;
  return 0;
}

void unregister(SafeFile* sf) {
  if (sf->slot < 0) return;
  gUsed[sf->slot] = 0;
  sf->slot = -1;
}

// Ends the kept directory table's change for a replacement that did not
// happen: the directory's entries are as they were.
void end_unchanged(SafeFile* sf) {
  if (!sf->changing) return;
  sf->changing = false;
  dir_change_end(sf->change, sf->change.existed);
}

// Removes the temporary file (an unnamed one has no name to remove).  The
// hidden name was never entered in the kept directory table, and with it
// gone the entries are as before.
void remove_temp(SafeFile* sf) {
  if (!sf->temp.empty()) unlink(sf->temp.c_str());
  unregister(sf);
  sf->temp.clear();
  end_unchanged(sf);
}

// What is at the target, from one look at it (two more only for a symbolic
// link: the file it points to is the one replaced, and a dangling link is
// replaced itself).  Sets sf->target to the file that receives the data,
// sf->mode and *exists for a file replaced, sf->direct for a device, pipe
// or socket; -1 with errno when the target cannot be replaced.
int look_at_target(const std::string& host, SafeFile* sf, bool* exists) {
  sf->target = host;
  *exists = false;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  if (S_ISLNK(st.st_mode)) {
    char* real = realpath(host.c_str(), nullptr);
    if (real == nullptr) return 0;  // dangling
    sf->target = real;
    free(real);
    if (stat(sf->target.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    sf->direct = true;
    return 0;
  }
  if (access(sf->target.c_str(), W_OK) != 0) return -1;
  sf->mode = st.st_mode & 0777;  // permission bits only: no set-id bit passes to a new file
  *exists = true;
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

int safe_create_at(const std::string& host, bool missing, bool durable, SafeFile* sf);
int create_looked(SafeFile* sf, bool exists);

}  // namespace

int safe_create(const char* dospath, bool durable, SafeFile* sf) {
  *sf = SafeFile();
  int rc = -1;
  if (dospath == nullptr || dospath[0] == '\0') {
    errno = ENOENT;
  } else {
    bool missing = false;
    std::string host = dos_resolve(dospath, &missing);
    rc = safe_create_at(host, missing, durable, sf);
  }
  return rc == 0 ? 0 : failed("create", sf->target.empty() ? std::string(dospath ? dospath : "") : sf->target);
}

int safe_create_host(const char* host, bool durable, SafeFile* sf) {
  *sf = SafeFile();
  int rc = -1;
  if (host == nullptr || host[0] == '\0') {
    errno = ENOENT;
  } else {
    rc = safe_create_at(host, false, durable, sf);
  }
  return rc == 0 ? 0 : failed("create", sf->target.empty() ? std::string(host ? host : "") : sf->target);
}

namespace {

// `host` is the target; `missing` when the DOS look-up has just found it
// missing.
int safe_create_at(const std::string& host, bool missing, bool durable, SafeFile* sf) {
  sf->durable = durable;
  bool exists = false;
  // A target the look-up just found missing needs no look of its own: the
  // creation of the temporary file beside it answers for its directory.
  if (!missing && look_at_target(host, sf, &exists) != 0) return -1;
  if (missing) sf->target = host;
  return create_looked(sf, exists);
}

// The creation after the look at the target (sf->target, sf->direct and
// sf->mode set by it; `exists` for a file replaced).
int create_looked(SafeFile* sf, bool exists) {
  bool durable = sf->durable;
  if (sf->direct) {
    FILE* fp = std::fopen(sf->target.c_str(), "wbe");  // "e": not handed to programs this one runs
    if (fp == nullptr) return -1;
    sf->fp = new DosFile{fp, false, false};
    return 0;
  }
  std::string dir = dir_of(sf->target);
  std::string made = temp_template(sf->target);
  if (made.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  set_handlers();
  // A quick replacement is entered in the kept directory table as one change
  // of the target, begun now while the look-up's view of the directory is
  // fresh and ended after the rename.  A durable one (an export, written
  // over a long time) ends that change once the temporary file is made and
  // begins another just before the rename, so a change by another process
  // while it is written is seen.
  sf->change = dir_change_begin(sf->target, exists ? DIR_EXISTS : DIR_MISSING);
  sf->changing = true;
  FILE* fp = nullptr;
  if (!exists) {
    fp = create_unnamed(dir);
    sf->unnamed = fp != nullptr;
  }
  if (fp == nullptr) fp = create_temp(&made, &sf->slot);
  int e = errno;
  if (fp == nullptr || durable) end_unchanged(sf);
  if (fp == nullptr) {
    errno = e;
    return -1;
  }
  if (!sf->unnamed) sf->temp = made;
  // A new file already has 0666 less the umask from its creation; a
  // replacement takes the mode of the file it replaces.
  if (exists && fchmod(fileno(fp), sf->mode) != 0) {
    e = errno;
    std::fclose(fp);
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
  // An unnamed file is linked in after its checked close, through a second
  // descriptor that keeps it alive.
  int keep = -1;
  if (ok && sf->unnamed && (keep = fcntl(fileno(f->fp), F_DUPFD_CLOEXEC, 0)) < 0) {
    ok = false;
    e = errno;
  }
  if (dos_fclose(f) != 0 && ok) {
    ok = false;
    e = errno ? errno : EIO;
  }
  if (ok && !sf->changing) {
    sf->change = dir_change_begin(sf->target);
    sf->changing = true;
  }
  if (ok && sf->unnamed) {
    ok = link_unnamed(sf, keep) == 0;
    e = errno;
    if (ok && sf->temp.empty()) {
      close(keep);
      sf->changing = false;
      dir_change_end(sf->change, true);
      if (sf->durable) sync_dir(dir_of(sf->target));
      return 0;
    }
  }
  if (keep >= 0) close(keep);
  if (ok) {
    if (rename(sf->temp.c_str(), sf->target.c_str()) == 0) {
      unregister(sf);
      sf->temp.clear();
      sf->changing = false;
      dir_change_end(sf->change, true);
      if (sf->durable) sync_dir(dir_of(sf->target));
      return 0;
    }
    e = errno;
  }
  remove_temp(sf);
  errno = e;
  return failed("write", sf->target);
}

namespace {

// The whole of a new file written to an unnamed file in its directory and
// linked in, the open descriptor written and linked directly: no stream, no
// second descriptor.  1 when no unnamed file can be made there (the caller
// goes the general way, which also reports a directory that is missing or
// not writable); else as safe_write_whole.
int write_unnamed(SafeFile* sf, const void* data, size_t size) {
  if (!proc_fds()) return 1;
  sf->change = dir_change_begin(sf->target, DIR_MISSING);
  sf->changing = true;
  int fd = open_unnamed(dir_of(sf->target));
  if (fd < 0) {
    end_unchanged(sf);
    return 1;
  }
  sf->unnamed = true;
  if (host_write_fd(fd, data, size) != 0) {
    int e = errno;
    close(fd);
    end_unchanged(sf);
    errno = e;
    return SAFE_NOT_WRITTEN;
  }
  set_handlers();  // a target that appeared meanwhile takes a hidden name
  if (link_unnamed(sf, fd) != 0) {
    int e = errno;
    close(fd);
    remove_temp(sf);
    errno = e;
    failed("write", sf->target);
    return SAFE_NOT_COMMITTED;
  }
  // The close of a file every write of which succeeded fails only where the
  // filesystem writes on close (a network one): the name linked is then
  // taken away again, and the failure reported.
  if (close(fd) != 0) {
    int e = errno;
    if (sf->temp.empty()) unlink(sf->target.c_str());
    remove_temp(sf);
    errno = e;
    failed("write", sf->target);
    return SAFE_NOT_COMMITTED;
  }
  if (!sf->temp.empty()) {
    if (rename(sf->temp.c_str(), sf->target.c_str()) != 0) {
      int e = errno;
      remove_temp(sf);
      errno = e;
      failed("write", sf->target);
      return SAFE_NOT_COMMITTED;
    }
    unregister(sf);
    sf->temp.clear();
  }
  sf->changing = false;
  dir_change_end(sf->change, true);
  return SAFE_OK;
}

}  // namespace

int safe_write_whole(const char* dospath, const void* data, size_t size) {
  SafeFile sf;
  bool missing = false, exists = false;
  std::string host;
  int rc = -1;
  if (dospath == nullptr || dospath[0] == '\0') {
    errno = ENOENT;
  } else {
    host = dos_resolve(dospath, &missing);
    if (missing) sf.target = host;
    rc = missing ? 0 : look_at_target(host, &sf, &exists);
  }
  if (rc == 0 && !exists && !sf.direct) {
    int r = write_unnamed(&sf, data, size);
    if (r != 1) return r;
  }
  if (rc == 0) rc = create_looked(&sf, exists);
  if (rc != 0) {
    failed("create", sf.target.empty() ? std::string(dospath ? dospath : "") : sf.target);
    return SAFE_NOT_CREATED;
  }
  // The image goes out in one write: the stream needs no buffer of its own.
  std::setvbuf(sf.fp->fp, nullptr, _IONBF, 0);
  if (dos_fwrite(data, 1, size, sf.fp) != size || dos_fflush(sf.fp) != 0) {
    int e = errno;
    safe_abandon(&sf);
    errno = e;
    return SAFE_NOT_WRITTEN;
  }
  return safe_commit(&sf) == 0 ? SAFE_OK : SAFE_NOT_COMMITTED;
}

void safe_abandon(SafeFile* sf) {
  if (sf->fp != nullptr) (void)dos_fclose(sf->fp);  // the file is given up: its writes do not matter
  sf->fp = nullptr;
  remove_temp(sf);
}

void safe_remove_all() {
  open_window();
  for (int i = 0; i < kSlots; ++i) {
    if (!gUsed[i]) continue;
    unlink(gPath[i]);
    gUsed[i] = 0;
  }
  close_window();
}

int safe_scratch_fd(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + ".rwscratch.XXXXXX";
  set_handlers();
  open_window();
  fd = mkostemp(name.data(), O_CLOEXEC);
  int e = errno;
  if (fd >= 0) unlink(name.c_str());
  close_window();
  errno = e;
  return fd;
}
