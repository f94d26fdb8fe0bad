// Streams over DOS files.
//
// A DosFile is a buffered stream opened by DOS path (see dospath.h) in text
// or binary mode, as the programs' file services were:
//
//  * Text mode ("r", "w", "a", "r+", ...) writes every "\n" as CR LF and, on
//    reading, delivers CR LF as "\n", so that text files written here are
//    DOS text files and text files read here may have LF or CR LF line ends.
//  * Binary mode (a 'b' in the mode) passes bytes through unchanged.
//
// Every write is checked: a stream remembers a failed write, and
// dos_fclose() reports it (as well as a failing close), so a caller never
// takes a partial file for a complete one.
#ifndef RW_PLATFORM_DOSFILE_H
#define RW_PLATFORM_DOSFILE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct DosFile {
  FILE* fp;
  bool text;            // CR LF translation on
  bool failed;          // a write or flush has failed
  long long size = -1;  // of a regular file opened for reading: its size at
                        // the open; otherwise -1 (not known)
  std::unique_ptr<char[]> image{};  // the bytes a stream over a file read
                                  // ahead reads (readahead.h); else null
};

// Opens `dospath` with a stdio mode.  Null when it cannot be opened (errno
// tells why).  A path that exists as built is opened without a look-up;
// only a missing one is matched case-insensitively (dospath.h).
//
// A file opened for reading ("r", "rb", "r+") must be a regular file: the
// open does not wait, and a device, a pipe or a socket is refused (EINVAL,
// the failure's `why` says so), since a read of it may wait for ever or
// never end.  A directory is refused with EISDIR.
DosFile* dos_fopen(const char* dospath, const char* mode);

// Opens `dospath` for writing in place ("w" or "wb"), for a work file of
// the program's own under a fixed name (a listing, a redirection file):
// created with 0666 less the umask, or emptied.  A symbolic link, device,
// pipe or socket found under the name is refused, never written through:
// another account that may write the directory cannot aim the write at a
// file of its choosing.  The open does not wait, and the file is emptied
// only once it is known to be a regular file.
DosFile* dos_fopen_own(const char* dospath, const char* mode);

// The open beneath dos_fopen_own for a host path: open(2) with `flags`
// (O_CREAT makes mode 0666 less the umask) that refuses a symbolic link
// (ELOOP) and anything but a regular file (EINVAL; ENXIO for a pipe no one
// reads), without waiting.  O_TRUNC empties the file only once it is known
// to be a regular file (a file the open makes is not looked at again).  A
// descriptor in blocking mode, or -1 with errno and *why set to a text for
// the refusals.
int host_open_own(const char* host, int flags, const char** why);
// Writes `bytes` as the whole content of host file `host`, opened as
// host_open_own opens it (created, or emptied once known to be a regular
// file).  0, or -1 with errno (and *why for the refusals).
int host_write_own(const char* host, const std::string& bytes, const char** why);
// Writes all `size` bytes at `data` to descriptor `fd`, going on after a
// write cut short or interrupted by a signal.  0, or -1 with errno (EIO
// for a write that took nothing).
[[nodiscard]] int16_t host_write_fd(int fd, const void* data, size_t size);

// Closes the stream.  0 when every write and the close succeeded, EOF
// otherwise.  A null stream is 0.
[[nodiscard]] int dos_fclose(DosFile* f);

// As fread/fwrite; in text mode the counts are of bytes as the caller sees
// them (before CR LF translation).
size_t dos_fread(void* buf, size_t size, size_t n, DosFile* f);
size_t dos_fwrite(const void* buf, size_t size, size_t n, DosFile* f);

// As fgetc/fgets/fputs/fprintf.
int dos_fgetc(DosFile* f);
char* dos_fgets(char* buf, int n, DosFile* f);
int dos_fputs(const char* s, DosFile* f);
int dos_fprintf(DosFile* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int dos_vfprintf(DosFile* f, const char* fmt, va_list ap);

[[nodiscard]] int dos_fseek(DosFile* f, long off, int whence);
long dos_ftell(DosFile* f);
int dos_feof(DosFile* f);
// Non-zero when a read or write of the stream has failed.
int dos_ferror(DosFile* f);
[[nodiscard]] int dos_fflush(DosFile* f);

// The last dos_fopen or dos_rename that failed, for the reasons the
// programs add to their messages: the operation ("open", "create",
// "rename into"), the host path and errno.  `valid` is false once a later
// one succeeded.
//
// A file created (or renamed into place) under a name that resolves, by a
// match without regard to case, to a host file of another name that was
// written since the run began goes into that file after a warning on
// standard error.
struct DosFailure {
  bool valid = false;
  const char* op = "";
  std::string host;
  int err = 0;
  const char* why = nullptr;  // when set, says more than errno's text
};
const DosFailure& dos_last_failure();
// What went wrong: `why`, else errno's text.
const char* dos_failure_text(const DosFailure& f);
// Records a failure of a file service outside this unit (safefile.h).
void dos_note_failure(const char* op, const std::string& host, int err);

// Delete and rename by DOS path.  0 on success.
[[nodiscard]] int dos_remove(const char* dospath);
[[nodiscard]] int dos_rename(const char* from, const char* to);

// True when `dospath` names an existing file or directory.
bool dos_exists(const char* dospath);

// Closes a DosFile when it goes out of scope (the close result is lost:
// call dos_fclose() yourself where the result matters, then release()).
struct DosFileCloser {
  void operator()(DosFile* f) const { (void)dos_fclose(f); }
};
using DosFilePtr = std::unique_ptr<DosFile, DosFileCloser>;

// Temporary files that must not outlive a fatal stop: a writer registers its
// temporary name while the file is unfinished and unregisters it when it has
// renamed it into place.  dos_remove_pending() deletes the registered files
// (the fatal stop calls it, and safe_remove_all for the unfinished files of
// safefile.h, before ending the process).
void dos_pending_add(const char* dospath);
void dos_pending_remove(const char* dospath);
void dos_remove_pending();

#endif
