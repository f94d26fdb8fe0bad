// Exact decimal numbers: parsing, arithmetic with its one rounding rule,
// comparison across scales, formatting and the nearest double.
#include <gtest/gtest.h>

#include <string>

#include "platform/decimal.h"

namespace {

Decimal D(const char* t) {
  Decimal d;
  EXPECT_EQ(dec_parse(t, d), DEC_OK) << t;
  return d;
}

TEST(Decimal, ParsesNumberTexts) {
  struct Case {
    const char* text;
    int16_t rc;
    const char* exact;  // dec_text of the result
  } cases[] = {
      {"12", DEC_OK, "12"},
      {"-0.50", DEC_OK, "-0.50"},
      {" +7. ", DEC_OK, "7"},
      {".5", DEC_OK, "0.5"},
      {"000123.4500", DEC_OK, "123.4500"},
      {"0.1234567890123456785", DEC_OK, "0.123456789012345679"},  // 19th decimal rounds
      {"999999999999999999999999999999999999", DEC_OK, "999999999999999999999999999999999999"},
      {"1000000000000000000000000000000000000", DEC_OVERFLOW, ""},
      {"", DEC_SYNTAX, ""},
      {"-", DEC_SYNTAX, ""},
      {".", DEC_SYNTAX, ""},
      {"1.2.3", DEC_SYNTAX, ""},
      {"1 2", DEC_SYNTAX, ""},
      {"1e5", DEC_SYNTAX, ""},
  };
  for (const Case& c : cases) {
    Decimal d;
    EXPECT_EQ(dec_parse(c.text, d), c.rc) << c.text;
    if (c.rc == DEC_OK) {
      EXPECT_EQ(dec_text(d), c.exact) << c.text;
    }
  }
}

TEST(Decimal, ArithmeticIsExactAndRoundsHalfAwayFromZeroOnce) {
  struct Case {
    char op;
    const char *a, *b;
    int16_t scale;
    int16_t rc;
    const char* exact;
  } cases[] = {
      {'+', "0.10", "0.2", 0, DEC_OK, "0.30"},
      {'+', "-5.25", "5.25", 0, DEC_OK, "0.00"},
      {'-', "78.39", "94.32", 0, DEC_OK, "-15.93"},  // 78.39 - 3 * 31.44
      {'-', "78.42", "94.35", 0, DEC_OK, "-15.93"},
      {'+', "999999999999999999999999999999999999", "1", 0, DEC_OVERFLOW, ""},
      {'+', "-999999999999999999.999999999999999999", "-0.000000000000000001", 0, DEC_OVERFLOW, ""},
      {'+', "-999999999999999999.999999999999999998", "-0.000000000000000001", 0, DEC_OK,
       "-999999999999999999.999999999999999999"},
      {'-', "-0.50", "0.50", 0, DEC_OK, "-1.00"},
      {'*', "31.44", "3", 10, DEC_OK, "94.32"},
      {'*', "1.5", "-2.25", 10, DEC_OK, "-3.375"},
      {'*', "0.000001", "0.000005", 10, DEC_OK, "0.0000000000"},
      {'*', "0.00001", "0.000005", 10, DEC_OK, "0.0000000001"},   // 5e-11: the half goes up
      {'*', "-0.00001", "0.000005", 10, DEC_OK, "-0.0000000001"},  // and away from zero below
      {'*', "100000000000000000", "1000000000000000000", 10, DEC_OK, "100000000000000000000000000000000000"},
      {'*', "10000000000000000000", "1000000000000000000", 10, DEC_OVERFLOW, ""},
      {'/', "4731.99", "2", 2, DEC_OK, "2366.00"},  // 2365.995: a tie, up
      {'/', "-4731.99", "2", 2, DEC_OK, "-2366.00"},
      {'/', "1", "3", 10, DEC_OK, "0.3333333333"},
      {'/', "2", "3", 10, DEC_OK, "0.6666666667"},
      {'/', "1", "0.0003", 2, DEC_OK, "3333.33"},
      {'/', "123456789012345678.9", "0.000000000000000001", 0, DEC_OK, "123456789012345678900000000000000000"},
      {'/', "5", "0", 2, DEC_DIVZERO, ""},
      {'^', "1.5", "2", 10, DEC_OK, "2.2500000000"},
      {'^', "-2", "3", 0, DEC_OK, "-8"},
      {'^', "2", "-2", 10, DEC_OK, "0.2500000000"},
      {'^', "3", "-1", 10, DEC_OK, "0.3333333333"},
      {'^', "7", "0", 2, DEC_OK, "1.00"},
      {'^', "0", "-1", 2, DEC_DOMAIN, ""},
      {'^', "10", "40", 0, DEC_OVERFLOW, ""},
      {'r', "2.345", "", 2, DEC_OK, "2.35"},
      {'r', "-2.345", "", 2, DEC_OK, "-2.35"},
      {'r', "2.3449999", "", 2, DEC_OK, "2.34"},
      {'r', "14.50", "", 0, DEC_OK, "15"},
      {'r', "2.5", "", 4, DEC_OK, "2.5000"},
  };
  for (const Case& c : cases) {
    Decimal a = D(c.a), b, r;
    if (c.b[0]) b = D(c.b);
    int16_t rc = DEC_OK;
    switch (c.op) {
      case '+': rc = dec_add(a, b, r); break;
      case '-': rc = dec_sub(a, b, r); break;
      case '*': rc = dec_mul(a, b, c.scale, r); break;
      case '/': rc = dec_div(a, b, c.scale, r); break;
      case '^': {
        long long n = 0;
        ASSERT_TRUE(dec_to_ll(b, n));
        rc = dec_pow(a, n, c.scale, r);
        break;
      }
      default: rc = dec_round(a, c.scale, r); break;
    }
    std::string what = std::string(c.a) + " " + c.op + " " + c.b;
    EXPECT_EQ(rc, c.rc) << what;
    if (c.rc == DEC_OK) {
      EXPECT_EQ(dec_text(r), c.exact) << what;
    }
  }
}

TEST(Decimal, ComparesValuesWhateverTheirScales) {
  struct Case {
    const char *a, *b;
    int cmp;
  } cases[] = {
      {"-15.93", "-15.930", 0}, {"0", "-0.00", 0},      {"0.1", "0.09", 1},
      {"-0.1", "-0.09", -1},    {"-1", "1", -1},        {"100", "99.999999999999999999", 1},
      {"999999999999999999999999999999999999", "999999999999999999.999999999999999999", 1},
      {"-0.10", "-0.09", -1},   {"-5", "3", -1},        {"12.34", "12.34", 0},
      {"-170141183460469231731687303715884105", "170141183460469231731687303715884105", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dec_cmp(D(c.a), D(c.b)), c.cmp) << c.a << " " << c.b;
    EXPECT_EQ(dec_cmp(D(c.b), D(c.a)), -c.cmp) << c.b << " " << c.a;
  }
}

TEST(Decimal, FormatsToTheDecimalsShown) {
  struct Case {
    const char* v;
    int decimals;
    const char* shown;
  } cases[] = {
      {"1383928860.26", 2, "1383928860.26"},
      {"13839288602600.005", 2, "13839288602600.01"},
      {"14.50", 0, "15"},
      {"-14.50", 0, "-15"},
      {"-0.004", 2, "0.00"},
      {"-0.005", 2, "-0.01"},
      {"0.5", 0, "1"},
      {"7", 3, "7.000"},
      {"0.07", 4, "0.0700"},
      {"999999999999999999999999999999999999", 2, "999999999999999999999999999999999999.00"},
      {"-18446744073709551616", 0, "-18446744073709551616"},  // 2^64: past 64 bits
      {"18446744073709551615.5", 0, "18446744073709551616"},
      {"18446744073709551614.5", 0, "18446744073709551615"},
      {"-0.000000000000000001", 17, "0.00000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(dec_format(D(c.v), c.decimals), c.shown) << c.v;
}

TEST(Decimal, NearestDoubleAndWholeParts) {
  EXPECT_EQ(dec_to_double(D("2365.995")), 2365.995);
  EXPECT_EQ(dec_to_double(D("0.1")), 0.1);
  EXPECT_EQ(dec_to_double(D("-1383928860.26")), -1383928860.26);
  long long n = 0;
  EXPECT_TRUE(dec_to_ll(D("-42.9"), n));
  EXPECT_EQ(n, -42);
  EXPECT_FALSE(dec_to_ll(D("99999999999999999999"), n));
  EXPECT_TRUE(dec_is_whole(D("3.000")));
  EXPECT_FALSE(dec_is_whole(D("3.001")));
}

}  // namespace
