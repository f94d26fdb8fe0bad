// Message routines of the report format utility.
//
// PrintMsg carries progress and errors, PrintErr warnings; both honour the
// output file (-o) and the warning file (-e) of the run settings, so that
// redirection happens in one place.  error() is the fatal stop.
#ifndef RW_FRONT_MSG_H
#define RW_FRONT_MSG_H

#include <cstdarg>
#include <cstdint>
#include <string>

// Formats as printf and writes the text to the output file when -o is set
// and the file is open, otherwise to standard output.  Returns 0.
int16_t PrintMsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int16_t VPrintMsg(const char* fmt, va_list ap);

// A warning: written to the warning file when -e is set, then where
// PrintMsg writes; raises nPgmRtn to 1.  Returns 0.
int16_t PrintErr(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A reason on standard error, one line "PROGRAM: TEXT" after the package's
// message it explains (never instead of it, and never into the -o or -e
// files, which hold the package's output only).  Formats as printf; the
// line end is added.
void PrintReason(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A host path as a reason shows it: absolute, and on one line (control
// characters of a name shown as '?').
std::string ShownPath(const std::string& host);

// The reason a file could not be opened, created or renamed into place:
// "PROGRAM: cannot create /host/path: Permission denied", from the last
// failure of the file services (dos_last_failure), the host path made
// absolute.  Without a recorded failure: that the name was cut when it is
// RW_NAMELEN characters long (a path built longer is cut there), else the
// host path of `dospath`.
void PrintFileReason(const char* dospath);

// Fatal stop: prints the message of `code` (1 "Unable to allocate memory.",
// 2 "Unable to create file.", otherwise "Software error %d."), removes the
// unfinished temporary files (dos_remove_pending, safe_remove_all) and ends
// the process with exit status 255.  Exhausted memory (code 1) takes the
// course the program set for it (nomem.h) where it set one: the report
// driver ends with its result Z, the report format utility with this stop.
[[noreturn]] void error(int16_t code);
// The fatal stop itself, whatever course the program set.
[[noreturn]] void FatalStop(int16_t code);

#endif
