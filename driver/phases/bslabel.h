// Data value label substitution in the report run.  A column whose report
// column asks for it (cLabels '1') and shows a data item prints, instead of
// the item's value, the label that the database's 'S' records give that
// value (db/dmskel.h); a value without a label prints as the value.
//
// BsLabelLoad reads, once at the start of the run, the pairs of every item
// such a column shows (through the call wrapper, reading only).  Matching:
// a number item's value matches a stored value that reads as the same
// number ("10" labels a stored 0010 and 10.00); any other item matches by
// its text with trailing blanks dropped, a date by its printed MM/DD/YY.
// Where one value has two labels (records imported twice), the first in
// the entry set's order counts.  The debug channel says when a label
// column shows no data item, when its item has no 'S' records at all, when
// the records cannot be read and when a record holds fewer pairs than its
// count says.
#ifndef RW_DRIVER_PHASES_BSLABEL_H
#define RW_DRIVER_PHASES_BSLABEL_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/decimal.h"

// Loads the pairs of the label columns of columnList; replaces what an
// earlier run loaded.
void BsLabelLoad();

// Whether column `colNo` is a label column of a data item (its labels
// loaded, possibly none).
bool BsLabelColumn(int16_t colNo);

// The label (code page 437) of a number shown by column `colNo`, or null
// when the column is no label column or the value has no label.
const std::string* BsLabelNumber(int16_t colNo, const Decimal& value);

// The label of a text (or printed date) shown by column `colNo`, or null.
const std::string* BsLabelText(int16_t colNo, std::string_view text);

#endif
