// DOS text and binary streams over stdio; see dosfile.h.
#include "platform/dosfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "platform/dircache.h"
#include "platform/filetime.h"
#include "platform/dospath.h"
#include "platform/nomem.h"
#include "platform/readahead.h"

namespace {

DosFailure gFailure;

// A failure to open for want of memory (the stream's buffer, the kernel's
// own) is no missing file: the process takes its course for exhausted
// memory (nomem.h).
DosFile* failed_open(const std::string& host, const char* op, const char* why = nullptr) {
  if (errno == ENOMEM) nomem_stop();
  gFailure = {true, op, host, errno, why};
  return nullptr;
}

const char* const kNotRegular = "not a regular file (a device, pipe or socket); refused";
const char* const kLink = "a symbolic link; refused";

// Opens an existing file for reading (`m` "rb" or "r+b").  The open does
// not wait (a pipe without a writer would hold the run for ever) and
// nothing but a regular file is taken: a device or a pipe gives no end a
// reader can count on.  Null with errno (EISDIR for a directory, EINVAL and
// *why for anything else that is not a regular file); else *size is the
// file's size.
FILE* open_existing(const std::string& host, const char* m, const char** why, long long* size) {
  int fd = open(host.c_str(), (m[1] == '+' ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
    *why = kNotRegular;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    err = errno;
  } else {
    *size = static_cast<long long>(st.st_size);
  }
  FILE* fp = err == 0 ? fdopen(fd, m) : nullptr;
  if (fp == nullptr) {
    if (err == 0) err = errno;
    close(fd);
    errno = err;
  }
  return fp;
}

// When the run began: a file changed since then was written by this run.
const timespec kRunStart = [] {
  timespec t{};
  clock_gettime(CLOCK_REALTIME_COARSE, &t);  // the clock file times are taken from
  return t;
}();

std::string last_component(const std::string& path) {
  size_t k = path.size();
  while (k > 0 && !dos_is_sep(path[k - 1]) && !(k == 2 && path[1] == ':')) --k;
  return path.substr(k);
}

// Names are matched without regard to case, so a name the program built
// ("pay.RWR") can land on a host file of another name ("PAY.RWR").  DOS
// had the same rule but could not hold both inputs ("PAY.RWF", "pay.rwf")
// in one directory; on Linux the second write would silently replace what
// this run wrote first.  Only a case-matched name costs a stat, and nothing
// is kept per file.
void warn_case_clash(const char* dospath, const std::string& host) {
  std::string built = last_component(dospath), found = last_component(host);
  if (built == found) return;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return;
  if (ts_before(st.st_mtim, kRunStart)) return;
  std::fprintf(stderr,
               "%s: warning: %s goes into %s, which this run wrote already (the names differ only in case)\n",
               program_invocation_short_name, built.c_str(), host.c_str());
}

}  // namespace

const DosFailure& dos_last_failure() { return gFailure; }

void dos_note_failure(const char* op, const std::string& host, int err) { gFailure = {true, op, host, err}; }

DosFile* dos_fopen(const char* dospath, const char* mode) {
  if (dospath == nullptr || dospath[0] == '\0') {
    errno = ENOENT;
    gFailure.valid = false;
    return nullptr;
  }
  bool text = std::strchr(mode, 'b') == nullptr;
  // stdio on the host has no text mode: always open binary and translate.
  char m[8];
  size_t k = 0;
  for (const char* p = mode; *p && k < 5; p++)
    if (*p != 'b' && *p != 't') m[k++] = *p;
  m[k++] = 'b';
  m[k] = '\0';
  // Writing and appending may create the file: the kept directory entries
  // learn of it (dircache.h).
  bool creates = m[0] == 'w' || m[0] == 'a';
  FILE* fp = nullptr;
  std::string host;
  long long size = -1;  // of the regular file opened for reading
  if (creates) {
    bool missing;
    host = dos_resolve(dospath, &missing);
    warn_case_clash(dospath, host);
    DirChange change = dir_change_begin(host, missing ? DIR_MISSING : DIR_UNKNOWN);
    fp = std::fopen(host.c_str(), m);
    if (fp == nullptr) return failed_open(host, "create");
    dir_change_end(change, true);
  } else {
    // A file that exists under the name as built needs no look-up; only a
    // missing one is looked for ignoring case.
    host = dos_host_path(dospath);
    // A file read ahead (readahead.h) is read from its image.
    if (!text && std::strcmp(m, "rb") == 0 && ra_active()) {
      RaImage image;
      if (ra_take(host, &image)) {
        FILE* mem = fmemopen(image.data.get(), image.size, "rb");
        if (mem != nullptr) {
          DosFile* f = new DosFile{mem, false, false};
          f->size = static_cast<long long>(image.size);
          f->image = std::move(image.data);
          gFailure.valid = false;
          return f;
        }
      }
    }
    const char* why = nullptr;
    fp = open_existing(host, m, &why, &size);
    if (fp == nullptr && errno == ENOENT) {
      std::string found = dos_resolve(dospath);
      if (found != host) {
        host = found;
        fp = open_existing(host, m, &why, &size);
      }
    }
    if (fp == nullptr) return failed_open(host, "open", why);
  }
  DosFile* f = new DosFile{fp, text, false};
  f->size = size;
  gFailure.valid = false;
  return f;
}

int host_open_own(const char* host, int flags, const char** why) {
  *why = nullptr;
  const bool empty_it = (flags & O_TRUNC) != 0;
  flags &= ~O_TRUNC;
  if ((flags & O_CREAT) != 0) {
    // A file this open makes is a regular file of our own and empty: it
    // needs neither the look at what it is nor the emptying (which costs a
    // journal update on some filesystems even for an empty file).  Any
    // failure, a name already there first of all, takes the open below.
    int fd = open(host, flags | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
  }
  int fd = open(host, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    if (errno == ELOOP) *why = kLink;
    // A pipe that nobody reads refuses a non-blocking open for writing.
    if (errno == ENXIO) *why = kNotRegular;
    return -1;
  }
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
    *why = kNotRegular;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    err = errno;
  } else if (empty_it && st.st_size != 0 && ftruncate(fd, 0) != 0) {
    err = errno;
  }
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int16_t host_write_fd(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return -1;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int host_write_own(const char* host, const std::string& bytes, const char** why) {
  int fd = host_open_own(host, O_WRONLY | O_CREAT | O_TRUNC, why);
  if (fd < 0) return -1;
  bool ok = host_write_fd(fd, bytes.data(), bytes.size()) == 0;
  int err = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) errno = err;
  return ok ? 0 : -1;
}

DosFile* dos_fopen_own(const char* dospath, const char* mode) {
  if (dospath == nullptr || dospath[0] == '\0') {
    errno = ENOENT;
    gFailure.valid = false;
    return nullptr;
  }
  bool missing;
  std::string host = dos_resolve(dospath, &missing);
  warn_case_clash(dospath, host);
  DirChange change = dir_change_begin(host, missing ? DIR_MISSING : DIR_UNKNOWN);
  // Everything the stream needs is taken before the file is made, so that
  // memory running out leaves no empty file behind.
  auto f = std::make_unique<DosFile>(DosFile{nullptr, std::strchr(mode, 'b') == nullptr, false});
  const char* why = nullptr;
  // Emptied only once it is known to be a regular file of its own.
  int fd = host_open_own(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, &why);
  if (fd < 0) return failed_open(host, "create", why);
  f->fp = fdopen(fd, "wb");
  if (f->fp == nullptr) {
    int err = errno;
    close(fd);
    if (missing) (void)unlink(host.c_str());  // made just now
    errno = err;
    return failed_open(host, "create");
  }
  try {
    dir_change_end(change, true);
  } catch (const std::bad_alloc&) {
    std::fclose(f->fp);
    if (missing) (void)unlink(host.c_str());
    throw;
  }
  gFailure.valid = false;
  return f.release();
}

const char* dos_failure_text(const DosFailure& f) { return f.why != nullptr ? f.why : std::strerror(f.err); }

int dos_fclose(DosFile* f) {
  if (f == nullptr) return 0;
  bool bad = f->failed;
  if (std::fflush(f->fp) != 0 || std::ferror(f->fp)) bad = true;
  if (std::fclose(f->fp) != 0) bad = true;
  delete f;
  return bad ? EOF : 0;
}

int dos_fgetc(DosFile* f) {
  int c = std::getc(f->fp);
  if (c == '\r' && f->text) {
    int d = std::getc(f->fp);
    if (d == '\n') return '\n';
    if (d != EOF) std::ungetc(d, f->fp);
  }
  return c;
}

size_t dos_fread(void* buf, size_t size, size_t n, DosFile* f) {
  if (size == 0 || n == 0) return 0;
  if (!f->text) return std::fread(buf, size, n, f->fp);
  unsigned char* out = static_cast<unsigned char*>(buf);
  size_t want = size * n, got = 0;
  while (got < want) {
    int c = dos_fgetc(f);
    if (c == EOF) break;
    out[got++] = static_cast<unsigned char>(c);
  }
  return got / size;
}

char* dos_fgets(char* buf, int n, DosFile* f) {
  if (n <= 0) return nullptr;
  int i = 0;
  bool at_end = false;
  while (i < n - 1) {
    int c = dos_fgetc(f);
    if (c == EOF) {
      at_end = true;
      break;
    }
    buf[i++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[i] = '\0';
  // As fgets: null only when the end came before any character.
  return i == 0 && at_end ? nullptr : buf;
}

// Writes `len` bytes, translating "\n" to CR LF in text mode.
static bool put_bytes(DosFile* f, const char* s, size_t len) {
  if (f->failed) return false;
  if (!f->text) {
    if (std::fwrite(s, 1, len, f->fp) != len) f->failed = true;
    return !f->failed;
  }
  size_t start = 0;
  for (size_t i = 0; i < len; i++) {
    if (s[i] != '\n') continue;
    size_t part = i - start;
    if (part > 0 && std::fwrite(s + start, 1, part, f->fp) != part) f->failed = true;
    if (!f->failed && std::fwrite("\r\n", 1, 2, f->fp) != 2) f->failed = true;
    if (f->failed) return false;
    start = i + 1;
  }
  size_t part = len - start;
  if (part > 0 && std::fwrite(s + start, 1, part, f->fp) != part) f->failed = true;
  return !f->failed;
}

size_t dos_fwrite(const void* buf, size_t size, size_t n, DosFile* f) {
  if (size == 0 || n == 0) return 0;
  if (!f->text) {
    size_t r = std::fwrite(buf, size, n, f->fp);
    if (r != n) f->failed = true;
    return r;
  }
  return put_bytes(f, static_cast<const char*>(buf), size * n) ? n : 0;
}

int dos_fputs(const char* s, DosFile* f) {
  return put_bytes(f, s, std::strlen(s)) ? 0 : EOF;
}

int dos_vfprintf(DosFile* f, const char* fmt, va_list ap) {
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  int len = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (len < 0) return -1;
  if (static_cast<size_t>(len) < sizeof small) return put_bytes(f, small, static_cast<size_t>(len)) ? len : -1;
  std::vector<char> big(static_cast<size_t>(len) + 1);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  return put_bytes(f, big.data(), static_cast<size_t>(len)) ? len : -1;
}

int dos_fprintf(DosFile* f, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = dos_vfprintf(f, fmt, ap);
  va_end(ap);
  return r;
}

int dos_fseek(DosFile* f, long off, int whence) { return std::fseek(f->fp, off, whence); }
long dos_ftell(DosFile* f) { return std::ftell(f->fp); }
int dos_feof(DosFile* f) { return std::feof(f->fp); }
int dos_ferror(DosFile* f) { return f->failed || std::ferror(f->fp); }

int dos_fflush(DosFile* f) {
  if (std::fflush(f->fp) != 0) f->failed = true;
  return f->failed ? EOF : 0;
}

int dos_remove(const char* dospath) {
  std::string host = dos_resolve(dospath);
  DirChange change = dir_change_begin(host);
  int r = std::remove(host.c_str());
  if (r == 0) dir_change_end(change, false);
  return r;
}

int dos_rename(const char* from, const char* to) {
  bool from_missing, to_missing;
  std::string hfrom = dos_resolve(from, &from_missing), hto = dos_resolve(to, &to_missing);
  // The target's look-up came last: when it found the target missing, its
  // directory's table is current and neither entry needs a second check
  // (the source was just found, or found missing, by its own look-up).
  DirChange cto = dir_change_begin(hto, to_missing ? DIR_MISSING : DIR_UNKNOWN);
  DirChange cfrom = dir_change_begin(hfrom, !to_missing ? DIR_UNKNOWN : from_missing ? DIR_MISSING : DIR_EXISTS);
  warn_case_clash(to, hto);
  int r = std::rename(hfrom.c_str(), hto.c_str());
  if (r == 0) {
    dir_rename_end(cfrom, cto);
    gFailure.valid = false;
  } else {
    failed_open(hto, "rename into");
  }
  return r;
}

bool dos_exists(const char* dospath) {
  struct stat st;
  return stat(dos_resolve(dospath).c_str(), &st) == 0;
}

static std::vector<std::string>& pending() {
  static std::vector<std::string> list;
  return list;
}

void dos_pending_add(const char* dospath) { pending().push_back(dospath); }

void dos_pending_remove(const char* dospath) {
  auto& l = pending();
  for (size_t i = 0; i < l.size(); i++)
    if (l[i] == dospath) {
      l.erase(l.begin() + static_cast<long>(i));
      return;
    }
}

void dos_remove_pending() {
  for (const std::string& p : pending()) (void)dos_remove(p.c_str());  // the fatal stop: best effort
  pending().clear();
}
