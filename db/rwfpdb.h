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

// Size of a report-writer record image (record type keltbl), the same in
// the database, in buffers and in the export file.
constexpr int KEL_SIZE = 520;
// Where the fields of the image lie.
constexpr int KEL_ENTRY = 0;      // kind and name, 9 bytes (NUL after the name)
constexpr int KEL_LENGTH = 10;    // 16-bit
constexpr int KEL_COUNT = 12;     // 16-bit
constexpr int KEL_DESC = 14;      // description, 251 bytes; begins with the data key
constexpr int KEL_DESC_LEN = 251;
constexpr int KEL_BODY = 265;     // 251 bytes
constexpr int KEL_BODY_LEN = 251;
constexpr int KEL_TAIL = 516;     // 4 bytes
constexpr int KEL_DATE = 295;     // date of adding of a report format, "%2d/%2d/%4d" and NUL

// The export file: a 34-byte header, then the record images.
constexpr int EXP_HEADER_LEN = 34;
extern const char szExportHeader[];  // "Velmar RPTWRTR Export File v4.12"

// Builds the record image of a report format file in `image`: entry key
// from the file's base name `name`, description from the titles of
// Rptblk, the date of adding (month, day, year).
void BuildFmtImage(unsigned char image[KEL_SIZE], const char* name, int month, int day, int year);

// The options.
int16_t AddRwfs(int count, char** args);
int16_t PurgeDB();
int16_t ExportDB();
int16_t ImportDB();

#endif
