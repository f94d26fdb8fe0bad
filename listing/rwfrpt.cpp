// The report format listing; see rwfrpt.h.
//
// The listing is built as one text in memory, with the CR LF line ends of
// the DOS text file it becomes, and written to the file in one go: the run
// then learns from a single write and the close whether the listing is
// complete, and small formatted writes cost nothing.
#include "listing/rwfrpt.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "front/msg.h"
#include "front/settings.h"
#include "front/text.h"
#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/dosfile.h"
#include "platform/field.h"

// ---- text building ---------------------------------------------------------

// A text constant of the listing with its line ends as CR LF, converted when
// compiling: the listing is built as the DOS text file it becomes, in one
// pass, with no translation of the finished text.
template <size_t N> struct DosText {
  char text[2 * N] = {};
  size_t size = 0;
  consteval DosText(const char (&s)[N]) {
    for (size_t i = 0; i + 1 < N; i++) {
      if (s[i] == '\n') text[size++] = '\r';
      text[size++] = s[i];
    }
  }
};
template <DosText T> constexpr std::string_view operator""_dos() { return std::string_view(T.text, T.size); }

// The listing as it is built: the bytes written so far at the front of
// `store`, whose whole size is room to write in (grown by doubling).  A
// listing is several hundred small pieces, most of them constants of known
// size: every append is inline, and only growing calls out.
struct Text {
  std::string* store;
  char* buf;   // store's bytes
  size_t cap;  // store's size: all of it is room
  size_t n = 0;  // bytes written

  explicit Text(std::string* s) : store(s) {
    if (store->size() < store->capacity()) store->resize(store->capacity());
    buf = store->data();
    cap = store->size();
  }
  // Ends the building: the store holds exactly the bytes written.
  void finish() { store->resize(n); }
  size_t size() const { return n; }

  char* room(size_t k) {
    if (cap - n < k) [[unlikely]] grow(k);
    return buf + n;
  }
  [[gnu::noinline]] void grow(size_t k) {
    store->resize(std::max(2 * cap, n + k + 256));
    buf = store->data();
    cap = store->size();
  }
  void append(const char* p, size_t k) {
    std::memcpy(room(k), p, k);
    n += k;
  }
  void append(size_t k, char c) {
    std::memset(room(k), c, k);
    n += k;
  }
  Text& operator+=(std::string_view v) {
    append(v.data(), v.size());
    return *this;
  }
  Text& operator+=(char c) {
    *room(1) = c;
    n++;
    return *this;
  }
};

// The text of a field: up to its first NUL, never past its width.
static std::string_view fld(const char* f, size_t w) { return std::string_view(f, fld_len(f, w)); }
template <size_t N> static std::string_view fld(const char (&f)[N]) { return fld(f, N); }

// The same without its trailing blanks.
template <size_t N> static std::string_view trimmed(const char (&f)[N]) { return fld_trimmed(f); }

// A text of the report block.  A line feed byte in it becomes CR LF, as a
// DOS text stream writes it.
static void put_sv(Text* o, std::string_view v) {
  const char* p = v.data();
  const char* e = p + v.size();
  while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)))) {
    o->append(p, static_cast<size_t>(nl - p));
    o->append("\r\n", 2);
    p = nl + 1;
  }
  o->append(p, static_cast<size_t>(e - p));
}

// A fixed field of the report block: put_sv of its text (up to its first
// NUL, never past its width) in one pass.  Eight bytes at a time are moved
// as a word; the first NUL or line feed in a word is found from the word
// itself.  A line feed hands the rest of the field to put_sv.

static void put_field(Text* o, const char* f, size_t w) {
  constexpr uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0Aull;
  char* d = o->room(w);
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= w; i += 8) {
      uint64_t x;
      std::memcpy(&x, f + i, sizeof x);
      std::memcpy(d + i, &x, sizeof x);  // room for w bytes: what lies past the text is not counted
      // The lowest flag of either set marks the first NUL or line feed
      // (flags above a true one may be false).
      uint64_t stop = fld_zero_bytes(x) | fld_zero_bytes(x ^ kLineFeeds);
      if (stop != 0) {
        i += static_cast<size_t>(std::countr_zero(stop)) / 8;
        break;
      }
    }
  }
  for (; i < w && f[i] != '\0' && f[i] != '\n'; i++) d[i] = f[i];
  o->n += i;
  if (i < w && f[i] == '\n') put_sv(o, fld(f + i, w - i));
}
template <size_t N> static void put_field(Text* o, const char (&f)[N]) { put_field(o, f, N); }

// The same without the text's trailing blanks: put_sv of fld_trimmed.  A
// blank is never part of a line end, so the blanks are dropped from what
// was written.
template <size_t N> static void put_trimmed_field(Text* o, const char (&f)[N]) {
  size_t start = o->n;
  put_field(o, f, N);
  while (o->n > start && o->buf[o->n - 1] == ' ') o->n--;
}

// "%-W.Ws": at most `width` characters of the text, blank-filled to `width`.
static void put_padded(Text* o, std::string_view v, size_t width) {
  if (v.size() > width) v = v.substr(0, width);
  put_sv(o, v);
  o->append(width - v.size(), ' ');
}

// "%*d": the decimal value, right-aligned in `width` characters; with `fill`
// '0' ("%0*u") zero-filled instead.
static void put_int_any(Text* o, long v, size_t width, char fill);

static inline void put_int(Text* o, long v, size_t width = 0, char fill = ' ') {
  if (v >= 0 && v < 100 && width <= 2) [[likely]] {  // the common case: column numbers, widths, dates
    char* d = o->room(2);
    if (v < 10 && width < 2) {
      d[0] = static_cast<char>('0' + v);
      o->n += 1;
    } else {
      d[0] = v < 10 ? fill : static_cast<char>('0' + v / 10);
      d[1] = static_cast<char>('0' + v % 10);
      o->n += 2;
    }
    return;
  }
  put_int_any(o, v, width, fill);
}

// Any value and width (the rare case, out of line so the common one stays small).
[[gnu::noinline]] static void put_int_any(Text* o, long v, size_t width, char fill) {
  char buf[24];
  char* e = buf + sizeof buf;
  char* p = e;
  unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *--p = '-';
  size_t n = static_cast<size_t>(e - p);
  if (n < width) o->append(width - n, fill);
  o->append(p, n);
}

// ---- dates and times -----------------------------------------------------------

// "%02u/%02u/%04u": month, day and year of the DOS packed date.
static void put_date(Text* o, uint16_t date) {
  put_int(o, (date >> 5) & 0x0F, 2, '0');
  *o += '/';
  put_int(o, date & 0x1F, 2, '0');
  *o += '/';
  put_int(o, (date >> 9) + 1980, 4, '0');
}

// "%d:%02d%c": the hour of the half day, the minutes and 'a' or 'p'.
static void put_time(Text* o, uint16_t time) {
  int hour = time >> 11;
  char letter = 'a';
  if (hour >= 12) {
    hour -= 12;
    letter = 'p';
  }
  put_int(o, hour);
  *o += ':';
  put_int(o, (time >> 5) & 0x3F, 2, '0');
  *o += letter;
}

std::string DosDateText(uint16_t date) {
  std::string s;
  Text t(&s);
  put_date(&t, date);
  t.finish();
  return s;
}

std::string DosTimeText(uint16_t time) {
  std::string s;
  Text t(&s);
  put_time(&t, time);
  t.finish();
  return s;
}

// ---- qualifiers and expressions --------------------------------------------------

// The text of one qualifier.
static void put_qualifier(Text* o, const skey* q) {
  switch (q->cOcc) {
    case 'C': *o += "CURRENT"_dos; break;
    case '1': *o += "1ST PRIOR"_dos; break;
    case '2': *o += "2ND PRIOR"_dos; break;
    case 'A': *o += "ALL"_dos; break;
    case 'K':
      for (const key* k = q->pKey; k != nullptr; k = k->pNext) {
        if (k != q->pKey) *o += " and "_dos;
        put_trimmed_field(o, k->szKey);
        *o += '=';
        std::string_view v = fld(k->szValue);
        if (v.empty())
          *o += "ALL"_dos;
        else
          put_sv(o, v);
      }
      break;
    default: break;
  }
}

static bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// An expression text with its qualifiers: each qualifier, in list order,
// is attached after the first following token equal to its item.  A token
// that is the marker byte 0x81 alone is not shown.  Shown tokens are
// written in runs, and once every qualifier is placed a rest without a
// marker byte is written as it stands.
static void put_expr(Text* o, const char* text, const skey* sok) {
  if (text == nullptr) return;
  const skey* cur = sok;
  const char* run = text;  // start of the tokens shown but not yet written
  const char* p = text;
  bool rest_looked_at = false;
  for (;;) {
    if (cur == nullptr && !rest_looked_at) {
      rest_looked_at = true;
      size_t rest = std::strlen(p);
      if (std::memchr(p, 0x81, rest) == nullptr) {
        p += rest;
        break;
      }
    }
    const char* next = GetToken(p, nullptr, 0);
    if (next == p) break;
    std::string_view whole(p, static_cast<size_t>(next - p));
    if (whole.size() == 1 && static_cast<unsigned char>(whole[0]) == 0x81) {
      put_sv(o, std::string_view(run, static_cast<size_t>(p - run)));
      run = next;
    } else if (cur != nullptr && same_nocase(whole, trimmed(cur->szItem))) {
      put_sv(o, std::string_view(run, static_cast<size_t>(next - run)));
      run = next;
      *o += '{';
      put_qualifier(o, cur);
      *o += '}';
      cur = cur->pNext;
    }
    p = next;
  }
  put_sv(o, std::string_view(run, static_cast<size_t>(p - run)));
}

// ---- sections -----------------------------------------------------------------------

static constexpr std::string_view kStars78 =
    "******************************************************************************\n"_dos;

static void put_banner(Text* o, const char* name, const DosDirEntry* ent) {
  *o += kStars78;
  // "*  File: %-12.12s   Version: %-4.4s   Date: %-10.10s %-6.6s  Size:%5ld  *"
  *o += "*  File: "_dos;
  put_padded(o, fld(name, 12), 12);
  *o += "   Version: "_dos;
  put_padded(o, fld(szFileFormat, 4), 4);
  *o += "   Date: "_dos;
  size_t at = o->size();
  put_date(o, ent->wrDate);
  o->append(at + 10 > o->size() ? at + 10 - o->size() : 0, ' ');
  *o += ' ';
  at = o->size();
  put_time(o, ent->wrTime);
  o->append(at + 6 > o->size() ? at + 6 - o->size() : 0, ' ');
  *o += "  Size:"_dos;
  put_int(o, static_cast<long>(ent->lSize), 5);
  *o += "  *\n"_dos;
  *o += kStars78;
  *o += "\n"_dos;
  *o += Rptblk.cDict == '0' ? "PERSONNEL TELMORA\n"_dos : "PAYROLL TELMORA\n"_dos;
  *o += "\n"_dos;
}

static void put_page_layout(Text* o) {
  *o += "***************\n* Page Layout *\n***************\n\n"_dos;
  *o += "Format: "_dos;
  switch (Rptblk.cFormat) {
    case '1': *o += "standard report\n"_dos; break;
    case '2': *o += "standard report without column headings\n"_dos; break;
    // "staticstics": the package's own spelling, which listings compared
    // with the old ones must keep.
    case '3': *o += "summary (staticstics) only\n"_dos; break;
    case '4': *o += "DIF file\n"_dos; break;
    case '5': *o += "Lotus file\n"_dos; break;
    default: break;
  }
  if (Rptblk.cPageNo == '1') *o += "        print page numbers\n"_dos;
  if (Rptblk.cDateTime == '1') *o += "        print date and time\n"_dos;
  *o += "\n"_dos;
  switch (Rptblk.cTitleJust) {
    case 'C': *o += "Title (centered):\n"_dos; break;
    case 'L': *o += "Title (left justified):\n"_dos; break;
    case 'R': *o += "Title (right justified):\n"_dos; break;
    default: *o += "Title:\n"_dos; break;
  }
  *o += "\n        "_dos;
  put_field(o, Rptblk.szTitle1);
  *o += "\n        "_dos;
  put_field(o, Rptblk.szTitle2);
  *o += "\n\n\n\n"_dos;
}

static void put_column(Text* o, const col* c, int shown) {
  bool hidden = c->cDisplay == '1';
  bool bracket = c->cSource == '1' || c->cSource == '2';
  if (c->cSource == '0' || bracket) {
    if (hidden)
      *o += "Non-displayed Column   : "_dos;
    else
    {
      *o += "Column "_dos;
      put_int(o, shown, 2);
      *o += ": "_dos;
    }
    if (bracket) {
      *o += '[';
      put_trimmed_field(o, c->szCalcName);
      *o += ']';
    } else {
      put_trimmed_field(o, c->szItem);
    }
  }
  if (c->pSok != nullptr) {
    *o += '{';
    put_qualifier(o, c->pSok);
    *o += '}';
  }
  *o += "\n\n"_dos;
  switch (c->cType) {
    case '0':
    case '1':
    case '6':
    case '7':
      *o += "           Width is "_dos;
      put_int(o, c->nWidth);
      *o += "\n"_dos;
      break;
    case '2':
    case '4':
    case '5':
    case '8':
      *o += "           Width is "_dos;
      if (c->nWidth < 10) {
        put_int(o, c->nWidth);
      } else {
        put_int(o, c->nWidth / 10);
        *o += '.';
        put_int(o, c->nWidth % 10);
      }
      *o += "\n"_dos;
      break;
    default: break;
  }
  if (c->cStats == '1') *o += "           Accumulate statistics\n"_dos;
  if (c->cTotals == '1') *o += "           Accumulate column totals\n"_dos;
  if (c->cLabels == '1') *o += "           Use Data Value Label substitution\n"_dos;
  if (c->cSuppress == '1') *o += "           Suppress duplicates\n"_dos;
  *o += "           Column heading: "_dos;
  put_field(o, c->szHead1);
  *o += "\n"_dos;
  if (c->szHead2[0] != '\0') {
    *o += "                           "_dos;
    put_field(o, c->szHead2);
    *o += "\n"_dos;
  }
  *o += "\n\n"_dos;
}

static void put_detail_line(Text* o) {
  *o += "***************\n* Detail Line *\n***************\n\n"_dos;
  int shown = 0;
  for (const col* c = Rptblk.pCol; c != nullptr; c = c->pNext) {
    if (c->cDisplay != '1') shown++;
    put_column(o, c, shown);
  }
}

static void put_calc_line(Text* o, const calc* c) {
  std::string_view name = fld(c->szName);
  put_sv(o, name);
  o->append(8 - name.size(), ' ');
  *o += " = ["_dos;
  put_field(o, c->szLabel);
  *o += "] = "_dos;
  put_expr(o, c->pExpr, c->pSok);
  *o += "\n"_dos;
}

static void put_calculations(Text* o) {
  if (Rptblk.pCalc == nullptr) return;
  *o += "\n\n*************************************\n* Report Level Calculations Defined *\n"_dos
        "*************************************\n\n"_dos;
  for (const calc* c = Rptblk.pCalc; c != nullptr; c = c->pNext)
    if (c->cLevel == 'R') put_calc_line(o, c);
  *o += "\n\n\n**********************************     Please note that system level\n"_dos
        "* System Level Calculations Used *     calculations are defined in the\n"_dos
        "**********************************     database and are subject to change.\n\n"_dos;
  for (const calc* c = Rptblk.pCalc; c != nullptr; c = c->pNext)
    if (c->cLevel == 'S') put_calc_line(o, c);
}

static void put_selection(Text* o) {
  if (Rptblk.pSel == nullptr) return;
  *o += "\n\n**********************\n* Selection Criteria *\n**********************\n\n"_dos;
  int number = 0;
  for (const sel* g = Rptblk.pSel; g != nullptr; g = g->pNextGroup) {
    *o += "Selection Group #"_dos;
    put_int(o, ++number, 2);
    *o += "\n"_dos;
    *o += "--------------------\n"_dos;
    for (const sel* s = g; s != nullptr; s = s->pNextAnd) {
      put_expr(o, s->pLeft, s->pLeftSok);
      *o += ' ';
      put_field(o, s->szOp);
      *o += ' ';
      put_expr(o, s->pRight, s->pRightSok);
      if (s->pNextAnd != nullptr) *o += "\nand\n"_dos;
    }
    *o += "\n\n\n"_dos;
  }
}

static void put_break(Text* o, const ctrl* b) {
  put_field(o, b->szField);
  *o += "\n\n"_dos;
  bool subtotal = b->cBreak == '1' || b->cBreak == '2';
  switch (b->cBreak) {
    case '0': *o += "          No break (Sort only)\n"_dos; break;
    case '1': *o += "          Subtotal break\n"_dos; break;
    case '2': *o += "          Page break\n"_dos; break;
    default: break;
  }
  if (subtotal && b->szHeading[0] != '\0') {
    *o += "          Subtotal heading is "_dos;
    put_field(o, b->szHeading);
    *o += "\n"_dos;
  }
  if (subtotal) {
    *o += "          Print statistics for:"_dos;
    if (b->cMin == '1') *o += "  MIN"_dos;
    if (b->cMax == '1') *o += "  MAX"_dos;
    if (b->cAvg == '1') *o += b->cAvgNonZero == '1' ? "  AVG(non zero)"_dos : "  AVG(all values)"_dos;
    if (b->cSum == '1') *o += "  SUM"_dos;
    if (b->cCount == '1') *o += "  COUNT"_dos;
    *o += "\n"_dos;
  }
  *o += b->cOrder == '0' ? "          Ascending sort"_dos : "          Descending sort"_dos;
  if (b->pCol != nullptr && b->pCol->nSortFrom != 0) {
    *o += " on positions "_dos;
    put_int(o, b->pCol->nSortFrom);
    *o += " through "_dos;
    put_int(o, b->pCol->nSortTo);
  }
  *o += "\n"_dos;
  *o += "\n"_dos;
}

static void put_breaks(Text* o) {
  if (Rptblk.pCtrl == nullptr) return;
  *o += "\n******************\n* Control Breaks *\n******************\n\n"_dos;
  for (const ctrl* b = Rptblk.pCtrl; b != nullptr; b = b->pNext) put_break(o, b);
  *o += "\n\n\n"_dos;
}

// The listing's sections, one after the other.
static void put_listing(Text* t, const char* name, const DosDirEntry* ent) {
  put_banner(t, name, ent);
  put_page_layout(t);
  put_detail_line(t);
  put_calculations(t);
  put_selection(t);
  put_breaks(t);
}

void ListingText(const char* name, const DosDirEntry* ent, std::string* out) {
  Text t(out);
  put_listing(&t, name, ent);
  t.finish();
}

// ---- the file -------------------------------------------------------------------------

// Largest buffer kept between two listings.
constexpr size_t kKeepRoom = 1 << 20;

int16_t ReportRwf(const char* path, const DosDirEntry* ent) {
  char drive[2] = {0, 0};
  char dir[RW_NAMEBUF], name[RW_NAMEBUF], ext[RW_NAMEBUF];
  ParseName(path, &drive[0], dir, name, ext);
  const char* shown_ext = (bConvert || bUpgrade) ? "RWN" : ext;
  char listing[RW_NAMEBUF], shown[RW_NAMEBUF], banner[RW_NAMEBUF];
  int fit = BuildName(drive, dir, name, "RWR", listing);
  // Shown only: a name cut to the path length is still the best to show.
  (void)BuildName(drive, dir, name, shown_ext, shown);
  (void)BuildName(nullptr, nullptr, name, shown_ext, banner);

  PrintMsg("   reporting %s -> %s\n", shown, listing);
  // The text keeps its room from file to file (a run lists files of
  // similar size), up to kKeepRoom bytes; its store stays at its whole
  // size (not cut to the listing), so the next listing need not fill it
  // anew.  The listing is the first t.n bytes as they stand (CR LF line
  // ends), written in one write.  The text is made before the file is
  // opened: when memory runs out while it is made, no empty listing is
  // left behind.
  static std::string text;
  Text t(&text);
  if (fit == 0) put_listing(&t, banner, ent);
  // A listing is written in place under its fixed name: a symbolic link
  // or a device planted there is refused (dosfile.h), not written through.
  DosFile* fp = fit == 0 ? dos_fopen_own(listing, "wb") : nullptr;
  if (fp == nullptr) {
    if (text.capacity() > kKeepRoom) std::string().swap(text);
    PrintMsg("Error RWF6000 : Unable to open report file %s.\n", listing);
    PrintFileReason(listing);
    return -1;
  }
  std::setvbuf(fp->fp, nullptr, _IONBF, 0);
  bool written = dos_fwrite(t.buf, 1, t.n, fp) == t.n;
  if (text.capacity() > kKeepRoom) std::string().swap(text);
  if (dos_fclose(fp) != 0 || !written) {
    PrintMsg("Error RWF6001 : Unable to write report file %s.\n", listing);
    (void)dos_remove(listing);  // no partial listing; one that cannot be removed was reported above
    return -1;
  }
  return 0;
}
