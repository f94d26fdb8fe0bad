// The personnel schema look-ups; see bsschema.h.
#include "driver/bsschema.h"

#include <cstring>

const BsSchemaRecord* bs_schema_record_at(int i) {
  if (i < 0 || i >= DMS_PERSONNEL_NSETS) return nullptr;
  return DmsFindRec(kPersonnelSets[i].member);
}

int bs_schema_record_index(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < DMS_PERSONNEL_NSETS; ++i)
    if (std::strcmp(kPersonnelSets[i].member, name) == 0) return i;
  return -1;
}

const BsSchemaRecord* bs_schema_record(const char* name) { return bs_schema_record_at(bs_schema_record_index(name)); }

const BsSchemaField* bs_schema_field(const BsSchemaRecord* rec, const char* name) {
  if (!rec) return nullptr;
  for (int i = 0; i < rec->nfields; ++i)
    if (std::strcmp(rec->fields[i].name, name) == 0) return &rec->fields[i];
  return nullptr;
}

int bs_schema_set_of(const char* member) { return bs_schema_record_index(member); }
