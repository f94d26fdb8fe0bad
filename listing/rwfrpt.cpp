// The report format listing; see rwfrpt.h.
//
// The listing is built as one text in memory and written to the file in
// one go (with its CR LF line ends): the run then learns from a single write and the close whether
// the listing is complete, and small formatted writes cost nothing.
#include "listing/rwfrpt.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "front/msg.h"
#include "front/settings.h"
#include "front/text.h"
#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/dosfile.h"

// ---- text building ---------------------------------------------------------

static void put(std::string* o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void put(std::string* o, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    o->append(buf, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  o->append(big.data(), static_cast<size_t>(n));
}

// The text of a field: up to its first NUL, never past its width.
static std::string_view fld(const char* f, size_t w) {
  size_t n = 0;
  while (n < w && f[n] != '\0') n++;
  return std::string_view(f, n);
}
template <size_t N> static std::string_view fld(const char (&f)[N]) { return fld(f, N); }

// The same without its trailing blanks.
template <size_t N> static std::string_view trimmed(const char (&f)[N]) {
  std::string_view v = fld(f);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

static void put_sv(std::string* o, std::string_view v) { o->append(v.data(), v.size()); }

// "%*d": the decimal value, right-aligned in `width` characters.
static void put_int(std::string* o, long v, size_t width = 0) {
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
  if (n < width) o->append(width - n, ' ');
  o->append(p, n);
}

// ---- dates and times -----------------------------------------------------------

std::string DosDateText(uint16_t date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04u", (date >> 5) & 0x0Fu, date & 0x1Fu, (date >> 9) + 1980u);
  return buf;
}

std::string DosTimeText(uint16_t time) {
  int hour = time >> 11;
  char letter = 'a';
  if (hour >= 12) {
    hour -= 12;
    letter = 'p';
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d%c", hour, (time >> 5) & 0x3F, letter);
  return buf;
}

// ---- qualifiers and expressions --------------------------------------------------

// The text of one qualifier.
static void put_qualifier(std::string* o, const skey* q) {
  switch (q->cOcc) {
    case 'C': *o += "CURRENT"; break;
    case '1': *o += "1ST PRIOR"; break;
    case '2': *o += "2ND PRIOR"; break;
    case 'A': *o += "ALL"; break;
    case 'K':
      for (const key* k = q->pKey; k != nullptr; k = k->pNext) {
        if (k != q->pKey) *o += " and ";
        put_sv(o, trimmed(k->szKey));
        *o += '=';
        std::string_view v = fld(k->szValue);
        if (v.empty())
          *o += "ALL";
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
// is attached after the first following token equal to its item.
static void put_expr(std::string* o, const char* text, const skey* sok) {
  if (text == nullptr) return;
  const skey* cur = sok;
  char tok[16];  // long enough to compare with any item name
  const char* p = text;
  for (;;) {
    const char* next = GetToken(p, tok, sizeof tok);
    if (next == p) break;
    std::string_view whole(p, static_cast<size_t>(next - p));
    p = next;
    if (whole.size() == 1 && static_cast<unsigned char>(whole[0]) == 0x81) continue;  // marker: not shown
    put_sv(o, whole);
    if (cur != nullptr && same_nocase(whole, trimmed(cur->szItem))) {
      *o += '{';
      put_qualifier(o, cur);
      *o += '}';
      cur = cur->pNext;
    }
  }
}

// ---- sections -----------------------------------------------------------------------

static const char* const kStars78 =
    "******************************************************************************\n";

static void put_banner(std::string* o, const char* name, const DosDirEntry* ent) {
  *o += kStars78;
  put(o, "*  File: %-12.12s   Version: %-4.4s   Date: %-10.10s %-6.6s  Size:%5ld  *\n", name, szFileFormat,
      DosDateText(ent->wrDate).c_str(), DosTimeText(ent->wrTime).c_str(), static_cast<long>(ent->lSize));
  *o += kStars78;
  *o += "\n";
  *o += Rptblk.cDict == '0' ? "PERSONNEL TELMORA\n" : "PAYROLL TELMORA\n";
  *o += "\n";
}

static void put_page_layout(std::string* o) {
  *o += "***************\n* Page Layout *\n***************\n\n";
  *o += "Format: ";
  switch (Rptblk.cFormat) {
    case '1': *o += "standard report\n"; break;
    case '2': *o += "standard report without column headings\n"; break;
    case '3': *o += "summary (staticstics) only\n"; break;
    case '4': *o += "DIF file\n"; break;
    case '5': *o += "Lotus file\n"; break;
    default: break;
  }
  if (Rptblk.cPageNo == '1') *o += "        print page numbers\n";
  if (Rptblk.cDateTime == '1') *o += "        print date and time\n";
  *o += "\n";
  switch (Rptblk.cTitleJust) {
    case 'C': *o += "Title (centered):\n"; break;
    case 'L': *o += "Title (left justified):\n"; break;
    case 'R': *o += "Title (right justified):\n"; break;
    default: *o += "Title:\n"; break;
  }
  *o += "\n        ";
  put_sv(o, fld(Rptblk.szTitle1));
  *o += "\n        ";
  put_sv(o, fld(Rptblk.szTitle2));
  *o += "\n\n\n\n";
}

static void put_column(std::string* o, const col* c, int shown) {
  bool hidden = c->cDisplay == '1';
  std::string_view name;
  bool bracket = false;
  switch (c->cSource) {
    case '0': name = trimmed(c->szItem); break;
    case '1':
    case '2':
      name = trimmed(c->szCalcName);
      bracket = true;
      break;
    default: break;
  }
  if (c->cSource == '0' || bracket) {
    if (hidden)
      *o += "Non-displayed Column   : ";
    else
    {
      *o += "Column ";
      put_int(o, shown, 2);
      *o += ": ";
    }
    if (bracket) *o += '[';
    put_sv(o, name);
    if (bracket) *o += ']';
  }
  if (c->pSok != nullptr) {
    *o += '{';
    put_qualifier(o, c->pSok);
    *o += '}';
  }
  *o += "\n\n";
  switch (c->cType) {
    case '0':
    case '1':
    case '6':
    case '7':
      *o += "           Width is ";
      put_int(o, c->nWidth);
      *o += '\n';
      break;
    case '2':
    case '4':
    case '5':
    case '8':
      *o += "           Width is ";
      if (c->nWidth < 10) {
        put_int(o, c->nWidth);
      } else {
        put_int(o, c->nWidth / 10);
        *o += '.';
        put_int(o, c->nWidth % 10);
      }
      *o += '\n';
      break;
    default: break;
  }
  if (c->cStats == '1') *o += "           Accumulate statistics\n";
  if (c->cTotals == '1') *o += "           Accumulate column totals\n";
  if (c->cLabels == '1') *o += "           Use Data Value Label substitution\n";
  if (c->cSuppress == '1') *o += "           Suppress duplicates\n";
  *o += "           Column heading: ";
  put_sv(o, fld(c->szHead1));
  *o += "\n";
  if (!fld(c->szHead2).empty()) {
    *o += "                           ";
    put_sv(o, fld(c->szHead2));
    *o += "\n";
  }
  *o += "\n\n";
}

static void put_detail_line(std::string* o) {
  *o += "***************\n* Detail Line *\n***************\n\n";
  int shown = 0;
  for (const col* c = Rptblk.pCol; c != nullptr; c = c->pNext) {
    if (c->cDisplay != '1') shown++;
    put_column(o, c, shown);
  }
}

static void put_calc_line(std::string* o, const calc* c) {
  std::string_view name = fld(c->szName);
  put_sv(o, name);
  o->append(8 - name.size(), ' ');
  *o += " = [";
  put_sv(o, fld(c->szLabel));
  *o += "] = ";
  put_expr(o, c->pExpr, c->pSok);
  *o += "\n";
}

static void put_calculations(std::string* o) {
  if (Rptblk.pCalc == nullptr) return;
  *o += "\n\n*************************************\n* Report Level Calculations Defined *\n"
        "*************************************\n\n";
  for (const calc* c = Rptblk.pCalc; c != nullptr; c = c->pNext)
    if (c->cLevel == 'R') put_calc_line(o, c);
  *o += "\n\n\n**********************************     Please note that system level\n"
        "* System Level Calculations Used *     calculations are defined in the\n"
        "**********************************     database and are subject to change.\n\n";
  for (const calc* c = Rptblk.pCalc; c != nullptr; c = c->pNext)
    if (c->cLevel == 'S') put_calc_line(o, c);
}

static void put_selection(std::string* o) {
  if (Rptblk.pSel == nullptr) return;
  *o += "\n\n**********************\n* Selection Criteria *\n**********************\n\n";
  int number = 0;
  for (const sel* g = Rptblk.pSel; g != nullptr; g = g->pNextGroup) {
    put(o, "Selection Group #%2d\n", ++number);
    *o += "--------------------\n";
    for (const sel* s = g; s != nullptr; s = s->pNextAnd) {
      put_expr(o, s->pLeft, s->pLeftSok);
      *o += ' ';
      put_sv(o, fld(s->szOp));
      *o += ' ';
      put_expr(o, s->pRight, s->pRightSok);
      if (s->pNextAnd != nullptr) *o += "\nand\n";
    }
    *o += "\n\n\n";
  }
}

static void put_break(std::string* o, const ctrl* b) {
  put_sv(o, fld(b->szField));
  *o += "\n\n";
  bool subtotal = b->cBreak == '1' || b->cBreak == '2';
  switch (b->cBreak) {
    case '0': *o += "          No break (Sort only)\n"; break;
    case '1': *o += "          Subtotal break\n"; break;
    case '2': *o += "          Page break\n"; break;
    default: break;
  }
  if (subtotal && !fld(b->szHeading).empty()) {
    *o += "          Subtotal heading is ";
    put_sv(o, fld(b->szHeading));
    *o += "\n";
  }
  if (subtotal) {
    *o += "          Print statistics for:";
    if (b->cMin == '1') *o += "  MIN";
    if (b->cMax == '1') *o += "  MAX";
    if (b->cAvg == '1') *o += b->cAvgNonZero == '1' ? "  AVG(non zero)" : "  AVG(all values)";
    if (b->cSum == '1') *o += "  SUM";
    if (b->cCount == '1') *o += "  COUNT";
    *o += "\n";
  }
  *o += b->cOrder == '0' ? "          Ascending sort" : "          Descending sort";
  if (b->pCol != nullptr && b->pCol->nSortFrom != 0)
    put(o, " on positions %d through %d\n", b->pCol->nSortFrom, b->pCol->nSortTo);
  else
    *o += "\n";
  *o += "\n";
}

static void put_breaks(std::string* o) {
  if (Rptblk.pCtrl == nullptr) return;
  *o += "\n******************\n* Control Breaks *\n******************\n\n";
  for (const ctrl* b = Rptblk.pCtrl; b != nullptr; b = b->pNext) put_break(o, b);
  *o += "\n\n\n";
}

void ListingText(const char* name, const DosDirEntry* ent, std::string* out) {
  out->clear();
  put_banner(out, name, ent);
  put_page_layout(out);
  put_detail_line(out);
  put_calculations(out);
  put_selection(out);
  put_breaks(out);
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
  BuildName(drive, dir, name, shown_ext, shown);
  BuildName(nullptr, nullptr, name, shown_ext, banner);

  PrintMsg("   reporting %s -> %s\n", shown, listing);
  // The listing is a DOS text file.  Its lines are given their CR LF here,
  // in one pass, and the file is written as it stands: the same bytes a
  // text-mode stream would write, without translating line by line.
  DosFile* fp = fit == 0 ? dos_fopen(listing, "wb") : nullptr;
  if (fp == nullptr) {
    PrintMsg("Error RWF6000 : Unable to open report file %s.\n", listing);
    PrintFileReason(listing);
    return -1;
  }
  // The two buffers keep their room from file to file (a run lists files
  // of similar size), up to kKeepRoom bytes.
  static std::string text, dos;
  std::setvbuf(fp->fp, nullptr, _IONBF, 0);  // one write for the whole text
  ListingText(banner, ent, &text);
  dos.resize(text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  char* d = dos.data();
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    size_t n = static_cast<size_t>((nl ? nl : end) - p);
    std::memcpy(d, p, n);
    d += n;
    p += n;
    if (nl == nullptr) break;
    *d++ = '\r';
    *d++ = '\n';
    p++;
  }
  bool written = dos_fwrite(dos.data(), 1, dos.size(), fp) == dos.size();
  if (dos.capacity() > kKeepRoom) {
    std::string().swap(text);
    std::string().swap(dos);
  }
  if (dos_fclose(fp) != 0 || !written) {
    PrintMsg("Error RWF6001 : Unable to write report file %s.\n", listing);
    dos_remove(listing);
    return -1;
  }
  return 0;
}
