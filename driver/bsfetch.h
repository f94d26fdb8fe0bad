// The report run's reading of one variable's value out of a record image
// of the personnel data (db/schema_personnel.h, stored forms there).
//
//   texts (types 0, 1, 5, 6)    the stored bytes without trailing blanks
//                               (a date, type 5, is its MMDDYY text)
//   numbers (types 2, 4, 7, 8)  the stored digits in units of the field's
//                               last decimal, exactly (`exact`): GROSS
//                               "000123450" is 1234.50, "-00000300" is
//                               -3.00; `number` is the nearest double
//   a field of blanks           no value: isNull 1, text "", number 0
//   a number field holding anything but an optional minus sign and
//   digits (after leading blanks)   no value as well, and the answer says
//                               so, so that the caller can report where
//   type 3                      no value
#ifndef RW_DRIVER_BSFETCH_H
#define RW_DRIVER_BSFETCH_H

#include "driver/bsstate.h"

enum BsFetchResult { BS_FETCH_OK, BS_FETCH_NULL, BS_FETCH_BAD };

// Reads `v`'s field from `image` (an image of recordTable[v.recIndex]'s
// record type) into `out`; `out.next` is left alone.
BsFetchResult bs_fetch_value(const BsVariable& v, const char* image, BsValue& out);

#endif
