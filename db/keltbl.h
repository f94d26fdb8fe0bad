// The report-writer record image (record type keltbl) as the database,
// the buffers of the database options and the export file hold it.
#ifndef RW_DB_KELTBL_H
#define RW_DB_KELTBL_H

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

#endif
