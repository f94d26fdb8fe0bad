// Password hashes of the engine's users; see dmsint.h.
#include <crypt.h>

#include <cstring>
#include <memory>
#include <string>

#include "db/dmsint.h"
#include "platform/nomem.h"

namespace dmsi {

// A yescrypt hash of the password, or empty.
std::string hash_password(const char* pw) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt)) return std::string();
  auto cd = std::make_unique<crypt_data>();
  std::memset(cd.get(), 0, sizeof(crypt_data));
  const char* h = crypt_r(pw, salt, cd.get());
  if (!h || h[0] == '*') return std::string();
  return h;
}

// Compares without stopping at the first difference.
bool same_text(const std::string& a, const std::string& b) {
  size_t n = a.size() > b.size() ? a.size() : b.size();
  unsigned diff = static_cast<unsigned>(a.size() ^ b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

bool check_password(const std::string& stored, const char* pw) {
  // An unknown user is checked against a fixed setting, so that it costs
  // the same as a known one.
  static const char* const kDummy = "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$X3DX6M94c7o.9agCG9G317fhZg9SqC.5i5rd.RhAtQ7";
  const std::string& setting = stored.empty() ? std::string(kDummy) : stored;
  auto cd = std::make_unique<crypt_data>();
  std::memset(cd.get(), 0, sizeof(crypt_data));
  const char* h = crypt_r(pw, setting.c_str(), cd.get());
  // No hash: a stored setting the hash cannot take, or no memory for the
  // hash's work area (the library's errno does not tell which).  When the
  // fixed setting fails as well, memory ran out, which says nothing of the
  // password: the process takes its course for exhausted memory.
  bool none = h == nullptr || h[0] == '*';
  std::string got = none ? "*" : h;
  if (none) {
    const char* probe = crypt_r("", kDummy, cd.get());
    if (probe == nullptr || probe[0] == '*') {
      std::memset(cd.get(), 0, sizeof(crypt_data));
      nomem_stop();
    }
  }
  bool ok = same_text(got, setting);
  std::memset(cd.get(), 0, sizeof(crypt_data));
  return ok && !stored.empty() && got[0] != '*';
}

}  // namespace dmsi
