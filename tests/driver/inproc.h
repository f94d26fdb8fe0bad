// In-process runs of the driver's start-up code: the site's settings in
// this process's environment, the exit hook throwing BoskExited, a fixed
// memory measurement, and every piece of driver state reset around a test.
#ifndef RW_TESTS_DRIVER_INPROC_H
#define RW_TESTS_DRIVER_INPROC_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/driver/boskfix.h"

class InProcTest : public ::testing::Test {
 protected:
  BoskSite site;
  std::vector<std::string> vars;  // names set in the environment
  void SetUp() override;
  void TearDown() override;
  // Sets NAME=VALUE entries in the environment (an empty value unsets).
  void SetEnv(const std::vector<std::string>& env);
  // Closes the database and resets every piece of driver state.
  static void ResetDriver();
  // BoskMain with `args`; the exit status (as the exit hook received it).
  int RunMain(const std::vector<std::string>& args);
};

#endif
