// The conversion's questions to the package database: the system-level
// calculations, found by label or by name.
//
// This is the one place where the conversion reaches the database engine
// (through the call wrapper).  Under -c no database is open, and the
// engine then answers every operation with a nonzero result and no other
// effect; the answers here are what the engine gives with no database open
// until the call wrapper is plugged in behind them.
#ifndef RW_CONVERT_RWFCNVDB_H
#define RW_CONVERT_RWFCNVDB_H

#include <cstdint>
#include <string>

// The result the engine gives for any operation while no database is open.
constexpr int16_t SYSCALC_NO_DATABASE = -1;

// The system-level calculation whose label is `label` (member of sskeld
// found by the label text): 0 with its 8-character name, trailing blanks
// removed, in `name`; the nonzero engine result when there is none.
int16_t FindSysCalcByLabel(const std::string& label, std::string& name);

// The label of the system-level calculation named `name` (member of
// sskelen found by 'C' and the name blank-filled to 8; the position of a
// running scan over sskelen is saved and restored around it): 0 with the
// label, at most 20 characters, in `label`; nonzero when there is none.
int16_t FindSysCalcByName(const std::string& name, std::string& label);

#endif
