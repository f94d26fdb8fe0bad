// Dictionary files: the reader, the writer, the invariant check and the two
// lookups of the conversion; see rwfrwab.h.
#include "convert/rwfrwab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/msg.h"
#include "front/settings.h"
#include "front/text.h"
#include "platform/bytes.h"
#include "platform/dosfile.h"
#include "platform/field.h"
#include "platform/testhooks.h"

int16_t nOldItems, nOldFormats;
char* pOldItems;
char* pOldLabels;
char* pOldFormats;
int16_t nNewItems, nNewFormats;
char* pNewItems;
char* pNewLabels;
char* pNewFormats;

// One table block.  Null for a failure, and also for an empty table (no
// block needed); callers tell the two apart by the size they asked for.
static char* dict_alloc(size_t size) {
  if (size == 0) return nullptr;
  if (gTestHooks.dictMemLimit != 0 && size > gTestHooks.dictMemLimit) return nullptr;
  return static_cast<char*>(std::malloc(size));
}

void FreeDict(int16_t* nItems, char** pItems, char** pLabels, int16_t* nFormats, char** pFormats) {
  std::free(*pItems);
  std::free(*pLabels);
  std::free(*pFormats);
  *nItems = 0;
  *nFormats = 0;
  *pItems = *pLabels = *pFormats = nullptr;
}

// The tables being loaded, released together on any failure.
struct DictLoad {
  char* labels = nullptr;
  char* items = nullptr;
  char* formats = nullptr;
  ~DictLoad() {
    std::free(labels);
    std::free(items);
    std::free(formats);
  }
};

static int16_t damaged(const char* path, const char* why) {
  PrintMsg("Error RWF2013 - Dictionary %s is damaged: %s.\n", path, why);
  return -5;
}

// Tells the user how many items the memory would have held (a loaded
// dictionary needs them all, so this only informs).
static void probe_items(int16_t n) {
  unsigned want = static_cast<unsigned>(DICT_ITEM_SIZE) * static_cast<unsigned>(n);
  PrintMsg("Trying to allocate %u bytes.\n", want);
  PrintMsg("Items = %d\n", n);
  int16_t k = n;
  for (; k > 0; k--) {
    char* p = dict_alloc(static_cast<size_t>(DICT_ITEM_SIZE) * static_cast<size_t>(k));
    if (p != nullptr) {
      std::free(p);
      break;
    }
  }
  PrintMsg("Able to allocate %u bytes.\n", static_cast<unsigned>(DICT_ITEM_SIZE) * static_cast<unsigned>(k));
  PrintMsg("Items = %d\n", k);
}

// Reads exactly `size` bytes into `buf`; false when the file ends first or
// the read fails.
static bool read_block(DosFile* f, char* buf, size_t size) {
  if (size == 0) return true;
  return dos_fread(buf, 1, size, f) == size;
}

int16_t ReadDict(const char* path, int16_t* nItems, char** pItems, char** pLabels, int16_t* nFormats,
                 char** pFormats) {
  *nItems = 0;
  *nFormats = 0;
  *pItems = *pLabels = *pFormats = nullptr;

  DosFilePtr f(dos_fopen(path, "rb"));
  if (!f) return -1;

  uint8_t head[DICT_HEADER_SIZE];
  if (dos_fread(head, 1, sizeof head, f.get()) != sizeof head) return damaged(path, "shorter than its header");
  int16_t n = static_cast<int16_t>(le16(head));
  int16_t m = static_cast<int16_t>(le16(head + 2));
  if (n < 0) return damaged(path, "negative item count");
  if (m < 0) return damaged(path, "negative format count");
  if (n > DICT_MAX_ITEMS) return damaged(path, "more than 744 items");
  if (m > DICT_MAX_FORMATS) return damaged(path, "more than 3120 formats");

  size_t lsize = static_cast<size_t>(DICT_LABEL_SIZE) * static_cast<size_t>(n);
  size_t isize = static_cast<size_t>(DICT_ITEM_SIZE) * static_cast<size_t>(n);
  size_t fsize = static_cast<size_t>(DICT_FORMAT_SIZE) * static_cast<size_t>(m);
  DictLoad t;

  t.labels = dict_alloc(lsize);
  if (lsize != 0 && t.labels == nullptr) {
    PrintMsg("Error RWF2004 - Unable to allocate memory for labels.\n");
    return -2;
  }
  if (!read_block(f.get(), t.labels, lsize)) return damaged(path, "truncated in the label table");

  t.items = dict_alloc(isize);
  if (isize != 0 && t.items == nullptr) {
    PrintMsg("Error RWF2005 - Unable to allocate memory for items.\n");
    probe_items(n);
    return -3;
  }
  if (!read_block(f.get(), t.items, isize)) return damaged(path, "truncated in the item table");

  t.formats = dict_alloc(fsize);
  if (fsize != 0 && t.formats == nullptr) {
    PrintMsg("Error RWF2006 - Unable to allocate memory for formats.\n");
    return -4;
  }
  if (!read_block(f.get(), t.formats, fsize)) return damaged(path, "truncated in the format area");
  if (dos_fgetc(f.get()) != EOF) return damaged(path, "longer than its counts say");
  if (dos_ferror(f.get())) return damaged(path, "read error");
  (void)dos_fclose(f.release());  // read whole and checked: the close of a reader loses nothing

  char why[120];
  if (CheckDict(n, t.items, t.labels, why, sizeof why) != 0) {
    PrintMsg("Error RWF2014 - Dictionary %s is invalid: %s.\n", path, why);
    return -6;
  }

  *nItems = n;
  *nFormats = m;
  *pLabels = t.labels;
  *pItems = t.items;
  *pFormats = t.formats;
  t.labels = t.items = t.formats = nullptr;
  return 0;
}

int16_t CheckDict(int16_t n, const char* pItems, const char* pLabels, char* why, size_t whysz) {
  for (int i = 0; i < n; i++) {
    const char* lbl = pLabels + i * DICT_LABEL_SIZE;
    const char* itm = pItems + i * DICT_ITEM_SIZE;
    if (i > 0 && std::memcmp(lbl - DICT_LABEL_SIZE, lbl, DICT_LBLTEXT_LEN) >= 0) {
      std::snprintf(why, whysz, "labels %d and %d out of order or repeated", i - 1, i);
      return -1;
    }
    if (i > 0 && std::memcmp(itm - DICT_ITEM_SIZE, itm, DICT_ITMNAME_LEN) >= 0) {
      std::snprintf(why, whysz, "items %d and %d out of order or repeated", i - 1, i);
      return -1;
    }
  }
  // Label i names item j and item j names label i, for every i: the labels
  // then map onto the items one to one (no item is named twice, since each
  // names a single label back).
  for (int i = 0; i < n; i++) {
    int16_t j = static_cast<int16_t>(le16(pLabels + i * DICT_LABEL_SIZE + DICT_LBLITEM));
    if (j < 0 || j >= n) {
      std::snprintf(why, whysz, "label %d names item %d, which does not exist", i, j);
      return -1;
    }
    int16_t back = static_cast<int16_t>(le16(pItems + j * DICT_ITEM_SIZE + DICT_ITMLABEL));
    if (back != i) {
      std::snprintf(why, whysz, "label %d names item %d, which names label %d", i, j, back);
      return -1;
    }
  }
  return 0;
}

int16_t WriteDict(const char* path, int16_t nItems, const char* pItems, const char* pLabels, int16_t nFormats,
                  const char* pFormats) {
  bool sound = nItems >= 0 && nItems <= DICT_MAX_ITEMS && nFormats >= 0 && nFormats <= DICT_MAX_FORMATS &&
               (nItems == 0 || (pItems != nullptr && pLabels != nullptr)) && (nFormats == 0 || pFormats != nullptr);
  if (!sound) {
    PrintMsg("Error RWF2012 - Unable to write new dictionary %s.\n", path);
    return -2;
  }
  DosFile* f = dos_fopen(path, "wb");
  if (f == nullptr) {
    PrintMsg("Error RWF2007 - Unable to open new dictionary %s.\n", path);
    PrintFileReason(path);
    return -1;
  }
  uint8_t head[DICT_HEADER_SIZE];
  put_le16(head, static_cast<uint16_t>(nItems));
  put_le16(head + 2, static_cast<uint16_t>(nFormats));
  size_t n = static_cast<size_t>(nItems);
  size_t m = static_cast<size_t>(nFormats);
  bool ok = dos_fwrite(head, 1, sizeof head, f) == sizeof head;
  if (ok && n) ok = dos_fwrite(pLabels, DICT_LABEL_SIZE, n, f) == n;
  if (ok && n) ok = dos_fwrite(pItems, DICT_ITEM_SIZE, n, f) == n;
  if (ok && m) ok = dos_fwrite(pFormats, DICT_FORMAT_SIZE, m, f) == m;
  if (dos_fclose(f) != 0) ok = false;
  if (!ok) {
    // A partial dictionary would be refused by the reader anyway; leave none.
    (void)dos_remove(path);
    PrintMsg("Error RWF2012 - Unable to write new dictionary %s.\n", path);
    return -2;
  }
  return 0;
}

// Binary search of `count` records of `size` bytes for the `keylen`-byte
// key at their start (unsigned byte order).  The record, or null.
static const char* dict_search(const char* table, int count, int size, const char* key, size_t keylen) {
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    const char* rec = table + static_cast<size_t>(mid) * static_cast<size_t>(size);
    int c = std::memcmp(key, rec, keylen);
    if (c == 0) return rec;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return nullptr;
}

// Copies a blank-filled field into out, without its trailing blanks.
static void copy_trimmed(const char* f, size_t w, char* out) {
  size_t n = fld_trim_len(f, w);
  std::memcpy(out, f, n);
  out[n] = '\0';
}

// The blank-filled search key of width w made of `s` up to its end or the
// first `stop` character.
static void search_key(char* key, size_t w, const char* s, char stop) {
  size_t k = 0;
  while (k < w && s[k] != '\0' && s[k] != stop) {
    key[k] = s[k];
    k++;
  }
  std::memset(key + k, ' ', w - k);
}

const char* DictFindItem(const char* pItems, int16_t n, const char* name) {
  if (n <= 0 || pItems == nullptr) return nullptr;
  char keybuf[DICT_ITMNAME_LEN];
  search_key(keybuf, sizeof keybuf, name, '\0');
  return dict_search(pItems, n, DICT_ITEM_SIZE, keybuf, sizeof keybuf);
}

const char* DictFindLabel(const char* pLabels, const char* pItems, int16_t n, const char* label, char stop) {
  if (n <= 0 || pLabels == nullptr || pItems == nullptr) return nullptr;
  char keybuf[DICT_LBLTEXT_LEN];
  search_key(keybuf, sizeof keybuf, label, stop);
  const char* rec = dict_search(pLabels, n, DICT_LABEL_SIZE, keybuf, sizeof keybuf);
  if (rec == nullptr) return nullptr;
  int16_t j = static_cast<int16_t>(le16(rec + DICT_LBLITEM));
  if (j < 0 || j >= n) return nullptr;
  return pItems + static_cast<size_t>(j) * DICT_ITEM_SIZE;
}

bool LookupLabel(const char* label, char (&item)[DICT_ITMNAME_LEN + 1]) {
  item[0] = '\0';
  const char* rec = DictFindLabel(pOldLabels, pOldItems, nOldItems, label, ']');
  if (rec == nullptr) return false;
  copy_trimmed(rec + DICT_ITMNAME, DICT_ITMNAME_LEN, item);
  return true;
}

bool LookupItem(const char* name, char (&label)[DICT_LBLTEXT_LEN + 1]) {
  label[0] = '\0';
  if (pNewLabels == nullptr) return false;
  const char* rec = DictFindItem(pNewItems, nNewItems, name);
  if (rec == nullptr) return false;
  int16_t i = static_cast<int16_t>(le16(rec + DICT_ITMLABEL));
  if (i < 0 || i >= nNewItems) return false;
  copy_trimmed(pNewLabels + i * DICT_LABEL_SIZE + DICT_LBLTEXT, DICT_LBLTEXT_LEN, label);
  return true;
}

// ---- dictionary upgrade ----------------------------------------------------

void DictPath(const char* dir, const char* file, char* out, size_t outsz) {
  size_t n = std::strlen(dir);
  if (n == 0)
    std::snprintf(out, outsz, "%s", file);
  else if (dir[n - 1] == '/')  // a '/' the user typed at the end separates already
    std::snprintf(out, outsz, "%s%s", dir, file);
  else
    std::snprintf(out, outsz, "%s%c%s", dir, PathSep(dir), file);
}

static int16_t item_label(const char* items, int16_t i) {
  return static_cast<int16_t>(le16(items + i * DICT_ITEM_SIZE + DICT_ITMLABEL));
}

// The first of the n label records of `table` whose text is the 20 bytes
// at `text`, or -1.
static int find_label(const char* table, int n, const char* text) {
  for (int k = 0; k < n; k++)
    if (std::memcmp(table + k * DICT_LABEL_SIZE + DICT_LBLTEXT, text, DICT_LBLTEXT_LEN) == 0) return k;
  return -1;
}

// Moves the label of text `from` in the sorted working table `w` (n
// records) to the sorted place of text `to`, keeping its item index.
static void move_label(char* w, int n, int from, const char* to) {
  char rec[DICT_LABEL_SIZE];
  std::memcpy(rec + DICT_LBLTEXT, to, DICT_LBLTEXT_LEN);
  std::memcpy(rec + DICT_LBLITEM, w + from * DICT_LABEL_SIZE + DICT_LBLITEM, 2);
  std::memmove(w + from * DICT_LABEL_SIZE, w + (from + 1) * DICT_LABEL_SIZE,
               static_cast<size_t>(n - 1 - from) * DICT_LABEL_SIZE);
  int at = 0;
  while (at < n - 1 && std::memcmp(w + at * DICT_LABEL_SIZE + DICT_LBLTEXT, to, DICT_LBLTEXT_LEN) <= 0) at++;
  std::memmove(w + (at + 1) * DICT_LABEL_SIZE, w + at * DICT_LABEL_SIZE,
               static_cast<size_t>(n - 1 - at) * DICT_LABEL_SIZE);
  std::memcpy(w + at * DICT_LABEL_SIZE, rec, DICT_LABEL_SIZE);
}

int16_t ApplyLabels(int16_t nOld, const char* pOldItm, const char* pOldLbl, int16_t nNew, char* pNewItm,
                    char* pNewLbl) {
  if (nNew <= 0) return 0;
  size_t size = static_cast<size_t>(nNew) * DICT_LABEL_SIZE;
  char* w = static_cast<char*>(dict_alloc(size));
  if (w == nullptr) return -2;
  std::memcpy(w, pNewLbl, size);
  for (int16_t i = 0; i < nOld; i++) {
    const char* oldItem = pOldItm + i * DICT_ITEM_SIZE;
    int16_t j = 0;
    while (j < nNew && std::memcmp(pNewItm + j * DICT_ITEM_SIZE + DICT_ITMNAME, oldItem + DICT_ITMNAME,
                                   DICT_ITMNAME_LEN) != 0)
      j++;
    if (j == nNew) continue;  // an item release 4 dropped
    int16_t ln = item_label(pNewItm, j), lo = item_label(pOldItm, i);
    if (ln < 0 || ln >= nNew || lo < 0 || lo >= nOld) continue;  // loaded tables are checked; be safe anyway
    const char* N = pNewLbl + ln * DICT_LABEL_SIZE + DICT_LBLTEXT;
    const char* O = pOldLbl + lo * DICT_LABEL_SIZE + DICT_LBLTEXT;
    if (std::memcmp(N, O, DICT_LBLTEXT_LEN) == 0) continue;
    if (find_label(w, nNew, O) >= 0) {
      PrintErr("Warning data label %.20s cannot be applied to new dictionary.\n", O);
      continue;
    }
    int from = find_label(w, nNew, N);
    if (from >= 0) move_label(w, nNew, from, O);
  }
  std::memcpy(pNewLbl, w, size);
  for (int16_t k = 0; k < nNew; k++) {
    int16_t item = static_cast<int16_t>(le16(pNewLbl + k * DICT_LABEL_SIZE + DICT_LBLITEM));
    if (item >= 0 && item < nNew) put_le16(pNewItm + item * DICT_ITEM_SIZE + DICT_ITMLABEL, static_cast<uint16_t>(k));
  }
  std::free(w);
  return 0;
}

int16_t UpgradeRwaRwb(const char* ext, int16_t keep) {
  char file[16];
  char path[RW_NAMEBUF + 16];
  // Tables of an earlier run still loaded go first: the reader starts empty.
  FreeDict(&nOldItems, &pOldItems, &pOldLabels, &nOldFormats, &pOldFormats);
  FreeDict(&nNewItems, &pNewItems, &pNewLabels, &nNewFormats, &pNewFormats);

  DictPath(szInputRwfDir, bPersonnel ? "CLIENT3.RWB" : "CLIENT3.RWA", path, sizeof path);
  int16_t rc = ReadDict(path, &nOldItems, &pOldItems, &pOldLabels, &nOldFormats, &pOldFormats);
  if (rc != 0) {
    PrintMsg("Error RWF2003 - Unable to open dictionary file %s.\n", path);
    return rc;
  }
  std::snprintf(file, sizeof file, "KORB4.%.3s", ext);
  DictPath(szInputRwfDir, file, path, sizeof path);
  rc = ReadDict(path, &nNewItems, &pNewItems, &pNewLabels, &nNewFormats, &pNewFormats);
  if (rc != 0) {
    PrintMsg("Error RWF2003 - Unable to open dictionary file %s.\n", path);
    return rc;
  }
  rc = ApplyLabels(nOldItems, pOldItems, pOldLabels, nNewItems, pNewItems, pNewLabels);
  if (rc != 0) {
    // The package's own output has no line for this; say it where our
    // additions go, so the stop is not a silent one.
    std::fprintf(stderr, "TRELLAN: no memory to apply the labels of the customer dictionary to %s\n", path);
    return rc;
  }
  std::snprintf(file, sizeof file, "CLIENT4.%.3s", ext);
  DictPath(szOutputRwfDir, file, path, sizeof path);
  rc = WriteDict(path, nNewItems, pNewItems, pNewLabels, nNewFormats, pNewFormats);
  if (rc != 0) return rc;
  if (keep == 0) {
    FreeDict(&nOldItems, &pOldItems, &pOldLabels, &nOldFormats, &pOldFormats);
    FreeDict(&nNewItems, &pNewItems, &pNewLabels, &nNewFormats, &pNewFormats);
  }
  return 0;
}
