// Checked reads for the report format readers.
//
// A report format file may end anywhere or hold lengths that run past its
// end.  The readers take every byte through these routines: a fixed record
// is read whole into a buffer before a record is allocated for it, and then
// decoded from that buffer with a ByteReader, so no decoder can read past
// what the file held.  Fixed fields are taken at their full width, every
// byte as stored: a text that fills its field has no zero byte, and its
// users print and compare it within the field's width.
//
// Everything here has internal linkage, so the units of rwf/ that include
// it cannot collide with one another at link time.
#ifndef RW_RWF_RWFCHK_H
#define RW_RWF_RWFCHK_H

#include <cstddef>
#include <cstdint>

#include "model/rptblk.h"
#include "platform/bytes.h"
#include "platform/dosfile.h"

// Reads exactly n bytes into out; false when the file ends first.
static inline bool chk_read(DosFile* fp, void* out, size_t n) { return n == 0 || dos_fread(out, 1, n, fp) == n; }

// One 16-bit little-endian value; false when the file ends first.
static inline bool chk_i16(DosFile* fp, int16_t* v) {
  uint8_t b[2];
  if (!chk_read(fp, b, sizeof b)) return false;
  *v = static_cast<int16_t>(le16(b));
  return true;
}
static inline bool chk_u16(DosFile* fp, uint16_t* v) {
  uint8_t b[2];
  if (!chk_read(fp, b, sizeof b)) return false;
  *v = le16(b);
  return true;
}

// Reads and drops n bytes.  They are read rather than sought over, because
// a seek past the end of a file succeeds and would hide a short file.
static inline bool chk_skip(DosFile* fp, size_t n) {
  uint8_t buf[512];
  while (n > 0) {
    size_t k = n < sizeof buf ? n : sizeof buf;
    if (!chk_read(fp, buf, k)) return false;
    n -= k;
  }
  return true;
}

// Reads a kept text stored with its zero byte in `len` bytes (len >= 1)
// into a new text block of exactly `len` bytes.  Null, with nothing left
// allocated, when the file ends first or the last byte is not the zero
// byte (the stored length does not match the text).
static inline char* chk_text(DosFile* fp, size_t len) {
  char* t = gettext(len);
  if (!chk_read(fp, t, len) || t[len - 1] != '\0') {
    reltext(t);
    return nullptr;
  }
  return t;
}

// Field decoders over a record image already read whole.
static inline char get_char(ByteReader& r) { return static_cast<char>(r.u8()); }
// A fixed field of any kind (zero-filled text, blank-padded name, fixed
// characters): every byte as stored, bytes behind a text's zero byte too.
template <size_t N> static inline void get_fixed(ByteReader& r, char (&f)[N]) { r.bytes(f, N); }

// Sum of a table of field widths (the record size constants are checked
// against these tables).
template <size_t N> constexpr size_t width_sum(const uint16_t (&w)[N]) {
  size_t s = 0;
  for (size_t i = 0; i < N; i++) s += w[i];
  return s;
}

#endif
