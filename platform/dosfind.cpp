// Wildcard directory search; see dosfind.h.
#include "platform/dosfind.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "platform/dospath.h"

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

// Splits a search pattern at its last separator: the directory (DOS form,
// with the separator) and the pattern.
static void split_spec(const char* spec, std::string* dir, std::string* pat) {
  std::string s = spec;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < s.size(); i++)
    if (dos_is_sep(s[i]) || (i == 1 && s[i] == ':')) cut = i;
  if (cut == std::string::npos) {
    *dir = "";
    *pat = s;
  } else {
    *dir = s.substr(0, cut + 1);
    *pat = s.substr(cut + 1);
  }
}

static bool fill_entry(const std::string& host, const char* name, DosDirEntry* ent) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_t len = std::strlen(name);
  if (len >= sizeof ent->szName) return false;
  std::memcpy(ent->szName, name, len + 1);
  dos_pack_time(static_cast<long long>(st.st_mtime), &ent->wrDate, &ent->wrTime);
  ent->lSize = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  return true;
}

int dos_findfirst(const char* spec, DosDirEntry* ent, DosFind* ff) {
  ff->found.clear();
  ff->next = 0;
  std::string dir, pat;
  split_spec(spec, &dir, &pat);
  if (pat.empty()) return -1;
  std::string hostdir = dir.empty() ? std::string(".") : dos_resolve(dir.c_str());
  // A plain name that exists under its exact spelling is that file, as
  // every DOS path is resolved; reading the whole directory for it would
  // make a run over thousands of named files cost the square of their
  // number.
  if (pat.find_first_of("*?") == std::string::npos) {
    DosDirEntry de;
    std::string host = hostdir;
    if (host.back() != '/') host += '/';
    host += pat;
    if (pat[0] != '.' && fill_entry(host, pat.c_str(), &de)) {
      ff->found.push_back(de);
      return dos_findnext(ent, ff);
    }
  }
  DIR* d = opendir(hostdir.c_str());
  if (d == nullptr) return -1;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;  // hidden files, "." and ".."
    if (!dos_wildmatch(pat.c_str(), e->d_name)) continue;
    DosDirEntry de;
    std::string host = hostdir;
    if (host.back() != '/') host += '/';
    host += e->d_name;
    if (fill_entry(host, e->d_name, &de)) ff->found.push_back(de);
  }
  closedir(d);
  std::sort(ff->found.begin(), ff->found.end(),
            [](const DosDirEntry& a, const DosDirEntry& b) { return std::strcmp(a.szName, b.szName) < 0; });
  return dos_findnext(ent, ff);
}

int dos_findnext(DosDirEntry* ent, DosFind* ff) {
  if (ff->next >= ff->found.size()) return -1;
  *ent = ff->found[ff->next++];
  return 0;
}
