// Comparing file time stamps (struct timespec), for the units that keep a
// file's or a directory's state.
#ifndef RW_PLATFORM_FILETIME_H
#define RW_PLATFORM_FILETIME_H

#include <ctime>

inline bool ts_same(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

inline bool ts_before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

#endif
