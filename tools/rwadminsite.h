// `rwadmin site DIR [--server=CONN] [--login=ID] [--sample=N]`: a complete
// site for the report driver from the installed package alone.
//
//   DIR/                       drive C: of the site (made when missing)
//   DIR/VELMAR/VELMAR.ENV      drives: home, database and work all C
//   DIR/VELMAR/VELMAR01.DB ... VELMAR16.DB   a new database (on the server
//                              CONN with --server), with the last-user
//                              record of the login and the profile it
//                              points to, and with --sample N generated
//                              employees (a year of pay) and their labels
//   DIR/VELMAR/SALDRIMO.RWA, SALDRIMO.RWB, *.RWF   the package's
//                              dictionaries and sample reports (those of
//                              the current release)
//
// DIR/VELMAR must not exist yet: a site is never made over another.  The
// login ID (default RWUSER) has 6 to 16 letters and digits, upper-cased as
// the driver does and filled up with zeros to the 16 characters of a login
// id (RWUSER0000000000); its last-user record has the key "AB CD EF" of its
// first six characters, the suffix of its characters 4 to 6 (the driver's
// own choice for a login without a record) and the profile MASTER MASTER
// with the driver's default values.  The database's first user is
// RW_DB_USER (default "user"); its password comes from the database
// settings (RW_DB_PASSWORD, RW_DB_CONFIG) or, when none is set and standard
// input is a terminal, is asked there twice without echo; never from the
// command line.  At the end the site is described on standard output with
// the rwrun command that runs a sample report there.  A site that fails
// half-way is removed again (a server schema already made stays).
#ifndef RW_TOOLS_RWADMINSITE_H
#define RW_TOOLS_RWADMINSITE_H

#include <cstdint>
#include <string>

#include "db/dmsengine.h"

// The host paths of the 15 area files beside the main file `mainPath`.
void AdminAreaPaths(const std::string& mainPath, std::string out[DMS_AREAS]);

// Assigns the area files and opens the database `mainPath` (a host path)
// in `mode` as `user` with `password`; the engine's result.
[[nodiscard]] int16_t AdminOpenDb(const std::string& mainPath, const char* mode, const char* user,
                                  const char* password);

struct AdminSiteArgs {
  std::string dir;
  std::string server;  // empty: the SQLite store
  std::string login = "RWUSER0000000000";
  long sample = 0;  // employees to generate
};

// Makes the site; the exit status (0 made, 1 failed; the caller has
// checked the command line).
int AdminSite(const AdminSiteArgs& a);

// The rwrun command line that runs `report` at the site `dir` as `login`,
// each word quoted for the shell where it needs it.  No line end.
std::string AdminRwrunCommand(const std::string& dir, const std::string& login, const std::string& report);

#endif
