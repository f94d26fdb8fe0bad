// For the fuzz targets that work over a real database: a fresh one made by
// the engine in a directory, opened in mode M with host paths.
#ifndef RW_FUZZ_FUZZDB_H
#define RW_FUZZ_FUZZDB_H

#include <cstdlib>
#include <string>

#include "db/dmsengine.h"
#include "platform/field.h"

// Creates VELMAR01.DB ... VELMAR16.DB in `dir` and opens them (mode M);
// aborts when either fails.
inline void FuzzOpenFreshDb(const std::string& dir) {
  DmsSetHostPaths(true);
  std::string areas[DMS_AREAS];
  for (int k = 0; k < DMS_AREAS; ++k) areas[k] = dir + "/VELMAR" + (k + 2 < 10 ? "0" : "") + std::to_string(k + 2) + ".DB";
  std::string main = dir + "/VELMAR01.DB", err;
  if (DmsCreate(main.c_str(), areas, DMS_DEFAULT_CAPACITY, "user", "fuzz", 2, err) != 0) std::abort();
  (void)DBINIT(nullptr, nullptr);
  for (int k = 0; k < DMS_AREAS; ++k) {
    DmsAreaBlock a = {};
    a.area = static_cast<int16_t>(k + 1);
    fld_put_zero(a.file, sizeof a.file, areas[k].c_str());
    if (DBFILE(&a, nullptr) != 0) std::abort();
  }
  DmsOpenBlock ob = {};
  fld_put_zero(ob.user, sizeof ob.user, "user");
  fld_put_zero(ob.password, sizeof ob.password, "fuzz");
  fld_put_zero(ob.mode, sizeof ob.mode, "M");
  fld_put_zero(ob.database, sizeof ob.database, main.c_str());
  if (DBOPN(&ob, nullptr) != 0) std::abort();
}

#endif
