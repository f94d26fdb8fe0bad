// Writing the personnel data of a database as the CSV files `rwadmin load`
// takes (tools/csvload.h), for `rwadmin dump`.
//
// Files: DIR/NAME.csv for each personnel record type (EMPLOYEE.csv ...
// LEAVE.csv, a header line only when the type has no records) and
// DIR/LABELS.csv with the value labels (kind S records) when there are
// any.  RFC 4180 text in UTF-8 with CR LF line ends, no byte-order mark;
// the header names every field of the record type in record order; a
// field is quoted only when it holds a comma, a quote or a line end.
// Records in set order (by their keys), label pairs in the order of their
// records and, in a record, as stored.
//
// Values, the inverse of the load: a number "000123450" with 2 decimals
// is 1234.50 (every decimal written), "-00000300" is -3.00; a date
// "013195" is 01/31/95; a text loses its trailing blanks and is decoded
// from code page 437; a field of blanks is empty.  So a dump loads into an
// empty database as the same record images, and a dump of that database
// is the same bytes.  A field whose bytes the load could not have stored
// (digits not zero-filled to the field's width, a date that is no calendar
// date, a control character in a text) is an error naming the record type,
// its key and the field: the dump would not load back as it was.
//
// Files are written in place: a new file gets 0666 less the umask; an
// existing regular file is truncated and rewritten, a symbolic link in its
// place is refused (O_NOFOLLOW), as is anything that is not a regular file.
#ifndef RW_TOOLS_CSVDUMP_H
#define RW_TOOLS_CSVDUMP_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/dmsengine.h"
#include "db/schema_personnel.h"

// The CSV value of the field `f` of `image` in the stored form `form`; false
// with `err` saying what the load could not read back (the bytes quoted).
[[nodiscard]] bool CsvGetField(const DmsFieldInfo& f, PersonnelFieldForm form, const char* image, std::string& value,
                               std::string& err);

// One CSV record: the fields joined by commas, quoted where needed, CR LF
// at the end.
std::string CsvLine(const std::vector<std::string>& fields);

// What a dump wrote.
struct CsvDumpResult {
  std::vector<std::pair<std::string, int64_t>> written;  // file name and record count, in writing order
};

// Writes the files into the directory `dir` (made when missing, 0777 less
// the umask) from the open database.  False after a message on standard
// error ("rwadmin: ...").
[[nodiscard]] bool CsvDumpFiles(const std::string& dir, CsvDumpResult& result);

#endif
