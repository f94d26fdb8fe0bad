// rwrun: runs one stored report the way the package's menu does.  It
// looks the user up as the driver will, writes the request file, runs the
// report driver with the site's drives and the login, reads the result
// character back, says what it means and shows the report (standard
// output) or copies it to a file (opened before the driver runs and
// replaced by the safe-file rules of platform/safefile.h once the report is
// complete, so a failed run leaves the old file).
//
//   rwrun [--site=DIR] [--login=ID] [--suffix=SFX] [--output=FILE]
//         [--page-width=N] [--debug] REPORT.RWF
//
// The site is the host directory that stands for drive C (the current
// drive); the report format file is reached as drive R (its own
// directory); other drives are the caller's RW_DRIVE_X.  The communication
// file C:\VELMAR\VELMAR.ICA is set to 16 zero bytes first.  Then the
// driver's own start-up routines (driver/bosk.h, driver/bsdb.h) find the
// login id (--login, IACA, the communication file), read VELMAR.ENV, open
// the database read-only, find the login's last-user record and take its
// suffix; the database is closed before the driver runs.  --suffix skips
// that look-up.  The request file boskin.SFX, the compile listing and the
// report boskdat.SFX are in \velmar on the work drive.  The driver is the
// BOSK beside this program, else the one on PATH.
//
// Exit status: 0 when the driver's result is 0 or F (the report was
// written), 1 for any other result, for a look-up that found no usable
// suffix (no record, a database that cannot be opened, VELMAR.ENV
// unreadable, a suffix a file name cannot hold: the driver is then not
// run) and for a report that could not be written out, 2 for a usage
// error, an unreadable report format, an --output that cannot be written
// or a run that could not be started.
#ifndef RW_TOOLS_RWRUN_H
#define RW_TOOLS_RWRUN_H

#include <string>

// A printed report in the package's bytes (code page 437, CR LF) as UTF-8
// text with LF line ends; form feeds and other control bytes kept.
std::string RwrunUtf8Text(const std::string& dos);

// The settings of rwrun's configuration file
// ($XDG_CONFIG_HOME/rwrun/config, else ~/.config/rwrun/config): lines
// "site = DIR" and "login = ID", blank lines and "#" comments; each setting
// at most once.  A line number of 0 means the setting is not in the file.
struct RwrunConfig {
  std::string site, login;
  int siteLine = 0, loginLine = 0;
};
// The most bytes a configuration file may hold.
constexpr long RWRUN_CONFIG_LIMIT = 65536;

// Parses the text of a configuration file into `cfg`.  0, or the number of
// the first bad line with `why` saying what is wrong.
int RwrunParseConfig(const std::string& text, RwrunConfig& cfg, std::string& why);

// The meaning of a driver result character, as rwrun prints it.
std::string RwrunMeaning(char result);

int RwrunMain(int argc, char** argv);

#endif
