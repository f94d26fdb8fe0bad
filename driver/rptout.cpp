// The report output files; see rptout.h.
//
// Both writers check the whole table first (nothing is created for a table
// the file cannot hold), then stream the rows to a temporary file that is
// renamed into place only after a successful flush, sync and close.  The
// rows come through RptRowReader, from memory or from the table's scratch
// file alike.
#include "driver/rptout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/bytes.h"
#include "platform/codepage.h"
#include "platform/decimal.h"
#include "platform/dosfile.h"
#include "platform/safefile.h"
#include "platform/testhooks.h"

// ---------------------------------------------------------------------------
// The file under construction: a temporary file beside the target
// (safefile.h), renamed into place by out_close.

struct RptOutFile {
  SafeFile sf;
  bool open = false;    // sf holds a temporary file not yet committed or abandoned
  bool failed = false;  // a write has failed
  int nErrno = 0;       // the first failure's reason
  std::string buf;      // bytes not yet handed to the stream
  ByteWriter rec;       // the worksheet record being built

  RptOutFile() = default;
  RptOutFile(const RptOutFile&) = delete;
  RptOutFile& operator=(const RptOutFile&) = delete;
  // A file given up on any path (an exception included) leaves nothing.
  ~RptOutFile() {
    if (open) safe_abandon(&sf);
  }
};
using OutFile = RptOutFile;

RptOut::RptOut() : f(std::make_unique<RptOutFile>()) {}
RptOut::~RptOut() = default;

static void out_fail(OutFile& f) {
  if (!f.failed) f.nErrno = errno;
  f.failed = true;
}

// Makes the temporary file; 0 or RPTOUT_CREATE.
static int16_t out_open(const char* dospath, OutFile& f) {
  // Durable: the data is on the disk before the name is, so after a crash
  // the target is either the old file or the whole new one.
  if (safe_create(dospath, true, &f.sf) != 0) return RPTOUT_CREATE;
  f.open = true;
  return 0;
}

// The bytes go to the stream in blocks: a file is thousands of small
// pieces, and one stdio call per piece would cost more than the encoding.
static constexpr size_t kOutBlock = 1 << 16;

static void out_flush(OutFile& f) {
  if (!f.failed && !f.buf.empty() && dos_fwrite(f.buf.data(), 1, f.buf.size(), f.sf.fp) != f.buf.size())
    out_fail(f);
  f.buf.clear();
}

static void out_put(OutFile& f, const void* p, size_t n) {
  f.buf.append(static_cast<const char*>(p), n);
  if (f.buf.size() >= kOutBlock) out_flush(f);
}
static void out_put(OutFile& f, std::string_view s) { out_put(f, s.data(), s.size()); }

// Finishes the file: flush, sync, close and rename into place.  On any
// failure the temporary file goes and errno tells the first reason.
// 0 or RPTOUT_WRITE.
static int16_t out_close(OutFile& f) {
  out_flush(f);
  f.open = false;
  if (f.failed) {
    safe_abandon(&f.sf);
    errno = f.nErrno;
    return RPTOUT_WRITE;
  }
  return safe_commit(&f.sf) == 0 ? 0 : RPTOUT_WRITE;
}

int16_t RptOpen(const char* dospath, RptOut& out) { return out_open(dospath, *out.f); }
void RptPut(RptOut& out, std::string_view bytes) { out_put(*out.f, bytes); }
void RptFail(RptOut& out) { out_fail(*out.f); }
int16_t RptClose(RptOut& out) { return out_close(*out.f); }

// ---------------------------------------------------------------------------
// Rows past the budget: the scratch file.
//
// A row: its cell count (4 bytes), its kind, level (2) and page mark, then
// per cell its kind, decimals (2), date (4), the decimal's scale (2) and
// units (16), the text's length (4) and bytes.  In the machine's own byte
// order: the file is read back by the process that wrote it.

struct RptSpill {
  int fd = -1;
  size_t rows = 0;          // rows in the file
  size_t spills = 0;        // the times rows were written out
  long long size = 0;       // its bytes
  size_t longest = 0;       // the longest text of those rows
  int groupLevel = -1;      // the least level of their group rows
  bool ragged = false;      // one of them has not one cell per column
  ~RptSpill() {
    if (fd >= 0) close(fd);
  }
};

namespace {

constexpr size_t kRowHead = 4 + 1 + 2 + 1;
constexpr size_t kCellFixed = 1 + 2 + 4 + 2 + sizeof(DecUnits) + 4;
// The bytes a row takes in memory, for the budget: the row, its cells, the
// texts longer than a string holds in itself, and the allocator's word or
// two in front of each block.
constexpr size_t kBlockOverhead = 16;

size_t row_cost(const std::vector<RptCell>& row) {
  size_t n = sizeof row + kBlockOverhead + row.capacity() * sizeof(RptCell) + sizeof(RptRowInfo);
  for (const RptCell& c : row)
    if (c.szText.capacity() > 15) n += c.szText.capacity() + 1 + kBlockOverhead;
  return n;
}

template <class T>
void put_raw(std::string& out, const T& v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void put_row(std::string& out, const std::vector<RptCell>& row, const RptRowInfo& info) {
  put_raw(out, static_cast<uint32_t>(row.size()));
  put_raw(out, info.kind);
  put_raw(out, info.level);
  put_raw(out, static_cast<uint8_t>(info.newPage));
  for (const RptCell& c : row) {
    put_raw(out, c.cKind);
    put_raw(out, c.nDecimals);
    put_raw(out, c.nDate);
    put_raw(out, c.decValue.scale);
    put_raw(out, c.decValue.units);
    put_raw(out, static_cast<uint32_t>(c.szText.size()));
    out += c.szText;
  }
}

bool write_all(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    long n = gTestHooks.scratchWrite ? gTestHooks.scratchWrite(fd, p, left) : write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The rows in memory go out at the end of the scratch file.
int16_t spill_rows(RptTable& t) {
  if (!t.spill) {
    auto sp = std::make_shared<RptSpill>();
    sp->fd = safe_scratch_fd(t.dir);
    if (sp->fd < 0) return RPTOUT_CREATE;
    t.spill = std::move(sp);
  }
  RptSpill& sp = *t.spill;
  // In pieces of a sixteenth of the budget at most, so the writing takes no
  // room of its own to speak of.
  const size_t piece = std::clamp<size_t>(t.budget / 16, 4096, size_t{1} << 20);
  std::string out;
  for (size_t r = 0; r < t.rows.size(); ++r) {
    const RptRowInfo info = r < t.info.size() ? t.info[r] : RptRowInfo{};
    put_row(out, t.rows[r], info);
    for (const RptCell& c : t.rows[r]) sp.longest = std::max(sp.longest, c.szText.size());
    if (info.kind == RPT_GROUP && (sp.groupLevel < 0 || info.level < sp.groupLevel)) sp.groupLevel = info.level;
    sp.ragged = sp.ragged || t.rows[r].size() != t.cols.size();
    if (out.size() >= piece) {
      if (!write_all(sp.fd, out)) return RPTOUT_WRITE;
      sp.size += static_cast<long long>(out.size());
      out.clear();
    }
  }
  if (!write_all(sp.fd, out)) return RPTOUT_WRITE;
  sp.size += static_cast<long long>(out.size());
  sp.rows += t.rows.size();
  ++sp.spills;
  t.rows.clear();
  t.rows.shrink_to_fit();
  t.info.clear();
  t.info.shrink_to_fit();
  t.held = 0;
  return 0;
}

}  // namespace

void RptHoldRows(RptTable& t, size_t budget, const std::string& dir) {
  t.budget = budget;
  t.dir = dir;
}

int16_t RptAddRow(RptTable& t, std::vector<RptCell>&& cells, RptRowInfo info) {
  if (t.info.size() < t.rows.size()) t.info.resize(t.rows.size());
  t.held += row_cost(cells);
  if (t.rows.size() == t.rows.capacity()) t.held += t.rows.capacity() * sizeof t.rows[0];  // the lists grow too
  t.rows.push_back(std::move(cells));
  t.info.push_back(info);
  if (t.budget > 0 && t.held >= t.budget) return spill_rows(t);
  return 0;
}

size_t RptRowCount(const RptTable& t) { return RptSpilledRows(t) + t.rows.size(); }
size_t RptSpilledRows(const RptTable& t) { return t.spill ? t.spill->rows : 0; }
size_t RptSpills(const RptTable& t) { return t.spill ? t.spill->spills : 0; }

size_t RptLongestText(const RptTable& t) {
  size_t n = t.spill ? t.spill->longest : 0;
  for (const auto& row : t.rows)
    for (const RptCell& c : row) n = std::max(n, c.szText.size());
  return n;
}

bool RptRagged(const RptTable& t) {
  if (t.spill && t.spill->ragged) return true;
  for (const auto& row : t.rows)
    if (row.size() != t.cols.size()) return true;
  return false;
}

std::time_t RptReportTime() {
  if (const char* e = std::getenv("SOURCE_DATE_EPOCH"); e && *e) return static_cast<std::time_t>(std::strtoll(e, nullptr, 10));
  return std::time(nullptr);
}

int RptGroupLevel(const RptTable& t) {
  int level = t.spill ? t.spill->groupLevel : -1;
  for (size_t r = 0; r < t.info.size() && r < t.rows.size(); ++r)
    if (t.info[r].kind == RPT_GROUP && (level < 0 || t.info[r].level < level)) level = t.info[r].level;
  return level;
}

RptRowReader::RptRowReader(const RptTable& t) : t_(t) {}

// At least `n` unread bytes in the buffer, reading on from the file in
// blocks; false (failed_ set) when the file cannot be read or ends first.
bool RptRowReader::fill(size_t n) {
  if (buf_.size() - used_ >= n) return true;
  static constexpr size_t kBlock = size_t{1} << 16;
  buf_.erase(0, used_);
  used_ = 0;
  const RptSpill& sp = *t_.spill;
  while (buf_.size() < n) {
    const long long left = sp.size - at_;
    if (left <= 0) {
      errno = EIO;  // the file ends inside a row
      failed_ = true;
      return false;
    }
    const size_t want = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(std::max(kBlock, n))));
    const size_t had = buf_.size();
    buf_.resize(had + want);
    ssize_t got = pread(sp.fd, buf_.data() + had, want, at_);
    if (got < 0 && errno == EINTR) got = 0;
    else if (got <= 0) {
      if (got == 0) errno = EIO;
      failed_ = true;
      return false;
    }
    buf_.resize(had + static_cast<size_t>(got));
    at_ += got;
  }
  return true;
}

bool RptRowReader::next() {
  if (failed_) return false;
  if (spilled_ < RptSpilledRows(t_)) {
    auto take = [this](auto& v) {
      std::memcpy(&v, buf_.data() + used_, sizeof v);
      used_ += sizeof v;
    };
    if (!fill(kRowHead)) return false;
    uint32_t n = 0;
    uint8_t page = 0;
    take(n);
    take(info_.kind);
    take(info_.level);
    take(page);
    info_.newPage = page != 0;
    row_.resize(n);
    for (RptCell& c : row_) {
      if (!fill(kCellFixed)) return false;
      uint32_t len = 0;
      take(c.cKind);
      take(c.nDecimals);
      take(c.nDate);
      take(c.decValue.scale);
      take(c.decValue.units);
      take(len);
      if (!fill(len)) return false;
      c.szText.assign(buf_.data() + used_, len);
      used_ += len;
    }
    ++spilled_;
    ++index_;
    cur_ = &row_;
    return true;
  }
  const size_t r = index_ - spilled_;
  if (r >= t_.rows.size()) return false;
  cur_ = &t_.rows[r];
  info_ = r < t_.info.size() ? t_.info[r] : RptRowInfo{};
  ++index_;
  return true;
}

// ---------------------------------------------------------------------------
// Cells as both files carry them.

static constexpr int kMaxDecimals = 15;  // what the worksheet's format byte holds

// The text of a cell: CR, LF and NUL as blanks, trailing blanks dropped.
static std::string cell_text(const std::string& s) {
  std::string t = s;
  for (char& c : t)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  size_t n = t.size();
  while (n > 0 && t[n - 1] == ' ') n--;
  t.resize(n);
  return t;
}

static int cell_decimals(const RptCell& c, const RptColumn& col) {
  int d = c.nDecimals >= 0 ? c.nDecimals : col.nDecimals;
  return d < 0 ? 0 : d > kMaxDecimals ? kMaxDecimals : d;
}

// A number as the report prints it: rounded to its decimals half away
// from zero, and without a sign when it prints as zero ("-0.00" is no
// figure a spreadsheet user wants to see).
namespace {
struct Printed {
  std::string digits;
  Decimal value;  // the printed digits as a number
};
}  // namespace

static void print_number(const Decimal& v, int decimals, Printed& p) {
  p.digits = dec_format(v, decimals);
  if (dec_parse(p.digits, p.value) != DEC_OK) p.value = v;  // 36 digits and more decimals: the value itself
}

std::string RptCellText(const std::string& s) { return cell_text(s); }

int RptShownDecimals(const RptCell& c, const RptColumn& col) { return cell_decimals(c, col); }

std::string RptShownNumber(const RptCell& c, const RptColumn& col) {
  Printed p;
  print_number(c.decValue, cell_decimals(c, col), p);
  return p.digits;
}

// The heading rows that go before the table's rows: line 1, then line 2,
// each only when some column has a text on it.
static std::vector<std::vector<RptCell>> heading_rows(const RptTable& t) {
  std::vector<std::vector<RptCell>> heads;
  for (int line = 1; line <= 2; line++) {
    std::vector<RptCell> row;
    bool any = false;
    for (const RptColumn& col : t.cols) {
      std::string text = cell_text(line == 1 ? col.szHead1 : col.szHead2);
      any = any || !text.empty();
      row.push_back(text.empty() ? RptCell{} : RptText(text));
    }
    if (any) heads.push_back(std::move(row));
  }
  return heads;
}

// Calls fn(rowno, cells) for every row the file holds, in order: the
// heading rows, then the table's; false when a spilled row could not be
// read back (errno).
template <class Fn>
static bool each_row(const RptTable& t, const std::vector<std::vector<RptCell>>& heads, Fn fn) {
  size_t r = 0;
  for (const auto& row : heads) fn(r++, row);
  RptRowReader rd(t);
  while (rd.next()) fn(r++, rd.cells());
  return !rd.failed();
}

// ---------------------------------------------------------------------------
// DIF.

static void dif_line(OutFile& f, std::string_view s) {
  out_put(f, s);
  out_put(f, "\r\n");
}

// A DIF text: in Windows-1252, which spreadsheet programs read a DIF in.
static std::string dif_text(const std::string& dos) { return DosToWindows1252(dos.data(), dos.size()); }

// A string value: in quotes, a quote inside doubled.
static void dif_string(OutFile& f, std::string_view s) {
  out_put(f, "\"");
  size_t from = 0;
  for (size_t q; (q = s.find('"', from)) != std::string_view::npos; from = q + 1) {
    out_put(f, s.substr(from, q + 1 - from));
    out_put(f, "\"");
  }
  out_put(f, s.substr(from));
  out_put(f, "\"\r\n");
}

// A header item: topic, "0,<number>", string.
static void dif_header(OutFile& f, const char* topic, size_t number, const std::string& str) {
  dif_line(f, topic);
  dif_line(f, "0," + std::to_string(number));
  dif_string(f, str);
}

static void dif_cell(OutFile& f, const RptCell& c, const RptColumn& col) {
  if (c.cKind == RPT_NUMBER) {
    Printed p;
    print_number(c.decValue, cell_decimals(c, col), p);
    out_put(f, "0,");
    out_put(f, p.digits);
    out_put(f, "\r\nV\r\n");
    return;
  }
  dif_line(f, "1,0");
  if (c.cKind == RPT_TEXT)
    dif_string(f, dif_text(cell_text(c.szText)));
  else
    dif_string(f, "");
}

int16_t WriteDif(const char* dospath, const RptTable& t) {
  if (RptRagged(t)) return RPTOUT_TABLE;
  std::vector<std::vector<RptCell>> heads = heading_rows(t);
  OutFile f;
  if (int16_t rc = out_open(dospath, f)) return rc;
  dif_header(f, "TABLE", 1, dif_text(cell_text(t.szTitle)));
  dif_header(f, "VECTORS", t.cols.size(), "");
  dif_header(f, "TUPLES", heads.size() + RptRowCount(t), "");
  dif_header(f, "DATA", 0, "");
  if (!each_row(t, heads, [&](size_t, const std::vector<RptCell>& row) {
        dif_line(f, "-1,0");
        dif_line(f, "BOT");
        for (size_t i = 0; i < row.size(); i++) dif_cell(f, row[i], t.cols[i]);
      }))
    out_fail(f);
  dif_line(f, "-1,0");
  dif_line(f, "EOD");
  return out_close(f);
}

// ---------------------------------------------------------------------------
// Worksheet.

// Record opcodes.
static constexpr uint16_t WKS_BOF = 0x0000;
static constexpr uint16_t WKS_EOF = 0x0001;
static constexpr uint16_t WKS_RANGE = 0x0006;
static constexpr uint16_t WKS_COLW1 = 0x0008;
static constexpr uint16_t WKS_INTEGER = 0x000D;
static constexpr uint16_t WKS_NUMBER = 0x000E;
static constexpr uint16_t WKS_LABEL = 0x000F;

static constexpr uint16_t WKS_REVISION = 0x0406;  // the BOF body: the WK1 revision
// Body lengths: RANGE four int16 (first column, first row, last column,
// last row); COLW1 int16 column and a width byte; a cell begins with its
// format byte, int16 column and int16 row, then an int16 (INTEGER) or a
// double (NUMBER) or the label text with its prefix and NUL (LABEL).
static constexpr size_t WKS_RANGE_LEN = 2 + 2 + 2 + 2;
static constexpr size_t WKS_COLW1_LEN = 2 + 1;
static constexpr size_t WKS_CELL_LEN = 1 + 2 + 2;
static constexpr size_t WKS_INTEGER_LEN = WKS_CELL_LEN + 2;
static constexpr size_t WKS_NUMBER_LEN = WKS_CELL_LEN + 8;
static_assert(WKS_RANGE_LEN == 8 && WKS_COLW1_LEN == 3 && WKS_INTEGER_LEN == 7 && WKS_NUMBER_LEN == 13);

// Format bytes: bit 7 protection (off), bits 4-6 the format type, bits 0-3
// the decimals; type 0 is fixed, type 7 with 15 the worksheet's default.
static constexpr uint8_t WKS_FMT_FIXED = 0x00;
static constexpr uint8_t WKS_FMT_DEFAULT = 0x7F;
static constexpr char WKS_LEFT = '\'';  // label prefix: left-aligned

static constexpr size_t kWksMaxCols = 256;
static constexpr size_t kWksMaxRows = 65536;
static constexpr int kWksMaxWidth = 240;
// A label body is at most 65,535 bytes: the cell head, the prefix, the NUL.
static constexpr size_t kWksMaxText = 65535 - WKS_CELL_LEN - 2;

// A record is built in one buffer that every record reuses: the opcode, a
// length patched at the end, the body.
static ByteWriter& wks_begin(OutFile& f, uint16_t opcode) {
  f.rec.buf.clear();
  f.rec.u16(opcode);
  f.rec.u16(0);
  return f.rec;
}
static void wks_end(OutFile& f) {
  put_le16(f.rec.buf.data() + 2, static_cast<uint16_t>(f.rec.buf.size() - 4));
  out_put(f, f.rec.buf.data(), f.rec.buf.size());
}

static ByteWriter& wks_cell(OutFile& f, uint16_t opcode, uint8_t format, size_t col, size_t row) {
  ByteWriter& b = wks_begin(f, opcode);
  b.u8(format);
  b.u16(static_cast<uint16_t>(col));
  b.u16(static_cast<uint16_t>(row));
  return b;
}

static void wks_label(OutFile& f, size_t col, size_t row, const std::string& text) {
  ByteWriter& b = wks_cell(f, WKS_LABEL, WKS_FMT_DEFAULT, col, row);
  b.u8(static_cast<uint8_t>(WKS_LEFT));
  b.bytes(text.data(), text.size());
  b.u8(0);
  wks_end(f);
}

static void wks_number(OutFile& f, size_t col, size_t row, const RptCell& c, const RptColumn& cdef) {
  int dec = cell_decimals(c, cdef);
  Printed p;
  print_number(c.decValue, dec, p);
  uint8_t format = static_cast<uint8_t>(WKS_FMT_FIXED | dec);
  long long whole = 0;
  if (dec_is_whole(p.value) && dec_to_ll(p.value, whole) && whole >= -32768 && whole <= 32767) {
    wks_cell(f, WKS_INTEGER, format, col, row).i16(static_cast<int16_t>(whole));
  } else {
    // The layout's numbers are binary: the double nearest the printed figure.
    uint64_t bits = std::bit_cast<uint64_t>(dec_to_double(p.value));
    ByteWriter& b = wks_cell(f, WKS_NUMBER, format, col, row);
    b.u32(static_cast<uint32_t>(bits));
    b.u32(static_cast<uint32_t>(bits >> 32));
  }
  wks_end(f);
}

// 0, RPTOUT_TABLE, or RPTOUT_WRITE when a spilled row cannot be read back.
static int16_t wks_fits(const RptTable& t, size_t nrows) {
  if (t.cols.size() > kWksMaxCols || nrows > kWksMaxRows) return RPTOUT_TABLE;
  if (RptLongestText(t) <= kWksMaxText) return 0;
  RptRowReader rd(t);
  while (rd.next())
    for (const RptCell& c : rd.cells())
      if (c.cKind == RPT_TEXT && c.szText.size() > kWksMaxText && cell_text(c.szText).size() > kWksMaxText)
        return RPTOUT_TABLE;
  return rd.failed() ? RPTOUT_WRITE : 0;
}

int16_t WriteWks(const char* dospath, const RptTable& t) {
  if (RptRagged(t)) return RPTOUT_TABLE;
  std::vector<std::vector<RptCell>> heads = heading_rows(t);
  size_t nrows = heads.size() + RptRowCount(t);
  if (int16_t rc = wks_fits(t, nrows)) return rc;
  OutFile f;
  if (int16_t rc = out_open(dospath, f)) return rc;
  wks_begin(f, WKS_BOF).u16(WKS_REVISION);
  wks_end(f);
  // An empty sheet's range is its first cell.
  ByteWriter& range = wks_begin(f, WKS_RANGE);
  range.u16(0);
  range.u16(0);
  range.u16(static_cast<uint16_t>(t.cols.empty() ? 0 : t.cols.size() - 1));
  range.u16(static_cast<uint16_t>(nrows == 0 ? 0 : nrows - 1));
  wks_end(f);
  for (size_t i = 0; i < t.cols.size(); i++) {
    int w = t.cols[i].nWidth + 1;
    ByteWriter& b = wks_begin(f, WKS_COLW1);
    b.u16(static_cast<uint16_t>(i));
    b.u8(static_cast<uint8_t>(w < 1 ? 1 : w > kWksMaxWidth ? kWksMaxWidth : w));
    wks_end(f);
  }
  if (!each_row(t, heads, [&](size_t r, const std::vector<RptCell>& row) {
        for (size_t i = 0; i < row.size(); i++) {
          const RptCell& c = row[i];
          if (c.cKind == RPT_NUMBER) {
            wks_number(f, i, r, c, t.cols[i]);
          } else if (c.cKind == RPT_TEXT) {
            std::string text = cell_text(c.szText);
            if (!text.empty()) wks_label(f, i, r, text);
          }
        }
      }))
    out_fail(f);
  wks_begin(f, WKS_EOF);
  wks_end(f);
  return out_close(f);
}

int16_t WriteRptFile(char cFormat, const char* dospath, const RptTable& table) {
  switch (cFormat) {
    case '4':
      return WriteDif(dospath, table);
    case '5':
      return WriteWks(dospath, table);
    default:
      return RPTOUT_TABLE;
  }
}
