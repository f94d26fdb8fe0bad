// System-level calculations of the database and their upgrade (-u).
//
// A system-level calculation is stored as a chain of keltbl records: a
// first record ('C' + name, its label in the description) and continuation
// records ('Z' + name, description "*NAME    nn"), each holding a piece of
// at most 250 characters of its stored form in kelbody and the length of
// the calculation text in kellength, the piece number in kelcount.  The
// stored form is one text:
//   the calculation text (kellength characters), cFlag, the qualifier
//   count ("%02d"), then per qualifier its item (8, blank-filled), cOcc and
//   its key count ("%01d"), then per key its item (8), the value length
//   ("%03d") and the value.
// It holds at most CALC_FORM_MAX characters, 99 qualifiers, 9 keys per
// qualifier and values of at most 80 characters; a calculation beyond
// these is never written (its records stay as stored).
//
// Every engine call goes through the call wrapper.  The records of one
// calculation are rewritten together and saved (DBSAVE) as soon as that
// calculation is done, so a run that dies keeps every calculation finished
// before and never leaves one half rewritten.
#ifndef RW_CONVERT_RWFCALC_H
#define RW_CONVERT_RWFCALC_H

#include <cstdint>
#include <string>

#include "model/rptblk.h"

constexpr int CALC_PIECE = 250;       // characters of the form per record
constexpr int CALC_FORM_MAX = 1499;   // characters of a form the writer accepts
constexpr int CALC_READ_MAX = 1500;   // characters the reader assembles (6 blank-filled pieces)
constexpr int CALC_MAX_SOKS = 99;
constexpr int CALC_MAX_KEYS = 9;
constexpr int CALC_MAX_VALUE = 80;

// The stored form of `c` into `form`.  0, or -1 when the calculation lies
// beyond the limits above (the form is then not to be written).
int16_t CalcForm(const calc* c, std::string& form);

// Reads the stored form `form` (its calculation text `len` characters
// long) into `c`: pExpr, cFlag and the qualifier list pSok (new records).
// 0, or -1 when the form does not hold what its counts announce (a
// damaged chain); `c` then holds nothing new.
int16_t ParseCalcForm(const std::string& form, int len, calc* c);

// Loads the calculation named `name` (8 characters) from the database and
// appends it to Rptblk.pCalc with cLevel 'S'.  1 when loaded; -1 when it is
// not stored, its chain is broken, or its form is too long ("Exceeded
// internal buffer." printed) or damaged.
int16_t RetrieveCalc(const char* name);

// Writes the stored form of `c` over the records of its calculation:
// continuation records the form needs in addition are made first, the
// stored records rewritten, surplus ones deleted, then all saved at once.  1 when the records now hold the form (also when the calculation
// is not stored at all: nothing is written); -1 on an engine error or a
// calculation beyond the limits (nothing written in that case).
int16_t UpdateCalc(const calc* c);

// Takes the calculation labelled `label` out of Rptblk.pCalc and releases
// it with its qualifiers.  1, or -1 with "Calculation block not found."
// when there is none.
int16_t RemoveCalc(const char* label);

// Converts every system-level calculation of the database through the
// loaded dictionaries and writes it back.  The argument is not used.  0, or
// -1 after "Error RWF2002 : Database error %d encountered." when the scan
// cannot start.  A calculation that cannot be read or rewritten is
// reported (RWF2003, RWF2005) and left as it was; the scan goes on.
int16_t UpgradeCalcs(int16_t unused);

#endif
