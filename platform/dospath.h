// The host side of DOS path names.
//
// The programs speak DOS paths ("C:\RW\PAY.RWF", "reports/PAY.RWF") but run
// on a Linux host.  This layer turns such a path into a host path:
//
//  * '\' and '/' are both separators.
//  * A drive prefix "X:" names the host directory in the environment variable
//    RW_DRIVE_X (X upper case).  An unset variable maps the drive to the host
//    root "/".
//  * The current drive is the letter in RW_CURDRIVE (default C).  A path on
//    the current drive that is not rooted ("C:PAY.RWF", "PAY.RWF") is taken
//    relative to the host's working directory; a rooted one ("\RW\PAY.RWF")
//    is taken under the current drive's directory.  A path on another drive
//    is always taken under that drive's directory.
//  * A path taken under a drive's directory stays under it: ".." goes up
//    one directory and at the drive's root stays there, as on DOS
//    ("C:\..\X" is "C:\X").  Only a path relative to the working
//    directory keeps its ".." components (it is the host's own path).
//  * DOS names are case-insensitive: each component that does not exist
//    under its exact name is matched case-insensitively against the entries
//    of its directory (the first match in byte order wins).  A component that
//    matches nothing keeps its name as built, so a new file is created with
//    exactly the name the program formed.
//
// Nothing here knows about report formats; every file the programs open goes
// through dos_resolve().
#ifndef RW_PLATFORM_DOSPATH_H
#define RW_PLATFORM_DOSPATH_H

#include <string>

// The lexical mapping of a DOS path to a host path (drive and separators
// only, no look-up on disk).
std::string dos_host_path(const char* dospath);

// The host path of a DOS path, with every component matched
// case-insensitively where the exact name does not exist.
std::string dos_resolve(const char* dospath);
// The same; *missing tells that a component matched nothing (the path does
// not exist), as found by the look-up in its directory just now.
std::string dos_resolve(const char* dospath, bool* missing);

// The letter of the current drive (upper case).
char dos_current_drive();

// True for '\' and '/'.
inline bool dos_is_sep(char c) { return c == '\\' || c == '/'; }

#endif
