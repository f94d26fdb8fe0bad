// Files written under a temporary name and moved into place.
//
// A file that replaces another (an export, a converted report format) is
// written to a fresh temporary file in the target's own directory and
// renamed over the target only when every write and the close succeeded,
// so a reader never sees a half-written file and a failed run leaves the
// previous file as it was.  A new file (no target yet) is written the same
// way to an unnamed file in the target's directory (O_TMPFILE), linked in
// under the target's name after its checked close (by its descriptor where
// the kernel allows it, else by its /proc name); it has no name to leave
// behind, whatever ends the process.  Where unnamed files are not available
// (the filesystem or the kernel lacks them, /proc is missing) a new file
// takes the named temporary file too.  The temporary file:
//
//  * gets a unique name (".NAME.XXXXXX" beside NAME: a hidden name, so no
//    directory search of the programs finds it), created with O_EXCL: a
//    planted symbolic link or another run's file of the same name is never
//    written through or shared; an unnamed file has no name at all, and
//    linking it in never replaces a file: a target that appeared while it
//    was written is replaced whole, through a hidden name as above;
//  * takes the mode of the file it replaces, or, for a new file, the mode
//    its creation with 0666 gives (0666 less the umask of the moment, or
//    what a default ACL of the directory says), before anything is written;
//  * is removed when the process is ended by SIGINT, SIGTERM or SIGHUP (the
//    signal then takes its default course), by the fatal stop (error()
//    calls safe_remove_all), or when the write is given up (safe_abandon).
//
// A target that is a symbolic link keeps the link: the file it points to is
// the one replaced.  A target that is a device, a pipe or a socket
// (/dev/null, /dev/stdout) has no file to replace: it is written directly,
// as opening it for writing would, and the commit is its checked close.  A
// target that exists but is a directory, or that this process may not
// write, is refused at safe_create, before anything is written (EISDIR,
// EACCES), as opening it for writing would have been; so is a target whose
// directory is missing or not writable (the temporary file cannot be made).
//
// Cost: the signal handlers are installed once per process (at the first
// safe_create, where the dispositions are still the default); a file costs
// one look at the target (none when the DOS look-up has just found it
// missing), the creation, the writes, the close, the rename (for a new file:
// a second descriptor and the link) and one look at the directory for the
// kept directory tables (dircache.h).  A non-durable
// replacement enters the tables as one change spanning creation to rename,
// so a change another process makes in that directory while the file is
// written may go unseen by later case-insensitive look-ups of this run, as
// one within a time-stamp tick may; a durable one looks at the directory
// after creating the temporary file and again just before its rename.
//
// Layer: platform; knows host files and the DOS path rules (dospath.h).
#ifndef RW_PLATFORM_SAFEFILE_H
#define RW_PLATFORM_SAFEFILE_H

#include <sys/types.h>

#include <string>

#include "platform/dircache.h"
#include "platform/dosfile.h"

// One file being written.  Plain record: fill it with safe_create, end it
// with safe_commit or safe_abandon.
struct SafeFile {
  DosFile* fp = nullptr;   // the temporary file, open for binary writing
  std::string target;      // host path that receives the file
  std::string temp;        // host path of the temporary file (empty while unnamed)
  bool unnamed = false;    // the temporary file is unnamed (a new target)
  mode_t mode = 0;         // mode of the file replaced (0 for a new file)
  bool durable = false;    // flush to the disk before the rename
  bool direct = false;     // the target is a device or a pipe, written directly
  int slot = -1;           // entry in the list of files removed on a signal
  DirChange change{};      // the target's change in the kept directory tables
  bool changing = false;   // `change` is begun and not yet ended
};

// Creates the temporary file for `dospath` (a DOS path, dospath.h).  With
// `durable` the data is flushed to the disk (fsync) before the rename, so
// that a crash after the rename cannot leave an empty file.  0, or -1 with
// errno set (nothing is left behind).
int safe_create(const char* dospath, bool durable, SafeFile* sf);

// The same for a host path taken as it is (a name from the command line):
// no drive, no case-insensitive look-up, '\\' an ordinary character.
int safe_create_host(const char* host, bool durable, SafeFile* sf);

// Closes the temporary file (every write checked) and renames it over the
// target (links an unnamed one in under the target's name).  0 when the target now holds the complete
// file; -1 with errno otherwise, and then the temporary file is removed and
// the target is untouched.
int safe_commit(SafeFile* sf);

// The whole of a file's bytes, `size` of them, written to `dospath` by the
// rules above in one call: create, write, commit.  A new file goes the
// shortest way: an unnamed file made in its directory, the bytes written
// through its descriptor, linked in, closed (its creation, one write, the
// link and the close; no stream, no second descriptor); a close that fails
// after the link takes the name away again.  Results: SAFE_OK; or which step
// failed, with errno set and nothing left behind: SAFE_NOT_CREATED (the
// reason noted for dos_last_failure, as by safe_create), SAFE_NOT_WRITTEN
// (a write failed), SAFE_NOT_COMMITTED (noted, as by safe_commit).
enum { SAFE_OK = 0, SAFE_NOT_CREATED = 2, SAFE_NOT_WRITTEN = 3, SAFE_NOT_COMMITTED = 4 };
[[nodiscard]] int safe_write_whole(const char* dospath, const void* data, size_t size);

// Gives the file up: closes and removes the temporary file.
void safe_abandon(SafeFile* sf);

// Removes every temporary file not yet committed or abandoned (the fatal
// stop).  Safe to call at any time.
void safe_remove_all();

// A scratch file of the process's own in host directory `dir` (data that
// does not fit in memory, read back by the same process): open for reading
// and writing, with no name (O_TMPFILE); where the filesystem has no
// unnamed files, made under a unique hidden name (".rwscratch.XXXXXX",
// mode 0600, O_EXCL) and removed at once, a signal in between deferred
// until it is gone.  Nothing is left behind whatever ends the process.  A
// descriptor (close-on-exec), or -1 with errno.
int safe_scratch_fd(const std::string& dir);

#endif
