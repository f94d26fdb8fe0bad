// The export (-x) and import (-i, -j) options of the report format
// utility, run by ProcessDB (rwfpdb.h) between OpenDB and CloseDB.  Each
// returns 0, or non-zero after printing its message.
#ifndef RW_DB_RWFEXP_H
#define RW_DB_RWFEXP_H

#include <cstdint>

// The export file: a 34-byte header, then the record images.
constexpr int EXP_HEADER_LEN = 34;
extern const char szExportHeader[];  // "Velmar RPTWRTR Export File v4.12"

// Writes every record image of the report-writer data to the export file.
[[nodiscard]] int16_t ExportDB();
// Reads the export file into the database; -i leaves report formats and
// reports out, -j takes everything.
[[nodiscard]] int16_t ImportDB();

#endif
