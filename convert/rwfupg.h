// The database upgrade (-u): the report-writer data of a release 2.x or 3.x
// database brought to release 4.0, once per database.
//
// In this order, each step's failure ending the upgrade at once with
// nothing undone: the upgrade marker ("0UPGRADE ") must be absent; the
// customer's release-4 dictionaries are built (rwfrwab.h, UpgradeRwaRwb);
// the system-level calculations are converted (rwfcalc.h); every report
// format the database lists ('F' entries) is read from the -s directory
// and converted into the -t directory (listed as well under -r), its entry
// deleted when the file is missing or cannot be converted; the negative
// counts of the substitution entries ('S') are repaired; the marker is
// written last, so an upgrade that failed or died can be run again.
//
// An 'F' entry's name comes from the database (and so from any imported
// export file).  A name that is no DOS file name (a separator, a drive
// colon, a dot, a wildcard, a blank or a control byte) is never looked up:
// it is treated as a missing file, so nothing outside the -s directory is
// read.
#ifndef RW_CONVERT_RWFUPG_H
#define RW_CONVERT_RWFUPG_H

#include <cstdint>

#include "db/rwfpdb.h"

// Runs the upgrade on the open database.  0 when every step succeeded;
// otherwise the status of the first failing step (-1 after its message,
// or the engine's result when the marker cannot be created).
int16_t UpgradeDB();

// True when the 8 characters at `name` (trailing blanks allowed) make a
// DOS file name without extension.
bool UpgDosName(const char* name);

// The upgrade marker record for the local time `t`: "0UPGRADE ", the date
// text "Wed Jun  2 09:05:07 1993\n", the utility's banner, two blanks; every
// other byte zero.
void BuildMarker(unsigned char image[KEL_SIZE], long long t);

#endif
