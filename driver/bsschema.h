// The schema of the package's personnel and payroll data, as the report
// driver sees it: the record types with their fields and the sets that
// lead from one record to another.
//
// A report's data items name a record and a field (the dictionary's item
// attributes, see the link phase); the link phase finds them here and
// builds the paths a report run follows: from the entry record EMPLOYEE
// (members of the system set SEMPLOY, ordered by EMPNO) through the
// owner-member sets below to every record a variable needs.
//
// Field images: every field holds its value as text of the field's width,
// blank-padded (codes and names) or right-aligned digits (numbers, with
// the decimals the item's format gives; dates as MMDDYY).
#ifndef RW_DRIVER_BSSCHEMA_H
#define RW_DRIVER_BSSCHEMA_H

#include <cstdint>

struct BsSchemaField {
  const char* name;
  int16_t offset, width;
};

struct BsSchemaRecord {
  const char* name;  // at most 8 characters
  int16_t size;
  const BsSchemaField* fields;
  int nfields;
};

// owner null: a system-owned set (the entry point of a run).
struct BsSchemaSet {
  const char* name;  // at most 10 characters
  const char* owner;
  const char* member;
};

// The tables, ending with a null name.
extern const BsSchemaRecord kPersonnelRecords[];
extern const BsSchemaSet kPersonnelSets[];

// Look-ups; nullptr / -1 when unknown.  Names compare exactly.
const BsSchemaRecord* bs_schema_record(const char* name);
int bs_schema_record_index(const char* name);
const BsSchemaField* bs_schema_field(const BsSchemaRecord* rec, const char* name);
// The set whose member is `member` (each record is the member of one set).
int bs_schema_set_of(const char* member);

#endif
