// Fixed-width text fields of records.
//
// Records hold texts in fields of fixed width, in two forms:
//  * blank-padded, without a terminator (item names, calculation names);
//  * zero-terminated and zero-filled (titles, headings, labels, key values);
//    such a field of width W holds at most W-1 characters.
// These helpers are the only way texts go into and out of such fields, so
// no caller counts widths by hand and nothing is written past a field.
#ifndef RW_PLATFORM_FIELD_H
#define RW_PLATFORM_FIELD_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

// Copies `s` into the blank-padded field f[0..w): cut to w characters,
// the rest filled with blanks.
inline void fld_put_blank(char* f, size_t w, const char* s) {
  size_t n = s ? std::strlen(s) : 0;
  if (n > w) n = w;
  if (n) std::memcpy(f, s, n);
  std::memset(f + n, ' ', w - n);
}

// Copies `s` into the zero-filled field f[0..w): at most w-1 characters,
// the rest (at least one byte) zero.
inline void fld_put_zero(char* f, size_t w, const char* s) {
  if (w == 0) return;
  size_t n = s ? std::strlen(s) : 0;
  if (n > w - 1) n = w - 1;
  if (n) std::memcpy(f, s, n);
  std::memset(f + n, 0, w - n);
}

// The text of field f[0..w) into out[0..outsz): up to the first NUL, never
// past the width, cut to outsz-1 characters; always terminated.  Returns the
// length copied.
inline size_t fld_get(const char* f, size_t w, char* out, size_t outsz) {
  if (outsz == 0) return 0;
  size_t n = 0;
  while (n < w && f[n] != '\0') n++;
  if (n > outsz - 1) n = outsz - 1;
  if (n) std::memcpy(out, f, n);
  out[n] = '\0';
  return n;
}

// The length of the text in field f[0..w) (up to the first NUL).
inline size_t fld_len(const char* f, size_t w) {
  size_t n = 0;
  while (n < w && f[n] != '\0') n++;
  return n;
}

// The length of the text in field f[0..w) without its trailing blanks
// (0x20 only): the text ends at the first NUL or at the width.  This is the
// one trimmer of trailing blanks; strpblnk and every field comparison that
// ignores them use it.
inline size_t fld_trim_len(const char* f, size_t w) {
  size_t n = fld_len(f, w);
  while (n > 0 && f[n - 1] == ' ') n--;
  return n;
}

// The same text as a view into the field.
inline std::string_view fld_trimmed(const char* f, size_t w) { return std::string_view(f, fld_trim_len(f, w)); }
template <size_t N> inline std::string_view fld_trimmed(const char (&f)[N]) { return fld_trimmed(f, N); }

// Eight bytes of a field read as one word (in memory order): the high bit
// of every zero byte set, where the lowest set bit marks the first zero
// byte (bits above it may be set falsely).  For scans a word at a time.
inline uint64_t fld_zero_bytes(uint64_t x) { return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull; }

// Forces a zero terminator into the last byte of a zero-filled field.
inline void fld_terminate(char* f, size_t w) {
  if (w) f[w - 1] = '\0';
}

// Array forms: the width is the array's size.
template <size_t N> inline void fld_put_blank(char (&f)[N], const char* s) { fld_put_blank(f, N, s); }
template <size_t N> inline void fld_put_zero(char (&f)[N], const char* s) { fld_put_zero(f, N, s); }
template <size_t N, size_t M> inline size_t fld_get(const char (&f)[N], char (&out)[M]) {
  return fld_get(f, N, out, M);
}

// Copies the text `s` into out[0..outsz), cut to outsz-1 characters and
// terminated.  Returns false when it had to cut.
inline bool str_copy(char* out, size_t outsz, const char* s) {
  if (outsz == 0) return false;
  size_t n = std::strlen(s);
  bool fits = n < outsz;
  if (!fits) n = outsz - 1;
  std::memcpy(out, s, n);
  out[n] = '\0';
  return fits;
}
template <size_t N> inline bool str_copy(char (&out)[N], const char* s) { return str_copy(out, N, s); }

// The text of the printf format `fmt` with the arguments `ap`, cut to
// cap-1 characters as a buffer of `cap` bytes holds it.
inline std::string str_vformat(size_t cap, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
inline std::string str_vformat(size_t cap, const char* fmt, va_list ap) {
  if (cap == 0) return "";
  std::string out(cap, '\0');
  int n = std::vsnprintf(out.data(), cap, fmt, ap);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1);
  return out;
}

#endif
