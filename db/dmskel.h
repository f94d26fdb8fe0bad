// The keltbl record image: every report-writer record of the package
// database, 520 bytes, the same in the database, in the programs' buffers
// and in the export file.  This is its one description; the engine's
// schema (dmsengine.cpp), the database options (rwfpdb.h) and the
// calculation look-ups (dbcalc.cpp) take their offsets from here, and the
// engine checks at compile time that its field table agrees.
//
// Layer: the engine's; includes nothing.
#ifndef RW_DB_DMSKEL_H
#define RW_DB_DMSKEL_H

constexpr int KEL_SIZE = 520;
constexpr int KEL_ENTRY = 0;       // Kelentry: kind letter and name blank-filled to 8
constexpr int KEL_ENTRY_LEN = 9;   // (the sort key of sskelen)
constexpr int KEL_NAME_LEN = 8;    // the name after the kind letter
                                   // byte 9: NUL after the name
constexpr int KEL_LENGTH = 10;     // kellength, 16-bit
constexpr int KEL_COUNT = 12;      // kelcount, 16-bit
constexpr int KEL_DESC = 14;       // description (keldesc), 251 bytes, NUL-terminated when shorter
constexpr int KEL_DESC_LEN = 251;
constexpr int KEL_DATA1_LEN = 21;  // Keldata1: the description's first 21 bytes, the sort key of
                                   // sskeld (a label of up to 20 characters and its NUL)
constexpr int KEL_LABEL_MAX = 20;
constexpr int KEL_BODY = 265;      // kelbody, 251 bytes
constexpr int KEL_BODY_LEN = 251;
constexpr int KEL_DATE = 295;      // in a report format record: the date of adding, "%2d/%2d/%4d" and NUL
constexpr int KEL_TAIL = 516;      // keltail, 4 bytes
constexpr int KEL_TAIL_LEN = 4;

static_assert(KEL_ENTRY + KEL_ENTRY_LEN + 1 == KEL_LENGTH, "a NUL byte lies between the entry key and kellength");
static_assert(KEL_LENGTH + 2 == KEL_COUNT && KEL_COUNT + 2 == KEL_DESC, "two 16-bit numbers before the description");
static_assert(KEL_DESC + KEL_DESC_LEN == KEL_BODY && KEL_BODY + KEL_BODY_LEN == KEL_TAIL, "description, body, tail");
static_assert(KEL_TAIL + KEL_TAIL_LEN == KEL_SIZE, "the fields fill the image");
static_assert(KEL_DATA1_LEN == KEL_LABEL_MAX + 1 && KEL_DATA1_LEN <= KEL_DESC_LEN, "Keldata1 is a label and its NUL");
static_assert(KEL_NAME_LEN + 1 == KEL_ENTRY_LEN, "kind letter and name");
static_assert(KEL_BODY <= KEL_DATE && KEL_DATE + 11 <= KEL_TAIL, "the date of adding lies in kelbody");

// A data value label substitution record (kind 'S'): the labels of one
// dictionary item's values.  An item with more pairs than one body holds
// has several records with the same entry key, numbered from 1 like the
// chunks of a calculation:
//   bytes 0-8    'S' and the item name, blank padded ("S%-8.8s"); byte 9 NUL
//   kellength    0
//   kelcount     the number of value/label pairs in this record
//   description  "%-8.8s%03d": the item name and the record number, then
//                NUL (so sskeld orders an item's records)
//   kelbody      the pairs packed from its first byte, each "value\0label\0",
//                kelcount of them; the rest of the body zero
//   keltail      two blanks, two zero bytes
// Values and labels are code page 437 texts of 1 to 20 characters.  A
// reader takes only the whole pairs that lie in the body, however large
// the count (a count repaired by the upgrade reads 127 - n): the first pair
// that is empty or runs past the body ends the record.
constexpr char KEL_KIND_LABELS = 'S';
constexpr int KEL_LABELS_SEQ_LEN = 3;                                  // the record number, "%03d"
constexpr int KEL_LABELS_DESC_LEN = KEL_NAME_LEN + KEL_LABELS_SEQ_LEN;  // before its NUL
constexpr int KEL_LABELS_SEQ_MAX = 999;
constexpr int KEL_LABELS_VALUE_MAX = 20;  // characters of a value
constexpr int KEL_LABELS_TEXT_MAX = KEL_LABEL_MAX;  // characters of a label
constexpr int KEL_LABELS_PAIR_MAX = KEL_LABELS_VALUE_MAX + 1 + KEL_LABELS_TEXT_MAX + 1;

static_assert(KEL_LABELS_DESC_LEN + 1 <= KEL_DATA1_LEN, "an item's name and record number lie in Keldata1");
static_assert(KEL_LABELS_PAIR_MAX <= KEL_BODY_LEN, "the longest pair fits one body");
static_assert(KEL_BODY_LEN / 4 <= 0x7fff, "a body's pair count fits kelcount");

#endif
