// Trailing-blank removal, the expression tokenizer and the path-name
// routines; see text.h.
#include "front/text.h"

#include <cstring>
#include <string>

#include "front/settings.h"
#include "platform/field.h"

void strpblnk(char* s) { s[fld_trim_len(s, std::strlen(s))] = '\0'; }

void strip(char* s) { strpblnk(s); }

static bool is_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

const char* GetToken(const char* src, char* tok, size_t toksize) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
  const unsigned char* e = p;
  if (*p == 0x81) {
    e = p + 1;
  } else if (is_alnum(*p)) {
    while (is_alnum(*e)) e++;
  } else if (*p == '[') {
    e = p + 1;
    while (*e && *e != ']') e++;
    if (*e == ']') e++;
  } else if (*p != '\0') {
    while (*e && !is_alnum(*e) && *e != '[') e++;
  }
  size_t n = static_cast<size_t>(e - p);
  if (toksize > 0) {
    size_t k = n < toksize ? n : toksize - 1;
    std::memcpy(tok, p, k);
    tok[k] = '\0';
  }
  return reinterpret_cast<const char*>(e);
}

// Drive and rest of a path: the drive is the first character when the path
// holds a ':', and the rest starts after the first ':'.
static void split_drive(const std::string& path, char* drive, std::string* rest) {
  size_t colon = path.find(':');
  if (colon != std::string::npos && !path.empty()) {
    *drive = path[0];
    *rest = path.substr(colon + 1);
  } else {
    *drive = '\0';
    *rest = path;
  }
}

void ParseName(const char* path, char* drive, char* dir, char* name, char* ext) {
  char d;
  std::string rest;
  split_drive(path, &d, &rest);
  size_t sep = rest.find_last_of("\\/");
  std::string sdir, file;
  if (sep == std::string::npos) {
    file = rest;
  } else if (sep == 0 || rest[sep] == '/') {
    // The root, and a directory the user wrote with '/' before the file
    // name, keep that separator, so the rebuilt path keeps it too.
    sdir = rest.substr(0, sep + 1);
    file = rest.substr(sep + 1);
  } else {
    sdir = rest.substr(0, sep);
    file = rest.substr(sep + 1);
  }
  size_t dot = file.find('.');
  std::string sname = dot == std::string::npos ? file : file.substr(0, dot);
  std::string sext = dot == std::string::npos ? std::string() : file.substr(dot + 1);
  if (drive) *drive = d;
  if (dir) str_copy(dir, RW_NAMEBUF, sdir.c_str());
  if (name) str_copy(name, RW_NAMEBUF, sname.c_str());
  if (ext) str_copy(ext, RW_NAMEBUF, sext.c_str());
}

void ParseDir(const char* path, char* drive, char* dir) {
  char d;
  std::string rest;
  split_drive(path, &d, &rest);
  if (drive) *drive = d;
  if (dir) str_copy(dir, RW_NAMEBUF, rest.c_str());
}

char PathSep(const char* dir) {
  const char* b = std::strrchr(dir, '\\');
  const char* f = std::strrchr(dir, '/');
  if (f != nullptr && (b == nullptr || f > b)) return '/';
  return '\\';
}

int BuildName(const char* drive, const char* dir, const char* name, const char* ext, char* out) {
  std::string s;
  if (drive && *drive) {
    s += *drive;
    s += ':';
  }
  if (dir && *dir) {
    s += dir;
    // A backslash directory gets one backslash more, even when it already
    // ends with one ("NEW\" gives "NEW\\A.RWN"); the root backslash alone and
    // a directory ending in '/' are complete as they are.
    bool root = dir[0] == '\\' && dir[1] == '\0';
    if (!root && s.back() != '/') s += PathSep(dir);
  }
  if (name && *name) s += name;
  if (ext && *ext) {
    s += '.';
    s += ext;
  }
  return str_copy(out, RW_NAMEBUF, s.c_str()) ? 0 : -1;
}
