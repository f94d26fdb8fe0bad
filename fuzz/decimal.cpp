// Fuzz target: any bytes as two number texts (split at the first newline),
// as the report run reads its constants, key values and value labels.
// Each text parses or is refused with a status; the parsed values go
// through every operation at several decimals, and the laws that the
// report's figures rely on hold: comparison is antisymmetric and ignores
// the scale, a + b - b is a, a value shows the same rounded first or not,
// a value's own text parses back to it.  Never a crash, a hang or a leak.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/decimal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string_view ta = in.substr(0, nl), tb = nl == std::string_view::npos ? "1" : in.substr(nl + 1);
  Decimal a, b, r, back;
  if (dec_parse(ta, a) != DEC_OK || dec_parse(tb, b) != DEC_OK) return 0;
  if (dec_cmp(a, b) != -dec_cmp(b, a)) std::abort();
  if (dec_parse(dec_text(a), back) != DEC_OK || dec_cmp(back, a) != 0 || back.scale != a.scale) std::abort();
  if (dec_add(a, b, r) == DEC_OK) {
    Decimal s;
    if (dec_sub(r, b, s) == DEC_OK && dec_cmp(s, a) != 0) std::abort();
  }
  (void)dec_sub(a, b, r);
  for (int16_t d : {int16_t{0}, int16_t{2}, int16_t{10}, kDecMaxScale}) {
    (void)dec_mul(a, b, d, r);
    (void)dec_div(a, b, d, r);
    long long n = 0;
    if (dec_to_ll(b, n) && n > -64 && n < 64) (void)dec_pow(a, n, d, r);
    Decimal rounded;
    if (dec_round(a, d, rounded) == DEC_OK && dec_format(rounded, d) != dec_format(a, d)) std::abort();
    (void)dec_to_double(a);
  }
  return 0;
}
