// One field of a record type of the engine's schema (dmsengine.h): its
// name and where it lies in the record image.  A header of its own, below
// the engine, so that the tables of a schema (schema_personnel.h) can be
// written without the engine's interface, whose inner parts include them.
#ifndef RW_DB_DMSFIELD_H
#define RW_DB_DMSFIELD_H

#include <cstdint>

struct DmsFieldInfo {
  const char* name;
  int16_t offset, width;
};

#endif
