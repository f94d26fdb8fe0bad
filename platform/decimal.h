// Exact decimal numbers: money, counts and every figure a report prints.
//
// A Decimal is a scaled integer with its number of decimals: the value is
// units / 10^scale.  Binary floating point cannot hold 0.10 or 3010.185,
// and a sum of a million such values drifts; a scaled integer holds them
// exactly, and sums, differences and comparisons of decimals are exact.
//
//  * Range: |units| < 10^36 (36 significant digits) and 0 <= scale <= 18.
//    An operation whose exact result lies outside is DEC_OVERFLOW; nothing
//    wraps.  A payroll figure has 2 decimals and at most 13 digits, so the
//    range leaves room for any sum of them.
//  * Exact: dec_add, dec_sub, dec_cmp, dec_neg and a rescale to more
//    decimals.  dec_mul is exact while the scales add up to at most the
//    decimals asked for.
//  * Rounded: where an exact result has more decimals than asked for
//    (dec_mul, dec_div, dec_pow, dec_round, dec_format), it is rounded once,
//    half away from zero: 2.345 to 2 decimals is 2.35, -2.345 is -2.35.
//    A product is computed exactly (in 256 bits) before its one rounding,
//    a quotient from the exact remainder.
//  * Shown: dec_format prints a value to a number of decimals (rounded as
//    above), "-" only in front of a figure that is not zero.
//  * Binary: dec_to_double gives the double nearest the exact value (for
//    file formats whose numbers are binary by definition).
#ifndef RW_PLATFORM_DECIMAL_H
#define RW_PLATFORM_DECIMAL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using DecUnits = __int128;

struct Decimal {
  DecUnits units = 0;  // the value times 10^scale
  int16_t scale = 0;   // decimals, 0..kDecMaxScale
};

constexpr int kDecMaxDigits = 36;
constexpr int16_t kDecMaxScale = 18;

// Results of the operations.
constexpr int16_t DEC_OK = 0;
constexpr int16_t DEC_OVERFLOW = -1;  // the result has more than 36 digits
constexpr int16_t DEC_DIVZERO = -2;   // a division by zero
constexpr int16_t DEC_SYNTAX = -3;    // a text that is not a number
constexpr int16_t DEC_DOMAIN = -4;    // a power without a value (0 to a negative power)

// A whole number.
Decimal dec_from_int(long long v);
// Units of the last of `scale` decimals: dec_scaled(12345, 2) is 123.45.
Decimal dec_scaled(long long units, int16_t scale);

// A number text: optional blanks, an optional sign, digits with an
// optional point ("12", "-0.50", ".5", "7."; at least one digit), optional
// trailing blanks.  Decimals beyond 18 are rounded off.
[[nodiscard]] int16_t dec_parse(std::string_view text, Decimal& out);

// 10^36: magnitudes stay below.
constexpr DecUnits kDecUnitsLimit = [] {
  DecUnits p = 1;
  for (int i = 0; i < kDecMaxDigits; ++i) p *= 10;
  return p;
}();

[[nodiscard]] int16_t dec_add_rescaled(const Decimal& a, const Decimal& b, Decimal& out);
[[nodiscard]] inline int16_t dec_add(const Decimal& a, const Decimal& b, Decimal& out) {
  // The common case, a figure added to a sum of its kind: no rescale.
  if (a.scale == b.scale && a.units < kDecUnitsLimit && a.units > -kDecUnitsLimit && b.units < kDecUnitsLimit &&
      b.units > -kDecUnitsLimit) {
    DecUnits r = a.units + b.units;  // each below 10^36: no wrap
    if (r >= kDecUnitsLimit || r <= -kDecUnitsLimit) return DEC_OVERFLOW;
    out.units = r;
    out.scale = a.scale;
    return DEC_OK;
  }
  return dec_add_rescaled(a, b, out);
}
[[nodiscard]] int16_t dec_sub(const Decimal& a, const Decimal& b, Decimal& out);
// a * b, exact when a.scale + b.scale <= maxScale, else rounded to maxScale.
[[nodiscard]] int16_t dec_mul(const Decimal& a, const Decimal& b, int16_t maxScale, Decimal& out);
// a / b rounded to `scale` decimals.
[[nodiscard]] int16_t dec_div(const Decimal& a, const Decimal& b, int16_t scale, Decimal& out);
// a to the power n (a whole number, possibly negative), rounded to `scale`
// decimals; the powers on the way keep 18 decimals.
[[nodiscard]] int16_t dec_pow(const Decimal& a, long long n, int16_t scale, Decimal& out);
// The value at `scale` decimals: rounded when fewer, exact when more.
[[nodiscard]] int16_t dec_round(const Decimal& a, int16_t scale, Decimal& out);

Decimal dec_neg(const Decimal& a);
// -1, 0 or 1 as a < b, a == b, a > b, whatever their scales.
int dec_cmp_rescaled(const Decimal& a, const Decimal& b);
inline int dec_cmp(const Decimal& a, const Decimal& b) {
  if (a.scale == b.scale) return a.units < b.units ? -1 : a.units > b.units ? 1 : 0;
  return dec_cmp_rescaled(a, b);
}
inline bool dec_is_zero(const Decimal& a) { return a.units == 0; }
// Whether the value is a whole number (its exact value, not as shown).
bool dec_is_whole(const Decimal& a);
// The whole part, cut toward zero, when it fits in a long long.
bool dec_to_ll(const Decimal& a, long long& out);

// The value with `decimals` decimals (0..kDecMaxScale), rounded; no
// minus sign on a figure that shows as zero.  "1234.50", "-0.01", "0".
std::string dec_format(const Decimal& a, int decimals);
// The same into `out` (kDecFormatMax bytes, NUL-terminated); its length.
constexpr size_t kDecFormatMax = 64;
size_t dec_format_to(const Decimal& a, int decimals, char* out);
// The exact value with its own decimals: "1234.50" for units 123450, scale 2.
inline std::string dec_text(const Decimal& a) { return dec_format(a, a.scale); }
// The double nearest the exact value.
double dec_to_double(const Decimal& a);

#endif
