// Exact decimal numbers; see decimal.h.
//
// Magnitudes are unsigned 128-bit integers below 10^36; the signs are
// handled apart.  A product of two magnitudes needs up to 240 bits, so
// products and the numerators of quotients are 256-bit values (U256) with
// a plain shift-and-subtract division, used only where a value does not
// fit in 128 bits.
#include "platform/decimal.h"

#include <cstdlib>

namespace {

using u128 = unsigned __int128;

constexpr u128 pow10(int n) {
  u128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}
// 10^0 .. 10^38 (the largest power of ten below 2^128).
constexpr int kMaxPow = 38;
struct Pow10Table {
  u128 v[kMaxPow + 1];
  constexpr Pow10Table() : v() {
    for (int i = 0; i <= kMaxPow; ++i) v[i] = pow10(i);
  }
};
constexpr Pow10Table kPow10;
constexpr u128 kLimit = pow10(kDecMaxDigits);  // magnitudes stay below
static_assert(static_cast<u128>(kDecUnitsLimit) == kLimit);

u128 mag(DecUnits u) { return u < 0 ? static_cast<u128>(0) - static_cast<u128>(u) : static_cast<u128>(u); }

DecUnits with_sign(u128 m, bool neg) {
  DecUnits v = static_cast<DecUnits>(m);  // m < 10^36: fits
  return neg ? -v : v;
}

// ---------------------------------------------------------------------------
// 256-bit magnitudes.

struct U256 {
  u128 hi = 0, lo = 0;
};

U256 mul_wide(u128 a, u128 b) {
  const u128 m64 = ~static_cast<uint64_t>(0);
  u128 a0 = a & m64, a1 = a >> 64, b0 = b & m64, b1 = b >> 64;
  u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  u128 mid = (p00 >> 64) + (p01 & m64) + (p10 & m64);
  U256 r;
  r.lo = (p00 & m64) | (mid << 64);
  r.hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  return r;
}

bool ge(const U256& a, const U256& b) { return a.hi != b.hi ? a.hi > b.hi : a.lo >= b.lo; }

U256 sub(const U256& a, const U256& b) {
  U256 r;
  r.lo = a.lo - b.lo;
  r.hi = a.hi - b.hi - (a.lo < b.lo ? 1 : 0);
  return r;
}

U256 shl1(const U256& a) {
  U256 r;
  r.hi = (a.hi << 1) | (a.lo >> 127);
  r.lo = a.lo << 1;
  return r;
}

// n / d rounded half away from zero; d > 0.
U256 div_round(const U256& n, const U256& d) {
  U256 q, r;
  if (n.hi == 0 && d.hi == 0) {
    q.lo = n.lo / d.lo;
    r.lo = n.lo % d.lo;
  } else {
    for (int i = 255; i >= 0; --i) {
      r = shl1(r);
      u128 bit = i >= 128 ? (n.hi >> (i - 128)) & 1 : (n.lo >> i) & 1;
      r.lo |= bit;
      if (ge(r, d)) {
        r = sub(r, d);
        if (i >= 128)
          q.hi |= static_cast<u128>(1) << (i - 128);
        else
          q.lo |= static_cast<u128>(1) << i;
      }
    }
  }
  // Round up when the remainder is at least half the divisor: r >= d - r.
  if (ge(r, sub(d, r))) {
    q.lo += 1;
    if (q.lo == 0) q.hi += 1;
  }
  return q;
}

// m * 10^k as a 256-bit value; k <= 2 * kMaxPow.
U256 times_pow10(const U256& m, int k) {
  U256 r = m;
  while (k > 0) {
    int step = k > 19 ? 19 : k;  // 10^19 < 2^64: the product of a 256-bit value stays exact in two parts
    u128 p = kPow10.v[step];
    U256 lo = mul_wide(r.lo, p);
    U256 hi = mul_wide(r.hi, p);  // its hi part overflows 256 bits only for values we refuse anyway
    r.lo = lo.lo;
    r.hi = lo.hi + hi.lo;
    k -= step;
  }
  return r;
}

U256 wide(u128 v) {
  U256 r;
  r.lo = v;
  return r;
}

// A magnitude with its sign and scale as a Decimal, or DEC_OVERFLOW.
int16_t finish(const U256& m, bool neg, int16_t scale, Decimal& out) {
  if (m.hi != 0 || m.lo >= kLimit) return DEC_OVERFLOW;
  out.units = with_sign(m.lo, neg && m.lo != 0);
  out.scale = scale;
  return DEC_OK;
}

// a's magnitude at `scale` decimals (>= a.scale), exactly; false when it
// leaves the range.
bool raise(const Decimal& a, int16_t scale, u128& m) {
  m = mag(a.units);
  int k = scale - a.scale;
  if (k == 0) return true;
  if (m == 0) return true;
  if (k > kDecMaxDigits || m >= kLimit / kPow10.v[k]) return false;
  m *= kPow10.v[k];
  return true;
}

int16_t clamp_scale(int s) { return static_cast<int16_t>(s < 0 ? 0 : s > kDecMaxScale ? kDecMaxScale : s); }

}  // namespace

Decimal dec_from_int(long long v) { return dec_scaled(v, 0); }

Decimal dec_scaled(long long units, int16_t scale) {
  Decimal d;
  d.units = units;
  d.scale = clamp_scale(scale);
  return d;
}

int16_t dec_parse(std::string_view t, Decimal& out) {
  size_t i = 0, n = t.size();
  while (i < n && t[i] == ' ') ++i;
  while (n > i && t[n - 1] == ' ') --n;
  bool neg = false;
  if (i < n && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  U256 m;
  int digits = 0, scale = 0;
  bool point = false, roundUp = false, dropped = false;
  for (; i < n; ++i) {
    char c = t[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return DEC_SYNTAX;
    ++digits;
    if (point && scale == kDecMaxScale) {
      // Decimals beyond the last kept one: the first decides the rounding.
      if (!dropped) roundUp = c >= '5';
      dropped = true;
      continue;
    }
    if (point) ++scale;
    m = times_pow10(m, 1);
    m.lo += static_cast<u128>(c - '0');
    if (m.lo < static_cast<u128>(c - '0')) m.hi += 1;
    if (m.hi != 0) return DEC_OVERFLOW;
  }
  if (digits == 0) return DEC_SYNTAX;
  if (roundUp) {
    m.lo += 1;
    if (m.lo == 0) m.hi += 1;
  }
  return finish(m, neg, static_cast<int16_t>(scale), out);
}

int16_t dec_add_rescaled(const Decimal& a, const Decimal& b, Decimal& out) {
  int16_t s = a.scale > b.scale ? a.scale : b.scale;
  u128 ma, mb;
  if (!raise(a, s, ma) || !raise(b, s, mb)) return DEC_OVERFLOW;
  bool na = a.units < 0, nb = b.units < 0;
  if (na == nb) return finish(wide(ma + mb), na, s, out);  // each below 10^36: no wrap
  if (ma >= mb) return finish(wide(ma - mb), na, s, out);
  return finish(wide(mb - ma), nb, s, out);
}

int16_t dec_sub(const Decimal& a, const Decimal& b, Decimal& out) { return dec_add(a, dec_neg(b), out); }

int16_t dec_mul(const Decimal& a, const Decimal& b, int16_t maxScale, Decimal& out) {
  maxScale = clamp_scale(maxScale);
  U256 p = mul_wide(mag(a.units), mag(b.units));
  int s = a.scale + b.scale;
  bool neg = (a.units < 0) != (b.units < 0);
  if (s > maxScale) {
    p = div_round(p, wide(kPow10.v[s - maxScale]));
    s = maxScale;
  }
  return finish(p, neg, static_cast<int16_t>(s), out);
}

int16_t dec_div(const Decimal& a, const Decimal& b, int16_t scale, Decimal& out) {
  if (b.units == 0) return DEC_DIVZERO;
  scale = clamp_scale(scale);
  // a/b = (ua / 10^sa) / (ub / 10^sb); at `scale` decimals the units are
  // ua * 10^(scale + sb - sa) / ub.
  int k = scale + b.scale - a.scale;
  U256 n = wide(mag(a.units)), d = wide(mag(b.units));
  if (k >= 0)
    n = times_pow10(n, k);
  else
    d = times_pow10(d, -k);
  bool neg = (a.units < 0) != (b.units < 0);
  return finish(div_round(n, d), neg, scale, out);
}

int16_t dec_pow(const Decimal& a, long long n, int16_t scale, Decimal& out) {
  if (n == 0) return dec_round(dec_from_int(1), scale, out);
  if (a.units == 0) {
    if (n < 0) return DEC_DOMAIN;
    return dec_round(dec_from_int(0), scale, out);
  }
  // Repeated squaring with 18 decimals on the way.
  unsigned long long e = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  Decimal result = dec_from_int(1), base = a;
  while (true) {
    if (e & 1)
      if (int16_t rc = dec_mul(result, base, kDecMaxScale, result)) return rc;
    e >>= 1;
    if (e == 0) break;
    if (int16_t rc = dec_mul(base, base, kDecMaxScale, base)) return rc;
  }
  if (n < 0) return dec_div(dec_from_int(1), result, scale, out);
  return dec_round(result, scale, out);
}

int16_t dec_round(const Decimal& a, int16_t scale, Decimal& out) {
  scale = clamp_scale(scale);
  if (scale >= a.scale) {
    u128 m;
    if (!raise(a, scale, m)) return DEC_OVERFLOW;
    return finish(wide(m), a.units < 0, scale, out);
  }
  U256 q = div_round(wide(mag(a.units)), wide(kPow10.v[a.scale - scale]));
  return finish(q, a.units < 0, scale, out);
}

Decimal dec_neg(const Decimal& a) {
  Decimal r = a;
  r.units = -a.units;
  return r;
}

int dec_cmp_rescaled(const Decimal& a, const Decimal& b) {
  bool na = a.units < 0, nb = b.units < 0;
  if (a.units == 0 && b.units == 0) return 0;
  if (na != nb) return na ? -1 : 1;
  // Same sign: compare the magnitudes at the larger scale (256 bits: no
  // overflow whatever the scales).
  int16_t s = a.scale > b.scale ? a.scale : b.scale;
  U256 ma = times_pow10(wide(mag(a.units)), s - a.scale);
  U256 mb = times_pow10(wide(mag(b.units)), s - b.scale);
  int c = ge(ma, mb) ? (ge(mb, ma) ? 0 : 1) : -1;
  return na ? -c : c;
}

bool dec_is_whole(const Decimal& a) { return mag(a.units) % kPow10.v[a.scale] == 0; }

bool dec_to_ll(const Decimal& a, long long& out) {
  u128 w = mag(a.units) / kPow10.v[a.scale];
  if (w > static_cast<u128>(9223372036854775807LL)) return false;
  long long v = static_cast<long long>(w);
  out = a.units < 0 ? -v : v;
  return true;
}

size_t dec_format_to(const Decimal& a, int decimals, char* out) {
  int16_t d = clamp_scale(decimals);
  Decimal r;
  // Fewer decimals always fit; more may not (then the value is shown with
  // its own decimals and padded with zeros).
  u128 m;
  int pad = 0;
  if (d == a.scale) {
    m = mag(a.units);  // shown with its own decimals: nothing to round
  } else if (dec_round(a, d, r) == DEC_OK) {
    m = mag(r.units);
  } else {
    m = mag(a.units);
    pad = d - a.scale;
  }
  // The digits last first: at most 39 (m < 2^128), at least 19 with the
  // zeros before the point.
  char digits[40];
  int n = 0;
  const bool zero = m == 0;
  if (m <= ~static_cast<uint64_t>(0)) {
    for (uint64_t m64 = static_cast<uint64_t>(m); n == 0 || m64 != 0; m64 /= 10)
      digits[n++] = static_cast<char>('0' + static_cast<int>(m64 % 10));
  } else {
    do {
      digits[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
      m /= 10;
    } while (m != 0);
  }
  int shownScale = d - pad;
  while (n <= shownScale) digits[n++] = '0';  // a zero before the point
  char* p = out;
  if (a.units < 0 && !zero) *p++ = '-';
  for (int i = n - 1; i >= 0; --i) {
    *p++ = digits[i];
    if (i == shownScale && shownScale > 0) *p++ = '.';
  }
  if (pad > 0) {
    if (shownScale == 0) *p++ = '.';
    for (int i = 0; i < pad; ++i) *p++ = '0';
  }
  *p = '\0';
  return static_cast<size_t>(p - out);
}

std::string dec_format(const Decimal& a, int decimals) {
  char t[kDecFormatMax];
  return std::string(t, dec_format_to(a, decimals, t));
}

double dec_to_double(const Decimal& a) {
  // strtod rounds a decimal text to the nearest double.
  std::string t = dec_text(a);
  return std::strtod(t.c_str(), nullptr);
}
