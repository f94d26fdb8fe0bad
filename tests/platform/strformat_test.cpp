// str_vformat: a printf text cut as a buffer of the given size holds it.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "platform/field.h"

namespace {

std::string format(size_t cap, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
std::string format(size_t cap, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = str_vformat(cap, fmt, ap);
  va_end(ap);
  return s;
}

TEST(StrVformat, CutsToOneLessThanTheBuffer) {
  struct {
    size_t cap;
    const char* want;
  } const cases[] = {
      {12, "employee 42"},  // 11 characters: fits with its terminator
      {11, "employee 4"},   // one short: the last character goes
      {2, "e"},
      {1, ""},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    EXPECT_EQ(format(c.cap, "%s %d", "employee", 42), c.want);
  }
  EXPECT_EQ(format(512, "%s", std::string(600, 'x').c_str()).size(), 511u);
}

}  // namespace
