// rwadmin: makes and inspects the package databases of the report writer.
//
//   rwadmin create FILE [--capacity=BYTES] [--user=NAME] [--reserve=N]
//   rwadmin list FILE SET [--raw | --json]
//   rwadmin check FILE
//   rwadmin user FILE NAME
//   rwadmin load FILE TEXTFILE|-
//   rwadmin load FILE CSVFILE|DIRECTORY...   (personnel data, tools/csvload.h)
//   rwadmin --help [COMMAND] | --version
//
// Options are GNU long options: "--opt=value" or "--opt value", anywhere on
// the line; "--" ends them.  FILE is the main file of the database (a host
// path, for example /srv/velmar/VELMAR01.DB); its 15 area files
// VELMAR02.DB ... VELMAR16.DB lie beside it.  The password (and, unless
// --user says otherwise, the user name) come from the database settings
// (db/dbcred.h).
//
// Output: results on standard output, messages on standard error.  A
// standard output that cannot be written is a failure (status 1), so
// `rwadmin check DB >/dev/full` does not pass for a good check.  With
// --json a failure after the command line was accepted is written to
// standard output as one JSON object {"error": {"code": N, "message": ...,
// "what": ...}} (N the engine's result code, 0 when the engine gave none);
// a listing that stops half-way ends its document with that "error" member.
//
// Exit status: 0 done, 1 the operation failed or the check found problems,
// 2 a usage error.
#ifndef RW_TOOLS_RWADMIN_H
#define RW_TOOLS_RWADMIN_H

#include <string>
#include <vector>

#include "db/dmsengine.h"

// The whole program.
int RwadminMain(int argc, char** argv);

// One record of a load file, ready for CRS: its record type (from the
// engine's schema) and its image of that type's size.
struct AdminLoadRec {
  const DmsRecInfo* rec;
  std::vector<char> image;
};

// Parses one line of a load file ("lastuser|...", "profile|...",
// "counters|..."; see `rwadmin load --help`).  True with `out` filled, or
// false with `err` saying what is wrong.
bool AdminParseLoadLine(const std::string& line, AdminLoadRec& out, std::string& err);

// The readable row of one sskelen member (a keltbl image of KEL size):
// for a value label record (kind S) its pairs stand where the title goes;
// kind, name, title and, for a report format, the date it was added, in
// columns; texts decoded from the DOS code page.  No line end.
std::string AdminKelRow(const char* image);

// The heading line of those rows.  No line end.
std::string AdminKelHeading();

#endif
