// The report block: the one report format held in memory, with its lists
// of columns, control breaks, calculations, selection conditions and
// run-time records.
//
// Records are separate heap blocks obtained from the get... routines (never
// null: an exhausted memory ends the program through error(1)).  A list is
// empty when its head is null and is linked through the record's first
// field in file order, except the control breaks (doubly linked) and the
// selection conditions (groups along pNextGroup, conditions of a group
// along pNextAnd).  The block owns its lists; each record owns its text
// blocks and qualifier lists; a ctrl's pCol is only a reference into the
// column list of the same block.
//
// Text fields are fixed-size arrays: "blank padded" fields hold exactly
// their width in characters without a NUL; "zero-filled" ones hold a
// NUL-terminated text with NUL in every position after it.  Flags are '1'
// for yes, a blank for no.  Use platform/field.h to move texts in and out.
#ifndef RW_MODEL_RPTBLK_H
#define RW_MODEL_RPTBLK_H

#include <cstddef>
#include <cstdint>

struct key;
struct skey;

// One key value of a keyed qualifier.
struct key {
  key* pNext;
  char szKey[8];     // blank padded: key item name
  char szValue[81];  // zero-filled: key value; empty means all values
};

// One qualifier: which occurrence of a repeating record an item refers to.
struct skey {
  skey* pNext;
  key* pKey;       // the key values, for cOcc 'K'
  char cOcc;       // 'C' CURRENT, '1' 1ST PRIOR, '2' 2ND PRIOR, 'A' ALL, 'K' keyed
  char szItem[8];  // blank padded: the item the qualifier belongs to
};

// Totals and table blocks of a column: never built by the utility, only
// released when present.
struct tot {
  tot* pNext;
};
struct tbl {
  int16_t nUnused;
};

// One column of the detail line.
struct col {
  col* pNext;
  tot* pTot;
  tbl* pTbl;
  skey* pSok;      // qualifiers of the column's data item
  char* pExtra;    // text block released with the column; readers leave it empty
  char cLabels;    // '1' = data value label substitution
  char cFlag2;
  char cStats;     // '1' = accumulate statistics
  char cTotals;    // '1' = accumulate column totals
  char cType;      // data type '0'..'8'; '2' '4' '5' '8' numeric with decimals, '3' no width
  char cDisplay;   // '1' = not displayed; '4' = name held in szCalcName for matching
  char cSource;    // '0' = data item (szItem); '1' or '2' = calculation (szCalcName)
  char cSuppress;  // '1' = suppress duplicates
  int16_t nAux1;
  int16_t nAux2;
  int16_t nAux3;
  int16_t nLength;  // length of the data item
  int16_t nAux4;
  int16_t nAux5;
  int16_t nWidth;   // print width; numeric types >= 10: width * 10 + decimals
  int16_t nColNo;   // 1-based number in the list; control breaks refer to it
  int16_t nAux6;
  char szMask[4];        // four characters, no NUL
  char szHead1[26];      // zero-filled
  char szHead2[26];      // zero-filled
  char szAux[21];        // zero-filled
  char szCalcName[21];   // zero-filled: bracket name of the column
  char szItem[8];        // blank padded: data item
  int16_t nSortFrom;     // first sort position (4.0x files only)
  int16_t nSortTo;       // last sort position
};

// One control break or sort level.
struct ctrl {
  void* pAux;  // always null
  ctrl* pPrev;
  ctrl* pNext;
  col* pCol;   // the column sorted on (set by link_sfld); a reference only
  char cMin;
  char cMax;
  char cAvg;
  char cAvgNonZero;
  char cSum;
  char cCount;
  char cBreak;   // '0' sort only, '1' subtotal break, '2' page break
  char cOrder;   // '0' ascending, anything else descending
  int16_t nColNo;
  char szField[23];    // zero-filled: item name, or calculation name in brackets
  char szHeading[26];  // zero-filled: subtotal heading
  int16_t nAux1;
  int16_t nAux2;
};

// One calculation.
struct calc {
  calc* pNext;
  skey* pSok;        // qualifiers of the items of the expression, in text order
  char cLevel;       // 'R' report level, 'S' system level
  char cFlag;
  char szName[8];    // blank padded: short name
  char szLabel[21];  // zero-filled: long name, written in brackets where used
  char* pExpr;       // NUL-terminated expression text, or null
};

// One selection condition; a group is represented by its first condition.
struct sel {
  sel* pNextGroup;  // first condition of the next group (on a group's first condition)
  sel* pNextAnd;    // next condition of the same group
  char szOp[3];     // zero-filled operator, up to 3 characters
  char* pLeft;      // NUL-terminated left operand, or null
  skey* pLeftSok;
  char* pRight;     // NUL-terminated right operand, or null
  skey* pRightSok;
  char* pAux1;      // released with the condition; readers leave them empty
  char* pAux2;
};

// One run-time record, carried unchanged from reader to writer.
struct rtp {
  rtp* pNext;
  char szName[16];   // zero-filled
  char cKind;
  int16_t nValue;
  char szText1[81];  // zero-filled
  char szText2[81];  // zero-filled
};

// A record kind no other routine uses; kept with its list for completeness.
struct repr {
  repr* pNext;
  int16_t nAlloc;  // left as allocated by the reset
  int16_t nVal1;
  int16_t nVal2;
  int16_t nVal3;
  char bRest[28];
};

// The report block.
struct RPTBLK {
  col* pCol;
  ctrl* pCtrlLast;
  ctrl* pCtrl;
  calc* pCalc;
  sel* pSel;
  char cFormat;     // '1' standard, '2' without headings, '3' summary, '4' DIF, '5' Lotus
  char cVersion;    // '4' after a 4.x file; 'B' or 'C' after 3.0B / 3.0C
  rtp* pRtp;
  char cPageNo;     // '1' = page numbers
  char cDateTime;   // '1' = date and time
  char cOpt3;
  char cOpt4;
  char cTitleJust;  // 'C', 'L' or 'R'
  char cDict;       // '0' = personnel report; anything else payroll
  char szTitle1[256];  // zero-filled
  char szTitle2[256];  // zero-filled
  int16_t nSettings[12];
};

extern RPTBLK Rptblk;
extern repr* reprec;

// Reset a record (or the block) to the reset values of its kind; nothing is
// released.
void clrrpt(RPTBLK* r);
void clrcol(col* c);
void clrctrl(ctrl* c);
void clrcalc(calc* c);
void clrsel(sel* s);
void clrskey(skey* s);
void clrkey(key* k);
void clrruntp(rtp* r);
void clrrepr(repr* r);

// A new record of the kind, already reset; never null.
col* getcol();
ctrl* getctrl();
calc* getcalc();
sel* getsel();
skey* getskey();
key* getkeyb();
rtp* getrtp();
repr* getrepr();

// Appends the control break `c` at the end of the break list of block `r`
// (pCtrl ... pCtrlLast, linked both ways).
void link_ctrl(ctrl* c, RPTBLK* r = &Rptblk);

// A new text block of `len` bytes, zero-filled; never null.  Text blocks
// of the records (pExpr, pLeft, pRight, pExtra, pAux1, pAux2) come from
// here and go back through reltext.
char* gettext(size_t len);
// As gettext, but null when memory is exhausted (for the readers, which
// report a text that cannot be allocated and go on with the next file).
char* trytext(size_t len);
void reltext(char* t);

// Release routines; all accept empty lists.  The list routines (rel_ctrl
// ... rel_rpt) release the lists of Rptblk.
void rel_key(key* k);
void rel_skey(skey* s);
void rel_ands(sel* s);
void rel_col1(col* c);    // one column with its pExtra block and qualifiers
void rel_calc1(calc* c);  // one calculation with its expression and qualifiers
void rel_ctrl();
void rel_tot();
void rel_tbl();
void rel_col();
void rel_cal();
void rel_sel();
void rel_rpt();
void rel_repr();
// Releases the whole content of block `r`: every list with everything
// hanging from it; the list heads become null, scalar fields stay.
void rel_blk(RPTBLK* r);
// rel_blk of Rptblk.
void rel_mem();

// Ties the control breaks to their columns after a file of version text
// `version` was read: by number for exactly "4.2", by name otherwise (then
// unreferenced hidden columns are removed and the columns renumbered).
// Returns 1 when the columns were renumbered, 0 otherwise.
[[nodiscard]] int16_t link_sfld(const char* version);

#endif
