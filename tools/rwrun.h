// rwrun: runs one stored report the way the package's menu does.  It
// writes the request file and the communication file, runs the report
// driver with the site's drives and the login, reads the result character
// back, says what it means and shows the report (standard output) or
// copies it to a file (written beside it under a temporary name and
// renamed, so a failed copy leaves no partial report).
//
//   rwrun [--site=DIR] [--login=ID] [--suffix=SFX] [--output=FILE]
//         [--page-width=N] [--debug] REPORT.RWF
//
// The site is the host directory that stands for drive C: its VELMAR
// directory holds VELMAR.ENV, the database, the dictionaries, the request
// file boskin.SFX, the compile listing and the report boskdat.SFX.  The
// report format file is reached as drive R (its own directory).  The
// communication file is SITE/VELMAR/VELMAR.ICA, set to 16 zero bytes before
// the run.  The driver is the BOSK beside this program, else the one on
// PATH.
//
// Exit status: 0 when the driver's result is 0 or F (the report was
// written), 1 for any other result, 2 for a usage error or a run that could
// not be started.
#ifndef RW_TOOLS_RWRUN_H
#define RW_TOOLS_RWRUN_H

#include <string>

// The meaning of a driver result character, as rwrun prints it.
std::string RwrunMeaning(char result);

int RwrunMain(int argc, char** argv);

#endif
