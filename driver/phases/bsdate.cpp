// Dates of the report run; see bsdate.h.
#include "driver/phases/bsdate.h"

#include <cstring>

#include "driver/bsstate.h"

namespace pogo {
namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int month_days(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}
long day_number(int y, int m, int d) {
  long n = 0;
  for (int yy = 1900; yy < y; ++yy) n += leap(yy) ? 366 : 365;
  for (int mm = 1; mm < m; ++mm) n += month_days(y, mm);
  return n + d - 1;
}

}  // namespace

void from_day_number(long n, int& y, int& m, int& d) {
  y = 1900;
  while (n >= (leap(y) ? 366 : 365)) n -= leap(y++) ? 366 : 365;
  m = 1;
  while (n >= month_days(y, m)) n -= month_days(y, m++);
  d = static_cast<int>(n) + 1;
}
bool parse_date(const char* t, long& out) {
  if (std::strlen(t) != 6) return false;
  for (int i = 0; i < 6; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  int m = (t[0] - '0') * 10 + t[1] - '0', d = (t[2] - '0') * 10 + t[3] - '0', yy = (t[4] - '0') * 10 + t[5] - '0';
  int y = yy < 50 ? 2000 + yy : 1900 + yy;
  if (m < 1 || m > 12 || d < 1 || d > month_days(y, m)) return false;
  out = day_number(y, m, d);
  return true;
}
// A date moved by a number of days, months or years (the day kept within
// the new month).
long shift_date(long date, double n, uint8_t unit) {
  if (unit == BS_UNIT_DAYS) return date + static_cast<long>(n);
  int y, m, d;
  from_day_number(date, y, m, d);
  long months = static_cast<long>(n) * (unit == BS_UNIT_YEARS ? 12 : 1);
  long total = y * 12L + (m - 1) + months;
  y = static_cast<int>(total / 12);
  m = static_cast<int>(total % 12) + 1;
  if (y < 1900 || y > 2099) return -1;
  if (d > month_days(y, m)) d = month_days(y, m);
  return day_number(y, m, d);
}


}  // namespace pogo
