// Opening and closing the report format utility's database around its
// database options.  Every engine call goes through the call wrapper; the
// messages go through PrintMsg.
//
// The user name and password come from the settings of dbcred.h (user
// default "user").  The database is the -d file name when given, else
// VELMAR01.DB; the area files VELMAR02.DB ... VELMAR16.DB lie in the drive
// and directory of the -d name (the current directory without -d), whatever
// the main file is called; the -l log file is assigned first when given.
// When the open is refused for want of a configured password, a hint goes
// to standard error (never the password itself).
#ifndef RW_DB_RWFOPEN_H
#define RW_DB_RWFOPEN_H

#include <cstdint>

// 0 when the database is open (the engine answered 0 or 74); -1 after
// printing an error.
[[nodiscard]] int16_t OpenDB();

// 0, or -1 after printing "Error RWF7003 ...".
[[nodiscard]] int16_t CloseDB();

#endif
