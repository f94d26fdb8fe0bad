// The driver's structure dumps: the compiled report as the phases built it
// (variables, columns, paths, print lines, selection criteria) and the
// current variable values.  Everything goes through DebugPrint, so nothing
// appears unless diagnostics are on, and then in the redirection file.
#ifndef RW_DRIVER_BSDUMP_H
#define RW_DRIVER_BSDUMP_H

#include <cstdint>

#include "driver/bsstate.h"

void DumpVariables();
void DumpColumns();
void DumpPaths();
void DumpPrintLines();
void DumpSelections();
// Offered to the phases; the start-up code does not call it.
void DumpValues();

// One expression, recursively.
void PrintExpr(const BsExpr* e);
// The texts of a unit code and of a comparison kind ("" for none).
const char* UnitText(uint8_t unit);
const char* CompareText(uint8_t kind);

#endif
