// Builders of report blocks, for the programs that make the sample report
// formats and for the tests: each makes a record of its kind, reset to the
// kind's reset values (rptblk.h), fills the fields its arguments name, and
// the Add... routines append it at the end of its list in block `b`
// (Rptblk unless another block is named).  Texts are cut to their fields'
// widths as fld_put_blank / fld_put_zero cut them.  Everything built here
// is released with the block (rel_blk).
#ifndef RW_MODEL_RPTBLD_H
#define RW_MODEL_RPTBLD_H

#include <cstdint>

#include "model/rptblk.h"

// A new text block holding `s` with its zero byte; null for a null `s`.
char* Text(const char* s);

// A qualifier of item `item` with occurrence `occ`, before `next`.
skey* Qual(char occ, const char* item, skey* next = nullptr);

// A key of a keyed qualifier: key item `item`, value `value`.
key* Key(const char* item, const char* value);

// A column of data item `item` (cSource '0', the name blank-filled) of
// width `width`.
col* AddCol(const char* item, int16_t width, RPTBLK& b = Rptblk);

// A calculation of level `level` ('R' report, 'S' system) named `name`
// with label `label` and expression `expr` (null for none).
calc* AddCalc(char level, const char* name, const char* label, const char* expr, RPTBLK& b = Rptblk);

// A control break on field `field`, linked both ways at the end of the
// break list (pCtrl ... pCtrlLast).
ctrl* AddBreak(const char* field, RPTBLK& b = Rptblk);

// A condition `left op right` (null operands stay absent): it begins a new
// selection group when `newGroup` or when the block has none, otherwise it
// joins the last group.
sel* AddCond(bool newGroup, const char* left, const char* op, const char* right, RPTBLK& b = Rptblk);

#endif
