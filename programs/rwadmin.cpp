// rwadmin COMMAND FILE [ARGUMENTS]: makes and inspects the package
// databases of the report writer.
#include "tools/rwadmin.h"

int main(int argc, char** argv) { return RwadminMain(argc, argv); }
