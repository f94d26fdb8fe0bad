// The report driver's own database connection and its user look-ups.
//
// The driver opens the package database with its own settings (below) and
// a few engine set-up calls, and offers its phases: changing the settings,
// closing, finding the last-user record of a login, reading the profile it
// points to and reading the system counters.  Every engine call goes
// through the call wrapper (db/dmscall.h).
//
// Set-up calls and what they configure in the engine (db/dmsengine.h):
//   DBINIT        forgets earlier area and log assignments;
//   DBSET 8       (the buffer setting) before the open: the page cache, in
//                 units of 2 MiB, so 16 MiB;
//   DBSET 5       after the open: lock wait -- an operation that meets
//                 another process's lock waits for it up to 2 s in the
//                 engine before answering 62 or 68 (which the wrapper then
//                 retries);
//   DBSET 7       temporary work (sorts, temporary tables) in memory: the
//                 run writes no temporary file;
//   DBSET 10      the read snapshot: every read up to the close (or a
//                 phase's DBSAVE) sees the database as it was when the
//                 open ended, whatever other processes commit meanwhile.
// Open mode "R" (what the start-up code sets) opens read-only: every change
// answers 16 and leaves the database as it was.
//
// Opening by logical name: the name (default VELMAR01) goes into the open
// block instead of the path; the engine takes NAME.DB in the directory of
// area 1's file, which the driver assigns as "%c:<dir>VELMAR02.DB", so the
// default name opens the same file as the path "%c:\VELMAR\VELMAR01.DB".
// A name with no such file answers the engine's not-found code (13).
//
// User name and password: the settings of db/dbcred.h (RW_DB_USER,
// RW_DB_PASSWORD, RW_DB_CONFIG), with the default user name "USER".
#ifndef RW_DRIVER_BSDB_H
#define RW_DRIVER_BSDB_H

#include <cstdint>

#include "db/dmsengine.h"

constexpr int BS_DIRBUF = 130;
constexpr int BS_FILEBUF = 14;
constexpr int BS_DBNAMEBUF = 9;
constexpr int BS_MODEBUF = 5;
constexpr int BS_LASTUSER_SIZE = 30;
constexpr int BS_PROFILE_SIZE = 480;

// Byte positions of the last-user record (the engine's lstusr fields; a
// test checks that they agree).
constexpr int LU_SUFFIX = 0;    // 3 characters: the redirection-file suffix
constexpr int LU_PROF1 = 8;     // 6 characters: first profile-key part
constexpr int LU_PROF2 = 14;    // 6 characters: second profile-key part
constexpr int LU_LOGIN = 20;    // 8 characters: the login key
constexpr int LU_LOGIN_LEN = 8;

// The connection's settings (each with its default) and what its last
// open found.
struct BsDbSettings {
  char directory[BS_DIRBUF];  // "\VELMAR\"
  char file[BS_FILEBUF];      // "VELMAR01.DB"
  char name[BS_DBNAMEBUF];    // "VELMAR01", the logical name
  char logFile[BS_FILEBUF];   // "VELMAR.LOG"
  char openMode[BS_MODEBUF];  // "M"
  int16_t buffer;             // 8
  // What the last open found of the password setting (DbCredentials: 0 a
  // password, 1 none configured, 2 the settings file refused).
  int16_t credentials;
};
extern BsDbSettings bsDb;

extern int16_t dbOpen;  // 1 while the database is open

// The engine's open operation and set-up call are DBOPN and DBSET, or
// gTestHooks.openOp and .setupOp when a test sets them
// (platform/testhooks.h).

// Every setting back to its default (tests).
void ResetDriverDbSettings();

// Opens the database on drive `drive`: by the logical name when `byName`,
// else by the path "%c:<directory><file>".  0, or the first failing engine
// code (3 without touching the engine when the path has no dot in its file
// name, which leaves no place for the area digits).
[[nodiscard]] int16_t OpenDriverDB(char drive, int16_t byName);

// DBSAVE then DBCLS when open; 0 or the failing code.
[[nodiscard]] int16_t CloseDriverDB();

// Finds the last-user record of `key` (8 characters) into rec[30], trying
// the login key, then (when the login came from /I= or IACA) the zero key,
// then building a MASTER record.  0 when a record is there, 1 when none.
[[nodiscard]] int16_t FindLastUser(char* rec, const char* key);

// FindLastUser, then the profile it names into profile[480]: 0 when stored,
// else the engine's not-found code with the defaults filled in; the result
// of FindLastUser when that fails.
[[nodiscard]] int16_t FindProfile(char* rec, char* profile, const char* key);

// The first member of sscnt into buf (64 bytes); 0, or -1.
[[nodiscard]] int16_t ReadCounters(char* buf);

// The setters.  SetDbDirectory rebuilds the path as '\' then each non-empty
// part and '\' (-1 for an empty text); SetOpenMode keeps the first
// character, upper-cased, and returns 0 for E, M, R, -1 otherwise.
[[nodiscard]] int16_t SetDbDirectory(const char* path);
void SetDbFile(const char* name);
void SetDbName(const char* name);
void SetLogFile(const char* name);
[[nodiscard]] int16_t SetOpenMode(const char* mode);
void SetBufferSetting(int16_t value);

#endif
