// Conversion of the texts of calculations and selection criteria.
//
// Every item or label inside a text is mapped with ConvertItem and the
// text rebuilt around the mapped pieces (separators, operators, numbers
// and quoted constants are tokens of their own and stay as they are).  A
// piece that cannot be mapped is warned about, not refused.  Texts and
// tokens have no length limit: a text of any length is converted whole.
#ifndef RW_CONVERT_RWFCNVTX_H
#define RW_CONVERT_RWFCNVTX_H

#include <cstdint>

#include "model/rptblk.h"

// Converts pExpr and pSok of every calculation of Rptblk in list order.
// 0, or the first negative status of ConvertText.
[[nodiscard]] int16_t ConvertCalcs();

// Converts both operands of every condition of every selection group, and
// widens a quoted one-character value compared with a code item to the
// two-character code (" c" in double quotes).  0, or the first nonzero
// status of ConvertText.
[[nodiscard]] int16_t ConvertSelection();

// Converts the text *ppText (a text block of the report block, replaced by
// a new one) and inserts into the list *ppSok the keyed qualifiers of its
// ACCUM items, each after the qualifier of the item before it.  `title`
// and `part` name the text in the warning.  An absent text stays absent.
// 0, or the negative status of ConvertItem (the text is then unchanged;
// qualifiers inserted before stay).
[[nodiscard]] int16_t ConvertText(const char* title, const char* part, char** ppText, skey** ppSok);

#endif
