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

static void set_stamp(const struct stat& st, uint16_t* date, uint16_t* time, uint32_t* size) {
  dos_pack_time(static_cast<long long>(st.st_mtime), date, time);
  *size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
}

// Enters a found file; false (nothing entered) when its name cannot be an
// entry's (szName holds 255 characters) or the search would outgrow the
// offsets.
static bool add_found(DosFind* ff, const char* name, bool due, const struct stat* st) {
  size_t len = std::strlen(name);
  if (len >= sizeof(DosDirEntry{}.szName) || ff->names.size() + len + 1 > 0xFFFFFFFFu) return false;
  DosFind::Found f = {static_cast<uint32_t>(ff->names.size()), 0, 0, 0, due};
  if (st) set_stamp(*st, &f.wrDate, &f.wrTime, &f.lSize);
  ff->names.append(name, len + 1);
  ff->found.push_back(f);
  return true;
}

// Enters the regular file `host` as a look at it finds it now; the look is
// handed to the read-ahead (readahead.h) when `fresh`: the file is opened
// next.
static bool add_looked(DosFind* ff, const std::string& host, const char* name, bool fresh = false) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!add_found(ff, name, false, &st)) return false;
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
  return add_looked(ff, dos_host_path(spec), pat.c_str(), true);
}

// The files of directory `hostdir` that match `pat`, in byte order of
// their names.  A regular file as the directory tells it is found without
// a look at it: its time stamp and size are taken at its turn
// (dos_findnext), with one look that also serves the read-ahead.  Any
// other kind but a directory (a symbolic link, or a directory that does
// not tell) is looked at now.
static bool search_dir(const std::string& hostdir, const std::string& pat, DosFind* ff) {
  DosFind all;
  {
    std::vector<std::string> names;
    std::vector<unsigned char> types;
    if (!dir_read_names(hostdir, &names, &types)) return false;
    std::string host = hostdir;
    if (host.back() != '/') host += '/';
    const size_t base = host.size();
    for (size_t i = 0; i < names.size(); i++) {
      const std::string& name = names[i];
      if (name[0] == '.') continue;  // hidden files, "." and ".."
      if (types[i] == DT_DIR || !dos_wildmatch(pat.c_str(), name.c_str())) continue;
      if (types[i] == DT_REG) {
        (void)add_found(&all, name.c_str(), true, nullptr);  // a name too long is no entry
        continue;
      }
      if (types[i] != DT_LNK && types[i] != DT_UNKNOWN) continue;  // no regular file
      host.resize(base);
      host += name;
      (void)add_looked(&all, host, name.c_str());  // gone, or not a regular file: no entry
    }
  }  // the directory's names are released before the sorted copy is made
  std::vector<uint32_t> order(all.found.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<uint32_t>(i);
  std::sort(order.begin(), order.end(), [&all](uint32_t a, uint32_t b) {
    return std::strcmp(dos_find_name(all, a), dos_find_name(all, b)) < 0;
  });
  ff->names.reserve(all.names.size());
  ff->found.reserve(all.found.size());
  for (uint32_t i : order) {
    DosFind::Found f = all.found[i];
    f.name = static_cast<uint32_t>(ff->names.size());
    ff->names.append(dos_find_name(all, i));
    ff->names.push_back('\0');
    ff->found.push_back(f);
  }
  ff->host_dir = hostdir;
  if (ff->host_dir.back() != '/') ff->host_dir += '/';
  return true;
}

int dos_findfirst(const char* spec, DosDirEntry* ent, DosFind* ff) {
  ff->names.clear();
  ff->found.clear();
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
    if (add_looked(ff, host, pat.c_str(), true)) return dos_findnext(ent, ff);
  }
  // One reading of the directory, which also serves the later look-ups of
  // names in it (dircache.h).
  // (Kept under the directory's name without a trailing '/', as the
  // look-ups name it.)
  while (hostdir.size() > 1 && hostdir.back() == '/') hostdir.pop_back();
  if (!search_dir(hostdir, pat, ff)) return -1;
  return dos_findnext(ent, ff);
}

int dos_findnext(DosDirEntry* ent, DosFind* ff) {
  if (ff->next >= ff->found.size()) return -1;
  size_t i = ff->next++;
  DosFind::Found& f = ff->found[i];
  const char* name = dos_find_name(*ff, i);
  if (f.stampDue) {
    // A file gone or no longer a regular file by now keeps a zero stamp:
    // opening it at its turn reports why.
    f.stampDue = false;
    std::string host = ff->host_dir + name;
    struct stat st;
    if (stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      set_stamp(st, &f.wrDate, &f.wrTime, &f.lSize);
      ra_note_look(st);
    }
  }
  std::memcpy(ent->szName, name, std::strlen(name) + 1);
  ent->wrTime = f.wrTime;
  ent->wrDate = f.wrDate;
  ent->lSize = f.lSize;
  return 0;
}
