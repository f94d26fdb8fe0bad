// Fuzz target: any bytes as the report driver's VELMAR.ENV and its
// communication area file.  The first byte gives the length of the
// environment file (0 to 16 bytes after it); the rest is the area, of any
// length.  The environment file must give its three drives ('*' the
// current one) exactly when it holds 6 bytes; a login id taken from the
// area is its first 16 bytes; the exit's result character goes into byte
// 10 of the area and no other byte of the file changes (a shorter file is
// filled out to 16 bytes).  Never a crash, a hang or a leak.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/bosk.h"
#include "driver/bsstate.h"
#include "platform/testhooks.h"

static std::string gDir, gEnv, gIca;

static void setup() {
  char tmpl[] = "/tmp/fuzzenv.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  gDir = tmpl;
  if (mkdir((gDir + "/VELMAR").c_str(), 0755) != 0) std::abort();
  gEnv = gDir + "/VELMAR/VELMAR.ENV";
  gIca = gDir + "/ica";
  setenv("RW_DRIVE_C", gDir.c_str(), 1);
  setenv("RW_CURDRIVE", "C", 1);
  setenv("RW_ICA", gIca.c_str(), 1);
  unsetenv("IACA");
  gTestHooks.exit = [](int status) { throw status; };  // DriverExit returns here
}

static void put(const std::string& path, const uint8_t* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (n) std::fwrite(data, 1, n, f);
  if (std::fclose(f) != 0) std::abort();
}

static std::string slurp(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDir.empty()) setup();
  if (size == 0) return 0;
  size_t envLen = data[0] % 17;
  if (envLen > size - 1) envLen = size - 1;
  const uint8_t* env = data + 1;
  const uint8_t* area = env + envLen;
  size_t areaLen = size - 1 - envLen;
  put(gEnv, env, envLen);
  put(gIca, area, areaLen);
  BsResetRun();

  homeDrive = dbDrive = workDrive = '?';
  bool read = BsReadEnv();
  if (read != (envLen >= 6)) std::abort();
  if (read) {
    const char want[3] = {static_cast<char>(env[0] == '*' ? 'C' : env[0]), static_cast<char>(env[1] == '*' ? 'C' : env[1]),
                          static_cast<char>(env[2] == '*' ? 'C' : env[2])};
    if (homeDrive != want[0] || dbDrive != want[1] || workDrive != want[2]) std::abort();
  }

  char arg0[] = "BOSK";
  char* argv[] = {arg0, nullptr};
  BsFindLoginId(1, argv);
  if (loginSource != 3 || BsIcaRefused()) std::abort();
  char want[16] = {};
  std::memcpy(want, area, areaLen < 16 ? areaLen : 16);
  if (std::memcmp(loginId, want, 16) != 0) std::abort();
  BsFormLoginKey();
  if (std::strlen(loginKey) > 8) std::abort();

  std::string before = slurp(gIca);
  try {
    DriverExit(BS_OK);
  } catch (int status) {
    if (status != 0) std::abort();
  }
  std::string after = slurp(gIca);
  if (before.size() < 16) before.resize(16, '\0');
  before[BS_ICA_RESULT] = BS_OK;
  if (after != before) std::abort();
  return 0;
}
