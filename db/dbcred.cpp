// The database user name and password settings; see dbcred.h.
#include "db/dbcred.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/msg.h"

std::string DbConfigPath() {
  const char* c = std::getenv("RW_DB_CONFIG");
  if (c && *c) return c;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.rwdb.conf";
}

namespace {
bool put(char* dst, int size, const std::string& v, const char* what) {
  if (v.empty()) return false;
  if (static_cast<int>(v.size()) >= size) {
    PrintReason("database %s setting is longer than %d characters; ignored", what, size - 1);
    return false;
  }
  std::memset(dst, 0, static_cast<size_t>(size));
  std::memcpy(dst, v.data(), v.size());
  return true;
}
}  // namespace

int16_t DbCredentials(const char* defaultUser, char* user, char* password) {
  std::memset(user, 0, DB_USERBUF);
  std::memset(password, 0, DB_PASSBUF);
  std::string fileUser, filePass;
  bool refused = false;
  std::string path = DbConfigPath();
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
      PrintReason("database settings file %s is not private to its owner (chmod 600); ignored", path.c_str());
      refused = true;
    } else if (FILE* f = std::fopen(path.c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f)) {
        size_t n = std::strcspn(line, "\r\n");
        line[n] = '\0';
        if (line[0] == '#' || line[0] == '\0') continue;
        if (std::strncmp(line, "user=", 5) == 0) fileUser = line + 5;
        if (std::strncmp(line, "password=", 9) == 0) filePass = line + 9;
      }
      std::memset(line, 0, sizeof line);
      std::fclose(f);
    }
  }
  const char* eu = std::getenv("RW_DB_USER");
  const char* ep = std::getenv("RW_DB_PASSWORD");
  if (!(eu && put(user, DB_USERBUF, eu, "user name")) && !put(user, DB_USERBUF, fileUser, "user name"))
    put(user, DB_USERBUF, defaultUser ? defaultUser : "", "user name");
  bool found = (ep && put(password, DB_PASSBUF, ep, "password")) || put(password, DB_PASSBUF, filePass, "password");
  std::fill(filePass.begin(), filePass.end(), '\0');
  if (found) return 0;
  return refused ? 2 : 1;
}

std::string DbNoPasswordText() {
  return "No database password is configured: set RW_DB_PASSWORD or put password=... into " + DbConfigPath() + ".";
}
