// The break sort's order: rows handed to the sort come back in the order
// of their break columns, each ascending or descending, no value first,
// numbers by their exact value, dates by their day, texts by their bytes,
// and equal rows in the order they came -- in memory and through runs on
// disk alike.  The expected order is worked out here from those rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "driver/phases/bssort.h"
#include "model/rptblk.h"
#include "tests/support/harness.h"

using namespace pogo;

namespace {

enum Make { M_TEXT, M_NUM, M_NUM_SCALES, M_DATE };

// A value of a break column: often equal to others, sometimes none.
PVal make_value(Make how, std::mt19937& rng) {
  PVal v;
  int pick = static_cast<int>(rng() % 12);
  if (pick == 0) {
    v.null = true;
    return v;
  }
  if (pick == 1) {
    v.bad = true;
    return v;
  }
  switch (how) {
    case M_TEXT: {
      // Texts that begin one another, with NULs, high bytes and blanks.
      static const char* const kTexts[] = {"", "A", "AB", "A\0", "A\0B", "A\x01", "\xff", "\x80Z", "B ", "B", "b"};
      static const size_t kLens[] = {0, 1, 2, 2, 3, 2, 1, 2, 2, 1, 1};
      size_t i = rng() % 11;
      v.kind = PVal::TEXT;
      v.text.assign(kTexts[i], kLens[i]);
      break;
    }
    case M_NUM:
      v.dec = dec_scaled(static_cast<long long>(rng() % 21) - 10, 2);  // -0.10 .. 0.10
      break;
    case M_NUM_SCALES: {
      // The same values at different scales: 0.3 is 0.30 is 0.300.
      int16_t scale = static_cast<int16_t>(1 + rng() % 3);
      long long units = static_cast<long long>(rng() % 9) - 4;  // tenths
      for (int16_t s = 1; s < scale; ++s) units *= 10;
      v.dec = dec_scaled(units, scale);
      break;
    }
    case M_DATE:
      v.kind = PVal::DATE;
      v.num = static_cast<double>(30000 + static_cast<int>(rng() % 7));
      break;
  }
  return v;
}

// -1, 0, 1 by the rules above (ascending).
int by_rules(const PVal& a, const PVal& b) {
  bool an = a.null || a.bad, bn = b.null || b.bad;
  if (an || bn) return an == bn ? 0 : an ? -1 : 1;
  if (a.kind == PVal::TEXT) {
    // Bytes as unsigned, a text that begins the other first.
    for (size_t i = 0; i < a.text.size() && i < b.text.size(); ++i) {
      unsigned char x = static_cast<unsigned char>(a.text[i]), y = static_cast<unsigned char>(b.text[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return a.text.size() < b.text.size() ? -1 : a.text.size() > b.text.size() ? 1 : 0;
  }
  if (a.kind == PVal::DATE) return a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
  // Cross-multiplied at 18 decimals (the values here are small).
  auto at18 = [](const Decimal& d) {
    __int128 u = d.units;
    for (int16_t s = d.scale; s < 18; ++s) u *= 10;
    return u;
  };
  __int128 x = at18(a.dec), y = at18(b.dec);
  return x < y ? -1 : x > y ? 1 : 0;
}

struct Case {
  const char* name;
  std::vector<Make> columns;  // the break columns, outermost first
  std::vector<char> order;    // '0' ascending, '1' descending
};

}  // namespace

TEST(BreakSort, RowsComeBackInBreakOrderWithTiesAsTheyCame) {
  const Case cases[] = {
      {"one text column", {M_TEXT}, {'0'}},
      {"one text column, descending", {M_TEXT}, {'1'}},
      {"numbers, then texts descending", {M_NUM, M_TEXT}, {'0', '1'}},
      {"texts descending, then numbers", {M_TEXT, M_NUM}, {'1', '0'}},
      {"numbers of different scales", {M_NUM_SCALES}, {'0'}},
      {"numbers of different scales, descending, then dates", {M_NUM_SCALES, M_DATE}, {'1', '0'}},
      {"dates descending", {M_DATE}, {'1'}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    for (size_t budget : {size_t{1} << 30, size_t{64} << 10}) {  // all in memory; runs on disk
      SCOPED_TRACE(std::string(c.name) + (budget < (size_t{1} << 20) ? ", in runs on disk" : ", in memory"));
      std::vector<ctrl> breaks(c.columns.size());
      gLevels.clear();
      for (size_t k = 0; k < breaks.size(); ++k) {
        breaks[k].cOrder = c.order[k];
        gLevels.push_back({&breaks[k], k, {}});
      }
      // The last column holds each row's place in the arrival order.
      std::mt19937 rng(7);
      std::vector<Row> rows;
      for (int i = 0; i < 3000; ++i) {
        Row r;
        for (Make m : c.columns) r.push_back(make_value(m, rng));
        PVal place;
        place.dec = dec_from_int(i);
        r.push_back(place);
        rows.push_back(r);
      }
      std::vector<Row> expected = rows;
      std::stable_sort(expected.begin(), expected.end(), [&c](const Row& a, const Row& b) {
        for (size_t k = 0; k < c.columns.size(); ++k) {
          int o = by_rules(a[k], b[k]);
          if (o != 0) return c.order[k] == '0' ? o < 0 : o > 0;
        }
        return false;
      });

      RowSort s;
      sort_begin(s, budget, dir.path);
      for (Row& r : rows) sort_add(s, std::move(r));
      sort_finish(s);
      EXPECT_EQ(s.runs.empty(), budget > (size_t{1} << 20));
      std::vector<long long> got, want;
      Row r;
      while (sort_next(s, r)) {
        long long place = 0;
        ASSERT_TRUE(dec_to_ll(r.back().dec, place));
        got.push_back(place);
      }
      for (const Row& e : expected) {
        long long place = 0;
        ASSERT_TRUE(dec_to_ll(e.back().dec, place));
        want.push_back(place);
      }
      EXPECT_EQ(got, want);
      sort_end(s);
    }
  }
  gLevels.clear();
}
