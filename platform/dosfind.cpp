// Wildcard directory search; see dosfind.h.
#include "platform/dosfind.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "platform/dircache.h"
#include "platform/dospath.h"
#include "platform/readahead.h"

static bool glob_nocase(const char* p, const char* s) {
  // Iterative matcher with one backtrack point for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s) {
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (*p == '?' ||
               (*p && std::tolower(static_cast<unsigned char>(*p)) == std::tolower(static_cast<unsigned char>(*s)))) {
      p++;
      s++;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return *p == '\0';
}

bool dos_wildmatch(const char* pat, const char* name) {
  if (glob_nocase(pat, name)) return true;
  size_t n = std::strlen(pat);
  if (n >= 2 && pat[n - 2] == '.' && pat[n - 1] == '*' && std::strchr(name, '.') == nullptr) {
    std::string base(pat, n - 2);
    return glob_nocase(base.c_str(), name);
  }
  return false;
}

void dos_pack_time(long long t, uint16_t* date, uint16_t* time) {
  time_t tt = static_cast<time_t>(t);
  struct tm tmv;
  if (localtime_r(&tt, &tmv) == nullptr || tmv.tm_year < 80) {
    *date = (0 << 9) | (1 << 5) | 1;
    *time = 0;
    return;
  }
  if (tmv.tm_year > 207) {
    *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  *date = static_cast<uint16_t>(((tmv.tm_year - 80) << 9) | ((tmv.tm_mon + 1) << 5) | tmv.tm_mday);
  *time = static_cast<uint16_t>((tmv.tm_hour << 11) | (tmv.tm_min << 5) | (tmv.tm_sec / 2));
}

const char* dos_spec_name(const char* spec) {
  const char* name = spec;
  for (const char* p = spec; *p; p++)
    if (dos_is_sep(*p) || (p == spec + 1 && *p == ':')) name = p + 1;
  return name;
}

bool dos_plain_name(const char* name) { return name[0] != '\0' && name[0] != '.' && std::strpbrk(name, "*?") == nullptr; }

// Splits a search pattern at its last separator: the directory (DOS form,
// with the separator) and the pattern.
static void split_spec(const char* spec, std::string* dir, std::string* pat) {
  const char* name = dos_spec_name(spec);
  dir->assign(spec, static_cast<size_t>(name - spec));
  pat->assign(name);
}

static void set_stamp(const struct stat& st, DosDirEntry* ent) {
  dos_pack_time(static_cast<long long>(st.st_mtime), &ent->wrDate, &ent->wrTime);
  ent->lSize = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
}

static bool set_name(const char* name, DosDirEntry* ent) {
  size_t len = std::strlen(name);
  if (len >= sizeof ent->szName) return false;
  std::memcpy(ent->szName, name, len + 1);
  return true;
}

// The entry of a regular file `host`, as a look at it finds it now; the
// look is handed to the read-ahead (readahead.h) when `fresh`: the file is
// opened next.
static bool fill_entry(const std::string& host, const char* name, DosDirEntry* ent, bool fresh = false) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!set_name(name, ent)) return false;
  set_stamp(st, ent);
  if (fresh) ra_note_look(st);
  return true;
}

// A name without wildcards that exists as typed (a regular file, not a
// hidden one) is the one file the search finds: it needs no directory
// reading.  That keeps a run over thousands of names, as a shell expands
// *.RWF, linear in their number.
// A pattern without wildcards that may name a file (hidden names never do).
static bool plain_name(const std::string& pat) { return dos_plain_name(pat.c_str()); }

static bool find_as_typed(const char* spec, const std::string& pat, DosFind* ff) {
  if (!plain_name(pat)) return false;
  DosDirEntry de;
  if (!fill_entry(dos_host_path(spec), pat.c_str(), &de, true)) return false;
  ff->found.push_back(de);
  ff->stamp_due.push_back(0);
  return true;
}

int dos_findfirst(const char* spec, DosDirEntry* ent, DosFind* ff) {
  ff->found.clear();
  ff->stamp_due.clear();
  ff->host_dir.clear();
  ff->next = 0;
  std::string dir, pat;
  split_spec(spec, &dir, &pat);
  if (pat.empty()) return -1;
  if (find_as_typed(spec, pat, ff)) return dos_findnext(ent, ff);
  // Otherwise the directory is searched, ignoring case.
  std::string hostdir = dir.empty() ? std::string(".") : dos_resolve(dir.c_str());
  // A directory part written in another case than the host's: the name as
  // typed is looked for once more in the directory it resolves to.
  if (!dir.empty() && plain_name(pat)) {
    std::string host = hostdir;
    if (host.back() != '/') host += '/';
    host += pat;
    DosDirEntry de;
    if (fill_entry(host, pat.c_str(), &de, true)) {
      ff->found.push_back(de);
      ff->stamp_due.push_back(0);
      return dos_findnext(ent, ff);
    }
  }
  // One reading of the directory, which also serves the later look-ups of
  // names in it (dircache.h).
  // (Kept under the directory's name without a trailing '/', as the
  // look-ups name it.)
  while (hostdir.size() > 1 && hostdir.back() == '/') hostdir.pop_back();
  std::vector<std::string> names;
  std::vector<unsigned char> types;
  if (!dir_read_names(hostdir, &names, &types)) return -1;
  ff->host_dir = hostdir;
  if (ff->host_dir.back() != '/') ff->host_dir += '/';
  std::string host = ff->host_dir;
  const size_t base = host.size();
  // A regular file as the directory tells it is found without a look at
  // it: its time stamp and size are taken at its turn (dos_findnext), with
  // one look that also serves the read-ahead.  Any other kind but a
  // directory (a symbolic link, or a directory that does not tell) is
  // looked at now.
  std::vector<DosDirEntry> found;
  std::vector<unsigned char> due;
  for (size_t i = 0; i < names.size(); i++) {
    const std::string& name = names[i];
    if (name[0] == '.') continue;  // hidden files, "." and ".."
    if (types[i] == DT_DIR || !dos_wildmatch(pat.c_str(), name.c_str())) continue;
    DosDirEntry de;
    if (types[i] == DT_REG) {
      if (!set_name(name.c_str(), &de)) continue;
      de.wrDate = de.wrTime = 0;
      de.lSize = 0;
      found.push_back(de);
      due.push_back(1);
      continue;
    }
    if (types[i] != DT_LNK && types[i] != DT_UNKNOWN) continue;  // no regular file
    host.resize(base);
    host += name;
    if (fill_entry(host, name.c_str(), &de)) {
      found.push_back(de);
      due.push_back(0);
    }
  }
  // In byte order of the names: sorted by index, so the entries move once.
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&found](size_t a, size_t b) { return std::strcmp(found[a].szName, found[b].szName) < 0; });
  ff->found.reserve(found.size());
  ff->stamp_due.reserve(found.size());
  for (size_t i : order) {
    ff->found.push_back(found[i]);
    ff->stamp_due.push_back(due[i]);
  }
  return dos_findnext(ent, ff);
}

int dos_findnext(DosDirEntry* ent, DosFind* ff) {
  if (ff->next >= ff->found.size()) return -1;
  size_t i = ff->next++;
  if (ff->stamp_due[i]) {
    // A file gone or no longer a regular file by now keeps a zero stamp:
    // opening it at its turn reports why.
    ff->stamp_due[i] = 0;
    std::string host = ff->host_dir + ff->found[i].szName;
    struct stat st;
    if (stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      set_stamp(st, &ff->found[i]);
      ra_note_look(st);
    }
  }
  *ent = ff->found[i];
  return 0;
}
