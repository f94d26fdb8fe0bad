// The dictionary build tool; see palvern.h.
#include "tools/palvern.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "convert/rwfrwab.h"
#include "platform/bytes.h"
#include "platform/dosfile.h"

namespace {

// Columns first..last (1-based) of an input line, and where they go in the
// record (the dictionary layout of convert/rwfrwab.h).
struct ColRule {
  int first;
  int last;
  int offset;
  constexpr int width() const { return last - first + 1; }
};

constexpr ColRule kLabelText = {40, 59, DICT_LBLTEXT};
constexpr ColRule kLabelItem = {152, 157, DICT_LBLITEM};

constexpr ColRule kItemTexts[] = {
    {1, 8, DICT_ITMNAME},     {11, 11, DICT_ITMCODE1},  {38, 38, DICT_ITMCODE2},
    {62, 69, DICT_ITMFIELD1}, {71, 78, DICT_ITMFIELD2}, {80, 87, DICT_ITMFIELD3},
    {89, 96, DICT_ITMFIELD4}, {98, 117, DICT_ITMTEXT1}, {119, 138, DICT_ITMTEXT2},
};
constexpr ColRule kItemNumbers[] = {
    {13, 15, DICT_ITMNUM1},
    {142, 147, DICT_ITMLABEL},
};
// Only for an item whose column 17 is not blank.
constexpr int COL_FORMAT_TEXT = 17;  // through 36
constexpr ColRule kItemFormat = {162, 167, DICT_ITMFORMAT};

// The text columns fill their fields exactly.
static_assert(kLabelText.width() == DICT_LBLTEXT_LEN);
static_assert(kItemTexts[0].width() == DICT_ITMNAME_LEN);
static_assert(kItemTexts[3].width() == DICT_ITMFIELD2 - DICT_ITMFIELD1);
static_assert(kItemTexts[7].width() == DICT_ITMTEXT_LEN && kItemTexts[8].width() == DICT_ITMTEXT_LEN);
static_assert(COL_FORMAT_TEXT + DICT_FORMAT_TEXT - 1 == 36);

// The tables, at their largest; a run uses the first n or m records.
char gLabels[DICT_MAX_ITEMS * DICT_LABEL_SIZE];
char gItems[DICT_MAX_ITEMS * DICT_ITEM_SIZE];
char gFormats[DICT_MAX_FORMATS * DICT_FORMAT_SIZE];

struct Line {
  char c[PALVERN_LINE_SIZE];
};

// Reads the next line: the buffer is blank-filled first, so the columns past
// the line's NUL stay blank.  False when there is no line.
bool read_line(DosFile* f, Line& line) {
  std::memset(line.c, ' ', sizeof line.c);
  return dos_fgets(line.c, PALVERN_LINE_READ + 1, f) != nullptr;
}

char column(const Line& line, int col) { return line.c[col - 1]; }

void put_text(char* rec, const Line& line, const ColRule& r) {
  std::memcpy(rec + r.offset, line.c + r.first - 1, static_cast<size_t>(r.last - r.first + 1));
}

// The number written in exactly the rule's columns, as a 16-bit value.
int16_t get_number(const Line& line, const ColRule& r) {
  char text[16];
  size_t w = static_cast<size_t>(r.last - r.first + 1);
  std::memcpy(text, line.c + r.first - 1, w);
  text[w] = '\0';
  return static_cast<int16_t>(pv_number(text));
}

void put_number(char* rec, const Line& line, const ColRule& r) {
  put_le16(rec + r.offset, static_cast<uint16_t>(get_number(line, r)));
}

// Format texts that fit into a format area of m records.
long format_slots(long m) { return m * DICT_FORMAT_SIZE / DICT_FORMAT_TEXT; }

// The output file: every write is checked.
struct Output {
  const char* name;
  DosFilePtr f;
};

bool out_write(Output& out, const void* data, size_t n) {
  if (dos_fwrite(data, 1, n, out.f.get()) == n) return true;
  std::printf("Error in writing %s file\n", out.name);
  return false;
}

bool out_count(Output& out, long n) {
  char b[2];
  put_le16(b, static_cast<uint16_t>(static_cast<int16_t>(n)));
  return out_write(out, b, 2);
}

// Reads the count in the first line of a count file.  The message for a
// file that cannot be opened ends with a new line only when `openNewline`.
// 0 with *n set, -1 reported.
int16_t read_count(const char* name, bool openNewline, long* n) {
  DosFilePtr f(dos_fopen(name, "r"));
  if (!f) {
    std::printf("Unable to open %s file%s", name, openNewline ? "\n" : "");
    return -1;
  }
  Line line;
  if (!read_line(f.get(), line)) {
    std::printf("Error in reading %s file\n", name);
    return -1;
  }
  // The line ends with its newline; a last line may lack it, and then every
  // character is part of the number.
  size_t len = std::strlen(line.c);
  if (len > 0 && line.c[len - 1] == '\n') line.c[len - 1] = '\0';
  *n = pv_number(line.c);
  return 0;
}

// Refuses counts that the tables cannot hold.
int16_t check_counts(long n, long m) {
  if (n == 0 || m == 0) {
    std::fputs("No data formats and/or data items to process\n", stdout);
    return -1;
  }
  if (n < 0 || n > DICT_MAX_ITEMS) {
    std::printf("Item count %ld is out of range 1 to %d\n", n, DICT_MAX_ITEMS);
    return -1;
  }
  if (m < 0 || m > DICT_MAX_FORMATS) {
    std::printf("Format count %ld is out of range 1 to %d\n", m, DICT_MAX_FORMATS);
    return -1;
  }
  return 0;
}

// The number of format texts the first n lines of the item list hold; 0
// when the list cannot be read (the item step reports that in its turn).
long count_format_texts(const char* itemName, long n) {
  DosFilePtr f(dos_fopen(itemName, "r"));
  if (!f) return 0;
  Line line;
  long texts = 0;
  for (long i = 0; i < n && read_line(f.get(), line); i++)
    if (column(line, COL_FORMAT_TEXT) != ' ') texts++;
  return texts;
}

int16_t check_format_room(const char* itemName, long n, long m) {
  long texts = count_format_texts(itemName, n);
  if (texts <= format_slots(m)) return 0;
  std::printf("Too many format texts in %s: %ld, the format area of %ld holds %ld\n", itemName, texts, m,
              format_slots(m));
  return -1;
}

void fill_label(char* rec, const Line& line) {
  put_text(rec, line, kLabelText);
  put_number(rec, line, kLabelItem);
}

// Fills one item record; an item with a format text in column 17 takes
// the next slot of the format area.  The room was checked beforehand; a
// text beyond the `slots` of the area (the list changed meanwhile) is not
// placed.
void fill_item(char* rec, const Line& line, long* slot, long slots) {
  for (const ColRule& r : kItemTexts) put_text(rec, line, r);
  for (const ColRule& r : kItemNumbers) put_number(rec, line, r);
  if (column(line, COL_FORMAT_TEXT) == ' ') {
    put_le16(rec + DICT_ITMFORMAT, static_cast<uint16_t>(int16_t{-1}));
    return;
  }
  put_number(rec, line, kItemFormat);
  if (*slot >= slots) return;
  std::memcpy(gFormats + *slot * DICT_FORMAT_TEXT, line.c + COL_FORMAT_TEXT - 1, DICT_FORMAT_TEXT);
  ++*slot;
}

// Reads up to n lines of the open list `f` after its first line `line`,
// calling fill(i, line) for each.  False when a read failed on the way:
// the records after it would be blank without a word, as if the list had
// been short.
template <typename Fill>
bool read_records(DosFile* f, Line& line, long n, Fill fill) {
  for (long i = 0; i < n; i++) {
    if (i > 0 && !read_line(f, line)) break;
    fill(i, line);
  }
  return dos_ferror(f) == 0;
}

// Reads the label list into the first n label records, deletes it and
// writes the records.
int16_t build_labels(const char* labelName, long n, Output& out) {
  DosFilePtr f(dos_fopen(labelName, "r"));
  if (!f) {
    std::printf("Unable to open %s file", labelName);
    return -1;
  }
  size_t size = static_cast<size_t>(n) * DICT_LABEL_SIZE;
  std::memset(gLabels, ' ', size);
  Line line;
  bool ok = read_line(f.get(), line) &&
            read_records(f.get(), line, n, [](long i, const Line& l) { fill_label(gLabels + i * DICT_LABEL_SIZE, l); });
  if (!ok) {
    std::printf("error in reading %s file\n", labelName);
    return -1;
  }
  f.reset();
  (void)dos_remove(labelName);
  return out_write(out, gLabels, size) ? 0 : -1;
}

// Reads the item list into the first n item records and the format area of
// m records, deletes it and writes the items, then the format area.
int16_t build_items(const char* itemName, long n, long m, Output& out) {
  DosFilePtr f(dos_fopen(itemName, "r"));
  if (!f) {
    std::printf("Unable to open %s file", itemName);
    return -1;
  }
  size_t itemSize = static_cast<size_t>(n) * DICT_ITEM_SIZE;
  size_t formatSize = static_cast<size_t>(m) * DICT_FORMAT_SIZE;
  std::memset(gItems, ' ', itemSize);
  std::memset(gFormats, ' ', formatSize);
  Line line;
  long slot = 0;
  bool ok = read_line(f.get(), line) && read_records(f.get(), line, n, [&slot, m](long i, const Line& l) {
              fill_item(gItems + i * DICT_ITEM_SIZE, l, &slot, format_slots(m));
            });
  if (!ok) {
    std::printf("Error in reading %s\n", itemName);
    return -1;
  }
  f.reset();
  (void)dos_remove(itemName);
  if (!out_write(out, gItems, itemSize)) return -1;
  return out_write(out, gFormats, formatSize) ? 0 : -1;
}

}  // namespace

long pv_number(const char* text) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  long v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); p++)
    if (v < 999999999L) v = v * 10 + (*p - '0');
  if (v > 999999999L) v = 999999999L;
  return negative ? -v : v;
}

int16_t BuildDict(const char* labelName, const char* itemName, const char* countName, const char* outName) {
  Output out{outName, DosFilePtr(dos_fopen(outName, "wb"))};
  if (!out.f) {
    std::printf("Unable to open %s file", outName);
    return -1;
  }
  long n = 0, m = 0;
  if (read_count(countName, true, &n) != 0) return -1;
  if (!out_count(out, n)) return -1;
  if (read_count(PALVERN_FORMAT_COUNT_FILE, false, &m) != 0) return -1;
  if (!out_count(out, m)) return -1;
  (void)dos_remove(PALVERN_FORMAT_COUNT_FILE);

  // Everything that would overrun a table is refused before the tables are
  // filled or written.
  if (check_counts(n, m) != 0) return -1;
  if (check_format_room(itemName, n, m) != 0) return -1;

  if (build_labels(labelName, n, out) != 0) return -1;
  if (build_items(itemName, n, m, out) != 0) return -1;
  if (dos_fclose(out.f.release()) != 0) {
    std::printf("Error in writing %s file\n", outName);
    return -1;
  }
  (void)dos_remove(countName);
  return 0;
}

int PalvernMain(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("syntax: palvern infile1 infile2 infile3 outfile\n", stdout);
    return 1;
  }
  if (BuildDict(argv[1], argv[2], argv[3], argv[4]) != 0) {
    std::fputs("palvern failed\n", stdout);
    return 1;
  }
  return 0;
}
