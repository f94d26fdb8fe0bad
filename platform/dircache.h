// Case-insensitive look-up of names in a host directory, for dospath.
//
// A DOS name that does not exist under its exact spelling is looked for
// among the directory's entries ignoring case.  A run that creates a file
// beside each of thousands of others (a listing beside each report format)
// would read the whole directory once per file.  Instead, after one
// reading, a sorted table of a 64-bit hash of every entry's name in lower
// case is kept (8 bytes an entry), for as long as the directory is
// unchanged (same device, inode and modification time).  A name whose hash
// is not in the table has no match and costs no reading; a name whose hash
// is there (a real match, or rarely a collision) is answered by reading
// the directory again, so every answer is that of a reading.  The
// programs' own creations, deletions and renames are entered into the
// table as they happen (dir_change_begin / dir_change_end around the
// change), so they do not force a new reading, nor a look at the directory
// of their own: the next look-up takes a modification time that falls
// within the time window of our changes since the last look as theirs.  A
// change made by another process is seen at the next look-up through the
// directory's new modification time, except one that lands within the same
// time-stamp tick as one of ours: that is the race any look-up-then-create
// has, widened by one tick.
#ifndef RW_PLATFORM_DIRCACHE_H
#define RW_PLATFORM_DIRCACHE_H

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

// The entry of host directory `dir` ("" for the working directory) whose
// name equals `name` ignoring case (ASCII letters); the smallest such name
// in byte order, or "" when there is none or the directory cannot be read.
// *dir_found (when not null) tells whether `dir` is a directory at all.
std::string dir_match_nocase(const std::string& dir, const std::string& name, bool* dir_found = nullptr);

// True when the kept table of host directory `dir` ("" for the working
// directory) is current and holds no entry equal to `name` ignoring case:
// the name is missing, known without looking at the entry (one look at the
// directory).  False when that is not known so (no table, the name's hash
// is in it, the directory changed): the caller looks for itself.
bool dir_known_missing(const std::string& dir, const std::string& name);

// Every entry name of host directory `dir` ("" for the working directory),
// "." and ".." included, in the order the directory yields them, and when
// `types` is not null the kind of each as the directory gives it (DT_REG,
// DT_DIR, DT_LNK, ..., DT_UNKNOWN when it does not say); the reading also
// renews the kept table, so later look-ups in the directory need no
// reading of their own.  False when it cannot be read.
bool dir_read_names(const std::string& dir, std::vector<std::string>* names,
                    std::vector<unsigned char>* types = nullptr);

// How many changes (dir_change_begin) this process has begun so far: two
// equal counts mean that no file of ours was created, written, removed or
// renamed in between.
size_t dir_changes_begun();

// One change of a directory entry made by this process.
struct DirChange {
  std::string dir;   // host directory of the entry
  std::string name;  // the entry's name
  bool tracked;      // the directory's table is kept and was current
  bool existed;      // the entry was there before the change
  struct timespec lo;  // the coarse clock just before the change
};

// What the caller's look-up of an entry, just before a change, found.
enum DirKnown { DIR_UNKNOWN, DIR_MISSING, DIR_EXISTS };

// Call before creating, removing or renaming the entry at `hostpath` ...
// `known`: what a look-up of the entry has just found (dos_resolve).  When
// the latest look-up (dir_match_nocase) in the entry's directory found its
// table current, neither the entry nor the directory is checked again.
DirChange dir_change_begin(const std::string& hostpath, DirKnown known = DIR_UNKNOWN);
// ... and after the change succeeded: `exists` tells whether the entry is
// there now (created, or the target of a rename) or gone.
void dir_change_end(const DirChange& change, bool exists);
// After a rename of `from` to `to` succeeded (both begun as above).
void dir_rename_end(const DirChange& from, const DirChange& to);

// The heap the kept tables take (their capacity), for measurements.
size_t dir_cache_bytes();

// How many directory readings the process has made so far (every reading
// of a directory goes through here), for measurements.
size_t dir_cache_readings();

#endif
