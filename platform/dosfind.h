// Directory search by wildcard, as the DOS find-first / find-next services
// did it.
//
// The search pattern's last component may hold the wildcards '*' (any run of
// characters, dots included) and '?' (exactly one character); a trailing
// ".*" also matches names without an extension, so "*.*" matches every
// file.  Matching ignores case.  The directory part is resolved as every
// DOS path is (dospath.h).  A pattern without wildcards finds the file of
// exactly that name when there is one (alone, without its namesakes in
// other cases), as every DOS path is resolved; otherwise the files whose
// names equal it ignoring case.
//
// Only normal files are found: no directories, no hidden dot-files, nothing
// that is not a regular file.  Entries come in a fixed order (byte order of
// their names), each with its last-write date and time in the DOS packed
// forms (local time) and its size as the file has them when the entry is
// returned (a file the directory tells is regular is looked at only then;
// one gone by then has them zero).
#ifndef RW_PLATFORM_DOSFIND_H
#define RW_PLATFORM_DOSFIND_H

#include <cstdint>
#include <string>
#include <vector>

// One found file.  szName is the host name (NUL-terminated; host names may
// be longer than the 12 characters of a DOS name).
struct DosDirEntry {
  char szName[256];
  uint16_t wrTime;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t wrDate;  // (year - 1980) << 9 | month << 5 | day
  uint32_t lSize;   // bytes; larger files show 0xFFFFFFFF
};

// The state of one search: the found names packed one after the other
// (each with its NUL), so that a search over tens of thousands of files
// costs some twenty bytes a file, not a whole DosDirEntry; an entry is
// made up at its turn.
struct DosFind {
  struct Found {
    uint32_t name;     // offset of the name in `names`
    uint16_t wrTime, wrDate;
    uint32_t lSize;
    bool stampDue;     // time stamp and size still to be taken (at its turn)
  };
  std::string names;
  std::vector<Found> found;
  std::string host_dir;  // of a directory search, with '/'
  size_t next = 0;
};

// The number of files a search found, and the name of the i-th.
inline size_t dos_find_count(const DosFind& ff) { return ff.found.size(); }
inline const char* dos_find_name(const DosFind& ff, size_t i) { return ff.names.data() + ff.found[i].name; }

// Starts a search; fills *ent with the first match.  0 when a file was
// found, -1 when none matches.  A pattern without wildcards that names an
// existing regular file exactly as typed finds that file alone, without
// reading its directory; any other pattern reads the directory once.
[[nodiscard]] int dos_findfirst(const char* spec, DosDirEntry* ent, DosFind* ff);

// The next match of the search.  0 when found, -1 when there is no more.
[[nodiscard]] int dos_findnext(DosDirEntry* ent, DosFind* ff);

// The name part of a search pattern: what follows its last separator (or
// its drive colon).
const char* dos_spec_name(const char* spec);

// True when a pattern's name part has no wildcards and may name a file
// (hidden names never do): the search finds such a name as typed first.
bool dos_plain_name(const char* name);

// True when `name` matches the wildcard pattern `pat` (ignoring case).
bool dos_wildmatch(const char* pat, const char* name);

// The DOS packed date and time of a host time stamp (local time).  Times
// before 1980 give 1 January 1980 00:00:00; after 2107, 31 December 2107.
void dos_pack_time(long long t, uint16_t* date, uint16_t* time);

#endif
