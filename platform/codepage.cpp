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
