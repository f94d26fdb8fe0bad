// Dictionary files (.RWA payroll, .RWB payroll/personnel) and the loaded
// dictionaries of a run.
//
// File layout (integers 16-bit little-endian, texts blank-filled, packed):
//   item count n, format count m,
//   n label records of 22 bytes  (20 label text, 2 index of its item),
//   n item records of 88 bytes   (8 item name, 2 index of its label, then
//                                  78 bytes of attributes, below),
//   m format records of 21 bytes (one opaque block).
// Nothing follows the format area.
//
// A loaded dictionary is three tables held exactly as they lie in the file
// and two counts.  A dictionary that is not loaded has null tables and zero
// counts; so has a loaded empty one (nothing to allocate).  The tables come
// from std::malloc and are released with FreeDict.
//
// Every dictionary ReadDict accepts keeps the invariants the lookups rely
// on: labels in strictly ascending byte order, items likewise, and labels
// and items one to one (label i names item j exactly when item j names
// label i).  A file that breaks them is refused rather than loaded, since
// the binary searches would otherwise hand out wrong mappings silently.
#ifndef RW_CONVERT_RWFRWAB_H
#define RW_CONVERT_RWFRWAB_H

#include <cstddef>
#include <cstdint>

constexpr int DICT_LABEL_SIZE = 22;
constexpr int DICT_ITEM_SIZE = 88;
constexpr int DICT_FORMAT_SIZE = 21;
constexpr int DICT_HEADER_SIZE = 4;  // item count, format count

// Field positions inside the records.  The conversion reads the label
// text and name and the two indexes; the other attributes of an item are
// written by the dictionary build tool and carried unchanged otherwise.
constexpr int DICT_LBLTEXT = 0;   // label record: 20-character label text
constexpr int DICT_LBLTEXT_LEN = 20;
constexpr int DICT_LBLITEM = 20;  // label record: index of its item
static_assert(DICT_LBLITEM + 2 == DICT_LABEL_SIZE);

constexpr int DICT_ITMNAME = 0;   // item record: 8-character item name
constexpr int DICT_ITMNAME_LEN = 8;
constexpr int DICT_ITMLABEL = 8;    // 16-bit index of its label
constexpr int DICT_ITMCODE1 = 10;   // 1 character
constexpr int DICT_ITMNUM1 = 11;    // 16-bit
constexpr int DICT_ITMFORMAT = 13;  // 16-bit format number, -1 for none
constexpr int DICT_ITMCODE2 = 15;   // 1 character
constexpr int DICT_ITMFIELD1 = 16;  // four fields of 8 characters
constexpr int DICT_ITMFIELD2 = 24;
constexpr int DICT_ITMFIELD3 = 32;
constexpr int DICT_ITMFIELD4 = 40;
constexpr int DICT_ITMTEXT1 = 48;  // two texts of 20 characters
constexpr int DICT_ITMTEXT2 = 68;
constexpr int DICT_ITMTEXT_LEN = 20;
static_assert(DICT_ITMTEXT2 + DICT_ITMTEXT_LEN == DICT_ITEM_SIZE);

// The format area is one block of m records; the build tool packs format
// texts of this width into it, one after the other.
constexpr int DICT_FORMAT_TEXT = 20;

// Each table is one block whose size fits an unsigned 16-bit quantity.
constexpr int DICT_MAX_ITEMS = 744;     // 88 x 744 = 65,472 bytes
constexpr int DICT_MAX_FORMATS = 3120;  // 21 x 3,120 = 65,520 bytes

// The dictionary of the release a report comes from ...
extern int16_t nOldItems, nOldFormats;
extern char* pOldItems;
extern char* pOldLabels;
extern char* pOldFormats;
// ... and of the release it goes to.
extern int16_t nNewItems, nNewFormats;
extern char* pNewItems;
extern char* pNewLabels;
extern char* pNewFormats;

// A table bigger than gTestHooks.dictMemLimit (platform/testhooks.h), when
// set, is an allocation failure, with the messages and the probe of
// ReadDict.

// Loads the dictionary file `path` into newly allocated tables and stores
// the counts and tables through the outputs (set empty first, and left
// empty after any failure, with nothing left allocated).
//   0   loaded;
//  -1   the file cannot be opened (nothing printed: the caller reports it);
//  -2   no memory for the label table ("Error RWF2004 ...");
//  -3   no memory for the item table ("Error RWF2005 ..." and the probe of
//       how many items would fit);
//  -4   no memory for the format area ("Error RWF2006 ...");
//  -5   the file is short, truncated, longer than its counts say, or has a
//       negative count or one beyond DICT_MAX_ITEMS / DICT_MAX_FORMATS
//       ("Error RWF2013 ...");
//  -6   the tables break the invariants above ("Error RWF2014 ...").
[[nodiscard]] int16_t ReadDict(const char* path, int16_t* nItems, char** pItems, char** pLabels, int16_t* nFormats,
                 char** pFormats);

// Writes the tables as dictionary file `path` (an existing file is
// replaced), exactly as held in memory.
//   0   written and closed;
//  -1   the file cannot be created ("Error RWF2007 ...");
//  -2   a count is out of range or a table is missing, or a write or the
//       close failed ("Error RWF2012 ..."); a partial file is removed.
[[nodiscard]] int16_t WriteDict(const char* path, int16_t nItems, const char* pItems, const char* pLabels, int16_t nFormats,
                  const char* pFormats);

// Releases the tables of one dictionary and sets the outputs empty.
void FreeDict(int16_t* nItems, char** pItems, char** pLabels, int16_t* nFormats, char** pFormats);

// Checks the invariants of a dictionary's tables.  0 when they hold;
// otherwise -1 with a description of the first breach in why[0..whysz).
[[nodiscard]] int16_t CheckDict(int16_t nItems, const char* pItems, const char* pLabels, char* why, size_t whysz);

// The record of item `name` in the item table pItems of n records: the
// first 8 characters of `name` (to its end), blank-filled, make the key.
// Null when not found or when the table is empty.
const char* DictFindItem(const char* pItems, int16_t n, const char* name);

// The item record that the label `label` names, through the label table
// pLabels of the same n records: its characters up to `stop` or its end, at
// most 20, blank-filled, make the key.  Null when not found, when the
// label's item index is out of range or when a table is missing.
const char* DictFindLabel(const char* pLabels, const char* pItems, int16_t n, const char* label, char stop = '\0');

// The item of a label of the old dictionary.  `label` is the label text
// (what follows the '[' of a bracketed label): its characters up to a ']'
// or its end, at most 20, make the key.  True, with the item name without
// trailing blanks in item[], when found; false when not (also when the old
// dictionary is not loaded).
bool LookupLabel(const char* label, char (&item)[DICT_ITMNAME_LEN + 1]);

// The label of an item of the new dictionary.  The first 8 characters of
// `name` make the key.  True, with the label text without trailing blanks
// in label[], when found; false when not.
bool LookupItem(const char* name, char (&label)[DICT_LBLTEXT_LEN + 1]);

// ---- dictionary upgrade (-u) --------------------------------------------
//
// The customer's release-3 dictionary (CLIENT3, the run's own kind: .RWB in
// personnel mode, else .RWA) lends its labels to the release-4 dictionary
// as shipped (KORB4.ext), and the result is written as CLIENT4.ext.  The
// inputs are read from szInputRwfDir, the result goes to szOutputRwfDir
// (the current directory when empty).

// The path of dictionary file `file` in directory `dir` into out[outsz]:
// the directory as typed, one separator ('\', or '/' when the directory
// uses '/'; none after a trailing '/'), the file; the bare file when `dir`
// is empty.
void DictPath(const char* dir, const char* file, char* out, size_t outsz);

// Gives the items of the new tables the labels their namesakes carry in
// the old tables, keeping the labels sorted and unique: a label already
// held by another item is not applied ("Warning data label %s cannot be
// applied to new dictionary." through PrintErr).  Changes the new label
// table and the itmLabel fields of the new item table in place.  0, or -2
// when the working copy cannot be allocated (nothing changed).
[[nodiscard]] int16_t ApplyLabels(int16_t nOld, const char* pOldItm, const char* pOldLbl, int16_t nNew, char* pNewItm,
                    char* pNewLbl);

// One run of the upgrade for extension `ext` ("RWA" or "RWB"): CLIENT3 into
// the old tables, KORB4.ext into the new ones, ApplyLabels, CLIENT4.ext
// written.  With keep = 0 the tables are released afterwards; otherwise
// they stay loaded for the conversion that follows.  0, or the negative
// status of the failing step (after "Error RWF2003 - Unable to open
// dictionary file %s." for an input that cannot be read, or the writer's
// message).  Tables loaded before a failure stay loaded.
[[nodiscard]] int16_t UpgradeRwaRwb(const char* ext, int16_t keep);

#endif
