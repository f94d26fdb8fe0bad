// `rwadmin schema`: what a database of the engine holds and what the load
// takes, for a user who has only the installed package: the record types
// with their fields (offset, width, form), the sets, the CSV files and
// columns of `rwadmin load`, and the items of the package's dictionaries
// with the record and field each reads.  Also where the installed package
// keeps its sample files, which `rwadmin site` copies.
#ifndef RW_TOOLS_RWADMINSCHEMA_H
#define RW_TOOLS_RWADMINSCHEMA_H

#include <string>
#include <vector>

// The directory of the package's samples: share/reportwriter/samples
// beside the bin/ directory of the running program (the install, or the
// build tree, which keeps a copy there), or "" when there is none.
std::string AdminSamplesDir();

// The package's dictionaries in AdminSamplesDir(): SALDRIMO.RWA and
// SALDRIMO.RWB, those that are there.
std::vector<std::string> AdminPackageDicts();

// The schema as text (json false) or as one JSON document, with the items
// of the dictionaries `dicts` (host paths).  False with `err` naming a
// dictionary that cannot be read.
[[nodiscard]] bool AdminSchema(bool json, const std::vector<std::string>& dicts, std::string& out, std::string& err);

#endif
