// In-process runs of the start-up code; see inproc.h.
#include "tests/driver/inproc.h"

#include <cstdlib>

#include "db/dmsengine.h"
#include "driver/bosk.h"
#include "driver/bsdb.h"
#include "driver/bsphase.h"
#include "driver/bsstate.h"
#include "platform/testhooks.h"

namespace {
[[noreturn]] void throw_exit(int status) { throw BoskExited{status}; }
long fixed_memory() { return 123456; }

}  // namespace

void InProcTest::ResetDriver() {
  (void)DBCLS(nullptr, nullptr);
  (void)DBINIT(nullptr, nullptr);
  dbOpen = 0;
  if (redirectFile) (void)dos_fclose(redirectFile);
  bs_release_state();
  bs_reset_settings();
  BsResetRun();
  ResetDriverDbSettings();
}

void InProcTest::SetUp() {
  DmsSetHostPaths(false);
  ResetDriver();
  gTestHooks.exit = throw_exit;
  gTestHooks.freeMemory = fixed_memory;
  SetEnv(site.Env());
}

void InProcTest::TearDown() {
  ResetDriver();
  for (const std::string& v : vars) unsetenv(v.c_str());
  ResetTestHooks();
  pPhases = nullptr;
}

void InProcTest::SetEnv(const std::vector<std::string>& env) {
  for (const std::string& e : env) {
    size_t eq = e.find('=');
    std::string name = e.substr(0, eq), value = e.substr(eq + 1);
    vars.push_back(name);
    if (value.empty()) unsetenv(name.c_str()); else setenv(name.c_str(), value.c_str(), 1);
  }
}

int InProcTest::RunMain(const std::vector<std::string>& args) {
  std::vector<std::string> copy = {"BOSK"};
  copy.insert(copy.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    BoskMain(static_cast<int>(copy.size()), argv.data());
  } catch (const BoskExited& e) {
    return e.status;
  }
  return -1;  // returned without DriverExit (only /VERSION does)
}
