// Mapping of DOS paths onto the host file system; see dospath.h.
#include "platform/dospath.h"

#include "platform/dircache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

char dos_current_drive() {
  const char* v = std::getenv("RW_CURDRIVE");
  if (v != nullptr && std::isalpha(static_cast<unsigned char>(v[0])))
    return static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
  return 'C';
}

// Host directory that stands for the root of drive `letter`.
static std::string drive_root(char letter) {
  char var[] = "RW_DRIVE_X";
  var[9] = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const char* v = std::getenv(var);
  if (v == nullptr || v[0] == '\0') return "/";
  return v;
}

// Joins `base` and `rest` (rest in host form) with exactly one '/'.
static std::string join(const std::string& base, const std::string& rest) {
  if (base.empty()) return rest;
  if (rest.empty()) return base;
  std::string out = base;
  if (out.back() != '/') out += '/';
  size_t i = 0;
  while (i < rest.size() && rest[i] == '/') i++;
  out.append(rest, i, std::string::npos);
  return out;
}

// A path under a drive's root with its ".." components resolved as DOS
// resolves them: one goes up a directory, and at the root it stays there
// ("\.." is "\"), so no path leaves its drive; "." and empty components
// go with them.  `path` is in host form and taken from the drive's root (a
// leading '/' or none); a path without a ".." component is returned as it
// is.
static std::string under_root(const std::string& path) {
  bool dots = false;
  for (size_t i = 0; i <= path.size() && !dots;) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    dots = path.compare(i, j - i, "..") == 0;
    i = j + 1;
  }
  if (!dots) return path;
  std::vector<std::string> kept;
  for (size_t i = 0; i <= path.size();) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string comp = path.substr(i, j - i);
    if (comp == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!comp.empty() && comp != ".") {
      kept.push_back(comp);
    }
    i = j + 1;
  }
  std::string out = "/";
  for (const std::string& comp : kept) {
    if (out.size() > 1) out += '/';
    out += comp;
  }
  // "C:\VELMAR\X\..\" still names a directory.
  if (kept.size() > 0 && dos_is_sep(path.back())) out += '/';
  return out;
}

std::string dos_host_path(const char* dospath) {
  std::string path = dospath;
  char drive = '\0';
  size_t colon = path.find(':');
  if (colon == 1 && std::isalpha(static_cast<unsigned char>(path[0]))) {
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    path.erase(0, 2);
  }
  for (char& c : path)
    if (c == '\\') c = '/';
  bool rooted = !path.empty() && path[0] == '/';
  // A relative path without a drive stays as it is: the current drive
  // (an environment look-up) is needed only for the others.
  if (drive == '\0' && !rooted) return path.empty() ? std::string(".") : path;
  char cur = dos_current_drive();
  if (drive == '\0' || drive == cur) {
    if (!rooted) return path.empty() ? std::string(".") : path;
    return join(drive_root(cur), under_root(path));
  }
  // A path on another drive is taken from its root, rooted or not.
  return join(drive_root(drive), under_root(path));
}

static bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// The entry of directory `dir` whose name equals `name` ignoring case; the
// smallest such name in byte order, or "" when there is none.  The
// directory's entries are kept between look-ups (dircache.h).
static std::string match_nocase(const std::string& dir, const std::string& name, bool* dir_found = nullptr) {
  return dir_match_nocase(dir, name, dir_found);
}

// The path of entry `name` in directory `dir` ("" for the working directory).
static std::string child(const std::string& dir, const std::string& name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string dos_resolve(const char* dospath) {
  bool missing;
  return dos_resolve(dospath, &missing);
}

std::string dos_resolve(const char* dospath, bool* missing) {
  *missing = false;
  std::string host = dos_host_path(dospath);
  // A name that the kept table of its directory shows missing in every case
  // (a file about to be created beside others of the run) needs no look.
  size_t last = host.find_last_of('/');
  std::string comp = last == std::string::npos ? host : host.substr(last + 1);
  if (!comp.empty() && comp != "." && comp != ".." &&
      dir_known_missing(last == std::string::npos ? std::string() : last == 0 ? std::string("/") : host.substr(0, last),
                        comp)) {
    *missing = true;
    return host;
  }
  if (exists(host)) return host;
  // Most often only the last component is missing (a file about to be
  // created): when the directory exists as built, one look-up in it
  // settles the path.
  size_t slash = host.find_last_of('/');
  if (slash != std::string::npos && slash + 1 < host.size()) {
    std::string dir = slash == 0 ? std::string("/") : host.substr(0, slash);
    std::string comp = host.substr(slash + 1);
    if (comp != "." && comp != "..") {
      bool dir_found;
      std::string m = match_nocase(dir, comp, &dir_found);
      if (dir_found) {
        *missing = m.empty();
        return m.empty() ? host : child(dir, m);
      }
    }
  }
  // Walk the components; `done` is the resolved prefix.
  std::string done;
  size_t i = 0;
  if (!host.empty() && host[0] == '/') {
    done.assign(1, '/');
    i = 1;
  }
  bool lost = false;      // a component matched nothing: keep the rest as built
  bool as_built = true;   // no component was replaced by a match
  while (i <= host.size()) {
    size_t j = host.find('/', i);
    if (j == std::string::npos) j = host.size();
    std::string comp = host.substr(i, j - i);
    if (!comp.empty()) {
      std::string candidate = child(done, comp);
      // The last component of a path built as it was typed is the path that
      // was just found missing: no need to look again.
      bool known_missing = as_built && j == host.size();
      if (!lost && (known_missing || !exists(candidate)) && comp != "." && comp != "..") {
        std::string m = match_nocase(done, comp);
        if (!m.empty()) {
          candidate = child(done, m);
          as_built = false;
        } else {
          lost = true;
        }
      }
      done = candidate;
    }
    if (j == host.size()) break;
    i = j + 1;
  }
  if (done.empty()) done.assign(1, '.');
  *missing = lost;
  return done;
}
