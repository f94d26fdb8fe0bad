// Where the programs take the database user name and password from.
//
// Settings, the environment first:
//   RW_DB_USER      the user name (1..16 characters); default "user" for the
//                   report format utility, "USER" for the report driver
//   RW_DB_PASSWORD  the password (1..12 characters)
//   RW_DB_CONFIG    the configuration file; default $HOME/.rwdb.conf
//
// The configuration file holds lines "user=NAME" and "password=SECRET"
// (blank lines and lines beginning with '#' are skipped).  It is read only
// when it is a regular file owned by the user running the program and
// neither readable nor writable by group or others (chmod 600); otherwise it
// is ignored with a warning on standard error ("PROGRAM: ...", as every
// reason).  A value from the
// environment wins over the file.  No password is built in, and the
// password is never printed or logged.
#ifndef RW_DB_DBCRED_H
#define RW_DB_DBCRED_H

#include <cstdint>
#include <string>

constexpr int DB_USERBUF = 17;
constexpr int DB_PASSBUF = 13;

// Fills user[17] and password[13].  0 when a password was found; 1 when none
// is configured (password empty); 2 when the configuration file was refused
// (not private) and no other password was found.  A value too long for its
// buffer is refused (with a warning) as if absent.  Either nonzero answer
// means no password: callers show DbNoPasswordText for both.
int16_t DbCredentials(const char* defaultUser, char* user, char* password);

// The path of the configuration file the settings name.
std::string DbConfigPath();

// The one-line hint that no password is configured, naming both places a
// password can come from (no line end).  Every tool shows the same line.
std::string DbNoPasswordText();

#endif
