// The shared state of the report driver: what its start-up code works out
// (drives, login key, suffix, run settings, diagnostics) and the compiled
// report that the phases build and the dumps print.
//
// Plain records linked by pointers, allocated zero-filled by bs_alloc
// (bosk.h) and released all together by bs_release_state.  A report run
// walks them: variables with their record and field, columns with their
// expression trees, print lines referring to columns, selection groups of
// criteria, and the paths through the schema's sets to every record a
// variable needs.
//
// Layer: knows nothing of the engine or the phases; the start-up code, the
// phases and the dumps include it.
#ifndef RW_DRIVER_BSSTATE_H
#define RW_DRIVER_BSSTATE_H

#include <cstdint>

#include "platform/decimal.h"
#include "platform/dosfile.h"

struct BsCriterion;
struct BsValue;

// Widths of the node texts (with their NUL).
constexpr int BS_NAMEBUF = 9;    // variable, column, record names
constexpr int BS_TEXTBUF = 81;   // constants of expressions, value texts

// Unit codes of expression nodes.
enum : uint8_t {
  BS_UNIT_NONE = 0, BS_UNIT_DAYS = 1, BS_UNIT_MONTHS = 2, BS_UNIT_YEARS = 3, BS_UNIT_MMDDYYYY = 4,
  BS_UNIT_MMDDYY = 5, BS_UNIT_YM = 6, BS_UNIT_YMD = 7, BS_UNIT_TEXT = 'S'
};
// Operators of expression nodes and comparison kinds of criteria.
enum : uint8_t {
  BS_OP_ADD = 14, BS_OP_SUB = 15, BS_OP_DIV = 16, BS_OP_MUL = 17, BS_OP_POW = 18,
  BS_CMP_EQ = 19, BS_CMP_GT = 20, BS_CMP_LT = 21, BS_CMP_NE = 22, BS_CMP_GE = 23, BS_CMP_LE = 24,
  BS_CMP_CURRENT = 29, BS_CMP_PRIOR1 = 30, BS_CMP_PRIOR2 = 31
};
// Node kinds.
enum : uint8_t { BS_NODE_CONST = 'C', BS_NODE_OP = 'O', BS_NODE_VAR = 'V' };

// Variable types: 0 text, 1 code, 2 number, 3 no value, 4 amount, 5 date
// text, 6 label, 7 count, 8 rate.  0, 1, 5, 6 hold texts; 2, 4, 7, 8
// numbers.
constexpr bool bs_type_is_text(int16_t t) { return t == 0 || t == 1 || t == 5 || t == 6; }
constexpr bool bs_type_is_number(int16_t t) { return t == 2 || t == 4 || t == 7 || t == 8; }

// One value a variable has taken during a run.
struct BsValue {
  BsValue* next;
  char text[BS_TEXTBUF];  // for text types
  double number;          // for number types: the nearest double (what the dump shows)
  uint8_t isNull;
  Decimal exact;          // for number types: the stored value exactly
};

// One data item the report uses, bound to a record and field of the schema.
struct BsVariable {
  BsVariable* next;
  BsCriterion* criteria;  // qualifier criteria (keyed occurrences)
  BsValue* values;
  BsValue* current;
  int16_t recIndex;       // into recordTable
  int16_t type;           // 0..8, see above
  char name[BS_NAMEBUF];  // item name
  char storeType;         // dictionary record class ('E', 'H', 'P', 'K'), 0 when none
  int16_t fieldOffset;    // the field within the record image
  int16_t fieldWidth;
  char occurrence;        // 'C', '1', '2', 'A', 'K' as the report's qualifier says
};

// One node of an expression tree.
struct BsExpr {
  BsExpr* left;
  BsExpr* right;
  char text[BS_TEXTBUF];  // constant or variable name
  uint8_t unit;           // BS_UNIT_...
  uint8_t op;             // BS_OP_... for operator nodes
  uint8_t kind;           // BS_NODE_...
  BsVariable* var;        // for variable nodes
};

// One comparison.
struct BsCriterion {
  BsCriterion* next;
  BsExpr* left;
  BsExpr* right;
  uint8_t kind;  // BS_CMP_...
};

// One column of the detail line.
struct BsColumn {
  BsExpr* expr;
  BsColumn* next;
  char name[BS_NAMEBUF];  // item name, or the calculation's short name
  char type;              // the report's column type '0'..'8'
  int16_t colNo;          // 1-based, as in the report format
  int16_t width;          // print width in characters
  int16_t position;       // first print position (0-based) on its print line
  char hidden;            // '1' when the report does not display it
};

// One step of a path through the schema's sets; a path is the list of its
// steps, the first step carrying the link to the next path.
struct BsPathStep {
  BsPathStep* nextPath;  // on a path's first step only
  BsPathStep* next;
  int16_t level;         // 1 for the step from the entry record
  int16_t setIndex;      // into setTable
  int16_t fromRec;       // into recordTable
  int16_t toRec;
  int16_t target;        // first step: the record the path leads to
};

struct BsColRef {
  BsColRef* next;
  BsColumn* column;
};

// One print line: the columns printed on it.  A detail line wider than
// the page goes on over lines 2, 3, ...
struct BsPrintLine {
  BsPrintLine* next;
  BsColRef* columns;
  int16_t lineNo;
};

// One selection group: its node is also the group's first criterion.
struct BsSelGroup {
  BsCriterion first;
  BsSelGroup* next;
  int16_t groupNo;
};

// recordTable entries: 27 bytes, the record name blank-padded at byte 4.
struct BsRecordEntry {
  char schemaIndex[2];  // 16-bit little-endian index into the schema's record types
  char size[2];         // 16-bit little-endian image size
  char name[8];         // record type name, blank-padded
  char needed;          // '1' when a variable reads it
  char entry;           // '1' for the record a run starts from
  char reserved[13];
};
static_assert(sizeof(BsRecordEntry) == 27, "a recordTable entry is 27 bytes");

// setTable entries: 11 bytes, the set name zero-filled at byte 0.
struct BsSetEntry {
  char name[11];
};
static_assert(sizeof(BsSetEntry) == 11, "a setTable entry is 11 bytes");

constexpr int BS_MAXRECORDS = 32;
constexpr int BS_MAXSETS = 32;

// ---------------------------------------------------------------------------
// Start-up settings.
extern char homeDrive;
extern char dbDrive;
extern char workDrive;
extern char loginKey[9];
extern char userSuffix[5];
extern char runClass;
extern int16_t runFlag;
extern int16_t debugOn;
extern char redirectName[80];
extern DosFile* redirectFile;

// Text with printf arguments to the redirection file when it is open, else
// to standard output; nothing unless diagnostics are on (debugOn).
void DebugPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The 16 login-id bytes and their source: 1 /I=, 2 IACA, 3 the communication
// area, 0 a wrong-length /I=.
extern char loginId[16];
extern int16_t loginSource;

// ---------------------------------------------------------------------------
// The compiled report.
extern BsVariable* variableList;
extern BsColumn* columnList;
extern BsPathStep* pathList;
extern BsSelGroup* selectionList;
extern BsPrintLine* printLineList;
extern BsRecordEntry recordTable[BS_MAXRECORDS];
extern int16_t nRecords;
extern BsSetEntry setTable[BS_MAXSETS];
extern int16_t nSets;

// The name of recordTable entry `i` without its padding ("" when out of
// range), and of setTable entry `i`.
const char* bs_record_name(int16_t i, char (&out)[BS_NAMEBUF]);
const char* bs_set_name(int16_t i, char (&out)[12]);

// Frees one expression tree (null is fine).
void bs_free_expr(BsExpr* e);

// Frees every list of the compiled report and empties the tables.
void bs_release_state();

// Every start-up setting back to its value at program start (tests).
void bs_reset_settings();

#endif
