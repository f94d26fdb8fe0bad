// The two halves a run is handed to.
#ifndef RW_FRONT_PROCESS_H
#define RW_FRONT_PROCESS_H

#include <cstdint>

// The file side (-r, -c): lists and converts the report format files named
// by the filespecs args[0..count).  0 when every file was
// handled; non-zero ends the run with return code 2.
int16_t ProcessRwfs(int count, char** args);

// The database side (-u, -a, -x, -i, -j, -p).  Same contract.
int16_t ProcessDB(int count, char** args);

#endif
