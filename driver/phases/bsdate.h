// Dates of the report run: the stored MMDDYY text (years below 50 in the
// 2000s) as a day number counted from 1900-01-01, moved by days, months
// or years.  The run's design is in bspogo.h.
#ifndef RW_DRIVER_PHASES_BSDATE_H
#define RW_DRIVER_PHASES_BSDATE_H

#include <cstdint>

namespace pogo {

// The day number of an MMDDYY text; false when it is not a date.
bool parse_date(const char* t, long& out);

// The date of a day number.
void from_day_number(long n, int& y, int& m, int& d);

// `date` moved by `n` days, months or years (BS_UNIT_DAYS, _MONTHS,
// _YEARS), the day kept within the new month; -1 outside 1900..2099.
long shift_date(long date, double n, uint8_t unit);

}  // namespace pogo

#endif
