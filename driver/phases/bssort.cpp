// The break sort of the report run; see bssort.h.
#include "driver/phases/bssort.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "driver/bosk.h"
#include "driver/bsstate.h"
#include "platform/safefile.h"

namespace pogo {

namespace {

constexpr size_t kDefaultBudget = size_t{64} << 20;
constexpr size_t kLeastBudget = size_t{64} << 10;
// Bytes read from a run at a time: the budget shared among the runs, within
// these bounds.
constexpr size_t kLeastBuffer = 4096, kMostBuffer = size_t{1} << 20;

[[noreturn]] void sort_failed(const char* what) {
  DebugPrint("pogo: the break sort cannot %s: %s\n", what, std::strerror(errno));
  BsAbort();
}

// ---- rows as bytes ------------------------------------------------------
// A value: kind, null, bad, unit (a byte each), the decimal's scale (2
// bytes) and units (16), the day count or span (a double, 8), the text's
// length (4) and bytes.  In the machine's own byte order: a run is read back
// by the process that wrote it.
constexpr size_t kValueFixed = 4 + 2 + 16 + 8 + 4;

void put_bytes(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }

void put_row(std::string& out, const Row& row) {
  uint32_t n = static_cast<uint32_t>(row.size());
  put_bytes(out, &n, sizeof n);
  for (const PVal& v : row) {
    const uint8_t head[4] = {static_cast<uint8_t>(v.kind), v.null, v.bad, v.unit};
    put_bytes(out, head, sizeof head);
    put_bytes(out, &v.dec.scale, sizeof v.dec.scale);
    put_bytes(out, &v.dec.units, sizeof v.dec.units);
    put_bytes(out, &v.num, sizeof v.num);
    uint32_t len = static_cast<uint32_t>(v.text.size());
    put_bytes(out, &len, sizeof len);
    out.append(v.text);
  }
}

// The bytes put_row writes for `row`.
size_t row_size(const Row& row) {
  size_t n = sizeof(uint32_t);
  for (const PVal& v : row) n += kValueFixed + v.text.size();
  return n;
}

// Reads a row that put_row wrote (in memory: our own bytes) into `row`,
// whose values keep their room; the bytes it took.
size_t get_row(const char* p, Row& row) {
  const char* start = p;
  auto get = [&p](void* out, size_t n) {
    std::memcpy(out, p, n);
    p += n;
  };
  uint32_t n = 0;
  get(&n, sizeof n);
  row.resize(n);
  for (PVal& v : row) {
    uint8_t head[4];
    get(head, sizeof head);
    v.kind = static_cast<PVal::Kind>(head[0]);
    v.null = head[1] != 0;
    v.bad = head[2] != 0;
    v.unit = head[3];
    get(&v.dec.scale, sizeof v.dec.scale);
    get(&v.dec.units, sizeof v.dec.units);
    get(&v.num, sizeof v.num);
    uint32_t len = 0;
    get(&len, sizeof len);
    v.text.assign(p, len);
    p += len;
  }
  return static_cast<size_t>(p - start);
}

// The room a row read back whole takes (a sort without keys reads every
// row back): the row, its values, the texts longer than a string holds in
// itself, and the allocator's word or two in front of each block.
constexpr size_t kBlockOverhead = 16;
size_t row_cost(const Row& row) {
  size_t n = sizeof(Row) + kBlockOverhead + row.size() * sizeof(PVal);
  for (const PVal& v : row)
    if (v.text.size() > 15) n += v.text.size() + 1 + kBlockOverhead;
  return n;
}

// Per row held in memory, besides its bytes: its place, and in the sort its
// place in the order and its key's reference and end.
constexpr size_t kPerRow = sizeof(RowSort::Place) + sizeof(size_t) + 16 + sizeof(uint32_t);

}  // namespace

// One sorted run: its unnamed file and the read buffer of the merge.
struct SortRun {
  int fd = -1;
  size_t rows = 0, taken = 0;
  std::vector<char> buf;  // of the merge's chunk size, made once
  size_t at = 0, end = 0;  // the unread bytes of buf
  bool ended = false;  // the file is read to its end
  Row head;           // the run's next row in the merge
  bool live = false;  // head holds a row
  ~SortRun() {
    if (fd >= 0) close(fd);
  }
};

namespace {

void write_all(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      sort_failed("write a run to its temporary file");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

const char* bytes_of(const RowSort& s, size_t i) {
  const RowSort::Place& p = s.places[i];
  return s.blocks[p.block].data() + p.offset;
}

// The order of the rows in memory into s.order (s.order[0] first), equal
// rows in the order they came.  Where every row's break columns could be
// keyed (bsbreak.h), the keys are sorted, a key's first 8 bytes held beside
// its row's index so that most comparisons look no further; else the rows
// are read back and sorted by row_before.
struct KeyRef {
  uint64_t head;  // the key's first 8 bytes, big-endian (zeros after a short key)
  uint32_t row, len;
};
static_assert(sizeof(KeyRef) == 16, "counted in kPerRow");

void order_rows(RowSort& s) {
  const size_t n = s.places.size();
  s.order.resize(n);
  if (!s.keyed) {
    std::vector<Row> rows(n);
    for (size_t i = 0; i < n; ++i) get_row(bytes_of(s, i), rows[i]);
    for (size_t i = 0; i < n; ++i) s.order[i] = i;
    std::stable_sort(s.order.begin(), s.order.end(), [&rows](size_t a, size_t b) { return row_before(rows[a], rows[b]); });
    return;
  }
  const std::string& keys = s.keys;
  const std::vector<uint32_t>& ends = s.ends;
  std::vector<KeyRef> refs(n);
  for (size_t i = 0; i < n; ++i) {
    size_t off = i == 0 ? 0 : ends[i - 1], len = ends[i] - off;
    uint64_t head = 0;
    for (size_t b = 0; b < 8; ++b) head = (head << 8) | (b < len ? static_cast<uint8_t>(keys[off + b]) : 0);
    refs[i] = KeyRef{head, static_cast<uint32_t>(i), static_cast<uint32_t>(len)};
  }
  const char* k = keys.data();
  const uint32_t* e = ends.data();
  std::sort(refs.begin(), refs.end(), [k, e](const KeyRef& a, const KeyRef& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.len > 8 && b.len > 8) {
      size_t m = std::min(a.len, b.len);
      int c = std::memcmp(k + e[a.row] - a.len + 8, k + e[b.row] - b.len + 8, m - 8);
      if (c != 0) return c < 0;
    }
    if (a.len != b.len) return a.len < b.len;  // a key that begins the other comes first
    return a.row < b.row;
  });
  for (size_t i = 0; i < n; ++i) s.order[i] = refs[i].row;
}

// The rows in memory forgotten, their room given back.
void forget_memory(RowSort& s) {
  std::vector<std::string>().swap(s.blocks);
  std::vector<RowSort::Place>().swap(s.places);
  std::string().swap(s.keys);
  std::vector<uint32_t>().swap(s.ends);
  std::vector<size_t>().swap(s.order);
  break_key_forms(s.forms);
  s.keyed = true;
  s.held = 0;
  s.unkeyedCost = 0;
}

// The rows in memory sorted, as one more run on disk.
void spill(RowSort& s) {
  order_rows(s);
  auto run = std::make_unique<SortRun>();
  run->fd = safe_scratch_fd(s.dir);
  if (run->fd < 0) sort_failed("make a temporary file in the work directory");
  // The bytes go out in pieces of a sixteenth of the budget at most, so the
  // writing takes no room of its own to speak of.
  const size_t piece = std::clamp(s.budget / 16, kLeastBuffer, kMostBuffer);
  std::string out;
  for (size_t i : s.order) {
    out.append(bytes_of(s, i), s.places[i].size);
    if (out.size() >= piece) {
      write_all(run->fd, out);
      out.clear();
    }
  }
  write_all(run->fd, out);
  run->rows = s.places.size();
  s.spilledRows += s.places.size();
  s.runs.push_back(std::move(run));
  forget_memory(s);
}

// At least `n` unread bytes in the run's buffer, reading on; false when
// the file ends first.  The buffer is made once of the chunk's size (or of
// `n`, for a row longer than a chunk), so the merge's buffers hold to the
// budget.
bool fill(SortRun& r, size_t n, size_t chunk) {
  if (r.end - r.at >= n) return true;
  const size_t have = r.end - r.at;
  if (r.buf.size() < std::max(chunk, n)) {
    std::vector<char> bigger(std::max(chunk, n));
    if (have > 0) std::memcpy(bigger.data(), r.buf.data() + r.at, have);
    r.buf.swap(bigger);
  } else if (have > 0) {
    std::memmove(r.buf.data(), r.buf.data() + r.at, have);
  }
  r.end -= r.at;
  r.at = 0;
  while (r.end < n && !r.ended) {
    ssize_t got = read(r.fd, r.buf.data() + r.end, r.buf.size() - r.end);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) sort_failed("read a run back");
    if (got == 0) r.ended = true;
    r.end += static_cast<size_t>(got);
  }
  return r.end - r.at >= n;
}

void take(SortRun& r, void* out, size_t n) {
  std::memcpy(out, r.buf.data() + r.at, n);
  r.at += n;
}

// The run's next row into r.head; false after its last.
bool read_row(SortRun& r, size_t chunk) {
  r.live = false;
  if (r.taken == r.rows) return false;
  uint32_t n = 0;
  if (!fill(r, sizeof n, chunk)) {
    errno = EIO;
    sort_failed("read a run back (it ends early)");
  }
  take(r, &n, sizeof n);
  r.head.resize(n);
  for (PVal& v : r.head) {
    if (!fill(r, kValueFixed, chunk)) {
      errno = EIO;
      sort_failed("read a run back (it ends early)");
    }
    uint8_t head[4];
    take(r, head, sizeof head);
    v.kind = static_cast<PVal::Kind>(head[0]);
    v.null = head[1] != 0;
    v.bad = head[2] != 0;
    v.unit = head[3];
    take(r, &v.dec.scale, sizeof v.dec.scale);
    take(r, &v.dec.units, sizeof v.dec.units);
    take(r, &v.num, sizeof v.num);
    uint32_t len = 0;
    take(r, &len, sizeof len);
    if (!fill(r, len, chunk)) {
      errno = EIO;
      sort_failed("read a run back (it ends early)");
    }
    v.text.assign(r.buf.data() + r.at, len);
    r.at += len;
  }
  ++r.taken;
  r.live = true;
  return true;
}

// The read buffer of each run in the merge: half the budget shared among
// them (no rows are held in memory then; the other half leaves room for
// what the allocator keeps of the rows it had).
size_t read_chunk(const RowSort& s) {
  size_t per = s.runs.empty() ? kMostBuffer : s.budget / (2 * s.runs.size());
  return std::clamp(per, kLeastBuffer, kMostBuffer);
}

}  // namespace

RowSort::RowSort() = default;
RowSort::~RowSort() = default;

size_t sort_budget() {
  const char* e = std::getenv("RW_SORT_MEMORY");
  if (!e || !*e) return kDefaultBudget;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(e, &end, 10);
  unsigned shift = 0;
  if (end && (*end == 'K' || *end == 'k')) shift = 10;
  if (end && (*end == 'M' || *end == 'm')) shift = 20;
  if (end && (*end == 'G' || *end == 'g')) shift = 30;
  if (shift) ++end;
  bool ok = errno == 0 && end != e && *end == '\0' && e[0] >= '0' && e[0] <= '9' && v <= (~0ULL >> (shift + 1));
  if (ok) v <<= shift;
  if (!ok || v < kLeastBudget) {
    DebugPrint("pogo: RW_SORT_MEMORY=%s is not a size of at least 64K; the break sort keeps %zu bytes\n", e,
               kDefaultBudget);
    return kDefaultBudget;
  }
  return static_cast<size_t>(v);
}

void sort_begin(RowSort& s, size_t budget, const std::string& dir) {
  sort_end(s);
  s.budget = budget;
  s.dir = dir;
}

void sort_add(RowSort& s, const Row& row) {
  // The row's bytes go at the end of the last block, or into a new one:
  // blocks never move, so adding costs no copy of the rows before.
  const size_t size = row_size(row);
  const size_t block = std::clamp(s.budget / 64, kLeastBuffer, kMostBuffer);
  if (s.blocks.empty() || s.blocks.back().capacity() - s.blocks.back().size() < size) {
    s.blocks.emplace_back();
    s.blocks.back().reserve(std::max(block, size));
    s.held += s.blocks.back().capacity();
  }
  std::string& b = s.blocks.back();
  if (s.places.size() == s.places.capacity()) s.held += s.places.capacity() * sizeof(RowSort::Place);  // the list grows too
  s.places.push_back({s.blocks.size() - 1, b.size(), size});
  put_row(b, row);
  s.held += kPerRow;
  s.unkeyedCost += row_cost(row);
  if (s.keyed) {
    size_t before = s.keys.capacity() + s.ends.capacity() * sizeof(uint32_t);
    s.keyed = s.places.size() < UINT32_MAX && break_key_fits(row, s.forms);
    if (s.keyed) {
      append_break_key(row, s.forms, s.keys);
      s.ends.push_back(static_cast<uint32_t>(s.keys.size()));
      s.keyed = s.keys.size() < UINT32_MAX;
      s.held += s.keys.capacity() + s.ends.capacity() * sizeof(uint32_t) - before;
    }
    if (!s.keyed) {
      s.held -= s.keys.capacity() + s.ends.capacity() * sizeof(uint32_t);
      std::string().swap(s.keys);
      std::vector<uint32_t>().swap(s.ends);
    }
  }
  // Without keys the sort reads the rows back whole: their room counts.
  if (s.held + (s.keyed ? 0 : s.unkeyedCost) >= s.budget) spill(s);
}

void sort_finish(RowSort& s) {
  s.memNext = 0;
  if (s.runs.empty()) {
    order_rows(s);
    return;
  }
  // Past the budget once: the rest goes out as the last run too, so the
  // merge has the whole budget for its read buffers.
  if (!s.places.empty()) spill(s);
  // The rows' memory goes back to the system before the read buffers are
  // made: the allocator would otherwise keep it, and the merge's buffers
  // would come on top.
  malloc_trim(0);
  size_t chunk = read_chunk(s);
  for (auto& r : s.runs) {
    if (lseek(r->fd, 0, SEEK_SET) != 0) sort_failed("read a run back");
    r->buf.clear();
    r->at = r->end = 0;
    r->ended = false;
    r->taken = 0;
    (void)read_row(*r, chunk);  // a run holds at least one row
  }
  DebugPrint("pogo: break sort: %zu rows in %zu runs on disk\n", s.spilledRows, s.runs.size());
}

bool sort_next(RowSort& s, Row& row) {
  // All in memory: the rows in their order.  Past the budget every row is
  // in a run (sort_finish spills the rest): the run with the first row,
  // the runs in the order they were made, so a tie goes to the earlier one.
  if (s.runs.empty()) {
    if (s.memNext >= s.order.size()) return false;
    get_row(bytes_of(s, s.order[s.memNext++]), row);
    return true;
  }
  SortRun* best = nullptr;
  for (auto& r : s.runs)
    if (r->live && (!best || row_before(r->head, best->head))) best = r.get();
  if (!best) return false;
  row = std::move(best->head);
  (void)read_row(*best, read_chunk(s));  // false: the run is done (live cleared)
  return true;
}

void sort_end(RowSort& s) {
  forget_memory(s);
  s.runs.clear();
  s.held = 0;
  s.memNext = 0;
  s.spilledRows = 0;
}

}  // namespace pogo
