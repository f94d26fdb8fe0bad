// Checked reading and writing of binary records.
//
// Files of the tool set are sequences of fixed layouts with 16-bit
// little-endian integers.  ByteReader walks a bounded view of bytes and fails
// (once, for good) when a read asks for more than remains, so no decoder can
// read past the end of its input; ByteWriter appends to a growing buffer.
#ifndef RW_PLATFORM_BYTES_H
#define RW_PLATFORM_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct ByteReader {
  const uint8_t* p;
  size_t left;
  bool ok = true;

  ByteReader(const void* data, size_t n) : p(static_cast<const uint8_t*>(data)), left(n) {}

  // Takes n bytes into out (which may be null to skip them).  False, with
  // out zero-filled, when fewer than n remain.
  bool bytes(void* out, size_t n) {
    if (!ok || n > left) {
      ok = false;
      left = 0;
      if (out && n) std::memset(out, 0, n);
      return false;
    }
    if (out && n) std::memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
  }
  bool skip(size_t n) { return bytes(nullptr, n); }
  uint16_t u16() {
    uint8_t b[2];
    if (!bytes(b, 2)) return 0;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    uint8_t b[4];
    if (!bytes(b, 4)) return 0;
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
  }
  uint8_t u8() {
    uint8_t b;
    if (!bytes(&b, 1)) return 0;
    return b;
  }
};

struct ByteWriter {
  std::vector<uint8_t> buf;

  void bytes(const void* data, size_t n) {
    const uint8_t* d = static_cast<const uint8_t*>(data);
    buf.insert(buf.end(), d, d + n);
  }
  void zeros(size_t n) { buf.insert(buf.end(), n, 0); }
  void u8(uint8_t v) { buf.push_back(v); }
  void u16(uint16_t v) {
    buf.push_back(static_cast<uint8_t>(v & 0xFF));
    buf.push_back(static_cast<uint8_t>(v >> 8));
  }
  void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v & 0xFFFF));
    u16(static_cast<uint16_t>(v >> 16));
  }
};

// Little-endian integers at a position of a byte image.
inline uint16_t le16(const void* at) {
  const uint8_t* b = static_cast<const uint8_t*>(at);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline void put_le16(void* at, uint16_t v) {
  uint8_t* b = static_cast<uint8_t*>(at);
  b[0] = static_cast<uint8_t>(v & 0xFF);
  b[1] = static_cast<uint8_t>(v >> 8);
}

#endif
