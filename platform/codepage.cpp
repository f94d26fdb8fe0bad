// Code page 437 to UTF-8, JSON string literals and hex images.
#include "platform/codepage.h"

#include <iconv.h>

#include <cstdio>

namespace {

// One converter for the process; iconv_open is costly and the tools
// decode many short fields.  The table is built once from iconv and then
// used without further calls, so a missing iconv module shows at once.
struct Cp437Table {
  std::string ch[256];
  bool ok = false;
  Cp437Table() {
    iconv_t cd = iconv_open("UTF-8", kDosCodePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    ok = true;
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      char out[8];
      char* ip = &in;
      char* op = out;
      size_t il = 1, ol = sizeof out;
      if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
        ok = false;
        break;
      }
      ch[b].assign(out, op);
    }
    iconv_close(cd);
  }
};

const Cp437Table& table() {
  static const Cp437Table t;
  return t;
}

}  // namespace

std::string DosToUtf8(const char* p, size_t n) {
  const Cp437Table& t = table();
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x80 || !t.ok) {
      // Without the iconv module, bytes above 0x7f show as U+FFFD rather
      // than as invalid UTF-8.
      if (c < 0x80) out += static_cast<char>(c);
      else out += "\xef\xbf\xbd";
    } else {
      out += t.ch[c];
    }
  }
  return out;
}

namespace {

// The Windows-1252 byte of each code page 437 byte from 0x80 up.
struct Cp1252Table {
  char ch[128];
  Cp1252Table() {
    const Cp437Table& dos = table();
    iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
    for (int b = 0x80; b < 0x100; ++b) {
      char& out = ch[b - 0x80];
      out = '?';
      if (!dos.ok) continue;
      const std::string& u = dos.ch[b];
      char buf[8];
      char* ip = const_cast<char*>(u.data());
      char* op = buf;
      size_t il = u.size(), ol = sizeof buf;
      if (cd != reinterpret_cast<iconv_t>(-1) && iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && op == buf + 1) {
        out = buf[0];
        continue;
      }
      iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state after a failure
      // The code point of a three-byte UTF-8 sequence (every box and block character).
      if (u.size() != 3) continue;
      unsigned cp = (static_cast<unsigned char>(u[0]) & 0x0F) << 12 | (static_cast<unsigned char>(u[1]) & 0x3F) << 6 |
                    (static_cast<unsigned char>(u[2]) & 0x3F);
      if (cp == 0x2500 || cp == 0x2501) out = '-';
      else if (cp == 0x2550) out = '=';
      else if (cp == 0x2502 || cp == 0x2503 || cp == 0x2551) out = '|';
      else if (cp >= 0x2500 && cp <= 0x257F) out = '+';
      else if (cp >= 0x2580 && cp <= 0x259F) out = '#';
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

}  // namespace

std::string DosToWindows1252(const char* p, size_t n) {
  static const Cp1252Table t;
  std::string out(p, n);
  for (char& c : out)
    if (static_cast<unsigned char>(c) >= 0x80) c = t.ch[static_cast<unsigned char>(c) - 0x80];
  return out;
}

std::string JsonQuote(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string HexBytes(const char* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}
