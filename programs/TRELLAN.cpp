// The report format utility.
#include "front/msg.h"
#include "front/trellan.h"
#include "platform/nomem.h"

int main(int argc, char** argv) {
  return nomem_run(TrellanMain, argc, argv, [] { FatalStop(1); });
}
