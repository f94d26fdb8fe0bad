// The database options of the report format utility: add (-a), export (-x),
// purge (-p) and import (-i, -j), then the upgrade (-u, convert/rwfupg.h),
// run by ProcessDB in that fixed order between OpenDB and CloseDB.
//
// Every option returns 0, or non-zero after printing its message; ProcessDB
// then closes the engine without a message and the run ends with return
// code 2.
#ifndef RW_DB_RWFPDB_H
#define RW_DB_RWFPDB_H

#include <cstdint>

#include "db/dmskel.h"

// Builds the record image of a report format file in `image`: entry key
// from the file's base name `name`, description from the titles of
// Rptblk, the date of adding (month, day, year).
void BuildFmtImage(unsigned char image[KEL_SIZE], const char* name, int month, int day, int year);

// The database side of a run (-u, -a, -x, -i, -j, -p): opens the database,
// runs the options named on the command line in the fixed order add,
// export, purge, import, upgrade over the filespecs args[0..count), and
// closes it.  0 when every option succeeded; non-zero ends the run with
// return code 2.
[[nodiscard]] int16_t ProcessDB(int count, char** args);

// The add and purge options (export and import: rwfexp.h).
[[nodiscard]] int16_t AddRwfs(int count, char** args);
// Deletes every report-writer record; 0, or -1 after "Error RWF7041" when
// the engine refused a deletion (the run then goes no further).
[[nodiscard]] int16_t PurgeDB();

#endif
