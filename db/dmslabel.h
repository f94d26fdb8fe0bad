// The data value label substitution records ('S' records of keltbl; the
// layout is described once, in db/dmskel.h): built from an item's
// value/label pairs and read back, bounded by the record's body.  Pure
// layout work: nothing here calls the engine.
#ifndef RW_DB_DMSLABEL_H
#define RW_DB_DMSLABEL_H

#include <string>
#include <vector>

// One value and its label, code page 437 texts.
struct KelLabelPair {
  std::string value;
  std::string label;
  bool operator==(const KelLabelPair&) const = default;
};

// The entry key of `item`'s records into key[0..KEL_ENTRY_LEN]: 'S', the
// name blank padded (cut) to 8, a NUL.
void KelLabelsKey(const std::string& item, char* key);

// Whether `item` has the form of an item name: 1 to 8 characters, none of
// them a blank, a control character or a byte outside ASCII.
bool KelLabelsItemName(const std::string& item);

// Whether a pair can be stored: value of 1 to KEL_LABELS_VALUE_MAX and
// label of 1 to KEL_LABELS_TEXT_MAX characters, neither holding a NUL.
bool KelLabelsPairFits(const KelLabelPair& p);

// The records holding `pairs` for `item`, in order, each KEL_SIZE bytes,
// appended to `out`.  False (nothing appended) when a pair does not fit or
// more than KEL_LABELS_SEQ_MAX records would be needed.  An item without
// pairs has no records.
bool KelLabelsPack(const std::string& item, const std::vector<KelLabelPair>& pairs, std::vector<std::string>& out);

// The pairs of one record image (KEL_SIZE bytes), appended to `out`: at
// most kelcount of them (none for a count of 0 or less), and only the
// whole pairs that lie in the body -- an empty value or label, or a text
// without its NUL before the body ends, stops the reading.  Returns the
// number read.
int KelLabelsRead(const char* image, std::vector<KelLabelPair>& out);

#endif
