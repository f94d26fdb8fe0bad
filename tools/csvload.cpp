// Loading the personnel data from CSV files; see csvload.h.
#include "tools/csvload.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "db/dmskel.h"
#include "db/dmslabel.h"
#include "platform/cmderr.h"
#include "platform/codepage.h"
#include "platform/field.h"

// ---------------------------------------------------------------------------
// RFC 4180 records.

namespace {

// The next byte, or -1 at the end or once the record is too long; counts
// lines at LF.
int next_byte(CsvReader& r) {
  if (++r.taken > CSV_RECORD_MAX) {
    r.tooLong = true;
    return -1;
  }
  int c = r.in->get();
  if (c == '\n') ++r.line;
  return c == std::char_traits<char>::eof() ? -1 : c;
}

// Runs once for each reader: started is set even when there is no mark, so the same three bytes
// later in the text remain data.
void skip_bom(CsvReader& r) {
  r.started = true;
  const char bom[3] = {'\xef', '\xbb', '\xbf'};
  for (int i = 0; i < 3; ++i) {
    // peek() gives 0 to 255 while a plain char may be signed; without the cast EF could compare as
    // -17 and would not match.
    if (r.in->peek() != static_cast<unsigned char>(bom[i])) {
      // Only a whole mark is skipped; a partial one is data, put back.
      for (int k = i - 1; k >= 0; --k) r.in->putback(bom[k]);
      return;
    }
    r.in->get();
  }
}

}  // namespace

std::string CsvQuoted(const std::string& value) {
  // A character is a lead byte with the continuation bytes it announces
  // (at most 3); any other byte, a stray continuation byte too, is one.
  size_t i = 0;
  for (size_t chars = 0; i < value.size() && chars < CSV_QUOTE_MAX; ++chars) {
    unsigned char c = static_cast<unsigned char>(value[i++]);
    size_t more = c >= 0xf0 && c < 0xf8 ? 3 : c >= 0xe0 && c < 0xf0 ? 2 : c >= 0xc0 && c < 0xe0 ? 1 : 0;
    for (; more > 0 && i < value.size() && (static_cast<unsigned char>(value[i]) & 0xc0) == 0x80; --more) ++i;
  }
  std::string out(1, '"');
  out.append(value, 0, i);
  out += i < value.size() ? "...\"" : "\"";
  return out;
}

namespace {

int next_record(CsvReader& r, std::vector<std::string>& fields, std::string& err);

}  // namespace

int CsvNext(CsvReader& r, std::vector<std::string>& fields, std::string& err) {
  if (!r.started) skip_bom(r);
  fields.clear();
  r.recordLine = r.line;
  r.taken = 0;
  int rc = next_record(r, fields, err);
  if (r.tooLong) {
    err = "a record longer than " + std::to_string(CSV_RECORD_MAX) + " bytes";
    return -1;
  }
  return rc;
}

namespace {

int next_record(CsvReader& r, std::vector<std::string>& fields, std::string& err) {
  int c = next_byte(r);
  if (c < 0) return 0;
  std::string cur;
  for (;;) {
    if (c == '"' && cur.empty()) {
      // A quoted field: up to the quote that is not doubled.
      for (;;) {
        c = next_byte(r);
        if (c < 0) {
          err = "a quoted field that began on line " + std::to_string(r.recordLine) + " never ends";
          return -1;
        }
        if (c == '"') {
          c = next_byte(r);
          if (c != '"') break;
        }
        if (c == 0) {
          err = "a NUL byte";
          return -1;
        }
        cur += static_cast<char>(c);
      }
      if (c == '\r' && r.in->peek() == '\n') c = next_byte(r);
      if (c >= 0 && c != ',' && c != '\n') {
        err = "text after the closing quote of a field";
        return -1;
      }
    } else {
      while (c >= 0 && c != ',' && c != '\n') {
        if (c == '"') {
          err = "a quote inside a field that does not begin with one";
          return -1;
        }
        if (c == 0) {
          err = "a NUL byte";
          return -1;
        }
        if (c == '\r' && r.in->peek() == '\n') {
          c = next_byte(r);
          break;
        }
        cur += static_cast<char>(c);
        c = next_byte(r);
      }
    }
    fields.push_back(cur);
    cur.clear();
    if (c != ',') return 1;  // line end or end of text
    c = next_byte(r);
    if (c < 0 || c == '\n') {  // a trailing comma: one more empty field
      fields.emplace_back();
      return 1;
    }
    if (c == '\r' && r.in->peek() == '\n') {
      next_byte(r);
      fields.emplace_back();
      return 1;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Values.

namespace {

std::string trimmed(const std::string& v) {
  size_t b = v.find_first_not_of(' '), e = v.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
}

// UTF-8 texts into code page 437: the inverse of the code page's table.
bool to_dos(const std::string& utf8, std::string& dos, std::string& err) {
  // Built once, on the first call: each byte from 0x20 up is converted to UTF-8, and that text
  // becomes the key for the byte. emplace keeps the lower byte should two give the same text.
  static const std::map<std::string, char> kInverse = [] {
    std::map<std::string, char> m;
    for (int b = 0x20; b < 256; ++b) {
      char c = static_cast<char>(b);
      m.emplace(DosToUtf8(&c, 1), c);
    }
    return m;
  }();
  dos.clear();
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7f) {
      err = "holds a control character";
      return false;
    }
    // The first byte tells the length of the character: C3 A9 is looked up as one key of two bytes
    // and gives the single byte 82. At a cut-off end substr just returns fewer bytes, which are
    // then looked up as they are.
    size_t n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    auto it = kInverse.find(utf8.substr(i, n));
    if (it == kInverse.end()) {
      err = "holds a character that code page 437 lacks";
      return false;
    }
    dos += it->second;
    i += n;
  }
  return true;
}

bool put_number(const DmsFieldInfo& f, int decimals, const std::string& text, char* out, std::string& err) {
  std::string v = trimmed(text);
  size_t i = 0;
  bool minus = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) minus = v[i++] == '-';
  std::string digits;
  size_t intStart = i;
  while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) digits += v[i++];
  size_t intDigits = i - intStart;
  int frac = 0;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) digits += v[i++], ++frac;
  }
  // A digit on each side of a point: "1." and ".5" are not numbers.
  bool point = intStart + intDigits < v.size() && v[intStart + intDigits] == '.';
  if (i != v.size() || intDigits == 0 || (point && frac == 0)) {
    err = "is not a number";
    return false;
  }
  if (frac > decimals) {
    err = "has more than " + std::to_string(decimals) + " decimal" + (decimals == 1 ? "" : "s");
    return false;
  }
  digits.append(static_cast<size_t>(decimals - frac), '0');
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  if (digits == "0") minus = false;
  int room = f.width - (minus ? 1 : 0);
  if (static_cast<int>(digits.size()) > room) {
    err = "does not fit in " + std::to_string(f.width) + " characters";
    return false;
  }
  std::string cell = std::string(minus ? "-" : "") + std::string(static_cast<size_t>(room) - digits.size(), '0') + digits;
  std::memcpy(out, cell.data(), cell.size());
  return true;
}

// The length is tested first, so the loop cannot read past the end of s.
bool all_digits(const std::string& s, size_t from, size_t n) {
  if (from + n > s.size()) return false;
  for (size_t k = from; k < from + n; ++k)
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  return true;
}

// Every accepted form is stored as MMDDYY: 3/7/95, 03/07/1995 and 1995-03-07 all become 030795.
bool put_date(const DmsFieldInfo& f, const std::string& text, char* out, std::string& err) {
  std::string v = trimmed(text);
  int m = 0, d = 0, y = 0;
  if (v.size() == 10 && v[4] == '-' && v[7] == '-' && all_digits(v, 0, 4) && all_digits(v, 5, 2) &&
      all_digits(v, 8, 2)) {
    y = std::stoi(v.substr(0, 4)), m = std::stoi(v.substr(5, 2)), d = std::stoi(v.substr(8, 2));
  } else {
    size_t s1 = v.find('/'), s2 = s1 == std::string::npos ? s1 : v.find('/', s1 + 1);
    size_t yl = s2 == std::string::npos ? 0 : v.size() - s2 - 1;
    // Months and days of one or two digits and years of two or four are allowed. These checks come
    // before the conversions below, so std::stoi only meets short runs of digits and cannot throw.
    if (s2 == std::string::npos || s1 < 1 || s1 > 2 || s2 - s1 - 1 < 1 || s2 - s1 - 1 > 2 || (yl != 2 && yl != 4) ||
        !all_digits(v, 0, s1) || !all_digits(v, s1 + 1, s2 - s1 - 1) || !all_digits(v, s2 + 1, yl)) {
      err = "is not a date (MM/DD/YYYY, MM/DD/YY or YYYY-MM-DD)";
      return false;
    }
    m = std::stoi(v.substr(0, s1)), d = std::stoi(v.substr(s1 + 1, s2 - s1 - 1)), y = std::stoi(v.substr(s2 + 1));
    if (yl == 2) y += 2000;  // only for the leap-year rule; the century is not stored
  }
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is tested before it indexes kDays. The table allows 29 days in February and the leap
  // rule decides the rest: 02/29/1900 is refused, while 02/29/00 passes because its year counts as
  // 2000.
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) {
    err = "is not a calendar date";
    return false;
  }
  // The six digits are copied without a closing zero, so the field has to be exactly that wide.
  if (f.width != 6) {
    err = "is a date in a field that is not 6 wide";
    return false;
  }
  char cell[32];
  std::snprintf(cell, sizeof cell, "%02d%02d%02d", m, d, y % 100);
  std::memcpy(out, cell, 6);
  return true;
}

}  // namespace

bool CsvPutField(const DmsFieldInfo& f, PersonnelFieldForm form, const std::string& value, char* image, std::string& err) {
  char* out = image + f.offset;
  std::memset(out, ' ', static_cast<size_t>(f.width));
  bool ok = true;
  std::string why;
  if (form.form != PF_TEXT && trimmed(value).empty()) return true;
  if (form.form == PF_NUMBER) {
    ok = put_number(f, form.decimals, value, out, why);
  } else if (form.form == PF_DATE) {
    ok = put_date(f, value, out, why);
  } else {
    std::string dos;
    ok = to_dos(value, dos, why);
    if (ok && static_cast<int>(dos.size()) > f.width) {
      why = "is longer than " + std::to_string(f.width) + " characters";
      ok = false;
    }
    if (ok) fld_put_blank(out, static_cast<size_t>(f.width), dos.c_str());
  }
  if (!ok) err = CsvQuoted(value) + " " + why;
  return ok;
}

// ---------------------------------------------------------------------------
// Files.

namespace {

// One file named for a load: its personnel record type and set.
struct LoadFile {
  std::string path;
  int index;  // into kPersonnelSets (set i has record type i as member)
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Directory, case and everything from the first dot on are ignored: data/Employee.csv gives the
// index of EMPLOYEE. -1 means that no set has such a member.
int type_index_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  base = upper(base.substr(0, base.find('.')));
  for (int i = 0; i < DMS_PERSONNEL_NSETS; ++i)
    if (base == kPersonnelSets[i].member) return i;
  return -1;
}

// An owner is found as the member of another set in the same table. load_file takes -1 to mean
// that there is no owner to look for.
int owner_index(int i) {
  const char* owner = kPersonnelSets[i].owner;
  if (!owner) return -1;
  for (int k = 0; k < DMS_PERSONNEL_NSETS; ++k)
    if (std::strcmp(kPersonnelSets[k].member, owner) == 0) return k;
  return -1;
}

// Whether a member of set `k` has the key `key` (keyWidth bytes) already.
bool key_stored(int k, const std::string& key) {
  // The search buffer has the size of the member's whole record plus one, with the key in front
  // and zeros after it. The key must not be longer than that record.
  std::vector<char> buf(static_cast<size_t>(DmsFindRec(kPersonnelSets[k].member)->size) + 1, '\0');
  std::memcpy(buf.data(), key.data(), key.size());
  return FMSK(kPersonnelSets[k].name, buf.data()) == 0;
}

// The fields a header names, in its column order; false after a message.
bool read_header(const std::string& shown, const DmsRecInfo* rt, int keyWidth, const std::vector<std::string>& head,
                 std::vector<const DmsFieldInfo*>& cols) {
  cols.clear();
  for (const std::string& name : head) {
    const DmsFieldInfo* f = nullptr;
    for (int k = 0; k < rt->nfields; ++k)
      if (upper(trimmed(name)) == rt->fields[k].name) f = &rt->fields[k];
    if (!f) {
      std::string names;
      for (int k = 0; k < rt->nfields; ++k) names += std::string(k ? " " : "") + rt->fields[k].name;
      cmd_warnx("%s:1: %s is not a field of %s (its fields: %s)", shown.c_str(),
                   CsvQuoted(name).c_str(), rt->name, names.c_str());
      return false;
    }
    if (std::find(cols.begin(), cols.end(), f) != cols.end()) {
      cmd_warnx("%s:1: field %s is named twice", shown.c_str(), f->name);
      return false;
    }
    cols.push_back(f);
  }
  for (int k = 0; k < rt->nfields; ++k) {
    const DmsFieldInfo* f = &rt->fields[k];
    if (f->offset < keyWidth && std::find(cols.begin(), cols.end(), f) == cols.end()) {
      cmd_warnx("%s:1: the key field %s is missing", shown.c_str(), f->name);
      return false;
    }
  }
  return true;
}

// Shows the count of a long load on a terminal, at most a few times a second.
struct Progress {
  bool on = false;
  bool shown = false;
  struct timespec last = {};
  void tick(const std::string& file, int64_t n) {
    if (!on || n % 1024 != 0) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - last.tv_sec) * 1000 + (now.tv_nsec - last.tv_nsec) / 1000000 < 250) return;
    last = now;
    std::fprintf(stderr, "\r%s: %s: %lld records", cmd_name(), file.c_str(), static_cast<long long>(n));
    shown = true;
  }
  // The file's final count, over the running one.
  void end(const std::string& file, int64_t n, const char* what = "record") {
    if (on)
      std::fprintf(stderr, "\r%s: %s: %lld %s%s\n", cmd_name(), file.c_str(), static_cast<long long>(n), what,
                   n == 1 ? "" : "s");
    shown = false;
  }
  // A failed file: the running count stays, the message goes below it.
  void stop() {
    if (shown) std::fprintf(stderr, "\n");
    shown = false;
  }
};

// Stores the records of one file; false after a message.
bool load_file(const LoadFile& lf, Progress& progress, int64_t& count) {
  const DmsOwnedSet& set = kPersonnelSets[lf.index];
  const DmsRecInfo* rt = DmsFindRec(set.member);
  int own = owner_index(lf.index);
  int ownerWidth = own < 0 ? 0 : kPersonnelSets[own].keyWidth;
  // A set whose key reaches past the owner's key keys its members: no two alike.
  bool unique = set.keyWidth > ownerWidth;
  std::ifstream in(lf.path, std::ios::binary);
  if (!in) {
    cmd_warn("cannot read %s", lf.path.c_str());
    return false;
  }
  CsvReader r;
  r.in = &in;
  std::vector<std::string> row;
  std::vector<const DmsFieldInfo*> cols;
  std::string err;
  int rc = CsvNext(r, row, err);
  if (rc <= 0) {
    cmd_warnx("%s:%lld: %s", lf.path.c_str(), static_cast<long long>(r.recordLine),
                 rc == 0 ? "no header line" : err.c_str());
    return false;
  }
  if (!read_header(lf.path, rt, set.keyWidth, row, cols)) return false;
  std::vector<char> image(static_cast<size_t>(rt->size));
  count = 0;
  while ((rc = CsvNext(r, row, err)) == 1) {
    long long line = static_cast<long long>(r.recordLine);
    if (row.size() == 1 && row[0].empty()) continue;  // an empty line
    if (row.size() != cols.size()) {
      cmd_warnx("%s:%lld: %zu fields where the header names %zu", lf.path.c_str(), line,
                   row.size(), cols.size());
      return false;
    }
    std::fill(image.begin(), image.end(), ' ');
    for (size_t k = 0; k < cols.size(); ++k) {
      if (cols[k]->offset < set.keyWidth && trimmed(row[k]).empty()) {
        cmd_warnx("%s:%lld: field %s: a key field needs a value", lf.path.c_str(), line,
                     cols[k]->name);
        return false;
      }
      if (!CsvPutField(*cols[k], personnel_form(cols[k]->name), row[k], image.data(), err)) {
        cmd_warnx("%s:%lld: field %s: %s", lf.path.c_str(), line, cols[k]->name, err.c_str());
        return false;
      }
    }
    std::string key(image.data(), static_cast<size_t>(set.keyWidth));
    if (own >= 0 && !key_stored(own, key.substr(0, static_cast<size_t>(ownerWidth)))) {
      cmd_warnx("%s:%lld: no %s with the key \"%s\" for this %s", lf.path.c_str(), line,
                   set.owner, key.substr(0, static_cast<size_t>(ownerWidth)).c_str(), rt->name);
      return false;
    }
    if ((own < 0 || unique) && key_stored(lf.index, key)) {
      cmd_warnx("%s:%lld: %s with the key \"%s\" is stored already", lf.path.c_str(), line,
                   rt->name, key.c_str());
      return false;
    }
    if (int16_t c = CRS(rt->name, image.data())) {
      cmd_warnx("%s:%lld: cannot store the record: %s (engine result %d)", lf.path.c_str(), line,
                   DmsResultText(c), c);
      return false;
    }
    progress.tick(lf.path, ++count);
  }
  if (rc < 0 || in.bad()) {
    cmd_warnx("%s:%lld: %s", lf.path.c_str(), static_cast<long long>(r.recordLine),
                 rc < 0 ? err.c_str() : "read error");
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Value labels (LABELS.csv).

namespace {

bool is_labels_file(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  return upper(base.substr(0, base.find('.'))) == "LABELS";
}

// The columns of ITEM, VALUE and LABEL in the header; false after a message.
bool labels_header(const std::string& path, const std::vector<std::string>& head, size_t col[3]) {
  static const char* const kNames[3] = {"ITEM", "VALUE", "LABEL"};
  if (head.size() == 3)
    for (int k = 0; k < 3; ++k)
      for (size_t i = 0; i < 3; ++i)
        if (upper(trimmed(head[i])) == kNames[k]) col[k] = i;
  if (head.size() != 3 || col[0] == col[1] || col[0] == col[2] || col[1] == col[2] || col[0] > 2 || col[1] > 2 ||
      col[2] > 2) {
    cmd_warnx("%s:1: the header must name ITEM, VALUE and LABEL", path.c_str());
    return false;
  }
  return true;
}

// One text of a label line into code page 437, blanks around it dropped;
// false after a message.
bool label_text(const std::string& path, long long line, const char* field, const std::string& value, size_t max,
                std::string& dos) {
  std::string why;
  if (to_dos(trimmed(value), dos, why)) {
    if (dos.empty()) why = "needs a value";
    else if (dos.size() > max) why = "is longer than " + std::to_string(max) + " characters";
    else return true;
  }
  cmd_warnx("%s:%lld: field %s: %s %s", path.c_str(), line, field, CsvQuoted(value).c_str(),
               why.c_str());
  return false;
}

// The pairs of one item in file order, with the line of each.
struct ItemLabels {
  std::vector<KelLabelPair> pairs;
  std::vector<long long> lines;
};

// The pairs of the file by item name (upper case), in file order; false
// after a message naming the file and line.
bool read_labels(const std::string& path, std::map<std::string, ItemLabels>& items) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    cmd_warn("cannot read %s", path.c_str());
    return false;
  }
  CsvReader r;
  r.in = &in;
  std::vector<std::string> row;
  std::string err;
  int rc = CsvNext(r, row, err);
  size_t col[3] = {9, 9, 9};
  if (rc <= 0) {
    cmd_warnx("%s:%lld: %s", path.c_str(), static_cast<long long>(r.recordLine),
                 rc == 0 ? "no header line" : err.c_str());
    return false;
  }
  if (!labels_header(path, row, col)) return false;
  std::map<std::pair<std::string, std::string>, long long> seen;  // item and value -> line
  while ((rc = CsvNext(r, row, err)) == 1) {
    long long line = static_cast<long long>(r.recordLine);
    if (row.size() == 1 && row[0].empty()) continue;  // an empty line
    if (row.size() != 3) {
      cmd_warnx("%s:%lld: %zu fields where the header names 3", path.c_str(), line, row.size());
      return false;
    }
    std::string item = upper(trimmed(row[col[0]]));
    if (!KelLabelsItemName(item)) {
      cmd_warnx("%s:%lld: field ITEM: %s is not an item name (1 to 8 characters, no blanks)",
                   path.c_str(), line, CsvQuoted(row[col[0]]).c_str());
      return false;
    }
    KelLabelPair p;
    if (!label_text(path, line, "VALUE", row[col[1]], KEL_LABELS_VALUE_MAX, p.value) ||
        !label_text(path, line, "LABEL", row[col[2]], KEL_LABELS_TEXT_MAX, p.label))
      return false;
    auto [at, fresh] = seen.emplace(std::make_pair(item, p.value), line);
    if (!fresh) {
      cmd_warnx("%s:%lld: item %s: value %s has a label already (line %lld)", path.c_str(),
                   line, item.c_str(), CsvQuoted(row[col[1]]).c_str(), at->second);
      return false;
    }
    ItemLabels& il = items[item];
    il.pairs.push_back(std::move(p));
    il.lines.push_back(line);
  }
  if (rc < 0 || in.bad()) {
    cmd_warnx("%s:%lld: %s", path.c_str(), static_cast<long long>(r.recordLine),
                 rc < 0 ? err.c_str() : "read error");
    return false;
  }
  return true;
}

// The line of the first pair of `il` that no longer fits in the records of
// one item (packing fails for it and every longer run of pairs).
long long first_overflow_line(const std::string& item, const ItemLabels& il) {
  size_t fits = 0, fails = il.pairs.size();  // packing the first `fails` pairs fails
  while (fails - fits > 1) {
    size_t mid = fits + (fails - fits) / 2;
    std::vector<std::string> recs;
    std::vector<KelLabelPair> head(il.pairs.begin(), il.pairs.begin() + static_cast<std::ptrdiff_t>(mid));
    (KelLabelsPack(item, head, recs) ? fits : fails) = mid;
  }
  return il.lines[fails - 1];
}

// Replaces the 'S' records of every item of the file by its pairs; false
// after a message.  `count` is the number of records stored.
bool load_labels(const std::string& path, int64_t& count) {
  std::map<std::string, ItemLabels> items;
  if (!read_labels(path, items)) return false;
  count = 0;
  for (const auto& [item, il] : items) {
    std::vector<std::string> recs;
    if (!KelLabelsPack(item, il.pairs, recs)) {
      cmd_warnx("%s:%lld: item %s: more labels than %d records hold", path.c_str(),
                   first_overflow_line(item, il), item.c_str(), KEL_LABELS_SEQ_MAX);
      return false;
    }
    char key[KEL_SIZE] = {};
    KelLabelsKey(item, key);
    int16_t rc = 0;
    // The item's earlier labels go first: equal keys are all found by FMSK.
    while (rc == 0 && FMSK("sskelen", key) == 0) rc = DRM("sskelen", nullptr);
    for (size_t k = 0; rc == 0 && k < recs.size(); ++k) {
      rc = CRS("keltbl", recs[k].data());
      if (rc == 0) rc = IMS("sskeld", nullptr);
    }
    if (rc != 0) {
      cmd_warnx("%s: item %s: cannot store the labels: %s (engine result %d)", path.c_str(),
                   item.c_str(), DmsResultText(rc), rc);
      return false;
    }
    count += static_cast<int64_t>(recs.size());
  }
  return true;
}

}  // namespace

namespace {
bool load_all(const std::vector<std::string>& paths, bool progress, CsvLoadResult& result);
}  // namespace

bool CsvLoadFiles(const std::vector<std::string>& paths, bool progress, CsvLoadResult& result) {
  if (load_all(paths, progress, result)) return true;
  (void)DBUNDO(nullptr, nullptr);  // all or nothing: the failure told is the one met
  return false;
}

namespace {
bool load_all(const std::vector<std::string>& paths, bool progress, CsvLoadResult& result) {
  std::vector<LoadFile> files;
  std::string labels;
  for (const std::string& p : paths) {
    if (is_labels_file(p)) {
      if (!labels.empty()) {
        cmd_warnx("%s and %s both hold value labels", labels.c_str(), p.c_str());
        return false;
      }
      labels = p;
      continue;
    }
    int i = type_index_of(p);
    if (i < 0) {
      cmd_warnx("%s: the file name does not name a personnel record type", p.c_str());
      return false;
    }
    for (const LoadFile& f : files)
      if (f.index == i) {
        cmd_warnx("%s and %s both hold %s records", f.path.c_str(), p.c_str(),
                     kPersonnelSets[i].member);
        return false;
      }
    files.push_back({p, i});
  }
  // Owners before their members: the set table lists every owner first.
  std::stable_sort(files.begin(), files.end(), [](const LoadFile& a, const LoadFile& b) { return a.index < b.index; });
  Progress pr;
  pr.on = progress;
  for (const LoadFile& f : files) {
    int64_t n = 0;
    if (!load_file(f, pr, n)) {
      pr.stop();
      return false;
    }
    pr.end(f.path, n);
    result.stored.emplace_back(kPersonnelSets[f.index].member, n);
  }
  int64_t records = 0;
  if (labels.empty()) return true;
  if (!load_labels(labels, records)) return false;
  pr.end(labels, records, "value label record");
  result.stored.emplace_back("value label", records);
  return true;
}
}  // namespace
