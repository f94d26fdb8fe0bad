// Kept directory name hashes for case-insensitive look-ups; see dircache.h.
#include "platform/dircache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/filetime.h"
#include "platform/nomem.h"

// What is kept of one directory: its state when read and the sorted hashes
// of its entries' names in lower case (a name may occur more than once:
// names that differ only in case share a hash).
struct DirScan {
  dev_t dev;
  ino_t ino;
  struct timespec mtime;
  std::vector<uint64_t> hashes;
  // Names this process added since: sorted, and merged into `hashes` from
  // time to time, so that an addition costs little however large the
  // directory (an insertion into `hashes` itself would move the whole
  // table every time, and a run that creates a file beside each of n
  // others would take time growing with n squared).
  std::vector<uint64_t> added;
  // Changes of ours not yet seen in the directory's state: their time
  // window, from just before the first to just after the last.  The next
  // look at the directory takes a modification time inside it as ours
  // (a change by another process then lands in the same time-stamp tick
  // as one of ours, the race the table always had), and any other as a
  // change behind our back.  So a change needs no look of its own.
  bool own_pending = false;
  struct timespec own_lo, own_hi;
};

// Only a few directories are kept: a run works in one or two.
constexpr size_t kMaxDirs = 8;

static std::map<std::string, DirScan>& scans() {
  static std::map<std::string, DirScan> m;
  return m;
}

// The directory whose table the latest look-up found current (and that
// nothing of ours has changed since): a creation that follows that look-up
// at once needs no second check of the directory.
static std::string& last_current() {
  static std::string key;
  return key;
}

static unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

// FNV-1a over the name in lower case.
static uint64_t name_hash(const char* s) {
  uint64_t h = 1469598103934665603ull;
  for (; *s; s++) {
    h ^= lower(static_cast<unsigned char>(*s));
    h *= 1099511628211ull;
  }
  return h;
}

static bool same_nocase(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

static bool same_state(const DirScan& s, const struct stat& st) {
  return s.dev == st.st_dev && s.ino == st.st_ino && ts_same(s.mtime, st.st_mtim);
}

// True when the table of `s` is current for the directory's state `st`:
// the state read with it, or one that our own changes since explain.
static bool current(DirScan& s, const struct stat& st) {
  if (s.dev != st.st_dev || s.ino != st.st_ino) return false;
  if (!ts_same(s.mtime, st.st_mtim)) {
    if (!s.own_pending || ts_before(st.st_mtim, s.own_lo) || ts_before(s.own_hi, st.st_mtim)) return false;
    s.mtime = st.st_mtim;
  }
  s.own_pending = false;
  return true;
}

static void set_state(DirScan* s, const struct stat& st) {
  s->dev = st.st_dev;
  s->ino = st.st_ino;
  s->mtime = st.st_mtim;
  s->own_pending = false;
}

static bool has_hash(const DirScan& s, uint64_t h) {
  return std::binary_search(s.hashes.begin(), s.hashes.end(), h) || std::binary_search(s.added.begin(), s.added.end(), h);
}

// Reads directory `key`: the smallest entry equal to `name` ignoring case
// into *match (when `name` is not null), the hashes into *out and, when
// `names` is not null, every entry's name into *names.  False when the
// directory cannot be read or changed while it was read (the reading is
// then not kept).
static size_t nReadings;  // directory readings made, for measurements

static bool read_dir(const std::string& key, const struct stat& before, const char* name, std::string* match,
                     DirScan* out, std::vector<std::string>* names, std::vector<unsigned char>* types) {
  match->clear();
  DIR* d = opendir(key.c_str());
  if (d == nullptr) {
    if (errno == ENOMEM) nomem_stop();  // not "no such files": memory ran out
    return false;
  }
  nReadings++;
  set_state(out, before);
  while (struct dirent* e = readdir(d)) {
    out->hashes.push_back(name_hash(e->d_name));
    if (names != nullptr) names->emplace_back(e->d_name);
    if (types != nullptr) types->push_back(e->d_type);
    if (name != nullptr && same_nocase(e->d_name, name) && (match->empty() || *match > e->d_name)) *match = e->d_name;
  }
  closedir(d);
  std::sort(out->hashes.begin(), out->hashes.end());
  struct stat after;
  return stat(key.c_str(), &after) == 0 && same_state(*out, after);
}

// Reads directory `key` (state `st`) and keeps its table when the reading
// is sound.
static std::string read_and_keep(const std::string& key, const struct stat& st, const char* name,
                                 std::vector<std::string>* names, std::vector<unsigned char>* types = nullptr) {
  auto& m = scans();
  m.erase(key);
  DirScan scan;
  std::string match;
  if (read_dir(key, st, name, &match, &scan, names, types)) {
    if (m.size() >= kMaxDirs) m.clear();
    m.emplace(key, std::move(scan));
    last_current() = key;
  }
  return match;
}

std::string dir_match_nocase(const std::string& dir, const std::string& name, bool* dir_found) {
  std::string key = dir.empty() ? std::string(".") : dir;
  last_current().clear();
  struct stat st;
  bool found = stat(key.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (dir_found != nullptr) *dir_found = found;
  if (!found) return "";
  auto& m = scans();
  auto it = m.find(key);
  if (it != m.end() && current(it->second, st) && !has_hash(it->second, name_hash(name.c_str()))) {
    last_current() = key;
    return "";
  }
  return read_and_keep(key, st, name.c_str(), nullptr);
}

bool dir_known_missing(const std::string& dir, const std::string& name) {
  std::string key = dir.empty() ? std::string(".") : dir;
  auto& m = scans();
  auto it = m.find(key);
  if (it == m.end() || has_hash(it->second, name_hash(name.c_str()))) return false;
  last_current().clear();
  struct stat st;
  if (stat(key.c_str(), &st) != 0 || !current(it->second, st)) return false;
  last_current() = key;
  return true;
}

bool dir_read_names(const std::string& dir, std::vector<std::string>* names, std::vector<unsigned char>* types) {
  names->clear();
  if (types != nullptr) types->clear();
  std::string key = dir.empty() ? std::string(".") : dir;
  last_current().clear();
  struct stat st;
  if (stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  read_and_keep(key, st, nullptr, names, types);
  // Every directory that can be read holds "." and "..".
  return !names->empty();
}

static size_t nChanges;  // changes begun, for dir_changes_begun

size_t dir_changes_begun() { return nChanges; }

DirChange dir_change_begin(const std::string& hostpath, DirKnown known) {
  nChanges++;
  DirChange c;
  size_t slash = hostpath.find_last_of('/');
  if (slash == std::string::npos) {
    c.dir.assign(1, '.');
    c.name = hostpath;
  } else {
    if (slash == 0)
      c.dir.assign(1, '/');
    else
      c.dir.assign(hostpath, 0, slash);
    c.name.assign(hostpath, slash + 1, std::string::npos);
  }
  c.tracked = false;
  // File time stamps come from the coarse clock: one read before the
  // change is not later than the change's time stamp.
  clock_gettime(CLOCK_REALTIME_COARSE, &c.lo);
  struct stat entry;
  if (known == DIR_UNKNOWN)
    c.existed = lstat(hostpath.c_str(), &entry) == 0;
  else
    c.existed = known == DIR_EXISTS;
  auto& m = scans();
  auto it = m.find(c.dir);
  if (it == m.end()) return c;
  if (known != DIR_UNKNOWN && last_current() == c.dir) {
    c.tracked = true;  // the look-up just now found the table current
    return c;
  }
  struct stat st;
  if (stat(c.dir.c_str(), &st) == 0 && current(it->second, st))
    c.tracked = true;
  else
    m.erase(it);  // changed behind our back: read it again when needed
  return c;
}

// Takes out one occurrence of `v` from the sorted table `h`; false when
// it holds none.
static bool take_out(std::vector<uint64_t>& h, uint64_t v) {
  auto at = std::lower_bound(h.begin(), h.end(), v);
  if (at == h.end() || *at != v) return false;
  h.erase(at);
  return true;
}

// Enters one change into the kept table of its directory; the table holds
// one hash per entry, as a reading would.
static void enter_change(DirScan& s, const DirChange& c, bool exists) {
  uint64_t v = name_hash(c.name.c_str());
  if (exists && !c.existed) {
    s.added.insert(std::upper_bound(s.added.begin(), s.added.end(), v), v);
    // Merged at about the square root of the table's size: an addition
    // then moves at most that many hashes, and a merge comes that seldom.
    if (s.added.size() > 64 && s.added.size() * s.added.size() > s.hashes.size()) {
      size_t mid = s.hashes.size();
      s.hashes.insert(s.hashes.end(), s.added.begin(), s.added.end());
      std::inplace_merge(s.hashes.begin(), s.hashes.begin() + static_cast<long>(mid), s.hashes.end());
      s.added.clear();
    }
  } else if (!exists && c.existed) {
    if (!take_out(s.added, v)) take_out(s.hashes, v);
  }
}

// Notes a change of ours begun at `lo` and ended now (the fine clock is
// not earlier than any time stamp taken so far).
static void note_own(DirScan& s, const struct timespec& lo) {
  struct timespec hi;
  clock_gettime(CLOCK_REALTIME, &hi);
  if (!s.own_pending || ts_before(lo, s.own_lo)) s.own_lo = lo;
  s.own_hi = hi;
  s.own_pending = true;
}

void dir_change_end(const DirChange& c, bool exists) {
  last_current().clear();
  auto& m = scans();
  auto it = m.find(c.dir);
  if (it == m.end()) return;
  if (!c.tracked) {
    m.erase(it);
    return;
  }
  enter_change(it->second, c, exists);
  note_own(it->second, c.lo);
}

void dir_rename_end(const DirChange& from, const DirChange& to) {
  if (from.dir != to.dir) {
    dir_change_end(from, false);
    dir_change_end(to, true);
    return;
  }
  // Both entries in one directory: one look at it after the change.
  last_current().clear();
  auto& m = scans();
  auto it = m.find(to.dir);
  if (it == m.end()) return;
  if (!from.tracked || !to.tracked) {
    m.erase(it);
    return;
  }
  enter_change(it->second, from, false);
  enter_change(it->second, to, true);
  note_own(it->second, ts_before(from.lo, to.lo) ? from.lo : to.lo);
}

size_t dir_cache_bytes() {
  size_t n = 0;
  for (const auto& [dir, scan] : scans()) n += (scan.hashes.capacity() + scan.added.capacity()) * sizeof(uint64_t);
  return n;
}

size_t dir_cache_readings() { return nReadings; }
