// rwadmin COMMAND FILE [ARGUMENTS]: makes and inspects the package
// databases of the report writer.
#include <unistd.h>

#include <cstdio>

#include "platform/nomem.h"
#include "platform/safefile.h"
#include "tools/rwadmin.h"

int main(int argc, char** argv) {
  return nomem_run(RwadminMain, argc, argv, [] {
    std::fflush(stdout);
    std::fputs("rwadmin: out of memory\n", stderr);
    safe_remove_all();
    std::fflush(nullptr);
    _exit(1);
  });
}
