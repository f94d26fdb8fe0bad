// The database options of the report format utility: add (-a), export (-x),
// purge (-p) and import (-i, -j), then the upgrade (-u, convert/rwfupg.h),
// run by ProcessDB (front/process.h) in that fixed order between OpenDB and
// CloseDB.
//
// Every option returns 0, or non-zero after printing its message; ProcessDB
// then closes the engine without a message and the run ends with return
// code 2.
#ifndef RW_DB_RWFPDB_H
#define RW_DB_RWFPDB_H

#include <cstdint>

#include "db/dmskel.h"

// The record image (KEL_SIZE and the field offsets) is described in
// dmskel.h.

// The export file: a 34-byte header, then the record images.
constexpr int EXP_HEADER_LEN = 34;
extern const char szExportHeader[];  // "Velmar RPTWRTR Export File v4.12"

// Builds the record image of a report format file in `image`: entry key
// from the file's base name `name`, description from the titles of
// Rptblk, the date of adding (month, day, year).
void BuildFmtImage(unsigned char image[KEL_SIZE], const char* name, int month, int day, int year);

// Why an engine call failed, on standard error after the run's own message
// (PrintReason): "TRELLAN: engine result 62: another process holds the
// write lock".
void DbReason(int16_t code);

// The options.
int16_t AddRwfs(int count, char** args);
// Deletes every report-writer record; 0, or -1 after "Error RWF7041" when
// the engine refused a deletion (the run then goes no further).
int16_t PurgeDB();
int16_t ExportDB();
int16_t ImportDB();

#endif
