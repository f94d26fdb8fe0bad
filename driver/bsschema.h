// The schema of the package's personnel and payroll data as the report
// driver looks it up: the record types and sets of db/schema_personnel.h,
// which every database holds.
//
// A report's data items name a record and a field (the dictionary's item
// attributes, see the link phase); the link phase finds them here and
// builds the paths a report run follows: from the entry record EMPLOYEE
// (members of the system set SEMPLOY, ordered by EMPNO) through the
// owner-member sets to every record a variable needs.
#ifndef RW_DRIVER_BSSCHEMA_H
#define RW_DRIVER_BSSCHEMA_H

#include "db/dmsengine.h"
#include "db/schema_personnel.h"

using BsSchemaRecord = DmsRecInfo;
using BsSchemaField = DmsFieldInfo;

// The personnel record type `i` (0.., in the order of kPersonnelSets, whose
// set i has record i as its member); nullptr after the last.
const BsSchemaRecord* bs_schema_record_at(int i);
// Look-ups by exact name; nullptr / -1 when the name is not a personnel
// record type (the report-writer records are not).
const BsSchemaRecord* bs_schema_record(const char* name);
int bs_schema_record_index(const char* name);
const BsSchemaField* bs_schema_field(const BsSchemaRecord* rec, const char* name);
// The index into kPersonnelSets of the set whose member is `member`.
int bs_schema_set_of(const char* member);

#endif
