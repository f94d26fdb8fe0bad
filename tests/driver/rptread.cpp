// The readers of the report output files; see rptread.h.
#include "tests/driver/rptread.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tests/support/harness.h"

// The DIF file's cells; fails the test on any line that breaks the layout.
SeenGrid DecodeDif(const std::string& bytes, size_t ncols) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF";
    if (end == std::string::npos) return {};
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  for (const std::string& l : lines) EXPECT_EQ(l.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
  auto unquote = [](const std::string& q) {
    EXPECT_TRUE(q.size() >= 2 && q.front() == '"' && q.back() == '"') << q;
    std::string out;
    for (size_t i = 1; i + 1 < q.size(); i++) {
      out += q[i];
      if (q[i] == '"') {
        EXPECT_EQ(q[i + 1], '"') << "an undoubled quote in " << q;
        i++;
      }
    }
    return out;
  };
  EXPECT_GE(lines.size(), 14u);
  if (lines.size() < 14) return {};
  EXPECT_EQ(lines[4], "0," + std::to_string(ncols));
  size_t k = 12;
  SeenGrid g;
  while (k + 1 < lines.size() && lines[k] == "-1,0" && lines[k + 1] == "BOT") {
    k += 2;
    std::vector<Seen> row;
    for (size_t c = 0; c < ncols && k + 1 < lines.size(); c++, k += 2) {
      if (lines[k] == "1,0") {
        std::string text = unquote(lines[k + 1]);
        row.push_back(text.empty() ? Seen{' ', "", 0} : Seen{'T', text, 0});
      } else {
        EXPECT_EQ(lines[k].substr(0, 2), "0,");
        EXPECT_EQ(lines[k + 1], "V");
        row.push_back(Seen{'N', lines[k].substr(2), 0});
      }
    }
    g.push_back(row);
  }
  EXPECT_EQ(lines[7], "0," + std::to_string(g.size()));
  EXPECT_EQ(k + 2, lines.size());
  if (k + 2 == lines.size()) {
    EXPECT_EQ(lines[k], "-1,0");
    EXPECT_EQ(lines[k + 1], "EOD");
  }
  return g;
}

// The worksheet's cells, laid out in `nrows` rows of `ncols`.
SeenGrid DecodeWks(const std::string& b, size_t ncols, size_t nrows) {
  SeenGrid g(nrows, std::vector<Seen>(ncols, Seen{' ', "", 0}));
  auto u16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
  };
  size_t at = 0;
  std::vector<unsigned> ops;
  while (at + 4 <= b.size()) {
    unsigned op = u16(at), len = u16(at + 2);
    EXPECT_LE(at + 4 + len, b.size());
    if (at + 4 + len > b.size()) return g;
    std::string body = b.substr(at + 4, len);
    ops.push_back(op);
    if (op == 0x0D || op == 0x0E || op == 0x0F) {
      unsigned col = u16(at + 5), row = u16(at + 7);
      EXPECT_LT(col, ncols);
      EXPECT_LT(row, nrows);
      if (col >= ncols || row >= nrows) return g;
      if (op == 0x0F) {
        EXPECT_EQ(body[5], '\'');
        EXPECT_EQ(body.back(), '\0');
        std::string text = body.substr(6, body.size() - 7);
        EXPECT_EQ(text.find('\0'), std::string::npos);
        g[row][col] = Seen{'T', text, 0};
      } else if (op == 0x0D) {
        EXPECT_EQ(len, 7u);
        g[row][col] = Seen{'N', "", static_cast<double>(static_cast<int16_t>(u16(at + 9)))};
      } else {
        EXPECT_EQ(len, 13u);
        uint64_t bits = 0;
        for (int i = 7; i >= 0; i--) bits = bits << 8 | static_cast<unsigned char>(body[5 + i]);
        double v;
        std::memcpy(&v, &bits, 8);
        g[row][col] = Seen{'N', "", v};
        // A whole number that fits 16 bits would have been an INTEGER cell.
        EXPECT_FALSE(v == std::trunc(v) && v >= -32768 && v <= 32767) << v;
      }
    }
    at += 4 + len;
  }
  EXPECT_EQ(at, b.size());
  EXPECT_GE(ops.size(), 3u);
  if (ops.size() >= 3) {
    EXPECT_EQ(ops.front(), 0x00u);
    EXPECT_EQ(ops[1], 0x06u);
    EXPECT_EQ(ops.back(), 0x01u);
  }
  return g;
}

// The ssconvert on PATH or where Debian installs it, or "".
std::string FindSsconvert() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string p = (dir.empty() ? "." : dir) + "/ssconvert";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// RFC 4180 records: fields separated by commas, quoted fields with doubled
// quotes, LF or CR LF line ends.
Grid ParseCsv(const std::string& s) {
  Grid g;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (quoted) {
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        field += '"';
        i++;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') i++;
      row.push_back(field);
      g.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (any) {
    row.push_back(field);
    g.push_back(row);
  }
  return g;
}

namespace {
bool IsNumber(const std::string& s, double* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return *end == '\0';
}
}  // namespace

Grid SsconvertCsv(const std::string& ssconvert, const std::string& in, const char* importer, const std::string& out) {
  std::string cmd =
      ssconvert + " -I " + importer + " -T Gnumeric_stf:stf_csv '" + in + "' '" + out + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Grid g = ParseCsv(ReadFile(out));
  auto empty = [](const std::vector<std::string>& row) {
    for (const std::string& f : row)
      if (!f.empty()) return false;
    return true;
  };
  while (!g.empty() && empty(g.back())) g.pop_back();
  return g;
}

void ExpectGrid(const Grid& got, const Grid& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t r = 0; r < want.size(); r++) {
    for (size_t c = 0; c < want[r].size(); c++) {
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
      std::string cell = c < got[r].size() ? got[r][c] : "";
      double w, g;
      if (IsNumber(want[r][c], &w)) {
        ASSERT_TRUE(IsNumber(cell, &g)) << cell;
        EXPECT_NEAR(g, w, std::fabs(w) * 1e-12) << cell;
      } else {
        EXPECT_EQ(cell, want[r][c]);
      }
    }
    for (size_t c = want[r].size(); c < got[r].size(); c++) EXPECT_EQ(got[r][c], "") << "row " << r;
  }
}

