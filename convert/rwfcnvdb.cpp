// The conversion's database questions; see rwfcnvdb.h.  No database engine
// is plugged in yet, so no database is ever open: every question gets the
// engine's answer for that case.
#include "convert/rwfcnvdb.h"

int16_t FindSysCalcByLabel(const std::string&, std::string&) { return SYSCALC_NO_DATABASE; }

int16_t FindSysCalcByName(const std::string&, std::string&) { return SYSCALC_NO_DATABASE; }
