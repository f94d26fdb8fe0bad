// Loading the personnel and payroll data (db/schema_personnel.h) from CSV
// files, for `rwadmin load`.
//
// Files: one per record type, named after it (EMPLOYEE.csv, PAYHIST.csv,
// ..., the name compared without regard to case, any extension).  Each is
// RFC 4180 text: fields separated by commas, a field in double quotes may
// hold commas, line ends and doubled quotes; lines end in CR LF or LF; a
// UTF-8 byte-order mark at the start is skipped; a line that is wholly
// empty is skipped.  The first record is the header: the names of the
// record type's fields (without regard to case), each once, in any order.
// The fields of the record's sort key (EMPNO; for the records of one pay
// check EMPNO and CHECKNO; ACCNO, DEDCODE, EARNCODE where they key the
// record) must be there, each with a value; a field left out is stored
// blank, which the report run takes as no value.
//
// Values (their stored forms: personnel_form in db/schema_personnel.h):
//   text    UTF-8, stored in code page 437, blank-padded to the field's
//           width; longer, a control character or a character the code
//           page lacks is an error
//   number  [+|-]DIGITS[.DIGITS] (a digit on each side of a point: "1.",
//           ".5" are refused), blanks around it allowed; stored as the
//           value in units of the field's decimals (0, 2 or 4), digits
//           right-aligned and zero-filled to the field's width, a minus
//           sign in front of them; more decimals than the field has, or
//           more digits than fit, is an error (no rounding)
//   date    MM/DD/YYYY, MM/DD/YY (one-digit month and day allowed) or
//           YYYY-MM-DD, a real calendar date; stored as MMDDYY (the
//           century is not kept)
//   An empty value stores blanks (no value) in every form.
//
// Owners: a member record must find its owner, stored by this run or
// before: the employee of its EMPNO, and for PAYLINE, DEDUCT and EARNING
// the pay check of its EMPNO and CHECKNO.  The files are stored owners
// first, whatever the order they are named in.  A record whose set key
// is also the key of a record stored before (two pay checks with the same
// EMPNO and CHECKNO, two employees with the same EMPNO) is an error.
//
// All or nothing: the first bad value ends the load with a message naming
// the file, the line and the field, and the load drops every change since
// the last save (DBUNDO), so nothing of the run is stored.  A message
// quotes a value up to its first CSV_QUOTE_MAX characters, then "..."
// (CsvQuoted).  A record (a line, or the lines of a quoted field) holds at
// most CSV_RECORD_MAX bytes: a longer one is an error, so a damaged file
// never makes the reader keep more than that in memory.
#ifndef RW_TOOLS_CSVLOAD_H
#define RW_TOOLS_CSVLOAD_H

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "db/schema_personnel.h"

// The longest record CsvNext reads, in bytes, line end included.
constexpr int64_t CSV_RECORD_MAX = 65536;

// The characters of a value a message quotes before it cuts.
constexpr size_t CSV_QUOTE_MAX = 40;

// `value` in double quotes for a message: whole up to CSV_QUOTE_MAX
// characters (UTF-8 characters, never cut inside one), else its first
// CSV_QUOTE_MAX characters and "..." inside the quotes.
std::string CsvQuoted(const std::string& value);

// The reading position of one CSV text.
struct CsvReader {
  std::istream* in = nullptr;
  int64_t line = 1;       // the line the next record begins on
  int64_t recordLine = 0; // the line the record last read began on
  bool started = false;   // the byte-order mark has been looked for
  int64_t taken = 0;      // bytes of the record being read
  bool tooLong = false;   // it passed CSV_RECORD_MAX
};

// Reads the next record into `fields`.  1 a record, 0 the end of the text,
// -1 a malformed record with `err` set (a quote inside an unquoted field,
// text after a closing quote, a quoted field that never ends, a NUL byte,
// a record longer than CSV_RECORD_MAX bytes).
[[nodiscard]] int CsvNext(CsvReader& r, std::vector<std::string>& fields, std::string& err);

// Puts one value into the field `f` of `image` in the stored form `form`
// (personnel_form of db/schema_personnel.h).  False with `err` saying what
// is wrong (the value quoted).
[[nodiscard]] bool CsvPutField(const DmsFieldInfo& f, PersonnelFieldForm form, const std::string& value, char* image,
                 std::string& err);

// What a load stored.
struct CsvLoadResult {
  // Record type and count, in storing order; the value labels last, as
  // "value label" and the number of S records (not of pairs).
  std::vector<std::pair<std::string, int64_t>> stored;
};

// Loads the files into the open database (mode M or E).  True when every
// record was stored; false after a message on standard error naming file,
// line and field, in which case the caller must not commit.  With
// `progress`, a line on standard error counts the records of long files
// as they go and ends with each file's final count
// ("PROGRAM: FILE: N records").
[[nodiscard]] bool CsvLoadFiles(const std::vector<std::string>& paths, bool progress, CsvLoadResult& result);

#endif
