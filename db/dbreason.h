// Why a database could not be opened, in words a Linux user can act on:
// what the engine's result code means for this database and the host path
// of the file it concerns.  The programs print the package's own message with
// the bare code first and this reason after it, on standard error.
//
// Layer: beside the call wrapper; knows the engine's result codes and file
// names, nothing of the programs.
#ifndef RW_DB_DBREASON_H
#define RW_DB_DBREASON_H

#include <cstdint>
#include <string>

// The reason for result `rc` of DBOPN on the database whose main file is
// the host path `mainHost`; `area` is the area number GXERR named (1..15;
// used for the area results 10 and 11, whose reason names the area file's
// host path).  The caller names the main file itself.  No line end.
std::string DbOpenReason(int16_t rc, const std::string& mainHost, int area);

// After the message of a failed open (through the call wrapper): the line
// "PROGRAM: cannot open the database HOST: REASON" on standard error, and
// for a wrong password with none configured (`cred` nonzero from
// DbCredentials: none set, or the settings file ignored)
// the no-password hint.  `database` is the name given to DBOPN.
void PrintOpenReason(int16_t rc, const char* database, int16_t cred);

// After an open that answered 74: the log file `logName` could not be
// opened, with its host path and the system's reason.
void PrintNoLogReason(const char* logName);

#endif
